// FrameProfile: where the frame time goes, for `kestav --profile`. Scopes mark the parts of a
// frame (scripts, the actors' own work, the map's drawing, the rest of the drawing); time is
// charged to the innermost open scope only, so an actor's script counts as script, not as actor
// work. Times are the main thread's CPU time, so a busy machine or a wait for the network peer
// does not count. At program exit the means per frame are printed on standard error
// ("profile: N frames, mean ms per frame: script …, actors …, map …, drawing …, other …, total …").
// Off until started: a scope then costs one test of a flag.
#pragma once

#include <array>

namespace profile {

enum class Part { Other, Script, Actors, Map, Drawing, Count };

// The frame loop starts (earlier time, the start-up, is not counted) and ends each frame.
// Without `reportAtExit` the times are only kept for lastFrame (the debug mode's graph).
void start(bool reportAtExit = true);
void endFrame();

// Milliseconds of the last ended frame per part, indexed by Part; zeros before the first.
using FrameTimes = std::array<double, static_cast<std::size_t>(Part::Count)>;
FrameTimes lastFrame();

namespace detail {
// Whether the profile runs; read inline, so a scope in a per-actor call costs a load and a test.
inline bool running = false;
} // namespace detail

class Scope {
public:
    explicit Scope(Part part) {
        if (detail::running) open(part);
    }
    ~Scope() {
        if (active_) close();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    void open(Part part);
    void close();

    Part previous_ = Part::Other;
    bool active_ = false;
};

} // namespace profile
