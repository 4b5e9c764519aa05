/*
 * Reports which files under a root folder changed since the previous call, as root-relative paths
 * with '/' separators. With inotify, one watch per folder is kept and each watch descriptor maps
 * to its folder's relative name, so event names can be joined into paths; folders that appear
 * later are added as they come. When polling is asked for or inotify cannot start, the whole tree
 * is rescanned at most every 250 ms and each file's write time and size are compared with the last
 * scan. changes() picks the method by whether the inotify descriptor is open.
 */
#include "app/FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>

namespace {

// No modify events: a rewritten file is reported when its writer closes it, not on each partial
// write.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
constexpr auto kScanInterval = std::chrono::milliseconds(250);

// The root maps to "", so names directly under it get no leading slash.
std::string joined(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

} // namespace

FileWatch::FileWatch(const std::filesystem::path& root, bool polling) : root_(root) {
    // Non-blocking, so reading with no events pending returns at once instead of waiting.
    if (!polling) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) {
        watchTree(root_);
    } else {
        // The first scan is the baseline: the first poll reports only what changed after
        // construction.
        stamps_ = scan();
        nextScan_ = std::chrono::steady_clock::now() + kScanInterval;
    }
}

FileWatch::~FileWatch() {
    if (inotify_ >= 0) close(inotify_);
}

void FileWatch::watchTree(const std::filesystem::path& folder) {
    const int descriptor = inotify_add_watch(inotify_, folder.c_str(), kEvents);
    // If the watch cannot be added, that folder and its subfolders go unwatched.
    if (descriptor < 0) return;
    const std::string relative = folder == root_ ? "" : folder.lexically_relative(root_).generic_string();
    folders_[descriptor] = relative;
    std::error_code error;
    // Symlinked folders are not followed; an iteration error ends the walk quietly.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error)) watchTree(it->path());
}

std::vector<std::string> FileWatch::changes() { return inotify_ >= 0 ? inotifyChanges() : pollChanges(); }

std::vector<std::string> FileWatch::inotifyChanges() {
    std::set<std::string> changed;
    alignas(inotify_event) std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t length = read(inotify_, buffer.data(), buffer.size());
        // The non-blocking read returns -1 once the queue is empty, which ends the loop.
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            // Each record is the header plus len name bytes, so the offset moves past it before
            // any filtering.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto folder = folders_.find(event->wd);
            // Events of removed watches, and events without a name, are skipped.
            if (folder == folders_.end() || event->len == 0) continue;
            const std::string path = joined(folder->second, event->name);
            if (event->mask & IN_ISDIR) {
                // A new folder (a new actor, say) is watched from now on, with what it holds already.
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    watchTree(root_ / path);
                    std::error_code error;
                    // Files already in a folder that was moved in or filled before its watch
                    // existed produce no events, so they are reported here.
                    for (std::filesystem::recursive_directory_iterator it(root_ / path, error), end; !error && it != end;
                         it.increment(error))
                        if (it->is_regular_file(error)) changed.insert(it->path().lexically_relative(root_).generic_string());
                }
                continue;
            }
            // A file only created is empty yet: its content arrives with the write that follows.
            if (event->mask & IN_CREATE) continue;
            changed.insert(path);
        }
    }
    // The set sorts the paths and drops duplicates: a file written twice in one batch is reported
    // once.
    return {changed.begin(), changed.end()};
}

std::map<std::string, FileWatch::Stamp> FileWatch::scan() const {
    std::map<std::string, Stamp> stamps;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        Stamp stamp{it->last_write_time(error), it->file_size(error)};
        stamps[it->path().lexically_relative(root_).generic_string()] = stamp;
    }
    return stamps;
}

std::vector<std::string> FileWatch::pollChanges() {
    const auto now = std::chrono::steady_clock::now();
    // Between scans nothing is reported.
    if (now < nextScan_) return {};
    nextScan_ = now + kScanInterval;
    std::map<std::string, Stamp> stamps = scan();
    std::vector<std::string> changed;
    for (const auto& [path, stamp] : stamps)
        if (const auto old = stamps_.find(path); old == stamps_.end() || !(old->second == stamp)) changed.push_back(path);
    for (const auto& [path, stamp] : stamps_)
        if (!stamps.contains(path)) changed.push_back(path);
    std::sort(changed.begin(), changed.end());
    stamps_ = std::move(stamps);
    return changed;
}
