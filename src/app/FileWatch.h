// FileWatch: notices which files of the game folder changed (--watch): inotify on every folder
// of the tree, or, where inotify is unavailable, a scan of the files' times and sizes a few times
// a second.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class FileWatch {
public:
    // `polling` scans even where inotify works.
    explicit FileWatch(const std::filesystem::path& root, bool polling = false);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Files written, created, moved in or removed since the last call, as paths relative to the
    // root with '/' separators, sorted, each once. Never waits.
    std::vector<std::string> changes();
    bool usesInotify() const { return inotify_ >= 0; }

private:
    struct Stamp {
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    void watchTree(const std::filesystem::path& folder);
    std::vector<std::string> inotifyChanges();
    std::map<std::string, Stamp> scan() const;
    std::vector<std::string> pollChanges();

    std::filesystem::path root_;
    int inotify_ = -1;
    std::map<int, std::string> folders_; // watch descriptor -> folder relative to the root ("" for it)
    std::map<std::string, Stamp> stamps_;
    std::chrono::steady_clock::time_point nextScan_;
};
