// The built engine run end to end on game folders made here: exit codes, output of scripts and
// of script errors, library scripts before the first scene, and frames going on after errors.
#include "EngineRun.h"

#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// A start scene that prints "init", then each frame's number from passive.
const char* kCountingScene = "count: [0];\n"
                             "init: fun(scene) { \"init\".p; }\n"
                             "passive: fun(scene) { count[0] = count[0] + 1; count[0].p; }\n";

// kCountingScene's init runs once before the first frame, and its passive runs once per frame. So
// 3 frames give exactly "init\n1\n2\n3\n": nothing runs after the last requested frame.
TEST(Engine, RunsTheRequestedFramesAndEndsWithCode0) {
    GameFolder game;
    game.write("data/scene/start.xtal", kCountingScene);
    const EngineRun run = runEngine(game, 3);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("init\n1\n2\n3\n", run.out);
}

// --realtime paces headless frames like a window: 30 frames cannot be over before 29 frame
// periods have passed (an unpaced headless run of them takes a few milliseconds).
TEST(Engine, RealtimeHeadlessFramesArePacedAtSixtyPerSecond) {
    GameFolder game;
    game.write("data/scene/start.xtal", kCountingScene);
    // The clock starts before runEngine, so process start-up counts as well. The test checks only
    // a lower bound, 29/60 ≈ 0.483 s, so a slow machine cannot fail it; only frames that are not
    // paced can.
    const auto start = std::chrono::steady_clock::now();
    const EngineRun run = runEngine(game, 30, true, {}, {"--realtime"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_GE(seconds, 29.0 / 60.0);
}

// Each case shows that exit() stops in the middle of a script function. In the first, "after exit"
// is never printed and passive never runs. In the second, frame 2 prints "2" but not "end of
// frame".
TEST(Engine, ExitEndsTheProcessAtOnceWithCode0) {
    const struct {
        const char* why;
        const char* scene;
        const char* output;
    } kCases[] = {
        {"exit in init: no frame runs", "init: fun(scene) { \"init\".p; exit(); \"after exit\".p; }\n"
                                         "passive: fun(scene) { \"passive\".p; }\n",
         "init\n"},
        {"exit in passive of frame 2", "count: [0];\ninit: fun(scene) { }\n"
                                        "passive: fun(scene) { count[0] = count[0] + 1; count[0].p;"
                                        " if (count[0] == 2) { exit(); } \"end of frame\".p; }\n",
         "1\nend of frame\n2\n"},
    };
    for (const auto& c : kCases) {
        GameFolder game;
        game.write("data/scene/start.xtal", c.scene);
        // The 10 frames asked for are more than either case reaches, so output that stops early
        // can only come from exit().
        const EngineRun run = runEngine(game, 10);
        EXPECT_EQ(0, run.exitCode) << c.why << run.err;
        EXPECT_EQ(c.output, run.out) << c.why;
    }
}

// The error comes from calling a function that no script defines. It is reported on standard
// output, between the frames' own lines, not on standard error.
TEST(Engine, RunTimeErrorsArePrintedAndFramesGoOn) {
    GameFolder game;
    game.write("data/scene/start.xtal", "count: [0];\ninit: fun(scene) { }\n"
                                         "passive: fun(scene) { count[0] = count[0] + 1; count[0].p;"
                                         " if (count[0] == 2) { not_defined_here(); } }\n");
    const EngineRun run = runEngine(game, 4);
    EXPECT_EQ(0, run.exitCode) << run.err;
    // "1\n2\n" is 4 characters long, so the error line starts at offset 4. The next line cuts it
    // out up to its newline.
    ASSERT_EQ(0u, run.out.find("1\n2\n")) << run.out;
    const auto errorLine = run.out.substr(4, run.out.find('\n', 4) - 4);
    EXPECT_NE(std::string::npos, errorLine.find("not_defined_here")) << run.out;
    // The last 4 characters are "3\n4\n", which shows that frames 3 and 4 still ran after the
    // error in frame 2.
    EXPECT_EQ("3\n4\n", run.out.substr(run.out.size() - 4)) << run.out;
}

// Each pass breaks a different one of the three script kinds: system, start scene and library.
// define.txt lists lib.xtal with CRLF line ends.
TEST(Engine, CompileErrorsOnDiskEndAHeadlessRunWithCode1) {
    for (const char* file : {"data/system/system.xtal", "data/scene/start.xtal", "data/xtal/lib.xtal"}) {
        GameFolder game;
        game.write("data/xtal/define.txt", "lib.xtal\r\n");
        game.write("data/xtal/lib.xtal", "1;");
        game.write("data/scene/start.xtal", "init: fun(scene) { }\npassive: fun(scene) { \"frame\".p; }\n");
        game.write(file, "broken: (;\n");
        // Clearing LC_ALL and LC_MESSAGES and setting LANG=ja_JP.UTF-8 makes the engine pick its
        // Japanese messages. Both the general notice and the XCE1001 text are looked for in that
        // language.
        const EngineRun run = runEngine(game, 3, true, {"LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"});
        EXPECT_EQ(1, run.exitCode) << file;
        EXPECT_NE(std::string::npos, run.err.find("コンパイルエラー。閉じる前に修正してください。")) << file << run.err;
        EXPECT_NE(std::string::npos, run.err.find("XCE1001:構文エラーです。")) << "the Japanese catalogue, readable: "
                                                                             << run.err;
        // No "frame" on standard output means that no passive ran: a compile error on disk ends a
        // headless run before its first frame.
        EXPECT_EQ(std::string::npos, run.out.find("frame")) << file;
    }
}

// With a display but no way to show the error box (here SDL's dummy video driver), the error is said
// once and the engine waits for the file to be saved again instead of retrying in a loop.
TEST(Engine, ACompileErrorNobodyCanSeeWaitsForTheFileToChange) {
    GameFolder game;
    // The scene lacks its closing brace and has no passive, so it cannot compile.
    game.write("data/scene/start.xtal", "init: fun(scene) { \"fixed\".p;\n");
    EngineRun run;
    std::thread engine([&] {
        // Passing false asks for a display, which SDL's dummy drivers provide without a window.
        // Unsetting LC_ALL and LC_MESSAGES and setting LANG=C selects the English messages checked
        // below.
        run = runEngine(game, 2, false,
                        {"-u", "LC_ALL", "-u", "LC_MESSAGES", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "LANG=C"});
    });
    // The pause lets the engine report the error and start waiting before the file is rewritten.
    // Saving the fixed file is what lets the run go on to its 2 frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    game.write("data/scene/start.xtal", "init: fun(scene) { \"fixed\".p; }\npassive: fun(scene) { }\n");
    engine.join();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("fixed\n", run.out);
    // Exactly two lines on standard error: the compile error and the warning. An engine retrying
    // in a loop would repeat them.
    EXPECT_EQ(2, std::count(run.err.begin(), run.err.end(), '\n')) << "the error and the notice, once: " << run.err;
    EXPECT_NE(std::string::npos, run.err.find("data/scene/start.xtal:2:XCE1002")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("kestav: warning: data/scene/start.xtal: the error box cannot be shown; "
                                              "fix the file and save it, and it is compiled again\n"))
        << run.err;
}

// The expected order is the system script, then the library scripts in define.txt order, then the
// start scene's init. The global function made in one.xtal is callable from the scene.
TEST(Engine, LibraryScriptsLoadBeforeTheFirstScene) {
    GameFolder game;
    game.write("data/xtal/define.txt", "one.xtal\r\ntwo.xtal\r\n");
    game.write("data/xtal/one.xtal", "\"one\".p;\nglobal::from_library: fun() { return \"from library\"; }\n");
    game.write("data/xtal/two.xtal", "\"two\".p;\n");
    game.write("data/system/system.xtal", "\"system\".p;\n");
    game.write("data/scene/start.xtal", "init: fun(scene) { from_library().p; }\npassive: fun(scene) { }\n");
    const EngineRun run = runEngine(game, 1);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("system\none\ntwo\nfrom library\n", run.out);
}

TEST(Engine, AGamePackedIntoAnArchiveRuns) {
    const std::string tool = KESTAV_BINARY_DIR "/tools/kestav-pack/kestav-pack";
    // The test is skipped rather than failed when the packer binary is missing from the build
    // tree.
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "kestav-pack is not built";
    GameFolder game;
    game.write("data/system/system.xtal", "\"system script\".p;\n");
    game.write("data/xtal/define.txt", "lib.xtal\r\n");
    game.write("data/xtal/lib.xtal", "\"library script\".p;\n");
    game.write("data/scene/start.xtal", "init: fun(scene) { \"start\".p; scene.changeScene(\"next\"); }\n"
                                         "passive: fun(scene) { }\n");
    game.write("data/scene/next.xtal", "init: fun(scene) { \"next\".p; }\npassive: fun(scene) { }\n");
    // Both paths are put in single quotes for the shell, and the packer's own output is thrown
    // away.
    const std::string pack = "'" + tool + "' '" + (game.path() / "data").string() + "' >/dev/null";
    ASSERT_EQ(0, std::system(pack.c_str()));
    // With data/ removed, every script printed below can only come from data.dat.
    std::filesystem::remove_all(game.path() / "data");
    ASSERT_TRUE(std::filesystem::exists(game.path() / "data.dat"));

    // A single frame is enough: start's init calls changeScene, and next's init has printed by the
    // end of that frame.
    const EngineRun run = runEngine(game, 1);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("system script\nlibrary script\nstart\nnext\n", run.out);
}

// An empty game folder still exits with 0 and prints nothing on standard output. It gives only the
// two notices on standard error.
TEST(Engine, AGameWithoutAnyFilesStillRuns) {
    GameFolder game;
    const EngineRun run = runEngine(game, 2);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", run.out);
    // ... and says why nothing happens, once each.
    EXPECT_NE(std::string::npos, run.err.find("holds no data folder (nor data.dat)")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("data/scene/start.xtal: there is no such file")) << run.err;
}

TEST(Engine, PlatformThatCannotStartEndsWithMinusOne) {
    GameFolder game;
    game.write("data/scene/start.xtal", kCountingScene);
    // With DISPLAY and WAYLAND_DISPLAY unset and the x11 driver forced, video cannot start. The
    // exit status -1 is seen as 255, its low 8 bits.
    const EngineRun run = runEngine(game, 2, false, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(255, run.exitCode) << run.err;
    EXPECT_EQ("", run.out) << "no scene starts";
}

TEST(Engine, AScenePlaysMusicAndAnEffectByName) {
    GameFolder game;
    const std::filesystem::path built = std::filesystem::path(enginePath()).parent_path();
    std::filesystem::create_directories(game.path() / "data/bgm");
    std::filesystem::create_directories(game.path() / "data/se");
    std::filesystem::copy(built / "data/bgm/theme.ogg", game.path() / "data/bgm/theme.ogg");
    std::filesystem::copy(built / "data/se/chime.wav", game.path() / "data/se/chime.wav");
    // The same theme.ogg is listed twice, under the names "theme" and "once".
    game.write("data/bgm/define.txt", "theme.ogg,88200,-1,theme\r\ntheme.ogg,0,0,once\r\n");
    game.write("data/se/define.txt", "chime.wav,chime\r\n");
    // Effects are played by an actor (playSE); this one only stands and waits.
    auto hold = std::make_shared<CScriptImg>();
    // The wait is far longer than the 10 frames, so the actor stays on its single step for the
    // whole run.
    hold->img_wait = 1000000;
    actorPreset speaker;
    speaker.motion_map["m"] = {hold};
    // The preset is written from code; a motion "m" holding that one step is all the actor has.
    game.write("data/actor/speaker/code/preset.act", writePreset(speaker));
    game.write("data/scene/start.xtal",
               "count: [0];\n"
               "init: fun(scene) { bgm: getBGMManager(); bgm.setVolume(128); bgm.play(\"theme\");"
               " bgm.play(\"theme\"); bgm.play(\"no such track\");"
               " s: getActorManager().add(\"speaker\", \"m\", 0); s.playSE(\"chime\"); s.playSE(\"no such effect\");"
               " \"init\".p; }\n"
               "passive: fun(scene) { count[0] = count[0] + 1; bgm: getBGMManager();"
               " if (count[0] == 5) { bgm.stop(); bgm.play(\"once\"); getActorManager().getAllActor()[0].playSE(\"chime\"); }"
               " if (count[0] == 8) { bgm.setVolume(\"loud\"); } }\n");
    // The scene plays a track twice, plays unknown track and effect names, and stops and plays
    // again on frame 5. None of this may print anything.
    const EngineRun run = runEngine(game, 10);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", run.err);
    ASSERT_EQ(0u, run.out.find("init\n")) << run.out;
    // Two lines are "init" plus a single error: only setVolume("loud") on frame 8 fails. Unknown
    // names, repeated play and stop are all silent.
    EXPECT_EQ(2, std::count(run.out.begin(), run.out.end(), '\n')) << "init and one error line: " << run.out;
    EXPECT_NE(std::string::npos, run.out.find("setVolume")) << "the error names the method: " << run.out;
}

TEST(Engine, TheDemoGameStarts) {
    // The demo as the build leaves it beside the engine, with the sounds it computes.
    GameFolder game;
    const std::filesystem::path built = std::filesystem::path(enginePath()).parent_path();
    // The data folder the build leaves beside the engine is copied whole, with config.dat.
    std::filesystem::copy(built / "data", game.path() / "data", std::filesystem::copy_options::recursive);
    std::filesystem::copy(built / "config.dat", game.path() / "config.dat");
    ASSERT_TRUE(std::filesystem::exists(game.path() / "data/bgm/theme.ogg"));
    const EngineRun run = runEngine(game, 30);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", run.err);
    // In 30 frames the demo reaches its title and prints only "title: menu".
    EXPECT_EQ("title: menu\n", run.out);
}

} // namespace
