// Test fixture: one run of the built engine, with its exit code and both output streams.
#pragma once

#include "GameFolder.h"

#include <filesystem>
#include <string>
#include <vector>

struct EngineRun {
    int exitCode = -1; // as the shell sees it: -1 from the engine reads 255
    std::string out, err;
};

// Runs the engine on `game` for at most `frames` frames, headless unless `headless` is false;
// `options` go on the command line before the game folder.
EngineRun runEngine(const GameFolder& game, int frames, bool headless = true,
                    const std::vector<std::string>& environment = {}, const std::vector<std::string>& options = {});
std::string enginePath();

// The demo game as the build leaves it beside the engine (pictures, built actors, sounds).
void copyDemo(const GameFolder& game);
// The map_walk fixture (a walker that the room map places, markers that the hall map places):
// its data folder, with each actor's preset.act built by kestav-actor.
void copyMapWalkGame(const GameFolder& game);

// The whole file at `path` (empty when it cannot be read).
std::string readAll(const std::filesystem::path& path);
// `text` as one word for the shell, in single quotes.
std::string quoted(const std::string& text);
