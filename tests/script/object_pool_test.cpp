// References to pooled engine objects: a script may keep one after its object is gone.
#include "script/ObjectPool.h"
#include "script/Publish.h"
#include "script/XtalHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <vector>

namespace {

// A test-only engine object that a script can outlive, standing for an actor.
struct Probe {
    explicit Probe(int v) : value(v) {}
    int value;
    Probe* self() { return this; }
};

// Compiles `source` and keeps its code; calls report their errors like the engine's calls do.
class PooledReferences : public ::testing::Test {
protected:
    void SetUp() override {
        CXtalHost::instance();
        script::publishPooledClass<Probe>("Probe", [](xtal::ClassBinder<Probe>& c) {
            c.method("value", [](Probe& p) { return p.value; });
            c.method("self", &Probe::self);
            c.method("same", [](Probe& p, Probe& other) { return &p == &other; }, {"other"});
        }, pool);
        code = xtal::compileBytes("held: [];\n"
                                  "keep: fun(probe) { held.push_back(probe); }\n"
                                  "frame: fun() { held[0].value.p; \"frame ran\".p; }\n"
                                  "pass: fun(probe) { probe.same(held[0]).p; }\n",
                                  "pool.xtal");
        ASSERT_FALSE(xtal::hasException());
        xtal::runToplevel(code);
    }
    std::string call(const char* name, std::initializer_list<xtal::Value> args = {}) {
        ::testing::internal::CaptureStdout();
        CXtalHost::callMember(code, name, args);
        return ::testing::internal::GetCapturedStdout();
    }
    ObjectPool<Probe> pool;
    xtal::Value code;
};

TEST_F(PooledReferences, CallThroughAGoneObjectIsOneScriptErrorAndTheNextFrameRuns) {
    Probe& probe = pool.create(7);
    call("keep", {xtal::ref(&probe)});
    EXPECT_EQ("7\nframe ran\n", call("frame"));

    pool.destroy(probe);
    const std::string out = call("frame");
    ASSERT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
    EXPECT_NE(std::string::npos, out.find("Probe::value")) << out;
    EXPECT_EQ(std::string::npos, out.find("frame ran")) << out;

    // The slot's next object is a different object for the old reference.
    Probe& next = pool.create(8);
    EXPECT_EQ(&probe, &next) << "the freed slot is reused";
    CXtalHost::instance().flushRepeatedErrors(); // the same error again would be counted, not printed
    EXPECT_NE(std::string::npos, call("frame").find("Probe::value"));
    EXPECT_EQ(8, next.value);
}

TEST_F(PooledReferences, KeysAreSlotAndGenerationNotAddresses) {
    Probe& a = pool.create(1);
    Probe& b = pool.create(2);
    const xtal::Value refA = xtal::ref(&a), refB = xtal::ref(&b);
    EXPECT_EQ(refA.bits(), xtal::ref(&a).bits()) << "one object, one reference";
    EXPECT_NE(refA.bits(), refB.bits());
    EXPECT_EQ((1ull << 24) | 0, pool.keyOf(a));
    EXPECT_EQ((1ull << 24) | 1, pool.keyOf(b));

    // Methods returning the object hand out the same reference.
    EXPECT_EQ(refB.bits(), xtal::callMethod(refB, "self").bits());

    pool.destroy(a);
    EXPECT_EQ(nullptr, pool.find((1ull << 24) | 0));
    Probe& c = pool.create(3);
    EXPECT_EQ((2ull << 24) | 0, pool.keyOf(c)) << "the reused slot has a new generation";
    EXPECT_EQ(2u, pool.size());
    EXPECT_NE(refA.bits(), xtal::ref(&c).bits());
}

TEST_F(PooledReferences, TheLowestFreeSlotIsReusedFirst) {
    // Keys (and so references) depend only on the order of creation and destruction.
    std::vector<Probe*> probes;
    for (int i = 0; i < 4; ++i) probes.push_back(&pool.create(i));
    for (int i : {1, 3, 0}) pool.destroy(*probes[static_cast<std::size_t>(i)]);
    std::vector<std::uint64_t> slots;
    for (int i = 0; i < 3; ++i) slots.push_back(pool.keyOf(pool.create(10 + i)) & (ObjectPool<Probe>::kMaxSlots - 1));
    EXPECT_EQ((std::vector<std::uint64_t>{0, 1, 3}), slots);

    // A whole crowd replaced, however it was destroyed, takes the same places in the same
    // order: objects made one after another stay side by side in memory.
    std::vector<Probe*> crowd, again;
    for (int i = 0; i < 300; ++i) crowd.push_back(&pool.create(i));
    for (std::size_t i = 0; i < crowd.size(); i += 2) pool.destroy(*crowd[i]);
    for (std::size_t i = crowd.size() - 1; i < crowd.size(); i -= 2) pool.destroy(*crowd[i]);
    for (int i = 0; i < 300; ++i) again.push_back(&pool.create(i));
    EXPECT_EQ(crowd, again);
}

TEST_F(PooledReferences, GoneObjectAsArgumentIsAnArgumentError) {
    Probe& kept = pool.create(1);
    Probe& other = pool.create(2);
    call("keep", {xtal::ref(&kept)});
    EXPECT_EQ("false\n", call("pass", {xtal::ref(&other)}));
    EXPECT_EQ("true\n", call("pass", {xtal::ref(&kept)}));
    pool.destroy(kept);
    const std::string out = call("pass", {xtal::ref(&other)});
    EXPECT_NE(std::string::npos, out.find("XRE1001")) << out;
    EXPECT_NE(std::string::npos, out.find("same")) << out;
}

// An object whose construction can fail, as an actor's does when memory runs out.
struct Fragile {
    explicit Fragile(int v) : value(v) {
        if (v < 0) throw std::bad_alloc();
    }
    int value;
};

TEST(ObjectPoolFailures, AFailedConstructionLeavesThePoolAsItWas) {
    ObjectPool<Fragile> pool;
    std::vector<Fragile*> made;
    for (int i = 0; i < 64; ++i) made.push_back(&pool.create(i)); // one full chunk
    // The failing object would be the first of a new chunk, then one in a freed slot.
    for (int round = 0; round < 2; ++round) {
        EXPECT_THROW(pool.create(-1), std::bad_alloc);
        EXPECT_EQ(64u - round, pool.size());
        Fragile& next = pool.create(100);
        EXPECT_EQ(round == 0 ? 64u : 5u, pool.keyOf(next) & (ObjectPool<Fragile>::kMaxSlots - 1));
        EXPECT_EQ(&next, pool.find(pool.keyOf(next)));
        pool.destroy(next);
        if (round == 0) pool.destroy(*made[5]);
    }
}

// An object that counts its destructions, for the snapshot cases.
struct Counted {
    Counted(int v, int& gone) : value(v), destroyed(&gone) {}
    ~Counted() { ++*destroyed; }
    int value;
    int* destroyed;
};

// A saved layout put back: objects made since go, objects gone since come back in their slots
// (a held one as it was, without being built again), and every key resolves as it did, so the
// objects made next get the keys they got the first time.
TEST(ObjectPoolSnapshots, ALayoutPutBackMakesEveryKeyResolveAsItDid) {
    int destroyed = 0;
    ObjectPool<Counted> pool;
    Counted& a = pool.create(1, destroyed);
    Counted& b = pool.create(2, destroyed);
    const auto keyA = pool.keyOf(a), keyB = pool.keyOf(b);
    ObjectPool<Counted>::Layout saved;
    pool.saveLayout(saved);
    pool.hold(pool.indexOf(b));

    pool.destroy(a);  // gone: must be rebuilt
    pool.destroy(b);  // held: kept built, its key stale
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(nullptr, pool.find(keyB));
    Counted& c = pool.create(3, destroyed); // takes a's slot, with a new generation
    Counted& d = pool.create(4, destroyed); // a slot made since
    const auto keyC = pool.keyOf(c), keyD = pool.keyOf(d);

    std::vector<std::uint32_t> rebuilt;
    pool.restoreLayout(saved, [&](std::uint32_t slot) {
        rebuilt.push_back(slot);
        pool.emplaceAt(slot, 10, destroyed);
    });
    EXPECT_EQ(std::vector<std::uint32_t>{}, rebuilt) << "a's slot is live in both: its contents are the caller's";
    EXPECT_EQ(2u, pool.size());
    EXPECT_EQ(2, destroyed) << "d went; c stays for the caller to replace";
    EXPECT_EQ(nullptr, pool.find(keyD));
    EXPECT_NE(nullptr, pool.find(keyA)) << "the slot answers a's key again";
    EXPECT_EQ(nullptr, pool.find(keyC));
    ASSERT_NE(nullptr, pool.find(keyB));
    EXPECT_EQ(2, pool.find(keyB)->value) << "the held object came back as it was";
    Counted& next = pool.create(5, destroyed);
    EXPECT_EQ(keyD, pool.keyOf(next)) << "the next object gets d's key, as the first time";

    // Empty slots again, then back: the missing object is rebuilt by the caller.
    pool.destroy(next);
    pool.destroy(*pool.find(keyA));
    pool.release(pool.indexOf(*pool.find(keyB)));
    pool.destroy(*pool.find(keyB));
    EXPECT_EQ(0u, pool.size());
    pool.restoreLayout(saved, [&](std::uint32_t slot) {
        rebuilt.push_back(slot);
        pool.emplaceAt(slot, 20, destroyed);
    });
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1}), rebuilt);
    EXPECT_EQ(20, pool.find(keyA)->value);
    EXPECT_EQ(20, pool.find(keyB)->value);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(ObjectPoolFailures, AChunkThatCannotBeAllocatedIsNotCounted) {
    // A slot of 1 TiB: no machine grants the chunk, so every create fails the same way (the
    // sanitizers report such a request instead of failing it, hence the guard).
    struct Huge {
        std::array<char, (1ull << 40)> bytes;
    };
    ObjectPool<Huge> pool;
    for (int i = 0; i < 2; ++i) EXPECT_THROW(pool.create(), std::bad_alloc);
    EXPECT_EQ(0u, pool.size());
    EXPECT_EQ(nullptr, pool.find((1ull << 24) | 0));
}
#endif

} // namespace
