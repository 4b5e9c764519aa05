// --sync-test through the built engine: after every frame the simulation goes back N frames and
// runs them again. Games whose every frame depends only on the exchanged input pass with the same
// output (the demo's playthrough and its two-player game with a colour filter; a game of actors, maps changed and changed back, fibers,
// closures, random numbers and a stale actor reference), and a game that reads the devices
// directly in its frames is caught at the first frame that differs.
#include "EngineRun.h"

#include <gtest/gtest.h>

namespace {

TEST(SyncTest, TheDemoPlaythroughIsRollbackSafe) {
    GameFolder game;
    copyDemo(game);
    const std::string input = (std::filesystem::path(KESTAV_SOURCE_DIR) / "tests/app/demo/playthrough.txt").string();
    const EngineRun plain = runEngine(game, 300, true, {}, {"--input", input});
    const EngineRun tested = runEngine(game, 300, true, {}, {"--input", input, "--sync-test", "8"});
    ASSERT_EQ(0, tested.exitCode) << tested.err;
    EXPECT_EQ("", tested.err);
    EXPECT_EQ(plain.out, tested.out) << "frames run again print nothing again";
    EXPECT_NE(std::string::npos, tested.out.find("slime 1: defeated")) << tested.out;
}

// The two-player game tints the second hero with a colour filter: its filtered copy of the texture
// is made again in frames run again, and a frame after a rollback draws what the first run drew.
TEST(SyncTest, ColourFilteredActorsComeBackWithTheSamePicture) {
    GameFolder game;
    copyDemo(game);
    const std::string input = (std::filesystem::path(KESTAV_SOURCE_DIR) / "tests/app/demo/two_players.txt").string();
    const std::string plainShot = (game.path() / "plain.png").string(), testedShot = (game.path() / "tested.png").string();
    const EngineRun plain = runEngine(game, 120, true, {}, {"--input", input, "--screenshot", "120:" + plainShot});
    const EngineRun tested =
        runEngine(game, 120, true, {}, {"--input", input, "--sync-test", "8", "--screenshot", "120:" + testedShot});
    ASSERT_EQ(0, tested.exitCode) << tested.err;
    EXPECT_EQ(plain.out, tested.out);
    EXPECT_EQ(readAll(plainShot), readAll(testedShot)) << "the green hero is drawn as in the first run";
}

// Every frame draws random numbers in a fiber and counts in a closure; the map changes to the
// hall (which places three markers) and back to the room (which places a walker again), one
// marker quits and a reference to it is kept: each of these lies inside the frames run again.
const char* const kChangingGame = R"(frame: [0];
kept: [null];
makeCounter: fun() { n: 0; return fun() { n += 1; return n; }; }
tick: makeCounter();
roll: fiber() {
    total: 0;
    while (true) { total += getRandomUtil().Get(0.0, 100.0).to_i; yield total; }
};
init: fun(scene) {
    getRandomUtil().SetSeed(7);
    scene.addSlotActorUpdate(0);
    scene.addSlotActorRender(1, true, 1000, -1000);
    getMapManager().set("room");
    scene.addSlotMapRender(2);
}
passive: fun(scene) {
    frame[0] = frame[0] + 1;
    f: frame[0];
    total: roll();
    t: tick();
    if (f == 20) { scene.removeSlot(2); getMapManager().set("hall"); scene.addSlotMapRender(2); }
    if (f == 26) { all: getActorManager().getAllActor(); kept[0] = all[all.size - 1]; kept[0].quit(); }
    if (f == 33) { scene.removeSlot(2); getMapManager().set("room"); scene.addSlotMapRender(2); }
    if (f % 10 == 0) {
        stale: kept[0] === null ? "none" : (kept[0].getX() catch(e) "gone");
        "%d %d %d %d %s"(f, total, t, getActorManager().getAllActor().size, stale).p;
    }
}
)";

TEST(SyncTest, ActorsMapsFibersAndRandomNumbersComeBackAsTheyWere) {
    GameFolder game;
    copyMapWalkGame(game);
    game.write("data/scene/start.xtal", kChangingGame);
    const EngineRun plain = runEngine(game, 60, true);
    ASSERT_EQ(0, plain.exitCode) << plain.err;
    EXPECT_NE(std::string::npos, plain.out.find("\n20 834 20 4 none\n")) << plain.out;
    EXPECT_NE(std::string::npos, plain.out.find("\n30 1345 30 3 gone\n")) << plain.out;
    for (const char* depth : {"1", "8"}) {
        const EngineRun tested = runEngine(game, 60, true, {}, {"--sync-test", depth});
        EXPECT_EQ(0, tested.exitCode) << depth << ": " << tested.err;
        EXPECT_EQ(plain.out, tested.out) << depth;
    }
}

// No map, no actor, only a scene counting its frames: nothing to hold, and still the same run.
TEST(SyncTest, AGameOfOnlyAScenePasses) {
    GameFolder game;
    game.write("data/scene/start.xtal", "count: [0];\n"
                                        "init: fun(scene) { }\n"
                                        "passive: fun(scene) { count[0] = count[0] + 1; if (count[0] % 5 == 0) { count[0].p; } }\n");
    const EngineRun run = runEngine(game, 12, true, {}, {"--sync-test", "3"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("5\n10\n", run.out);
}

// The walker reads the keys itself (getInputSingle), so a frame run again sees the keys of the
// newest frame: the hop on C comes early, and the walker is named.
TEST(SyncTest, AGameThatReadsTheDevicesInItsFramesIsCaught) {
    GameFolder game;
    copyMapWalkGame(game);
    game.write("in.txt", "11 +C\n12 -C\n");
    const EngineRun run = runEngine(game, 60, true, {}, {"--input", (game.path() / "in.txt").string(), "--sync-test", "4"});
    EXPECT_EQ(3, run.exitCode);
    EXPECT_EQ(0u, run.err.find("sync-test: frame 8 differs after re-running 4 frames\n")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("sync-test:   actor walker #0 differs\n")) << run.err;
}

} // namespace
