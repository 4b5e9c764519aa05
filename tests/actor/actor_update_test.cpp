// One actor's frame, driven through real definitions: step timing, transitions, exits, freezing,
// movement with its limits, the animations and their clamps, facing.
#include "ActorFixture.h"

#include "actor/SineTable.h"

#include <cmath>
#include <vector>

using namespace fixture;

namespace {

// Loads one actor "a" whose motion "m" is `steps` and creates it.
CActor& single(ActorGame& game, Motion steps, bool passive = false, const std::string& script = "") {
    game.actor("a", preset({{"m", std::move(steps)}}, passive), script);
    game.load();
    CActor* actor = CActorManager::instance().add("a", "m", 0);
    // add returns null when the actor failed to load. Throwing here stops the test before a null
    // reference can be taken.
    if (!actor) throw std::runtime_error("actor a did not load");
    return *actor;
}

// halfWidth after each of `frames` updates: the image steps below tell their images apart by it.
std::vector<int> imagesOver(CActor& actor, int frames) {
    std::vector<int> shown;
    for (int i = 0; i < frames; ++i) {
        CActorManager::instance().update();
        shown.push_back(actor.halfWidth);
    }
    return shown;
}

// In the third case, frame 1 jumps straight to step 2, image b, which shows for its 2 frames.
// Frame 3 jumps to step 1, image a, for one frame, and then b follows again: 2, 2, 1, 2, 2, 1.
TEST(ActorSteps, ImagesKeepTheirFramesAndMotionsLoopThroughTransitions) {
    const struct {
        const char* why;
        Motion steps;
        std::vector<int> shown;
    } kCases[] = {
        {"wait 3, wait 2, loop: 3 frames of the first, 2 of the second, again",
         {img("a", 3, 1), img("b", 2, 2), transition("m", 0)}, {1, 1, 1, 2, 2, 1, 1, 1, 2, 2}},
        {"a wait of 0 lets the next step run in the same frame",
         {img("a", 0, 1), img("b", 2, 2), transition("m", 0)}, {2, 2, 2, 2}},
        {"a transition to step 1 runs that step in the same frame",
         {transition("m", 2), img("a", 1, 1), img("b", 2, 2), transition("m", 1)}, {2, 2, 1, 2, 2, 1}},
        {"the motion's end freezes the actor at its last image", {img("a", 1, 1), img("b", 1, 2)}, {1, 2, 2, 2}},
        {"a transition to a motion the definition lacks does nothing",
         {transition("nowhere", 0), img("a", 2, 1), transition("m", 0)}, {1, 1, 1, 1}},
    };
    // Each case gets a fresh game, so the definitions of one case never mix with another's.
    for (const auto& c : kCases) {
        ActorGame game;
        CActor& actor = single(game, c.steps);
        EXPECT_EQ(c.shown, imagesOver(actor, static_cast<int>(c.shown.size()))) << c.why;
    }
}

TEST(ActorSteps, TransitionToAnotherMotionRunsItsStepsFromNInTheSameFrame) {
    ActorGame game;
    // The jump lands on step 1 of "n", image y with halfWidth 2, within the first update. Step 0
    // of "n" and the "never" image are not shown.
    game.actor("a", preset({{"m", {transition("n", 1), img("never", 5, 9)}}, {"n", {img("x", 5, 1), img("y", 5, 2)}}}));
    game.load();
    CActor& actor = *CActorManager::instance().add("a", "m", 0);
    CActorManager::instance().update();
    EXPECT_EQ(2, actor.halfWidth);
    EXPECT_EQ(5, actor.wait + 1) << "the wait counts its own frame";
}

// A transition step knows its motion from the load; once its definition is replaced, a live
// actor still playing the old motion goes to the new definition's motion of that name.
TEST(ActorSteps, AfterAReloadTransitionsOfTheOldMotionsReachTheNewOnes) {
    ActorGame game;
    CActor& actor = single(game, {img("a", 2, 1), transition("m", 0)});
    // These 3 frames show image a over its wait of 2 and the loop back into the same image, before
    // the definition is replaced.
    EXPECT_EQ((std::vector<int>{1, 1, 1}), imagesOver(actor, 3));
    game.actor("a", preset({{"m", {img("a", 2, 5), transition("m", 0)}}}));
    std::string error;
    ASSERT_TRUE(CActorLibrary::instance().reloadDefinition("a", error)) << error;
    // The old motion plays to its transition, then the new one runs.
    EXPECT_EQ((std::vector<int>{1, 5, 5, 5}), imagesOver(actor, 4));
    // The live actor now points into the reloaded definition's motion map, not into the motion it
    // was created with.
    EXPECT_EQ(&CActorLibrary::instance().find("a")->preset.motion_map.find("m")->second, actor.motion);
}

TEST(ActorSteps, ExitStopsLaterStepsAndTheManagerRemovesTheActor) {
    ActorGame game;
    // The move comes before the exit and the "never" image after it, so only the move can run
    // before the actor leaves.
    single(game, {move(1, 0), exitStep(), img("never", 1, 7)});
    CActorManager& manager = CActorManager::instance();
    manager.update();
    // The removal takes effect within the same update: no count left and no list entry.
    EXPECT_EQ(0, manager.count);
    EXPECT_TRUE(manager.actors.empty());
}

TEST(ActorSteps, FrozenActorsNeitherMoveNorAnimate) {
    ActorGame game;
    auto blend = std::make_shared<CScriptBlend>();
    blend->type = 1;
    blend->factor = 100;
    blend->dynamic_factor = 10;
    CActor& actor = single(game, {move(1, 0), blend, img("a", 2, 1)});
    std::vector<double> xs;
    std::vector<int> params;
    for (int i = 0; i < 5; ++i) {
        CActorManager::instance().update();
        xs.push_back(actor.x);
        params.push_back(actor.blendParam);
    }
    // Image a waits 2 frames and is the last step, so the moves of frames 1 and 2 apply and
    // everything freezes from frame 3: x stays 2, and the blend stops at 100 + 2 × 10 = 120.
    EXPECT_EQ((std::vector<double>{1, 2, 2, 2, 2}), xs);
    EXPECT_EQ((std::vector<int>{110, 120, 120, 120, 120}), params);
}

TEST(ActorSteps, EndlessChainIsCutOnceAndReported) {
    ActorGame game;
    // The transition back to step 0 never reaches a waiting step, so without the cut this chain
    // would loop forever within one frame.
    CActor& actor = single(game, {move(1, 0), transition("m", 0)});
    CapturedOutput out;
    CActorManager::instance().update();
    CActorManager::instance().update();
    const std::string text = out.text();
    EXPECT_NE(std::string::npos, text.find("actor a, motion m")) << text;
    // find and rfind agree only when the text appears exactly once, even though the chain is met
    // in both updates.
    EXPECT_EQ(text.find("actor a"), text.rfind("actor a")) << "reported once: " << text;
    EXPECT_EQ(0, actor.x) << "the cut frame ends before the move";
}

TEST(ActorMove, GravityLimitsBoundOnlyTheirOwnSide) {
    const struct {
        const char* why;
        double gravity, limit;
        std::vector<double> accumulated;
    } kCases[] = {
        {"limit -3 with gravity -1 stops at -3", -1, -3, {-1, -2, -3, -3, -3}},
        {"limit 3 bounds the upper side only", -1, 3, {-1, -2, -3, -4, -5}},
        {"limit 2 with gravity 1 stops at 2", 1, 2, {1, 2, 2, 2, 2}},
    };
    for (const auto& c : kCases) {
        ActorGame game;
        auto gravity = std::make_shared<CScriptMove>();
        // Plain movement and y gravity are switched off, so accVx changes only through grav_x.
        gravity->move_x_disable = gravity->move_y_disable = gravity->grav_y_disable = true;
        gravity->grav_x = c.gravity;
        gravity->grav_x_limit = c.limit;
        CActor& actor = single(game, {gravity, img("a", 100)});
        std::vector<double> seen;
        for (std::size_t i = 0; i < c.accumulated.size(); ++i) {
            CActorManager::instance().update();
            seen.push_back(actor.accVx);
        }
        // A limit bounds only the side its own sign points to: limit 3 against gravity -1 never
        // stops the fall, which goes on past -3.
        EXPECT_EQ(c.accumulated, seen) << c.why;
    }
}

TEST(ActorMove, ScaleStopsAtZeroAndBlendStaysWithin0To255) {
    ActorGame game;
    auto scaling = std::make_shared<CScriptScaling>();
    scaling->x = 1;
    scaling->y = 1;
    scaling->dynamic_x = -0.5;
    scaling->dynamic_y_disable = true;
    auto blend = std::make_shared<CScriptBlend>();
    blend->type = 1;
    blend->factor = 250;
    blend->dynamic_factor = 10;
    CActor& actor = single(game, {scaling, blend, img("a", 100)});
    std::vector<double> scales;
    std::vector<int> params;
    for (int i = 0; i < 3; ++i) {
        CActorManager::instance().update();
        scales.push_back(actor.scaleX);
        params.push_back(actor.blendParam);
    }
    // With a step of -0.5, the scale goes 1, 0.5, 0 and then stays at 0 instead of going negative.
    EXPECT_EQ((std::vector<double>{0.5, 0, 0}), scales);
    // 250 + 10 is already clamped to 255 in the first frame, and it stays there.
    EXPECT_EQ((std::vector<int>{255, 255, 255}), params);
    EXPECT_EQ(1.0, actor.scaleY);
}

TEST(ActorMove, VectorMoveReadsTheSineTable) {
    ActorGame game;
    CActor& actor = single(game, {img("a", 100)});
    actor.speed = 2;
    // Speed 2 straight down adds 2 × 1 to y and 2 × cos to x, which is 0 up to rounding.
    actor.direction = 3.141592653589793 / 2; // straight down: entry 64 exactly
    CActorManager::instance().update();
    EXPECT_EQ(2.0, actor.y);
    EXPECT_NEAR(0.0, actor.x, 1e-15);
    actor.direction = 0.5;
    const SineCosine table = SineTable::lookup(0.5);
    CActorManager::instance().update();
    // The y gain must equal 2 × the table's sine exactly, so the move reads the table rather than
    // computing std::sin.
    EXPECT_EQ(2.0 + 2 * table.sine, actor.y) << "the same bits as the table gives";
}

TEST(SineTable, InterpolatesWithinTheTableAndWrapsNegativeAngles) {
    // 109 angles spread over -20..20 cover several turns either side of zero, and every one must
    // stay within 1e-3 of the library values.
    for (double angle = -20; angle < 20; angle += 0.37) {
        const SineCosine v = SineTable::lookup(angle);
        EXPECT_NEAR(std::sin(angle), v.sine, 1e-3) << angle;
        EXPECT_NEAR(std::cos(angle), v.cosine, 1e-3) << angle;
    }
    const double step = 6.283185307179586 / 256;
    // A step is 2π / 256. Five steps plus 1e-12 must give std::sin of the table point itself bit
    // for bit, so the tiny excess adds nothing.
    EXPECT_EQ(std::sin(step * 5), SineTable::lookup(step * 5 + 1e-12).sine) << "a table point reads its entry";
    // 1 and 1 - 2π name the same angle, so a negative angle wraps around to the same reading.
    EXPECT_NEAR(SineTable::lookup(1.0).sine, SineTable::lookup(1.0 - 6.283185307179586).sine, 1e-6);
}

TEST(ActorFacing, TurnedActorsMirrorMoveHitAndImageFields) {
    ActorGame game;
    auto gravity = move(2, 1, 0.5, 0.25, true);
    // The helper leaves the x gravity limit off, so it is switched on here with 4, to show that
    // the limit is mirrored as well.
    static_cast<CScriptMove&>(*gravity).grav_x_limit = 4;
    static_cast<CScriptMove&>(*gravity).grav_x_limit_disable = false;
    CActor& actor = single(game, {gravity, hit(1, -10, -5, 20, 5, 2), img("a", 100, 8, 16, 5, 0)});
    actor.turn();
    CActorManager::instance().update();
    // Every x value is negated: vx 2 becomes -2, ax 0.5 becomes -0.5, and limit 4 becomes -4.
    EXPECT_EQ(-2, actor.vx);
    EXPECT_EQ(-0.5, actor.ax);
    EXPECT_EQ(-4, actor.limitX);
    EXPECT_EQ(0.25, actor.ay) << "y is never mirrored";
    // The edges of hit slot 1 swap and negate: left -10 and right 20 become left -20 and right 10.
    EXPECT_EQ(-20, actor.hitAreas[1].left);
    EXPECT_EQ(10, actor.hitAreas[1].right);
    EXPECT_EQ(-5, actor.offsetX);
}

TEST(ActorFacing, TurningTwiceRestoresEveryMirroredField) {
    ActorGame game;
    CActor& actor = single(game, {move(2, 1, 0.5, 0.25, true), hit(1, -10, -5, 20, 5, 2), img("a", 100, 8, 16, 5, 0)});
    CActorManager::instance().update();
    actor.hitAreas[3] = {false, 1, 2, 3, 4, 5}; // inactive: kept as it is
    // limitX is set by hand, so the round trip has to mirror the field's current value, whatever
    // the step gave.
    actor.limitX = 7;
    const CActor& a = actor;
    const auto fields = [&] {
        return std::vector<double>{a.vx, a.ax, a.accVx, a.limitX, double(a.offsetX), double(a.hitAreas[1].left),
                                   double(a.hitAreas[1].right), double(a.hitAreas[3].left), double(a.hitAreas[3].right),
                                   a.vy, a.ay, a.accVy};
    };
    const auto before = fields();
    actor.turn();
    // This check keeps the final comparison from passing trivially, as it would if turn changed
    // nothing.
    EXPECT_NE(before, fields());
    EXPECT_EQ(1, actor.hitAreas[3].left) << "inactive slots keep their coordinates";
    actor.turn();
    EXPECT_EQ(before, fields());
    EXPECT_FALSE(actor.turned);
}

} // namespace
