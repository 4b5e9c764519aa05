// Rollback: the frame loop's side of a rollback network game. Before each frame's input it
// lets the network apply what arrived (waiting while this side is as far ahead as the mode
// allows), and when a peer word contradicts the prediction a frame ran on, it puts the
// simulation back as it was before that frame and runs the frames up to the present again with
// the corrected words, quietly (util/Replay.h: sounds heard once, no output written twice). Then
// it keeps a snapshot of the state before the present frame. Nothing in local play or lockstep.
#pragma once

#include "net/P2P.h"
#include "rollback/SimulationSnapshot.h"

#include <array>
#include <functional>

class Rollback {
public:
    // One frame's simulation after its input, the same function the frame loop runs.
    using Simulate = std::function<void()>;

    explicit Rollback(Simulate simulate) : simulate_(std::move(simulate)) {}
    // Before the input update of every frame of the game.
    void beforeFrame(CP2P& peer, const CP2P::WaitPump& pump);
    // Between the input update and the simulation: names the frame for the sound account.
    static void frameStarts(const CP2P& peer);

private:
    // The states before the frames that can still be run again: the present one and up to 8
    // before it, and a spare.
    static constexpr int kKept = 10;
    SimulationSnapshot& before(std::int64_t frame) { return before_[static_cast<std::size_t>(frame % kKept)]; }
    Simulate simulate_;
    std::array<SimulationSnapshot, kKept> before_;
};
