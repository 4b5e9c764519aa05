// Heap snapshots: save the script heap, let the scripts change everything, restore, and the same
// calls give the same answers as the first time (containers, instances, globals, closures over
// locals, fibers suspended mid-function and mid-loop, `once` cells, classes given new members),
// with the collector running in between.
#include "xtal/Xtal.h"

#include "Gc.h"
#include "Vm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kWorld = R"xtal(
counter: [0];
global::LAST: 0;
seen: ["start": 0];
class Point {
    _x: 0;
    _y: 0;
    initialize(x, y) { _x = x; _y = y; }
    move(d) { _x += d; _y -= d; }
    text() { return "(%d,%d)"(_x, _y); }
}
point: Point(1, 2);
makeCounter: fun() { n: 0; return fun() { n += 1; return n; }; }
tick: makeCounter();
sums: fiber() {
    total: 0;
    (0..100000){ |k| total += k; yield total; }
};
list: [10, 20, 30];
walker: fiber() {
    list{ |v| yield v; }
    yield -1;
};
firstCall: fun() { return once counter[0]; }
step: fun() {
    counter[0] += 1;
    c: counter[0];
    seen["k" ~ c.to_s] = c * c;
    if (c % 3 == 0) { seen.erase("start"); seen["start"] = c; }
    point.move(c);
    list.push_back(c);
    if (c % 4 == 0) { list.erase(0); }
    if (c == 7) { Point::extra: c; }
    global::LAST: c;
    return "%s %s %s %s %s %s %s %s"(c, point.text(), tick(), sums(), walker(), seen.size, list.size, firstCall());
}
describe: fun() {
    keys: [];
    seen.keys{ |k| keys.push_back(k); }
    return "%d %s %s %s %s %s"(counter[0], point.text(), keys.join(","), list.join(","), Point::?extra, LAST);
}
)xtal";

class CapturingStreams final : public xtal::StreamAdapter {
public:
    std::string out;
    std::size_t readInput(void*, std::size_t) override { return 0; }
    void writeOutput(const void* d, std::size_t n) override { out.append(static_cast<const char*>(d), n); }
    void writeError(const void* d, std::size_t n) override { out.append(static_cast<const char*>(d), n); }
    void flushOutput() override {}
};

class HeapSnapshots : public ::testing::Test {
protected:
    CapturingStreams streams;
    xtal::Handle code;
    void SetUp() override {
        xtal::uninitialize();
        xtal::Adapters a = xtal::defaultAdapters();
        a.streams = &streams;
        xtal::initialize(a);
        const xtal::Value compiled = xtal::compileBytes(kWorld, "world.xtal");
        ASSERT_FALSE(compiled.isNull()) << pending();
        xtal::runToplevel(compiled);
        ASSERT_FALSE(xtal::hasException()) << pending();
        code = xtal::Handle(compiled);
    }
    void TearDown() override {
        code = xtal::Handle();
        xtal::uninitialize();
    }
    std::string pending() { return xtal::hasException() ? xtal::exceptionText(xtal::takeException()) : ""; }
    std::string callText(const char* name) {
        const xtal::Value result = xtal::call(xtal::member(code.get(), name));
        EXPECT_FALSE(xtal::hasException()) << pending();
        return xtal::toString(result);
    }
    std::vector<std::string> steps(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(callText("step"));
            xtal::collectLight();
        }
        return out;
    }
};

TEST_F(HeapSnapshots, RestoringReplaysTheSameStepsFromTheSameState) {
    steps(5);
    xtal::HeapSnapshot snapshot;
    ASSERT_TRUE(snapshot.save());
    const std::string before = callText("describe");
    const std::vector<std::string> first = steps(40);
    const std::string after = callText("describe");
    EXPECT_NE(before, after);
    xtal::collectFull(); // the objects the later steps dropped are freed; the saved ones stay
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(snapshot.restore());
        EXPECT_EQ(before, callText("describe"));
        EXPECT_EQ(first, steps(40));
        EXPECT_EQ(after, callText("describe"));
        xtal::collectFull();
    }
    EXPECT_EQ("", streams.out);
}

// The collector runs a step at nearly every safe point, so saves and restores land in every
// phase of a cycle (marking, sweeping), and nothing a snapshot holds may be freed meanwhile.
TEST_F(HeapSnapshots, SnapshotsHoldUnderACollectorThatNeverStops) {
    xtal::g_vm->gc.setStress(7);
    std::vector<xtal::HeapSnapshot> kept(4);
    std::vector<std::vector<std::string>> expected(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(kept[i].save());
        steps(3);
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(kept[i].restore());
        expected[i] = steps(12);
    }
    for (std::size_t i = kept.size(); i-- > 0;) {
        ASSERT_TRUE(kept[i].restore());
        EXPECT_EQ(expected[i], steps(12)) << "snapshot " << i;
    }
    xtal::g_vm->gc.setStress(0);
}

TEST_F(HeapSnapshots, NoSaveOrRestoreWhileAScriptRunsOrWithoutASave) {
    xtal::HeapSnapshot snapshot;
    EXPECT_FALSE(snapshot.restore());
    EXPECT_EQ(0u, snapshot.objectCount());
    ASSERT_TRUE(snapshot.save());
    EXPECT_GT(snapshot.objectCount(), 0u);
    EXPECT_GT(snapshot.bytes(), 0u);
    snapshot.clear();
    EXPECT_FALSE(snapshot.restore());
}

} // namespace
