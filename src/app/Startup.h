// Start-up: working directory, system script, config.dat, window or full screen, platform start.
#pragma once

#include <filesystem>
#include <optional>

// The folder holding the running executable (from /proc/self/exe).
std::filesystem::path executableFolder();
// The game run without GAME_DIR: the one beside the executable (a folder holding data/ or
// data.dat, as in the build tree and in a bundle), or else the demo an install puts in
// PREFIX/share/kestav/demo beside PREFIX/bin; when neither exists, the executable's folder.
std::filesystem::path defaultGameFolder(const std::filesystem::path& executableFolder);
// Makes `folder` the process's current directory, which every engine path starts from.
// False when the folder cannot be entered.
bool setWorkingDirectory(const std::filesystem::path& folder);

// From the archive settings to the cleared back buffer: system script, config.dat, caption,
// graphics mode, platform start. Needs the working directory set and the script host created.
void initSystem();

// The whole start-up sequence: platform shut-down at exit, working directory (`gameFolder`, or
// defaultGameFolder), system script, config.dat, window, platform start, locale.
// Ends the process with exit code -1 when the platform cannot start (or the folder cannot be
// entered).
void runStartupSequence(const std::optional<std::filesystem::path>& gameFolder);
