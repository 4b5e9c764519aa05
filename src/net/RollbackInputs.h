// RollbackInputs: the input words of a rollback network game, by synchronised frame. This side's
// word read in frame f is used in frame f + kDelay on both machines; the peer's words arrive
// numbered by frame, in order. A frame whose peer word has not arrived runs on a prediction (the
// newest peer word there is); when the real word differs, the first frame that ran on a wrong
// prediction is kept until the frames from there have been run again. It also says how far this
// side may run ahead of the peer and keeps each frame's state hash until the frame is confirmed
// (run on both players' real words).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace net {

class RollbackInputs {
public:
    static constexpr int kDelay = 2;   // frames between reading this side's word and using it
    static constexpr int kFrames = 32; // frames kept: more than a peer can legitimately have in flight

    struct Pair {
        std::int32_t local = 0;
        std::int32_t remote = 0;
    };

    RollbackInputs() { reset(1); }

    // Start of a synchronisation running at most `window` frames (1 to 8) on predictions: frames
    // 1 to kDelay take zeros from both players, nothing has run yet.
    void reset(int window);
    int window() const { return window_; }
    std::int64_t present() const { return ran_ + 1; } // the frame the simulation runs next
    std::int64_t ran() const { return ran_; }
    std::int64_t peerKnown() const { return peerKnown_; } // the peer's words are here up to this frame
    // Whether the present frame is at most `window` frames past the peer's newest word.
    bool mayRun() const { return present() <= peerKnown_ + window_; }

    // This side's word read in the present frame; answers the frame it is used in.
    std::int64_t storeLocal(std::int32_t word);
    // The words frame `frame` (the present one, or one run again) runs on; a prediction given for
    // the peer's word is remembered, to be checked when the real word comes.
    Pair wordsFor(std::int64_t frame);
    // After frame `frame` has run, with its state hash.
    void ranFrame(std::int64_t frame, std::uint64_t hash);
    // The peer's word for `frame`. False, changing nothing, unless it is the frame after the
    // newest one here and within reach of a peer that keeps to the window (a broken or hostile
    // peer: the caller drops it).
    bool receive(std::int64_t frame, std::int32_t word);
    // The first frame that ran on a prediction the peer's real word has since contradicted.
    std::optional<std::int64_t> mispredicted() const { return mispredicted_; }
    void rerunDone() { mispredicted_.reset(); }
    // Calls each(frame, hash) for every frame confirmed since the last call, in order: frames
    // that ran on real words only. Nothing while a misprediction waits to be run again.
    template <class Each> void takeConfirmed(Each each) {
        if (mispredicted_) return;
        const std::int64_t upTo = ran_ < peerKnown_ ? ran_ : peerKnown_;
        for (; confirmed_ < upTo; ++confirmed_) each(confirmed_ + 1, at(confirmed_ + 1).hash);
    }

private:
    struct Frame {
        std::int32_t local = 0;
        std::int32_t remote = 0; // the peer's word, valid up to peerKnown_
        std::int32_t used = 0;   // the peer word the frame last ran on
        std::uint64_t hash = 0;
    };
    Frame& at(std::int64_t frame) { return frames_[static_cast<std::size_t>(frame % kFrames)]; }

    std::array<Frame, kFrames> frames_{};
    int window_ = 1;
    std::int64_t ran_ = 0, peerKnown_ = 0, confirmed_ = 0;
    std::int32_t newestPeerWord_ = 0;
    std::optional<std::int64_t> mispredicted_;
};

} // namespace net
