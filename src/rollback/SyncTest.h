// SyncTest: the proof that a game can be rolled back (--sync-test N). After every frame it puts
// the simulation back as it was N frames ago, runs those N frames again with the inputs they had,
// and compares each frame's state with the first run: the actors, the random generator, the
// input histories, the camera, the scene and everything the scripts hold. The first difference
// is reported on standard error, naming the frame and the parts that differ, and ends the
// program with exit status 3. Sounds of the frames run again are not played again.
#pragma once

#include "input/Input.h"
#include "rollback/SimulationSnapshot.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class SyncTest {
public:
    static constexpr int kMaxDepth = 8;
    static constexpr int kExitStatus = 3;
    // One frame's simulation after its input: what the frame loop runs, and runs again here.
    using Simulate = std::function<void()>;

    SyncTest(int depth, Simulate simulate);
    // After the simulation of frame `frame` (its words are the newest in the input histories);
    // the number only names the frame in the report.
    void check(std::int64_t frame);

    // The state in named parts, each with its own hash.
    using Parts = std::vector<std::pair<std::string, std::uint64_t>>;
    static Parts describe();

private:
    struct Ran {
        std::int64_t frame = 0;
        CInput::Words words{};
        Parts parts;
    };
    [[noreturn]] void fail(std::int64_t frame, const Parts& first, const Parts& again) const;

    int depth_;
    Simulate simulate_;
    std::int64_t checked_ = 0; // frames of the simulation seen
    std::array<SimulationSnapshot, kMaxDepth + 1> snapshots_; // by frame modulo depth + 1
    std::array<Ran, kMaxDepth + 1> ran_;
};
