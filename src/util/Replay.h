// replay::Scope: while frames are simulated again (put back from a snapshot and run once more),
// what they do outside the simulation already happened the first time: sound effects are not
// played, music changes only change what the music manager says is current, script output and
// script error lines are not written again. When the outermost scope ends, the hooks registered
// with atEnd run (the music manager makes the current track the one heard).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace replay {

bool active();

class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// Answers a number that removeAtEnd takes, for a hook whose owner goes before the program ends.
std::size_t atEnd(std::function<void()> hook);
void removeAtEnd(std::size_t hook);

// Sound effects of a rollback network game. The frame loop names the frame of the game that runs
// (0: none, local play and the lockstep); each sound effect started in it is noted. When the
// frame runs again, the first run's sounds are not started again, but a sound the corrected
// frame starts beyond them (another sound, or the same one more often) is heard, once. Outside
// a named frame a frame run again starts no sound.
void soundFrame(std::int64_t frame);
// Whether the sound effect `sound` starting now is to be heard; notes it when it is.
bool startSound(std::int32_t sound);

} // namespace replay
