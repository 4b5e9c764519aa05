// Input end to end through the built engine: scripted keys seen by a scene script, Escape ending
// the run with every printed line, and a recording that replays to the same output.
#include "EngineRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Prints, each frame, the frame number and what getInputSingle reads on pads 1 and 2.
const char* kInputScene =
    "count: [0];\n"
    "init: fun(scene) { \"init\".p; }\n"
    "passive: fun(scene) {\n"
    "  count[0] = count[0] + 1;\n"
    "  input: getInputManager();\n"
    "  (count[0].to_s ~ \" \" ~ input.getInputSingle(0).to_s ~ \" \" ~ input.getInputSingle(0, pad_only: true).to_s\n"
    "   ~ \" \" ~ input.getInputSingle(1).to_s).p;\n"
    "}\n";

// The file is read whole in binary mode, so its bytes come back exactly as written.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(InputRun, ScriptsSeeKeysGoDownAndUp) {
    GameFolder game;
    game.write("data/scene/start.xtal", kInputScene);
    // Each line is a frame number, then + for down or - for up, then a key. The change is seen by
    // that frame's passive.
    game.write("in.txt", "2 +Z\n3 +PAD1.BUTTON2\n4 -Z\n5 -PAD1.BUTTON2\n5 +PERIOD\n6 -PERIOD\n");
    const EngineRun run = runEngine(game, 6, true, {}, {"--input", (game.path() / "in.txt").string()});
    EXPECT_EQ(0, run.exitCode) << run.err;
    // Frame 3 reads 16 overall but 32 with pad_only, while Z and the pad button are both held.
    // After Z goes up on frame 4, both read 32. PAD1 is read on pad 0, and PERIOD shows on pad 1
    // only.
    EXPECT_EQ("init\n1 0 0 0\n2 16 0 0\n3 16 32 0\n4 32 32 0\n5 0 0 16\n6 0 0 0\n", run.out);
}

TEST(InputRun, BadPadsAreScriptErrorsAndTheGameGoesOn) {
    GameFolder game;
    game.write("data/scene/start.xtal", "init: fun(scene) { }\n"
                                         "passive: fun(scene) {\n"
                                         "  input: getInputManager();\n"
                                         "  input.getInputSingle(7).p;\n"
                                         "  input.getInputSingle(8).p;\n"
                                         "}\n");
    game.write("data/xtal/define.txt", "keys.xtal\r\n");
    // setKeyConfig(0, …) works and prints "set". The call for pad 2 is an error that ends the rest
    // of this library script, so "not here" never prints.
    game.write("data/xtal/keys.xtal", "getInputManager().setKeyConfig(0, 16, 64); \"set\".p;\n"
                                       "getInputManager().setKeyConfig(2, 16, 64); \"not here\".p;\n");
    const EngineRun run = runEngine(game, 2);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("set\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("not here")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("setKeyConfig: pad 2 is outside 0 to 1")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("getInputSingle: pad 8 is outside 0 to 7")) << run.out;
    std::istringstream lines(run.out);
    int zeros = 0;
    // getInputSingle(7) prints 0 in each frame before pad 8 fails. Two lines of just "0" mean that
    // both frames reached it.
    for (std::string line; std::getline(lines, line);) zeros += line == "0";
    EXPECT_EQ(2, zeros) << "both frames ran past the error:\n" << run.out;
}

TEST(InputRun, EscapeEndsTheRunWithCode0AndEveryPrintedLine) {
    GameFolder game;
    // Many short lines, so that a lost buffer would show: the output goes to a file, fully buffered.
    game.write("data/scene/start.xtal", "count: [0];\n"
                                         "init: fun(scene) { }\n"
                                         "passive: fun(scene) { count[0] = count[0] + 1;\n"
                                         "  for (i: 0; i < 100; i += 1) { (count[0].to_s ~ \".\" ~ i.to_s).p; } }\n");
    // Escape goes down on frame 3 of the 100 asked for.
    game.write("in.txt", "3 +ESCAPE\n");
    const EngineRun run = runEngine(game, 100, true, {}, {"--input", (game.path() / "in.txt").string()});
    EXPECT_EQ(0, run.exitCode) << run.err;
    std::string expected;
    // Only frames 1 and 2 are expected, 200 lines in all. Losing the tail of a full buffer on an
    // early end would cut this short.
    for (int frame = 1; frame <= 2; ++frame)
        for (int i = 0; i < 100; ++i) expected += std::to_string(frame) + "." + std::to_string(i) + "\n";
    EXPECT_EQ(expected, run.out) << "frame 3 ends before the scene runs";
}

TEST(InputRun, ARecordingReplaysToTheSameOutput) {
    GameFolder game;
    game.write("data/scene/start.xtal", kInputScene);
    game.write("in.txt", "# two players, keys and pads\n"
                         "1 +RIGHT\n2 +Z\n3 +PAD1.BUTTON2\n3 +PAD2.BUTTON1\n4 -Z\n4 +Z\n" // Z released and pressed again: no change
                         "5 -PAD1.BUTTON2\n5 +PERIOD\n6 -PERIOD\n6 -RIGHT\n7 +0x58\n8 -PAD2.BUTTON1\n");
    const auto recording = game.path() / "rec.txt";
    const EngineRun first = runEngine(game, 9, true, {},
                                      {"--input", (game.path() / "in.txt").string(), "--record", recording.string()});
    ASSERT_EQ(0, first.exitCode) << first.err;
    const std::string recorded = readFile(recording);
    // The recording uses the same notation as the input, including the raw 0x58 key.
    for (const char* line : {"1 +RIGHT\n", "2 +Z\n", "3 +PAD1.BUTTON2\n", "3 +PAD2.BUTTON1\n", "5 +PERIOD\n",
                             "6 -RIGHT\n", "7 +0x58\n", "8 -PAD2.BUTTON1\n"})
        EXPECT_NE(std::string::npos, recorded.find(line)) << line << "in\n" << recorded;
    // Because Z went up and down again on frame 4, no line for frame 4 is recorded.
    EXPECT_EQ(std::string::npos, recorded.find("4 ")) << "what the engine read did not change on frame 4";

    const EngineRun replay = runEngine(game, 9, true, {}, {"--input", recording.string()});
    EXPECT_EQ(0, replay.exitCode) << replay.err;
    EXPECT_EQ(first.out, replay.out);
    // Ten lines: "init" plus one line for each of the 9 frames.
    EXPECT_EQ(10u, std::count(first.out.begin(), first.out.end(), '\n')) << first.out;
}

TEST(InputRun, ARecordingThatCannotBeWrittenIsACommandLineError) {
    GameFolder game;
    game.write("data/scene/start.xtal", "init: fun(scene) { }\npassive: fun(scene) { }\n");
    const auto target = game.path() / "no-such-folder" / "rec.txt";
    // The recording's folder does not exist, so the file cannot be created.
    const EngineRun run = runEngine(game, 1, true, {}, {"--record", target.string()});
    // 2 is the exit code for a bad command line, checked here instead of 0 or 1.
    EXPECT_EQ(2, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find(target.string() + ": cannot write the recording")) << run.err;
}
