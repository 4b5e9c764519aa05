#include "net/RollbackInputs.h"

#include "net/Wire.h"

#include <algorithm>

namespace net {

void RollbackInputs::reset(int window) {
    window_ = window;
    ran_ = confirmed_ = 0;
    peerKnown_ = kDelay;
    newestPeerWord_ = 0;
    mispredicted_.reset();
    for (Frame& f : frames_) f = Frame{};
}

std::int64_t RollbackInputs::storeLocal(std::int32_t word) {
    const std::int64_t frame = present() + kDelay;
    at(frame).local = word;
    return frame;
}

RollbackInputs::Pair RollbackInputs::wordsFor(std::int64_t frame) {
    Frame& f = at(frame);
    f.used = frame <= peerKnown_ ? f.remote : newestPeerWord_;
    return Pair{f.local, f.used};
}

void RollbackInputs::ranFrame(std::int64_t frame, std::uint64_t hash) {
    at(frame).hash = hash;
    ran_ = std::max(ran_, frame);
}

bool RollbackInputs::receive(std::int64_t frame, std::int32_t word) {
    // A peer keeps to its window (at most kMaxRollback frames): it runs that far past this side's
    // newest word (ran_ + 1 + kDelay at most) and sends its word kDelay frames ahead. Frames from
    // the oldest one that can still be run again (ran_ - kMaxRollback) stay in the ring.
    static_assert(2 * kDelay + 2 * kMaxRollback + 1 < kFrames);
    const std::int64_t reach = ran_ + 1 + 2 * kDelay + kMaxRollback;
    if (frame != peerKnown_ + 1 || frame > reach) return false;
    Frame& f = at(frame);
    f.remote = word;
    peerKnown_ = frame;
    newestPeerWord_ = word;
    if (frame <= ran_ && f.used != word && !mispredicted_) mispredicted_ = frame;
    return true;
}

} // namespace net
