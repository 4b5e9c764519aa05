/*
 * Pairs the local and peer hashes by frame number. Each hash waits in its side's map until the
 * other side's hash for that frame arrives; then the two are compared and the waiting entry
 * removed. The first mismatch is stored, and every later call is ignored until reset.
 */
#include "net/DesyncCheck.h"

namespace net {

void DesyncCheck::reset() {
    local_.clear();
    remote_.clear();
    first_.reset();
}

bool DesyncCheck::local(std::int64_t frame, std::uint64_t hash) { return add(local_, remote_, frame, hash); }

bool DesyncCheck::remote(std::int64_t frame, std::uint64_t hash) { return add(remote_, local_, frame, hash); }

bool DesyncCheck::add(std::map<std::int64_t, std::uint64_t>& mine, std::map<std::int64_t, std::uint64_t>& theirs,
                      std::int64_t frame, std::uint64_t hash) {
    if (first_) return false; // reported once; later frames differ as a matter of course
    const auto partner = theirs.find(frame);
    if (partner == theirs.end()) {
        mine[frame] = hash;
        // Maps order by frame, so begin is the lowest frame number waiting.
        if (mine.size() > kWindow) mine.erase(mine.begin());
        return false;
    }
    const bool differs = partner->second != hash;
    theirs.erase(partner);
    if (!differs) return false;
    first_ = frame;
    return true;
}

} // namespace net
