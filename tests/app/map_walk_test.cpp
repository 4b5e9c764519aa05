// An actor on a map through the built engine: placed by the map, falling, hopping into a ceiling,
// walking into a wall and up a slope with its contact scripts called, then carried across a
// failed and a successful map change. The game folder is tests/app/fixtures/map_walk, its actors
// built from their JSON descriptions with kestav-actor.
#include "EngineRun.h"

#include <gtest/gtest.h>

namespace {

TEST(MapWalk, AnActorFallsHopsWalksIntoAWallAndUpASlopeAcrossMapChanges) {
    GameFolder game;
    copyMapWalkGame(game);
    // C for one frame, Z until past the wall, X until the top of the slope.
    game.write("in.txt", "11 +C\n12 -C\n22 +Z\n38 -Z\n40 +X\n76 -X\n");
    const EngineRun run = runEngine(game, 92, true, {}, {"--input", (game.path() / "in.txt").string()});
    EXPECT_EQ(0, run.exitCode) << run.err;
    // The walker (box 16 x 40, feet at its position) is placed at (128, 96) and falls with
    // gravity 1 onto the floor at y 128; its hop of 48 is stopped by the ceiling at y 48; walking
    // right at 4 a frame its right edge stops at the wall at x 192. Walking left it climbs the
    // ramp (96, 128)-(64, 112) along the slope's line and goes on along the flat top at y 112.
    // Contacts are printed where each begins (the walker's own frame count); the counts at the end
    // are every call: the floor and the ramp each frame it stands, the wall each frame Z pushes.
    // The broken map fails and changes nothing: the walker still climbs the room's ramp. The hall
    // replaces the room under the walker, which falls to the hall's floor at y 144. The hall
    // places three markers (an object without a type places none): the drawing slot sorts all
    // four by priority, 5, the walker's 2, 0 (no z), -3.
    EXPECT_EQ("7 floor 128 128\n"
              "10 ceiling 128 88\n"
              "19 floor 128 128\n"
              "21 walker at 128 128\n"
              "35 wall 184 128\n"
              "64 walker at 84 122\n"
              "data/scene/start.xtal:16: RuntimeError: data/map/broken/map.json: No such node "
              "(layers[1].objects[0].polyline)\n"
              "79 walker at 40 112\n"
              "87 floor 40 144\n"
              "actor at 10 20\n"
              "actor at 40 144\n"
              "contacts 69 2 1\n"
              "actor at 30 20\n"
              "actor at 50 20\n",
              run.out);
}

} // namespace
