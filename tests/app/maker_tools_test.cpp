// --debug and --watch through the built engine, on the game kestav-new writes: debug keys from
// --input files (pause, one frame, quarter speed, the hit-area and frame-time overlays, the error
// bar) and files edited while the game runs.
#include "EngineProcess.h"
#include "EngineRun.h"
#include "graphics_golden.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

void newGame(const GameFolder& game) {
    std::filesystem::remove_all(game.path());
    const std::string command = std::string("'") + KESTAV_NEW_TOOL + "' '" + game.path().string() + "' >/dev/null";
    ASSERT_EQ(0, std::system(command.c_str()));
}

std::map<int, std::string> readHashes(const std::filesystem::path& file) {
    std::map<int, std::string> hashes;
    std::ifstream in(file);
    int frame;
    std::string hash;
    while (in >> frame >> hash) hashes[frame] = hash;
    return hashes;
}

std::string path(const GameFolder& game, const char* name) { return (game.path() / name).string(); }

// A frame as the test computed it: pixel (x, y) as 0xAARRGGBB.
std::uint32_t pixelAt(const golden::Picture& picture, int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
}

// Compares a screenshot with tests/app/fixtures/golden/NAME.png, pixels inside `skip` excepted
// (left, top, right, bottom). KESTAV_UPDATE_GOLDENS=1 rewrites the golden.
void expectGoldenScreenshot(const std::string& shot, const std::string& name, std::array<int, 4> skip = {}) {
    const std::string goldenPath = std::string(KESTAV_APP_FIXTURES) + "/golden/" + name + ".png";
    const golden::Picture actual = golden::readPng(shot);
    ASSERT_GT(actual.width, 0) << shot;
    if (std::getenv("KESTAV_UPDATE_GOLDENS") != nullptr) {
        std::filesystem::create_directories(std::filesystem::path(goldenPath).parent_path());
        std::filesystem::copy_file(shot, goldenPath, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    const golden::Picture expected = golden::readPng(goldenPath);
    ASSERT_EQ(expected.width, actual.width) << goldenPath;
    ASSERT_EQ(expected.height, actual.height) << goldenPath;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x) {
            if (x >= skip[0] && x < skip[2] && y >= skip[1] && y < skip[3]) continue;
            ASSERT_EQ(pixelAt(expected, x, y), pixelAt(actual, x, y)) << name << ": pixel (" << x << ", " << y << ")";
        }
}

} // namespace

// The hero walks right from frame 1, so every frame the game runs changes the state hash. F1 at
// 10 pauses, F2 at 20 runs one frame, F1 at 30 resumes, F6 at 40 slows to every fourth frame.
TEST(DebugKeys, PauseHoldsTheStateStepRunsOneFrameAndSlowRunsEveryFourth) {
    GameFolder game;
    newGame(game);
    game.write("keys.txt", "1 +RIGHT\n10 +F1\n11 -F1\n20 +F2\n21 -F2\n30 +F1\n31 -F1\n40 +F6\n41 -F6\n");
    const EngineRun run = runEngine(game, 50, true, {},
                                    {"--debug", "--input", path(game, "keys.txt"), "--state-hash", path(game, "debug.hash")});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::map<int, std::string> hashes = readHashes(game.path() / "debug.hash");
    ASSERT_EQ(50u, hashes.size()) << "a line for every frame shown, held or not";
    std::set<int> advanced;
    for (int frame = 1; frame <= 50; ++frame)
        if (frame == 1 || hashes.at(frame) != hashes.at(frame - 1)) advanced.insert(frame);
    std::set<int> expected{20, 40, 44, 48};
    for (int frame = 1; frame <= 9; ++frame) expected.insert(frame);
    for (int frame = 30; frame <= 39; ++frame) expected.insert(frame);
    EXPECT_EQ(expected, advanced);

    // The frames that ran are the frames of a run without the debug mode, in order.
    const EngineRun plain = runEngine(game, 13, true, {},
                                      {"--input", path(game, "keys.txt"), "--state-hash", path(game, "plain.hash")});
    ASSERT_EQ(0, plain.exitCode) << plain.err;
    const std::map<int, std::string> plainHashes = readHashes(game.path() / "plain.hash");
    int nth = 0;
    for (int frame : advanced)
        if (++nth <= 13) EXPECT_EQ(plainHashes.at(nth), hashes.at(frame)) << "the " << nth << "th frame run, at " << frame;
}

// F3 shows the hit areas (the hero's map box in white); F4 the frame-time graph with the part
// names and the actor count. The graph's bars and its figure are the machine's timing, so the
// comparison leaves them out.
TEST(DebugKeys, HitAreasAndTheFrameTimeGraphAreDrawnOverTheGame) {
    GameFolder game;
    newGame(game);
    game.write("keys.txt", "3 +F3\n4 -F3\n5 +F4\n6 -F4\n");
    const EngineRun run = runEngine(game, 12, true, {},
                                    {"--debug", "--input", path(game, "keys.txt"), "--screenshot",
                                     "4:" + path(game, "boxes.png"), "--screenshot", "12:" + path(game, "graph.png")});
    ASSERT_EQ(0, run.exitCode) << run.err;
    expectGoldenScreenshot(path(game, "boxes.png"), "debug_hit_areas");
    // The graph's box spans x 72 to 316 of the 320-pixel screen; bars and figure are in y 4 to 70.
    expectGoldenScreenshot(path(game, "graph.png"), "debug_frame_graph", {74, 5, 316, 70});
}

// A script error shows in the bar at the bottom for the frame it happens in; the next frame
// without errors clears it. Without --debug the picture has no bar.
TEST(DebugKeys, TheLastScriptErrorStaysInABarUntilAFrameWithoutErrors) {
    GameFolder game;
    newGame(game);
    game.write("data/scene/level.xtal",
               "count: [0];\n"
               "init: fun(scene) { scene.addSlotActorUpdate(0); }\n"
               "passive: fun(scene) { count[0] = count[0] + 1; if (count[0] == 5) { null.oops(); } }\n");
    const auto shots = [&](const std::string& prefix) {
        return std::vector<std::string>{"--screenshot", "5:" + path(game, (prefix + "5.png").c_str()), "--screenshot",
                                        "6:" + path(game, (prefix + "6.png").c_str())};
    };
    std::vector<std::string> options = shots("debug");
    options.insert(options.begin(), "--debug");
    ASSERT_EQ(0, runEngine(game, 6, true, {}, options).exitCode);
    ASSERT_EQ(0, runEngine(game, 6, true, {}, shots("plain")).exitCode);
    constexpr std::uint32_t kBar = 0xFF800000;
    EXPECT_EQ(kBar, pixelAt(golden::readPng(path(game, "debug5.png")), 0, 235));
    EXPECT_NE(kBar, pixelAt(golden::readPng(path(game, "debug6.png")), 0, 235));
    EXPECT_NE(kBar, pixelAt(golden::readPng(path(game, "plain5.png")), 0, 235));
}
