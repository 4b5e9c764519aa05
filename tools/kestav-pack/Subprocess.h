// Running another program without a shell (no quoting of file names), optionally capturing what
// it prints.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1; // -1 when the program could not be started or was killed
    std::string out;   // its standard output, when captured
};

// Runs argv[0] (looked up on PATH when it holds no '/') with `environment` as its whole
// environment ("NAME=value" entries), or the caller's when `inherit` is true.
// Standard output is captured when `capture` is true; standard error passes through unless
// `quiet` is true (then it is dropped).
struct ProgramCall {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    bool inherit = true;
    bool capture = false;
    bool quiet = false;
};
ProgramRun runProgram(const ProgramCall& call);

// The caller's environment with `extra` entries added (replacing ones of the same name).
std::vector<std::string> environmentWith(const std::vector<std::string>& extra);
