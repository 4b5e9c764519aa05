// app/CommandLine.h: the engine's command line, kestav [options] [GAME_DIR], for Linux, testing and tooling.
#pragma once

#include "app/Engine.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <filesystem>
#include <optional>
#include <string>

struct CommandLine {
    platform::RunOptions options;
    std::optional<platform::TextOutput> textOutput;  // --text-output; none: from the locale
    std::optional<std::filesystem::path> gameFolder; // none: the executable's folder
    FrameOptions frame;
};

struct ParseResult {
    bool run = false;        // true: start the engine with `commandLine`; false: exit with `exitCode`
    int exitCode = 0;        // 0 after --help or --version, 2 for a bad command line or input file
    std::string message;     // what to print before exiting (help, version or the error)
    CommandLine commandLine;

    // Prints `message`: on standard output when exitCode is 0, else on standard error.
    void print() const;
};

// Parses the arguments. When they are good, the run options are applied right away
// (platform::configure, which reads the --input file), so a bad input file is reported here too,
// naming the file and the line.
ParseResult parseCommandLine(int argc, const char* const argv[]);
