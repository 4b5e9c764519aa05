// CInput: turns the keyboard and pads 1 and 2 into one input word per player and frame, keeps the
// last 120 words of each player (and their mirrored copies) for command matching, and applies the
// scripts' key configuration to pad buttons.
//
// Words per frame (update, once per frame before the camera and the scene's slots):
//   1. buttons used by command matches of the previous frame are marked held (markConsumed);
//   2. Escape down: update answers false and the engine ends the frame and shuts down normally;
//   3./4. the two words are gathered: this machine's devices give the local words, and the
//      frame's KeyExchange turns them into the two words the simulation uses. Local play uses
//      them as they are; network play sends the local word to the peer and answers the lockstep
//      pair (it may wait for the peer, and it creates the network manager on its first call);
//   5./6. the words go to the front of each player's history and, mirrored, of the mirrored one.
//
// Local words: player 0 = pad 1's stick and buttons through player 0's key configuration, OR the
// keys of pad 1's keyboard table; player 1 = pad 2's keyboard keys (without the bits pad 2 itself
// reports) OR pad 2's stick and buttons through player 1's key configuration.
#pragma once

#include "input/InputHistory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CInput {
public:
    static constexpr int kPlayers = 2;
    using Words = std::array<std::uint32_t, kPlayers>; // one input word per player
    // Step 4's seam. Given the words read from this machine's devices, answers the two words the
    // frame uses. An empty exchange is local play: the local words as they are.
    using KeyExchange = std::function<Words(const Words& local)>;

    static CInput& instance(); // created on first use (gives the keyboard table to the platform)

    // The per-frame step. Answers false, touching no history, when Escape is down: the caller
    // ends the frame at once and leaves through the engine's normal shutdown (exit code 0).
    bool update(const KeyExchange& exchange = {});
    // A frame run again with the words it had the first time (snapshots of the simulation):
    // steps 1, 5 and 6 only, no device read.
    void replay(const Words& words) {
        markConsumed();
        push(words);
    }
    // The local words of this frame as read from the devices now (step 4 before any exchange).
    Words readLocalWords() const;

    // Script surface; the binding checks the pads (getInputSingle 0 to 7, setKeyConfig 0 or 1).
    // Pad (pad + 1) now, with its keyboard keys unless padOnly: the lowest set bit from 0x10 up
    // (directions ignored), 0 when none. Does not touch the histories and ignores keyConfig.
    std::uint32_t getInputSingle(int pad, bool padOnly) const;
    // Player `pad` reads physical bits as logical ones from now on (an earlier entry for the same
    // logical bit is replaced in place); the player's stored words are remapped at once.
    void setKeyConfig(int pad, std::uint32_t logical, std::uint32_t physical);
    // w through player's table: for every entry (logical L, physical P), in the order the logical
    // bits were first configured, a w with any bit of P loses P and gains L. Entries test the
    // original w, so with overlapping entries the order decides; insertion order keeps that the
    // same on every machine.
    std::uint32_t remap(int player, std::uint32_t word) const;

    // Command recognition. The history (mirrored: as a turned actor sees it) of player 0 or 1.
    const InputHistory& history(int player, bool mirrored) const {
        return mirrored ? mirroredHistories_[player] : histories_[player];
    }
    const std::array<InputHistory, kPlayers>& histories() const { return histories_; }
    const std::array<InputHistory, kPlayers>& mirroredHistories() const { return mirroredHistories_; }
    // A match used `bits` found back to `framesAgo`: from the next update on they read as held from
    // there to the oldest frame, in both histories of the player. The same bits recorded again
    // before that update keep the larger index.
    void consume(int player, std::uint32_t bits, int framesAgo);
    // Both players' histories back to zeros, as at creation, and pending marks dropped: a game in
    // lockstep starts from the same input state on both machines, whatever each player pressed
    // before it.
    void clearHistories();

    // Everything a frame's input leaves for the next ones (snapshots of the simulation): the
    // histories, the pending consumption marks and the key configuration.
    struct State {
        std::array<InputHistory, kPlayers> histories, mirroredHistories;
        std::array<std::vector<std::pair<std::uint32_t, int>>, kPlayers> consumed;
        std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, kPlayers> keyConfig;
    };
    void saveState(State& state) const {
        state.histories = histories_;
        state.mirroredHistories = mirroredHistories_;
        state.consumed = consumed_; // element-wise: the kept vectors' room is reused
        state.keyConfig = keyConfig_;
    }
    void loadState(const State& state) {
        histories_ = state.histories;
        mirroredHistories_ = state.mirroredHistories;
        consumed_ = state.consumed;
        keyConfig_ = state.keyConfig;
    }

    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

private:
    CInput();
    void markConsumed();
    void push(const Words& words);

    std::array<InputHistory, kPlayers> histories_;
    std::array<InputHistory, kPlayers> mirroredHistories_;
    // (button bits, frames ago), per player; small and cleared every frame, so a vector with a
    // linear search, whose capacity stays between frames, beats a map here.
    std::array<std::vector<std::pair<std::uint32_t, int>>, kPlayers> consumed_;
    // (logical, physical) per player, in the order the logical bits were first configured.
    std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, kPlayers> keyConfig_;
};
