// The actor manager: the list as update order, sleeping and quitting, actors added during the walk,
// hit groups and hit tests, references that outlive their actor.
#include "ActorFixture.h"

#include <algorithm>

using namespace fixture;

namespace {

// The singleton every test here works on. ActorGame calls init() on it when the game is set up and
// when it is torn down.
CActorManager& manager() { return CActorManager::instance(); }

// Actor "box" whose motion "m" sets hit area `slot` to (0, 0)-(size, size) tested against `target`.
void loadBoxes(ActorGame& game) {
    // hit(group, x1, y1, x2, y2, target): body and big use slot 2 and attack uses slot 1, each
    // tested against group 2. idle sets no hit area.
    game.actor("box", preset({{"body", {hit(2, 0, 0, 10, 10, 2), img("a", 1000)}},
                              {"big", {hit(2, 0, 0, 15, 15, 2), img("a", 1000)}},
                              {"attack", {hit(1, 0, 0, 10, 10, 2), img("a", 1000)}},
                              {"idle", {img("a", 1000)}}}));
    game.load();
}

// Adds a "box" actor at priority 0 and places it. The tests call update() before any hit test.
CActor& box(const char* motion, double x, double y) {
    CActor* actor = manager().add("box", motion, 0);
    actor->x = x;
    actor->y = y;
    return *actor;
}

// value() throws std::bad_optional_access for an inactive slot, so use it only where the slot is
// expected to be active.
std::vector<CActor*> hits(const CActor& tester, int slot) { return manager().hitTest(tester, slot).value(); }

TEST(HitTests, OverlapIsStrictAndNeverFindsTheTester) {
    ActorGame game;
    loadBoxes(game);
    CActor& attacker = box("attack", 0, 0);
    CActor& touching = box("body", 10, 0);   // shares the edge x = 10
    CActor& overlapping = box("body", 5, 5);
    CActor& below = box("body", 0, 10);      // shares the edge y = 10
    manager().update();
    // Only overlapping shares interior with (0, 0)-(10, 10). touching and below meet it along an
    // edge only, which the strict test does not count.
    EXPECT_EQ(std::vector<CActor*>{&overlapping}, hits(attacker, 1));
    (void)touching;
    (void)below;

    // self is a member of group 2 and tests against group 2, so only the rule against finding the
    // tester keeps it out of the answer.
    CActor& self = box("big", 0, 0); // slot 2 tested against group 2, which holds itself
    manager().update();
    const auto found = hits(self, 2);
    EXPECT_EQ(found.end(), std::find(found.begin(), found.end(), &self));
}

TEST(HitTests, InactiveSlotIsNullAndNoOverlapIsEmpty) {
    ActorGame game;
    loadBoxes(game);
    CActor& idle = box("idle", 0, 0);
    // far's slot 1 is active but reaches nothing at (500, 500). That gives an engaged, empty
    // answer, unlike idle's nullopt.
    CActor& far = box("attack", 500, 500);
    box("body", 0, 0);
    manager().update();
    EXPECT_FALSE(manager().hitTest(idle, 1).has_value());
    EXPECT_FALSE(manager().hitTestWithPosition(idle, 1).has_value());
    ASSERT_TRUE(manager().hitTest(far, 1).has_value());
    EXPECT_TRUE(manager().hitTest(far, 1)->empty());
}

TEST(HitTests, PositionIsTheCentreOfTheOverlap) {
    ActorGame game;
    loadBoxes(game);
    CActor& tester = box("attack", 0, 0);    // (0, 0)-(10, 10)
    CActor& target = box("big", 5, 5);       // (5, 5)-(20, 20)
    manager().update();
    const auto found = manager().hitTestWithPosition(tester, 1).value();
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(&target, found[0].actor);
    // The overlap is (5, 5)-(10, 10), whose centre is (7.5, 7.5).
    EXPECT_EQ(7.5, found[0].x);
    EXPECT_EQ(7.5, found[0].y);
}

TEST(HitTests, HitsComeInCreationOrderWhateverTheGroupHistory) {
    ActorGame game;
    loadBoxes(game);
    CActor& tester = box("attack", 0, 0);
    std::vector<CActor*> targets;
    // Targets at x 0 to 5 all overlap the tester's (0, 0)-(10, 10) area.
    for (int i = 0; i < 6; ++i) targets.push_back(&box("body", i, 0));
    manager().update();
    // Leaving and rejoining reshuffles the group's members; the answer keeps creation order.
    for (int i : {0, 3, 1}) {
        manager().leaveGroup(*targets[static_cast<std::size_t>(i)], 2);
        manager().joinGroup(*targets[static_cast<std::size_t>(i)], 2);
    }
    EXPECT_EQ(targets, hits(tester, 1));
}

// Each actor's active hit areas are exactly its group memberships, and each group holds its
// members once, through hit steps that repeat, move, disable and motions that start over.
TEST(HitTests, AreasAndGroupsAgreeThroughRepeatsDisablesAndRestarts) {
    ActorGame game;
    // Trace of m: slot 2 is set to 10, then reset to 12 after one frame (a repeat), and slot 3 is
    // added. After another frame slot 2 is disabled, and after two more frames the motion returns
    // to step 0. still keeps slot 3 (0, 0)-(4, 4) aimed at group 2.
    game.actor("blinker", preset({{"m",
                                   {hit(2, 0, 0, 10, 10, 2), img("a", 1), hit(2, 0, 0, 12, 12, 2), hit(3, 0, 0, 4, 4, 2),
                                    img("a", 1), hit(2, 0, 0, 0, 0, 2, true), img("a", 2), transition("m", 0)}},
                                  {"still", {hit(3, 0, 0, 4, 4, 2), img("a", 1000)}}}));
    game.load();
    std::vector<CActor*> actors;
    for (int i = 0; i < 4; ++i) actors.push_back(manager().add("blinker", "m", 0));
    CActor& tester = *manager().add("blinker", "still", 0);
    int seenOn = 0, seenOff = 0;
    for (int frame = 0; frame < 12; ++frame) {
        manager().update();
        // Restarting at step 3 lands partway through the motion with slot 2 possibly active. Group
        // membership must still match the areas afterwards.
        if (frame == 5) actors[1]->startMotion(actors[1]->motion, 3); // a restart in the middle
        for (int slot = 0; slot < kHitGroupCount; ++slot) {
            const auto& members = manager().groups[static_cast<std::size_t>(slot)];
            for (CActor* actor : manager().allActors()) {
                const auto count = std::count(members.begin(), members.end(), actor);
                // The invariant: an actor appears in a group exactly once when that slot is
                // active, and never when it is not.
                EXPECT_EQ(actor->hitAreas[static_cast<std::size_t>(slot)].active ? 1 : 0, count)
                    << "frame " << frame << ", slot " << slot;
            }
        }
        std::vector<CActor*> bodies;
        for (CActor* actor : actors)
            if (actor->hitAreas[2].active) bodies.push_back(actor);
        // The tester's (0, 0)-(4, 4) overlaps every blinker whose slot 2 is active. The answer
        // must be exactly those blinkers, in creation order.
        EXPECT_EQ(bodies, hits(tester, 3)) << "frame " << frame;
        seenOn += !bodies.empty();
        seenOff += bodies.empty();
    }
    // Both kinds of frame must occur, so the loop really saw slot 2 switch on and off.
    EXPECT_GT(seenOn, 0);
    EXPECT_GT(seenOff, 0);
}

TEST(Manager, SleepingAndQuittingActors) {
    ActorGame game;
    game.actor("a", preset({{"m", {move(1, 0), img("a", 1000)}}}));
    game.load();
    CActor& sleeper = *manager().add("a", "m", 0);
    sleeper.sleepFrames = 2;
    sleeper.quitRequested = true;
    manager().update();
    manager().update();
    EXPECT_EQ(1, manager().count) << "a sleeping actor with quit set stays until it wakes";
    // The move step would add 1 to x each frame it ran, so x of 0 shows no step ran while the
    // actor slept.
    EXPECT_EQ(0, sleeper.x);
    manager().update();
    // The third update wakes it, and the pending quit takes effect then.
    EXPECT_EQ(0, manager().count);
}

TEST(Manager, RendersPriorityRangesSortedStablyOrInListOrder) {
    ActorGame game;
    game.actor("a", preset({{"m", {img("a", 1000)}}}));
    game.load();
    std::vector<CActor*> added;
    for (int priority : {5, 200, 100, 50, 100, -1, 150})
        added.push_back(manager().add("a", "m", priority));
    // With the first argument true the whole list is reordered by descending priority, including
    // actors outside the 100 to 0 window.
    manager().render(true, 100, 0);
    std::vector<int> order;
    for (CActor& actor : manager().actors) order.push_back(actor.priority);
    EXPECT_EQ((std::vector<int>{200, 150, 100, 100, 50, 5, -1}), order);
    // added[2] and added[4] both have priority 100; the stable sort keeps added[2] first.
    EXPECT_EQ(added[2], &*std::next(manager().actors.begin(), 2)) << "equal priorities keep creation order";
    EXPECT_EQ(added[4], &*std::next(manager().actors.begin(), 3));

    // A priority changed since the last sort and an actor added at the end: sorted again,
    // equal priorities in the order the list had.
    added[0]->priority = 300;
    CActor* late = manager().add("a", "m", 100);
    manager().render(true, 100, 0);
    order.clear();
    for (CActor& actor : manager().actors) order.push_back(actor.priority);
    EXPECT_EQ((std::vector<int>{300, 200, 150, 100, 100, 100, 50, -1}), order);
    EXPECT_EQ(late, &*std::next(manager().actors.begin(), 5));
}

TEST(Manager, StaleReferencesResolveToNothing) {
    ActorGame game;
    game.actor("a", preset({{"m", {img("a", 1000)}}, {"bye", {exitStep()}}}));
    game.load();
    CActor& first = *manager().add("a", "bye", 0);
    // The key identifies this actor itself, not merely its slot, as the reuse check below shows.
    const auto reference = manager().pool().keyOf(first);
    EXPECT_EQ(&first, manager().pool().find(reference));
    // The exit step of motion "bye" ends the actor during this update, so its key no longer
    // resolves.
    manager().update();
    EXPECT_EQ(nullptr, manager().pool().find(reference));
    CActor& reused = *manager().add("a", "m", 0);
    EXPECT_EQ(static_cast<void*>(&first), static_cast<void*>(&reused)) << "the slot is reused";
    EXPECT_EQ(nullptr, manager().pool().find(reference)) << "and the old reference does not reach the new actor";
    const auto second = manager().pool().keyOf(reused);
    // init destroys every actor, so even the live actor's key stops resolving.
    manager().init();
    EXPECT_EQ(nullptr, manager().pool().find(second)) << "init destroys its actors";
}

} // namespace
