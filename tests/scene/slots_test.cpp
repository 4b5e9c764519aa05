// The numbered slots and queued tasks, driven from C++ (scripts reach them through the
// scene-manager methods tested end to end).
#include "scene/SceneManager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// mark returns a closure that appends its name and a space to trace; it captures this, so the
// Recorder must outlive the slots that hold its marks.
struct Recorder {
    std::string trace;
    std::function<void()> mark(const std::string& name) {
        return [this, name] { trace += name + " "; };
    }
};

// Slots run by number, lowest first, negatives included, whatever the order in which they were
// added.
TEST(Slots, RunInAscendingNumberWhateverTheOrderOfAddition) {
    CSceneManager scenes;
    Recorder r;
    scenes.addSlot(30, r.mark("30"));
    scenes.addSlot(-5, r.mark("-5"));
    scenes.addSlot(10, r.mark("10"));
    scenes.runSlots();
    EXPECT_EQ("-5 10 30 ", r.trace);
}

TEST(Slots, ReplacingANumberKeepsItsPlace) {
    CSceneManager scenes;
    Recorder r;
    scenes.addSlot(1, r.mark("a"));
    scenes.addSlot(2, r.mark("b"));
    scenes.addSlot(3, r.mark("c"));
    // Adding under a number that is already taken replaces the callback in its place, so the count
    // stays at 3.
    scenes.addSlot(2, r.mark("B"));
    scenes.runSlots();
    EXPECT_EQ("a B c ", r.trace);
    EXPECT_EQ(3u, scenes.slotConnections.size());
}

TEST(Slots, RemoveAndClear) {
    CSceneManager scenes;
    Recorder r;
    scenes.addSlot(1, r.mark("a"));
    scenes.addSlot(2, r.mark("b"));
    scenes.removeSlot(1);
    // Removing a number that has no slot does nothing.
    scenes.removeSlot(99);
    scenes.runSlots();
    EXPECT_EQ("b ", r.trace);
    scenes.clearSlot();
    scenes.runSlots();
    EXPECT_EQ("b ", r.trace);
    EXPECT_TRUE(scenes.slotConnections.empty());
}

TEST(Slots, ChangesDuringARunTakeEffectAsTheyShould) {
    CSceneManager scenes;
    Recorder r;
    bool first = true;
    scenes.addSlot(1, [&] {
        r.trace += "a ";
        if (!first) return;
        first = false;
        // Slot 3 is removed during this run, so it is skipped now, while slot 2 is only added and
        // waits for the next run; the guard keeps the second run from repeating the changes.
        scenes.removeSlot(3);             // disconnected: does not run in this frame
        scenes.addSlot(2, r.mark("new")); // added: first runs in the next frame
    });
    scenes.addSlot(3, r.mark("c"));
    scenes.addSlot(4, r.mark("d"));
    scenes.runSlots();
    EXPECT_EQ("a d ", r.trace);
    r.trace.clear();
    scenes.runSlots();
    EXPECT_EQ("a new d ", r.trace);
}

TEST(Slots, ClearFromASlotStopsTheRestOfTheFrame) {
    CSceneManager scenes;
    Recorder r;
    scenes.addSlot(1, [&] {
        r.trace += "a ";
        // Clearing from inside a slot stops the run at once and also drops the queued task.
        scenes.clearSlot();
    });
    scenes.addSlot(2, r.mark("b"));
    scenes.queueTask(r.mark("task"));
    scenes.runSlots();
    EXPECT_EQ("a ", r.trace) << "later slots and pending tasks are gone";
    scenes.runSlots();
    EXPECT_EQ("a ", r.trace);
}

TEST(Slots, TasksRunOnceAfterTheNumberedSlotsInOrderOfArrival) {
    CSceneManager scenes;
    Recorder r;
    // Tasks run after every numbered slot, in the order they were queued, and each runs once;
    // removing and re-adding slot 50 leaves the queue as it was.
    scenes.queueTask(r.mark("t1"));
    scenes.addSlot(50, r.mark("50"));
    scenes.queueTask(r.mark("t2"));
    scenes.addSlot(-1, r.mark("-1"));
    scenes.removeSlot(50);
    scenes.addSlot(50, r.mark("50"));
    scenes.runSlots();
    EXPECT_EQ("-1 50 t1 t2 ", r.trace) << "removeSlot leaves tasks alone";
    r.trace.clear();
    scenes.runSlots();
    EXPECT_EQ("-1 50 ", r.trace);
}

TEST(Slots, TasksQueuedFromOtherThreadsAllArrive) {
    CSceneManager scenes;
    int count = 0; // only the main thread runs tasks, so no lock is needed here
    std::thread a([&] { for (int i = 0; i < 200; ++i) scenes.queueTask([&] { ++count; }); });
    std::thread b([&] { for (int i = 0; i < 200; ++i) scenes.queueTask([&] { ++count; }); });
    // runSlots is called while both threads are still queueing, and the last call after the joins
    // picks up whatever is left, so all 400 tasks run whatever the timing.
    for (int i = 0; i < 50; ++i) scenes.runSlots();
    a.join();
    b.join();
    scenes.runSlots();
    EXPECT_EQ(400, count);
}

} // namespace
