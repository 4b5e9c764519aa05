// Test fixture: the built engine started in the background (headless), for tests that run two
// engines at once or talk to one over the network.
#pragma once

#include "GameFolder.h"

#include <sys/types.h>

#include <string>
#include <vector>

class EngineProcess {
public:
    // Starts `kestav --headless ARGS GAME_DIR`, standard output and error into files.
    EngineProcess(const GameFolder& game, const std::vector<std::string>& args);
    ~EngineProcess(); // kills the process if it still runs
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Waits for the end (at most `seconds`, then kills it); the exit code as the shell sees it.
    int wait(int seconds = 30);
    void kill(); // SIGKILL, as when the machine goes away
    void signal(int number);
    std::string out() const; // what it has printed so far
    std::string err() const;

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    std::string outPath_, errPath_;
};

// A TCP port on loopback that nobody listens on now.
int freePort();
