// Test fixture: a throw-away game folder, optionally made the working directory. Files written
// beside it (path().parent_path()) are thrown away with it.
#pragma once

#include <filesystem>
#include <string>

class GameFolder {
public:
    GameFolder();
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    // Writes `bytes` exactly (no line-end translation) to `relative`, creating its folders.
    void write(const std::string& relative, const std::string& bytes) const;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes a folder the working directory for the guard's lifetime, as the engine's start-up does.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder);
    ~WorkingDirectory();

private:
    std::filesystem::path previous_;
};
