// Actors driven by real scripts: the CActor methods, passive and script steps, reactions, and every
// bad argument answered by a script error while the frames go on.
#include "ActorFixture.h"

#include "actor/MapCollision.h"
#include "xtal/Bind.h"

using namespace fixture;

namespace {

CActorManager& manager() { return CActorManager::instance(); }

double number(xtal::Value array, std::size_t i) { return xtal::arrayAt(array, i).toFloat(); }

// The passive script runs on every update, but the null check on vars lets its body run only once,
// so the two setPos calls and the read-backs happen in the single update below.
TEST(ActorScript, SetPosWithAndWithoutCollision) {
    ActorGame game;
    game.actor("a", preset({{"m", {img("a", 1000)}}}, true),
               "fun passive(a) {\n"
               "  if (a.vars !== null) { return; }\n"
               "  a.setPos(100, 50);\n"
               "  x1: a.getX();\n"
               "  a.setPos(130, 60, collision: true);\n"
               "  a.vars = [x1, a.getX(), a.getY()];\n"
               "}\n");
    game.load();
    CActor& actor = *manager().add("a", "m", 0);
    manager().update();
    const xtal::Value seen = actor.vars.get();
    EXPECT_EQ(100, number(seen, 0));
    // x1 and the second entry are both read inside the script, so both must hold 100; only the
    // checks after the update see where the collision form of setPos really put the actor.
    EXPECT_EQ(100, number(seen, 1)) << "collision: the old x until the next move";
    EXPECT_EQ(130, actor.x) << "no map: the move applies the difference without collision";
    EXPECT_EQ(60, actor.y);
}

// The shooter stands at 100, 200 and is turned, so call's x offset of 20 is mirrored and y is not:
// the shot lands at 100 - 20 = 80 and 200 - 10 = 190.
TEST(ActorScript, CallPlacesATurnedActorMirrored) {
    ActorGame game;
    game.actor("a", preset({{"m", {script("spawn"), img("a", 1000)}}, {"idle", {img("b", 1000)}}}),
               "fun spawn(a) { a.vars = a.call(\"a\", \"idle\", 20, -10, 0); }\n");
    game.load();
    CActor& shooter = *manager().add("a", "m", 0);
    shooter.x = 100;
    shooter.y = 200;
    shooter.turn();
    manager().update();
    ASSERT_EQ(2, manager().count);
    // The manager's list keeps the order of adding, so the shooter is first and the shot second.
    CActor& shot = *std::next(manager().actors.begin());
    EXPECT_TRUE(shot.turned);
    EXPECT_EQ(80, shot.x);
    EXPECT_EQ(190, shot.y);
    // The shot plays "idle", which has no script step, so its vars stay null; the result of call
    // goes into the shooter's vars.
    EXPECT_TRUE(shot.vars.get().isNull());
    EXPECT_EQ(1000, shot.wait + 1) << "added during the walk: updated in the same frame";
}

TEST(ActorScript, TransitionKeepsOrRestartsTheCurrentMotion) {
    ActorGame game;
    // Step 0 activates hit slot 1, step 1 shows image a with halfWidth 1, and step 2 shows image b
    // with halfWidth 2.
    game.actor("a", preset({{"m", {hit(1, 0, 0, 1, 1, 2), img("a", 1000, 1), img("b", 1000, 2)}}}), "");
    game.load();
    CActor& actor = *manager().add("a", "m", 0);
    manager().update();
    ASSERT_TRUE(actor.hitAreas[1].active);
    actor.pendingMotion = nullptr;
    const xtal::Value self = actor.scriptValue();
    // The third argument asks to keep the motion if it is the same one; "m" is already playing, so
    // the actor stays on image a.
    xtal::callMethod(self, "transition", {xtal::makeString("m"), xtal::Value::integer(2), xtal::Value::boolean(true)});
    manager().update();
    EXPECT_EQ(1, actor.halfWidth) << "keep if same: nothing happens";
    // Without the keep flag the motion restarts directly at step 2, so step 0 never runs again to
    // switch hit slot 1 back on.
    xtal::callMethod(self, "transition", {xtal::makeString("m"), xtal::Value::integer(2), xtal::Value::boolean(false)});
    manager().update();
    EXPECT_EQ(2, actor.halfWidth) << "restarted at step 2";
    EXPECT_FALSE(actor.hitAreas[1].active) << "a new start clears the hit areas";
}

TEST(ActorScript, BadArgumentsAreScriptErrorsAndTheFramesGoOn) {
    // Each case pairs one bad call with two pieces of text that the first printed line must
    // contain.
    const struct {
        const char* call;
        const char* method; // what the error line must name: the method and the value
        const char* named;
    } kCases[] = {
        {"a.hitDetect(21)", "hitDetect", "21"},
        {"a.hitDetect(-1, pos: true)", "hitDetect", "-1"},
        {"a.setReact(\"f\", 3)", "setReact", "3"},
        {"a.isHitMap(-1)", "isHitMap", "-1"},
        {"a.setBlend(8, 255, 0)", "setBlend", "8"},
        {"a.transition(\"nowhere\", 0, false)", "transition", "nowhere"},
        {"a.transition(\"m\", 99, false)", "transition", "99"},
        {"a.call(\"nobody\", \"m\", 0, 0, 0)", "call", "nobody"},
        {"a.call(\"a\", \"no motion\", 0, 0, 0)", "call", "no motion"},
        {"getActorManager().add(\"nobody\", \"m\", 0)", "CActorManager::add", "nobody"},
        {"getActorLibrary().loadXtal(\"nobody\")", "loadXtal", "nobody"},
    };
    // Each case builds a fresh game, so an error from one case cannot leak into the next. The
    // first update runs the bad call, and the second update takes the other branch of passive.
    for (const auto& c : kCases) {
        ActorGame game;
        game.actor("a", preset({{"m", {img("a", 1000)}}}, true),
                   std::string("fun passive(a) {\n"
                               "  if (a.vars === null) { a.vars = 1; ") + c.call + "; \"same frame\".p; return; }\n"
                               "  \"next frame\".p;\n"
                               "}\n");
        game.load();
        manager().add("a", "m", 0);
        CapturedOutput out;
        manager().update();
        manager().update();
        const std::string text = out.text();
        // The error has to be the very first thing printed, so only the text before the first
        // newline is searched.
        const auto firstLine = text.substr(0, text.find('\n'));
        EXPECT_NE(std::string::npos, firstLine.find(c.method)) << c.call << ": " << text;
        EXPECT_NE(std::string::npos, firstLine.find(c.named)) << c.call << ": " << text;
        EXPECT_EQ(std::string::npos, text.find("same frame")) << "the error ends the script: " << text;
        EXPECT_NE(std::string::npos, text.find("next frame")) << c.call << ": " << text;
        // This also covers the add and call cases: a rejected name must not leave a half-made
        // actor behind.
        EXPECT_EQ(1, manager().count) << c.call << " created nothing";
    }
}

// In the first update the keeper adds an actor in "bye", whose exit step removes it before the
// frame ends, and the keeper keeps the now stale reference in vars[0].
TEST(ActorScript, CallsThroughARemovedActorAreScriptErrorsAndTheGameGoesOn) {
    ActorGame game;
    game.actor("a", preset({{"m", {img("a", 1000)}}, {"bye", {exitStep()}}}));
    game.actor("keeper", preset({{"m", {img("k", 1000)}}}, true),
               "fun passive(k) {\n"
               "  if (k.vars === null) { k.vars = [getActorManager().add(\"a\", \"bye\", 0), 0, null]; return; }\n"
               "  k.vars[1] = k.vars[1] + 1;\n"
               "  (\"frame %d\"(k.vars[1])).p;\n"
               "  if (k.vars[1] == 1) { k.vars[2] = getActorManager().add(\"a\", \"m\", 0); }\n"
               "  k.vars[0].setPos(5, 6);\n"
               "}\n");
    game.load();
    manager().add("keeper", "m", 0);
    // In frame 1 the keeper adds the new actor before calling setPos through the stale reference,
    // so a live actor already exists when that call fails.
    manager().update(); // the keeper adds an actor that leaves in the same frame
    CapturedOutput out;
    manager().update(); // a new actor takes the old one's slot; the old reference still fails
    manager().update();
    const std::string text = out.text();
    EXPECT_EQ(0u, text.find("frame 1\n")) << text;
    // "frame 1\n" is 8 characters long, so the error line starts at offset 8 and runs up to the
    // next newline.
    const std::string error = text.substr(8, text.find('\n', 8) - 8);
    EXPECT_NE(std::string::npos, error.find("CActor::setPos")) << text;
    EXPECT_NE(std::string::npos, text.find("frame 2\n")) << "the next frame runs: " << text;
    // The keeper is first in the list, so the second entry is the actor added in frame 1. An x of
    // 0 shows that setPos(5, 6) did not reach it.
    CActor& fresh = *std::next(manager().actors.begin());
    EXPECT_EQ(0, fresh.x) << "the slot's new actor is not reached through the old reference";
}

// A floor at y = 100 under the whole world.
class Floor final : public MapCollision {
public:
    // Walls never hit. Only a downward probe whose box straddles y 100 reports a surface, and that
    // surface is always 100.
    bool hasCurrentMap() const override { return true; }
    std::optional<double> findWall(bool, double, double, double, double) const override { return std::nullopt; }
    std::optional<double> findSurface(bool upward, double, double bottom, double, double top, double) const override {
        if (!upward && top < 100 && bottom > 100) return 100.0;
        return std::nullopt;
    }
};

TEST(ActorScript, ReactionErrorsArePrintedRightAfterTheReaction) {
    ActorGame game;
    Floor floor;
    setMapCollision(&floor);
    // Hit slot 0 is a 10 by 10 box above the feet, and the move step carries the actor down 4 each
    // frame. Starting from y 98, one frame takes it to 102, which crosses the floor, so it lands
    // at 100.
    game.actor("a", preset({{"m", {hit(0, -5, -10, 5, 0, 0), move(0, 4), img("a", 1000)}}}, true),
               "fun passive(a) { if (a.vars === null) { a.vars = 1; a.setReact(\"missing\", 0); } }\n");
    game.actor("b", preset({{"m", {img("b", 1000)}}}, true), "fun passive(b) { \"b passive\".p; }\n");
    game.load();
    CActor& faller = *manager().add("a", "m", 0);
    faller.y = 98;
    manager().add("b", "m", 0);
    CapturedOutput out;
    manager().update();
    const std::string text = out.text();
    // The Floor is a local, so the global pointer is cleared before any assertion can return early
    // and leave it pointing at a dead object.
    setMapCollision(nullptr);
    EXPECT_EQ(100, faller.y) << "landed on the floor";
    EXPECT_TRUE(faller.hitMapFlags[0]);
    const auto errorAt = text.find('\n');
    ASSERT_NE(std::string::npos, errorAt) << text;
    // The error must be printed between a's landing and b's passive: exactly one line, followed by
    // only b's output.
    EXPECT_EQ("b passive\n", text.substr(errorAt + 1)) << "the error comes first, alone: " << text;
}

// loadXtal reaches the script steps too: their resolved functions are looked up again.
TEST(ActorLibrary, ScriptsReloadAndActorsWithoutOneGetNone) {
    ActorGame game;
    // The image waits 1 frame and the transition then loops back to step 0, so the script step
    // runs again on the update after the reload.
    game.actor("a", preset({{"m", {script("step"), img("a", 1), transition("m", 0)}}}, true),
               "fun passive(a) { \"one\".p; }\nfun step(a) { \"step one\".p; }\n");
    game.actor("b", preset({{"m", {img("b", 1000)}}}, true)); // no script: must not take a's
    game.load();
    manager().add("a", "m", 0);
    manager().add("b", "m", 0);
    std::string text;
    {
        CapturedOutput out;
        manager().update();
        text = out.text();
    }
    EXPECT_EQ(0u, text.find("one\nstep one\n")) << text;
    // Everything after the first 13 characters belongs to b; a "one" there would mean b had picked
    // up a's passive.
    EXPECT_EQ(std::string::npos, text.find("one", std::string("one\nstep one\n").size()))
        << "b has no passive of its own: " << text;
    EXPECT_TRUE(CActorLibrary::instance().find("b")->scriptClass.get().isNull());

    game.write("data/actor/a/code/script.xtal", "fun passive(a) { \"two\".p; }\nfun step(a) { \"step two\".p; }\n");
    CapturedOutput out;
    // loadXtal is called through the script binding, as a script would call it, after the file on
    // disk has been rewritten.
    xtal::callMethod(xtal::ref(&CActorLibrary::instance()), "loadXtal", {xtal::makeString("a")});
    manager().update();
    EXPECT_EQ(0u, out.text().find("two\nstep two\n")) << out.text();
}

// Byte order sorts uppercase before lowercase and a prefix before longer names, so the folders run
// as B, a, ab, b.
TEST(ActorLibrary, RejectedFilesAreReportedAndFoldersLoadInByteOrder) {
    ActorGame game;
    for (const char* name : {"b", "a", "B", "ab"})
        game.actor(name, preset({{"m", {img("a", 1000)}}}), std::string("\"") + name + "\".p;\n");
    game.write("data/actor/broken/code/preset.act", "<not an archive>");
    game.write("data/actor/a/code/command.dat", "<not an archive either>");
    // err collects what goes to descriptor 2, where the two rejected files must be reported.
    CapturedOutput err(2);
    CapturedOutput out;
    game.load();
    EXPECT_EQ("B\na\nab\nb\n", out.text()) << "scripts run as their folders load: in byte order";
    const std::string text = err.text();
    EXPECT_NE(std::string::npos, text.find("broken/code/preset.act")) << text;
    EXPECT_NE(std::string::npos, text.find("a/code/command.dat")) << text;
    CActorLibrary& library = CActorLibrary::instance();
    EXPECT_EQ(nullptr, library.find("broken"));
    ASSERT_NE(nullptr, library.find("a")) << "a bad command table leaves the actor, without commands";
    // The actor a still loads from its preset, but its command map stays empty because command.dat
    // was rejected.
    EXPECT_TRUE(library.find("a")->preset.commands.command_map.empty());
}

} // namespace
