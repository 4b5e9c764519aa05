// kestav-new through the built tool and engine: the game it writes runs at once, headless, and
// its hero falls onto the map's floor.
#include "EngineRun.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

namespace {

int runNewGameTool(const std::filesystem::path& folder) {
    const std::string command = std::string("'") + KESTAV_NEW_TOOL + "' '" + folder.string() + "' >/dev/null 2>&1";
    return WEXITSTATUS(std::system(command.c_str()));
}

} // namespace

TEST(NewGame, RunsFor120FramesWithoutAnErrorAndTheHeroReachesTheFloor) {
    GameFolder game;
    std::filesystem::remove_all(game.path());
    ASSERT_EQ(0, runNewGameTool(game.path()));
    const EngineRun run = runEngine(game, 120);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("", run.err);
    // The hero starts at y 40 and lands on the floor's top, row 13 of 16-pixel tiles.
    EXPECT_EQ("level: start\nhero: landed at x 48 y 208\n", run.out);
    EXPECT_TRUE(std::filesystem::exists(game.path() / "README.md"));
    EXPECT_TRUE(std::filesystem::exists(game.path() / "actors/hero.json"));
}

TEST(NewGame, RefusesAFolderThatHoldsSomething) {
    GameFolder game;
    game.write("keep.txt", "mine");
    EXPECT_EQ(1, runNewGameTool(game.path()));
    EXPECT_FALSE(std::filesystem::exists(game.path() / "data"));
}
