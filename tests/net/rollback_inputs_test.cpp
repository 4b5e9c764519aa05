// The input words of rollback mode: the delayed local word, predictions and their correction, the
// window, the confirmed frames' hashes, and the peer lines refused; then two sides with random
// input and random delays, each running a small simulation with rollback, end with the same
// confirmed states.
#include "net/RollbackInputs.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using net::RollbackInputs;
constexpr int kDelay = RollbackInputs::kDelay;

// Runs the present frame as the frame loop does: this side's word out, the frame's words in.
RollbackInputs::Pair runFrame(RollbackInputs& in, std::int32_t localWord, std::uint64_t hash = 0) {
    const std::int64_t frame = in.present();
    EXPECT_EQ(frame + kDelay, in.storeLocal(localWord));
    const auto pair = in.wordsFor(frame);
    in.ranFrame(frame, hash);
    return pair;
}

TEST(RollbackInputs, WordsArriveLatePredictionsAreCheckedAndTheWindowHolds) {
    RollbackInputs in;
    in.reset(4);
    for (int frame = 1; frame <= kDelay; ++frame) {
        const auto pair = runFrame(in, 100 + frame, frame);
        EXPECT_EQ(0, pair.local);
        EXPECT_EQ(0, pair.remote) << "the first frames take zeros from both players";
    }
    // No peer word yet: frames run on the newest one (the zeros), up to the window.
    while (in.mayRun()) {
        const auto pair = runFrame(in, 100 + static_cast<int>(in.present()), in.present());
        EXPECT_EQ(100 + in.ran() - kDelay, pair.local) << "this side's word of kDelay frames before";
        EXPECT_EQ(0, pair.remote);
    }
    EXPECT_EQ(kDelay + 4, in.ran());
    std::vector<std::int64_t> confirmed;
    in.takeConfirmed([&](std::int64_t frame, std::uint64_t hash) {
        confirmed.push_back(frame);
        EXPECT_EQ(static_cast<std::uint64_t>(frame), hash);
    });
    EXPECT_EQ((std::vector<std::int64_t>{1, 2}), confirmed);

    EXPECT_TRUE(in.receive(kDelay + 1, 0));
    EXPECT_FALSE(in.mispredicted()) << "the prediction was right";
    EXPECT_TRUE(in.mayRun());
    EXPECT_TRUE(in.receive(kDelay + 2, 7));
    ASSERT_TRUE(in.mispredicted());
    EXPECT_EQ(kDelay + 2, *in.mispredicted());
    EXPECT_TRUE(in.receive(kDelay + 3, 8));
    EXPECT_EQ(kDelay + 2, *in.mispredicted()) << "the first wrong frame is kept";
    confirmed.clear();
    in.takeConfirmed([&](std::int64_t frame, std::uint64_t) { confirmed.push_back(frame); });
    EXPECT_TRUE(confirmed.empty()) << "no frame is confirmed while one waits to be run again";
    // The frames are run again: real words where they have come, the newest one predicted after.
    EXPECT_EQ(7, in.wordsFor(kDelay + 2).remote);
    EXPECT_EQ(8, in.wordsFor(kDelay + 3).remote);
    EXPECT_EQ(8, in.wordsFor(kDelay + 4).remote);
    for (std::int64_t f = kDelay + 2; f <= kDelay + 4; ++f) in.ranFrame(f, 1000 + f);
    in.rerunDone();
    in.takeConfirmed([&](std::int64_t frame, std::uint64_t) { confirmed.push_back(frame); });
    EXPECT_EQ((std::vector<std::int64_t>{kDelay + 1, kDelay + 2, kDelay + 3}), confirmed);
    EXPECT_EQ(8, runFrame(in, 0).remote);
}

TEST(RollbackInputs, PeerWordsOutOfOrderOrBeyondReachAreRefused) {
    RollbackInputs in;
    in.reset(8);
    EXPECT_FALSE(in.receive(kDelay, 5)) << "the first frames are zeros already";
    EXPECT_FALSE(in.receive(kDelay + 2, 5)) << "a gap";
    EXPECT_FALSE(in.receive(-1, 5));
    EXPECT_TRUE(in.receive(kDelay + 1, 5));
    EXPECT_FALSE(in.receive(kDelay + 1, 5)) << "twice";
    // A peer keeping to the largest window is at most 2 * kDelay + 8 + 1 frames ahead.
    std::int64_t frame = kDelay + 2;
    while (in.receive(frame, 1)) ++frame;
    EXPECT_EQ(2 * kDelay + 8 + 1, frame - 1);
    EXPECT_FALSE(in.receive(INT64_MAX, 1));
    runFrame(in, 0);
    EXPECT_TRUE(in.receive(frame, 1)) << "the reach moves on with this side";
}

// Two sides, each with its own random input, linked by queues that hold each line a random number
// of steps; each side runs a small simulation (a hash of all its words) with a kept state per
// frame and rolls back on a misprediction. The two sides' confirmed states must agree.
TEST(RollbackInputs, TwoSidesWithRandomDelaysConfirmTheSameStates) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        struct Side {
            RollbackInputs in;
            std::uint64_t state = 0;
            std::map<std::int64_t, std::uint64_t> before; // the state before each frame
            std::map<std::int64_t, std::uint64_t> confirmed;
            std::deque<std::pair<int, std::pair<std::int64_t, std::int32_t>>> outbox; // (due step, line)
        };
        Side sides[2];
        const int window = 1 + static_cast<int>(seed % 8);
        for (Side& s : sides) s.in.reset(window);
        auto step = [](std::uint64_t state, const RollbackInputs::Pair& p, int role) {
            const std::int32_t p1 = role == 0 ? p.local : p.remote, p2 = role == 0 ? p.remote : p.local;
            return (state ^ static_cast<std::uint32_t>(p1)) * 1099511628211ull + static_cast<std::uint32_t>(p2);
        };
        for (int tick = 0; tick < 3000; ++tick) {
            for (int role = 0; role < 2; ++role) {
                Side& s = sides[role];
                Side& other = sides[1 - role];
                while (!s.outbox.empty() && s.outbox.front().first <= tick) {
                    const auto [frame, word] = s.outbox.front().second;
                    ASSERT_TRUE(other.in.receive(frame, word)) << "seed " << seed << " frame " << frame;
                    s.outbox.pop_front();
                }
                if (const auto from = s.in.mispredicted()) {
                    s.state = s.before.at(*from);
                    for (std::int64_t f = *from; f < s.in.present(); ++f) {
                        s.before[f] = s.state;
                        s.state = step(s.state, s.in.wordsFor(f), role);
                        s.in.ranFrame(f, s.state);
                    }
                    s.in.rerunDone();
                }
                if (!s.in.mayRun() || random() % 4 == 0) continue; // waits, or this side is slow
                const std::int64_t frame = s.in.present();
                s.before[frame] = s.state;
                const auto word = static_cast<std::int32_t>(random() % 3);
                const int due = tick + static_cast<int>(random() % 12);
                s.outbox.push_back({std::max(due, s.outbox.empty() ? 0 : s.outbox.back().first),
                                    {s.in.storeLocal(word), word}});
                s.state = step(s.state, s.in.wordsFor(frame), role);
                s.in.ranFrame(frame, s.state);
                s.in.takeConfirmed([&](std::int64_t f, std::uint64_t hash) { s.confirmed[f] = hash; });
            }
        }
        std::size_t compared = 0;
        for (const auto& [frame, hash] : sides[0].confirmed) {
            const auto other = sides[1].confirmed.find(frame);
            if (other == sides[1].confirmed.end()) continue;
            ASSERT_EQ(hash, other->second) << "seed " << seed << " frame " << frame;
            ++compared;
        }
        EXPECT_GT(compared, 500u) << "seed " << seed;
    }
}

} // namespace
