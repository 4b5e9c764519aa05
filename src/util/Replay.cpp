#include "util/Replay.h"

#include <array>
#include <utility>
#include <vector>

namespace replay {
namespace {
int depth = 0;
std::vector<std::pair<std::size_t, std::function<void()>>>& hooks() {
    static std::vector<std::pair<std::size_t, std::function<void()>>> registered;
    return registered;
}
std::size_t lastHook = 0;
} // namespace

bool active() { return depth > 0; }

Scope::Scope() { ++depth; }

Scope::~Scope() {
    if (--depth > 0) return;
    for (const auto& [id, hook] : hooks()) hook();
}

std::size_t atEnd(std::function<void()> hook) {
    hooks().emplace_back(++lastHook, std::move(hook));
    return lastHook;
}

void removeAtEnd(std::size_t hook) {
    std::erase_if(hooks(), [hook](const auto& registered) { return registered.first == hook; });
}

namespace {

// How often each sound started in one frame: heard over all its runs, and in the run now.
struct FrameSounds {
    std::int64_t frame = 0;
    std::vector<std::pair<std::int32_t, int>> heard, thisRun; // their room is kept from frame to frame
};
// Frames kept: more than a rollback ever runs again.
std::array<FrameSounds, 32> ledger;
std::int64_t current = 0;

int& countOf(std::vector<std::pair<std::int32_t, int>>& counts, std::int32_t sound) {
    for (auto& [id, n] : counts)
        if (id == sound) return n;
    return counts.emplace_back(sound, 0).second;
}

} // namespace

void soundFrame(std::int64_t frame) {
    current = frame;
    if (frame <= 0) return;
    FrameSounds& f = ledger[static_cast<std::size_t>(frame % ledger.size())];
    // A first run starts the frame's account afresh (frame numbers start again with a new game).
    if (f.frame != frame || !active()) {
        f.frame = frame;
        f.heard.clear();
    }
    f.thisRun.clear();
}

bool startSound(std::int32_t sound) {
    if (current <= 0) return !active();
    FrameSounds& f = ledger[static_cast<std::size_t>(current % ledger.size())];
    const int n = ++countOf(f.thisRun, sound);
    int& heard = countOf(f.heard, sound);
    if (n <= heard) return false;
    heard = n;
    return true;
}

} // namespace replay
