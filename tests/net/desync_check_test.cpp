// Desync detection: hashes of one frame compared in whichever order they arrive, the first
// differing frame reported once, and a peer that sends no hashes costing bounded memory.
#include "net/DesyncCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(DesyncCheck, FindsTheFirstDifferingFrameOnce) {
    net::DesyncCheck check;
    EXPECT_FALSE(check.local(1, 10));
    EXPECT_FALSE(check.local(2, 20));
    EXPECT_FALSE(check.remote(1, 10));
    EXPECT_FALSE(check.remote(2, 20));
    EXPECT_FALSE(check.remote(3, 31)); // the peer is ahead
    EXPECT_FALSE(check.firstDesync());
    EXPECT_TRUE(check.local(3, 30));
    EXPECT_EQ(3, check.firstDesync());
    EXPECT_FALSE(check.local(4, 40));
    EXPECT_FALSE(check.remote(4, 41)) << "reported once";
    EXPECT_EQ(3, check.firstDesync());
    check.reset();
    EXPECT_FALSE(check.firstDesync());
}

TEST(DesyncCheck, WithoutPeerHashesOnlyAWindowIsKept) {
    net::DesyncCheck check;
    for (int frame = 1; frame <= 100000; ++frame) check.local(frame, frame);
    // Frames long gone cannot be compared any more; recent ones still are.
    EXPECT_FALSE(check.remote(1, 999));
    EXPECT_TRUE(check.remote(100000, 999));
}

} // namespace
