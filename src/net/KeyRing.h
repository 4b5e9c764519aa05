// KeyRing: the eight ring slots of the input lockstep. Each slot holds the key bits this side sent
// for it and the peer's key bits for it (-1 until they arrive); a frame consumes the slot at
// `pos` once both are there, and this side's keys go three slots ahead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace net {

class KeyRing {
public:
    static constexpr int kSlots = 8;
    static constexpr int kDelay = 3;        // frames between reading a key and using it
    static constexpr std::int32_t kEmpty = -1;

    struct Slot {
        std::int32_t local = 0;
        std::int32_t remote = kEmpty;
    };
    struct Pair {
        std::int32_t local = 0;
        std::int32_t remote = 0;
    };

    KeyRing() { reset(); }

    // Start of a synchronisation: pos 0, every remote empty, slots 0 to kDelay - 1 hold zeros on
    // both sides so the first frames run without waiting.
    void reset();
    // The slot this frame's local keys go to: kDelay ahead of pos.
    int sendSlot() const { return (pos_ + kDelay) % kSlots; }
    void storeLocal(int slot, std::int32_t keys) { slots_[slot].local = keys; }
    // The peer's keys for a slot; a later packet for the same slot replaces an earlier one.
    // False (and nothing changes) for a slot outside 0 to 7.
    bool receive(std::int32_t slot, std::int32_t keys);
    // The pair of slot pos once the peer's keys are there: the slot is emptied and pos moves on.
    std::optional<Pair> take();

    int pos() const { return pos_; }
    const Slot& slot(int index) const { return slots_[index]; }

private:
    std::array<Slot, kSlots> slots_{};
    int pos_ = 0;
};

} // namespace net
