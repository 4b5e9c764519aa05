// replay::Scope: while frames are simulated again (put back from a snapshot and run once more),
// what they do outside the simulation already happened the first time: sound effects are not
// played, music changes only change what the music manager says is current, script output and
// script error lines are not written again. When the outermost scope ends, the hooks registered
// with atEnd run (the music manager makes the current track the one heard).
#pragma once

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

void atEnd(std::function<void()> hook);

} // namespace replay
