// The lockstep ring: the three pre-filled slots, the three-slot delay, replacement and dropping
// of peer keys, and the wrap from slot 7 to 0.
#include "net/KeyRing.h"

#include <gtest/gtest.h>

namespace {

using net::KeyRing;

TEST(KeyRing, TheFirstThreeFramesAreZerosThenTheRingWaitsForThePeer) {
    KeyRing ring;
    ring.receive(5, 42); // left over from before the reset
    ring.reset();
    EXPECT_EQ(3, ring.sendSlot());
    for (int frame = 0; frame < 3; ++frame) {
        ring.storeLocal(ring.sendSlot(), 100 + frame);
        const auto pair = ring.take();
        ASSERT_TRUE(pair) << frame;
        EXPECT_EQ(0, pair->local);
        EXPECT_EQ(0, pair->remote);
    }
    EXPECT_FALSE(ring.take()) << "slot 3 has no peer keys yet";
    EXPECT_FALSE(ring.take()) << "waiting changes nothing";
    ring.receive(3, 9);
    const auto pair = ring.take();
    ASSERT_TRUE(pair);
    EXPECT_EQ(100, pair->local) << "the local keys of frame 0 come back three frames later";
    EXPECT_EQ(9, pair->remote);
    EXPECT_EQ(4, ring.pos());
}

TEST(KeyRing, APeerPacketReplacesAnUnconsumedOneAndSlotsOutsideTheRingAreDropped) {
    KeyRing ring;
    EXPECT_TRUE(ring.receive(0, 5));
    EXPECT_TRUE(ring.receive(0, 6));
    for (int slot : {8, -1, 1000, INT32_MIN}) EXPECT_FALSE(ring.receive(slot, 7)) << slot;
    EXPECT_EQ(6, ring.take()->remote);
}

TEST(KeyRing, RunsRoundTheRingInStep) {
    // Two rings fed each other's keys run many laps and see each pair in mirror image.
    KeyRing host, guest;
    for (int frame = 0; frame < 100; ++frame) {
        const int slot = host.sendSlot();
        ASSERT_EQ(slot, guest.sendSlot());
        host.storeLocal(slot, frame * 2);
        guest.storeLocal(slot, frame * 2 + 1);
        host.receive(slot, frame * 2 + 1);
        guest.receive(slot, frame * 2);
        const auto h = host.take(), g = guest.take();
        ASSERT_TRUE(h && g) << frame;
        EXPECT_EQ(h->local, g->remote);
        EXPECT_EQ(h->remote, g->local);
        if (frame >= 3) {
            EXPECT_EQ((frame - 3) * 2, h->local) << frame;
        }
    }
}

} // namespace
