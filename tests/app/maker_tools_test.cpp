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

namespace {

// A probe actor on kestav-new's game: placed by the map, it runs a script step ("tick") every
// frame, prints from its passive and from its floor handler, and shows an 8 x 8 picture. The level
// scene prints each frame and, at frame 10, waits until the test has edited the files and made
// the folder "go".
const char* const kProbeJson = R"({"Preset": {"motion_map": {
  "初期化": [
    {"class": "CScriptMove", "move_x": 0, "move_y": 0, "grav_x_disable": true, "grav_y": 0.5, "grav_y_limit": 8},
    {"class": "CScriptTransition", "motion": "run", "step": 0}],
  "run": [
    {"class": "CScriptHit", "group": 0, "x1": -4, "y1": -8, "x2": 4, "y2": 0, "target_group": 0},
    {"class": "CScriptXtal", "function_name": "tick"},
    {"class": "CScriptImg", "img_key": "probe.png", "img_wait": 1, "img_offset_x": 4, "img_offset_y": 8},
    {"class": "CScriptTransition", "motion": "run", "step": 0}]},
  "tex_scale": 1.0, "texture_list": ["probe.png"], "xtal_passive": true}})";

std::string probeScript(const std::string& version) {
    return "fun passive(a) { \"passive " + version + "\".p; }\n"
           "fun tick(a) {\n"
           "    if (a.vars === null) { a.vars = 1; a.setReact(\"land\", 0); }\n"
           "    \"tick " + version + "\".p;\n"
           "}\n"
           "fun land(a) { \"land " + version + "\".p; }\n";
}

const char* const kWaitingScene = R"(count: [0];
init: fun(scene) {
    scene.clearSlot();
    getActorManager().init();
    getMapManager().set("level");
    scene.addSlotActorUpdate(0);
    scene.addSlotMapRender(5);
    scene.addSlotActorRender(10, true, 1000, -1000);
    camera: getCamera();
    camera.setScreenSize(320, 240);
    camera.setPos(160.0, 120.0);
}
passive: fun(scene) {
    count[0] = count[0] + 1;
    ("scene v1 frame " ~ count[0].to_s ~ " actors " ~ getActorManager().getAllActor().size.to_s).p;
    if (count[0] == 10) {
        "waiting".p;
        stdout.flush();
        while (!filesystem.is_directory("go")) { }
    }
}
)";

// kestav-new's tiles: the floor's row in tile `groundTile`, the probe placed by the map at (100, 200).
std::string mapJson(int groundTile) {
    std::string ground, collision;
    for (int cell = 0; cell < 20 * 15; ++cell) {
        const bool floor = cell / 20 == 13;
        ground += (cell ? "," : "") + std::to_string(floor ? groundTile : 0);
        collision += (cell ? "," : "") + std::string(floor ? "1" : "0");
    }
    return R"({"width": 20, "height": 15, "tilewidth": 16, "tileheight": 16, "properties": [],
  "tilesets": [{"firstgid": 1, "image": "tiles.png", "imagewidth": 48, "imageheight": 16, "tilewidth": 16,
                "tileheight": 16, "columns": 3, "tilecount": 3}],
  "layers": [
    {"name": "ground", "type": "tilelayer", "width": 20, "height": 15, "data": [)" + ground + R"(]},
    {"name": "collision", "type": "tilelayer", "width": 20, "height": 15, "data": [)" + collision + R"(]},
    {"name": "actors", "type": "objectgroup", "objects": [{"type": "probe", "x": 100, "y": 200}]}]})";
}

void writePicture(const GameFolder& game, const std::string& relative, std::uint32_t colour) {
    const std::vector<std::uint32_t> pixels(64, colour);
    ASSERT_TRUE(golden::writePng(path(game, relative.c_str()), pixels.data(), 8, 8));
}

void probeGame(const GameFolder& game) {
    newGame(game);
    game.write("data/scene/level.xtal", kWaitingScene);
    game.write("data/map/level/map.json", mapJson(1));
    game.write("actors/probe.json", kProbeJson);
    const auto preset = game.path() / "data/actor/probe/code/preset.act";
    std::filesystem::create_directories(preset.parent_path());
    const std::string command = std::string("'") + KESTAV_ACTOR_TOOL + "' build '" + path(game, "actors/probe.json") +
                                "' -o '" + preset.string() + "'";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    game.write("data/actor/probe/code/script.xtal", probeScript("v1"));
    game.write("data/xtal/define.txt", "lib.xtal\r\n");
    game.write("data/xtal/lib.xtal", "global::libText: fun() { return \"lib v1\"; }\n");
    std::filesystem::create_directories(game.path() / "data/actor/probe/tex");
    writePicture(game, "data/actor/probe/tex/probe.png", 0xFFFF0000);
}

// Starts the game with --watch, waits for its frame 10, lets `edit` change files, then lets it run on.
EngineRun runEditedAtFrame10(const GameFolder& game, const std::function<void()>& edit) {
    EngineProcess engine(game, {"--watch", "--frames", "12", "--screenshot", "10:" + path(game, "before.png"),
                                "--screenshot", "11:" + path(game, "after.png")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine.out().find("waiting") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    edit();
    std::filesystem::create_directory(game.path() / "go");
    EngineRun run;
    run.exitCode = engine.wait();
    run.out = engine.out();
    run.err = engine.err();
    return run;
}

} // namespace

TEST(Watch, EditsReachTheRunningGameAtTheNextFrameBoundary) {
    GameFolder game;
    probeGame(game);
    const EngineRun run = runEditedAtFrame10(game, [&] {
        game.write("data/xtal/lib.xtal", "global::libText: fun() { return \"lib v2\"; }\n");
        game.write("data/scene/level.xtal", "passive: fun(scene) {\n"
                                            "    (\"scene v2 actors \" ~ getActorManager().getAllActor().size.to_s).p;\n"
                                            "    libText().p;\n"
                                            "}\n");
        game.write("data/actor/probe/code/script.xtal", probeScript("v2"));
        writePicture(game, "data/actor/probe/tex/probe.png", 0xFF0000FF);
        game.write("data/map/level/map.json", mapJson(2));
    });
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", run.err);
    // Frame 10 ran the old files; from frame 11 the passive, the script step, the floor handler,
    // the scene and the library are the new ones. The rebuilt map placed no second probe.
    EXPECT_NE(std::string::npos, run.out.find("passive v1\ntick v1\nland v1\nscene v1 frame 10 actors 1\nwaiting\n"
                                              "passive v2\ntick v2\nland v2\nscene v2 actors 1\nlib v2\n"
                                              "passive v2\ntick v2\nland v2\nscene v2 actors 1\nlib v2\n"))
        << run.out;
    // The probe's texture changed in place, the floor's tiles with the map.
    const golden::Picture before = golden::readPng(path(game, "before.png"));
    const golden::Picture after = golden::readPng(path(game, "after.png"));
    ASSERT_EQ(320, after.width);
    EXPECT_EQ(0xFFFF0000u, pixelAt(before, 100, 204));
    EXPECT_EQ(0xFF0000FFu, pixelAt(after, 100, 204));
    EXPECT_EQ(0xFF8A5A30u, pixelAt(before, 8, 212));
    EXPECT_EQ(0xFF9098A0u, pixelAt(after, 8, 212));
}

// The probe's definition loses its motion "run" and gains "spin": the live probe finishes the
// frame's "run" and, at its transition back to "run", goes to the first motion of the new one.
TEST(Watch, ANewDefinitionReachesLiveActorsAtTheirNextTransition) {
    GameFolder game;
    probeGame(game);
    std::string spinning = kProbeJson;
    for (std::size_t at; (at = spinning.find("\"run\"")) != std::string::npos;) spinning.replace(at, 5, "\"spin\"");
    spinning.replace(spinning.find("\"tick\""), 6, "\"spun\"");
    game.write("actors/spin.json", spinning);
    const EngineRun run = runEditedAtFrame10(game, [&] {
        game.write("data/actor/probe/code/script.xtal", probeScript("v2") + "fun spun(a) { \"spun\".p; }\n");
        const std::string command = std::string("'") + KESTAV_ACTOR_TOOL + "' build '" + path(game, "actors/spin.json") +
                                    "' -o '" + path(game, "data/actor/probe/code/preset.act") + "'";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    });
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("data/actor/probe/code/preset.act: motion \"run\" is gone after the "
                                              "reload; the actor goes to its first motion \"spin\""))
        << run.err;
    EXPECT_NE(std::string::npos, run.out.find("waiting\npassive v2\nspun\nland v2\nscene v1 frame 11 actors 1\n"
                                              "passive v2\nspun\nland v2\n"))
        << run.out;
}

TEST(Watch, AScriptThatDoesNotCompileIsNamedAndTheGameGoesOnWithTheOldOne) {
    GameFolder game;
    probeGame(game);
    const EngineRun run = runEditedAtFrame10(game, [&] {
        game.write("data/actor/probe/code/script.xtal", "fun passive(a) { \"never\".p;\n");
    });
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("data/actor/probe/code/script.xtal")) << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << "one message: " << run.err;
    EXPECT_NE(std::string::npos, run.out.find("waiting\npassive v1\ntick v1\nland v1\nscene v1 frame 11 actors 1\n"))
        << run.out;
}

TEST(Watch, WithoutEditsTheStateHashesAreThoseOfARunWithoutIt) {
    GameFolder game;
    newGame(game);
    game.write("keys.txt", "1 +RIGHT\n30 -RIGHT\n40 +Z\n41 -Z\n");
    const std::vector<std::string> input{"--input", path(game, "keys.txt"), "--state-hash"};
    std::vector<std::string> watching = input, plain = input;
    watching.insert(watching.end(), {path(game, "watch.hash"), "--watch"});
    plain.push_back(path(game, "plain.hash"));
    ASSERT_EQ(0, runEngine(game, 60, true, {}, watching).exitCode);
    ASSERT_EQ(0, runEngine(game, 60, true, {}, plain).exitCode);
    const auto watched = readHashes(game.path() / "watch.hash");
    EXPECT_EQ(60u, watched.size());
    EXPECT_EQ(readHashes(game.path() / "plain.hash"), watched);
}
