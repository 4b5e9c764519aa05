// InputHistory: the last 120 input words of one player, entry 0 the current frame; a fixed ring.
// Command matching reads it every frame from scripts, so it never allocates: a plain array with
// a moving front, copyable as a value (state hashes and tests take snapshots).
#pragma once

#include <array>
#include <cstdint>

// Input word bits: 1 down, 2 left, 4 right, 8 up, pad button n = 1 << (n + 3).
namespace inputbits {
constexpr std::uint32_t kDown = 1, kLeft = 2, kRight = 4, kUp = 8;
constexpr std::uint32_t kDirections = kDown | kLeft | kRight | kUp;
} // namespace inputbits

// The word as an actor facing the other way sees it: right becomes left, else left becomes
// right, so a word holding both reads as left only.
constexpr std::uint32_t mirrorWord(std::uint32_t word) {
    if (word & inputbits::kRight) return (word & ~inputbits::kRight) | inputbits::kLeft;
    if (word & inputbits::kLeft) return (word & ~inputbits::kLeft) | inputbits::kRight;
    return word;
}

class InputHistory {
public:
    static constexpr int kFrames = 120; // two seconds at 60 Hz, as far back as command matching looks

    // The word of `framesAgo` frames ago, 0 <= framesAgo < kFrames (0: the current frame).
    std::uint32_t operator[](int framesAgo) const { return words_[slot(framesAgo)]; }
    // Makes `word` entry 0; every other entry moves one frame back and the oldest drops off.
    void push(std::uint32_t word) {
        front_ = front_ == 0 ? kFrames - 1 : front_ - 1;
        words_[front_] = word;
    }
    // ORs `bits` into the entries from `framesAgo` to the oldest.
    void markFrom(int framesAgo, std::uint32_t bits) {
        for (int i = framesAgo < 0 ? 0 : framesAgo; i < kFrames; ++i) words_[slot(i)] |= bits;
    }
    // Replaces every stored word w by change(w).
    template <class F> void transform(F change) {
        for (std::uint32_t& word : words_) word = change(word);
    }

private:
    int slot(int framesAgo) const { return (front_ + framesAgo) % kFrames; }

    std::array<std::uint32_t, kFrames> words_{}; // all zero at creation
    int front_ = 0;                              // position of entry 0 in words_
};
