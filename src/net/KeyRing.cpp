/*
 * take hands out the slot at pos once its peer keys are present, then advances pos modulo eight.
 */
#include "net/KeyRing.h"

namespace net {

void KeyRing::reset() {
    pos_ = 0;
    for (Slot& s : slots_) s.remote = kEmpty;
    // Slot{0, 0} sets remote to 0, not kEmpty, so take succeeds at once for these slots.
    for (int i = 0; i < kDelay; ++i) slots_[i] = Slot{0, 0};
}

bool KeyRing::receive(std::int32_t slot, std::int32_t keys) {
    if (slot < 0 || slot >= kSlots) return false;
    slots_[slot].remote = keys;
    return true;
}

std::optional<KeyRing::Pair> KeyRing::take() {
    Slot& s = slots_[pos_];
    if (s.remote == kEmpty) return std::nullopt;
    const Pair pair{s.local, s.remote};
    s.remote = kEmpty;
    pos_ = (pos_ + 1) % kSlots;
    return pair;
}

} // namespace net
