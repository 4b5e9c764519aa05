// docs/tutorial.md as a test: its marked code blocks, taken from the document itself, build the
// tutorial's game in a temporary folder, and a scripted run checks what the tutorial promises.
#include "EngineRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// One marked block of the tutorial: a file to write, a file to add to, or commands to run.
struct Step {
    enum class Kind { File, Append, Run } kind;
    std::string path; // File and Append
    std::string text;
    int line = 0;     // of the block in the document, for messages
};

// The blocks that follow a "<!-- file: P -->", "<!-- append: P -->" or "<!-- run -->" line.
std::vector<Step> readSteps(const std::string& document) {
    std::vector<Step> steps;
    std::istringstream in(document);
    std::string line;
    std::optional<Step> marked;
    bool inBlock = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (inBlock) {
            if (line.rfind("```", 0) == 0) {
                inBlock = false;
                if (marked) steps.push_back(*marked);
                marked.reset();
            } else if (marked) {
                marked->text += line + "\n";
            }
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            inBlock = true;
            if (marked) marked->line = number;
            continue;
        }
        for (const auto& [prefix, kind] : {std::pair{std::string("<!-- file: "), Step::Kind::File},
                                           std::pair{std::string("<!-- append: "), Step::Kind::Append}}) {
            if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 4)
                marked = Step{kind, line.substr(prefix.size(), line.size() - prefix.size() - 4), {}, number};
        }
        if (line == "<!-- run -->") marked = Step{Step::Kind::Run, {}, {}, number};
    }
    return steps;
}

// The engine headless for a few frames: the tutorial's own "kestav mygame" steps open a window.
void writeEngineWrapper(const std::filesystem::path& bin) {
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "kestav") << "#!/bin/sh\nexec '" << enginePath() << "' --headless --frames 3 \"$@\"\n";
    std::filesystem::permissions(bin / "kestav", std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// Builds the tutorial's game in `folder` (mygame/ and whatever else its steps make).
void followTheTutorial(const std::filesystem::path& folder) {
    const std::vector<Step> steps = readSteps(readAll(KESTAV_SOURCE_DIR "/docs/tutorial.md"));
    ASSERT_GT(steps.size(), 10u) << "the tutorial's blocks are marked";
    std::filesystem::create_directory_symlink(KESTAV_SOURCE_DIR "/games", folder / "games");
    writeEngineWrapper(folder / "bin");
    const std::string path = (folder / "bin").string() + ":" + KESTAV_TUTORIAL_PATH + ":/usr/bin:/bin";
    for (const Step& step : steps) {
        if (step.kind != Step::Kind::Run) {
            const auto file = folder / step.path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, step.kind == Step::Kind::Append ? std::ios::binary | std::ios::app : std::ios::binary)
                << step.text;
            continue;
        }
        std::ofstream(folder / "step.sh") << "set -e\n" << step.text;
        const std::string command = "cd '" + folder.string() + "' && env PATH='" + path +
                                    "' bash step.sh >step.log 2>&1";
        ASSERT_EQ(0, std::system(command.c_str()))
            << "the commands of docs/tutorial.md line " << step.line << " fail:\n" << step.text << "--\n"
            << readAll(folder / "step.log");
    }
}

// What the probe prints each frame: the hero's position, state and attack area, the slimes' hit points.
struct Frame {
    int x = 0, y = 0;
    std::string state;
    bool attacking = false;
    std::vector<int> slimes;
};

std::vector<Frame> readFrames(const std::string& out) {
    std::vector<Frame> frames;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        Frame frame;
        std::string word, attacking;
        while (words >> word) {
            if (word == "hero") {
                words >> frame.x >> frame.y >> frame.state >> attacking;
                frame.attacking = attacking == "true";
            } else if (word == "slime") {
                int hp = 0, x = 0;
                words >> hp >> x;
                frame.slimes.push_back(hp);
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

// Walk right and jump, stop before the first slime crawling towards the hero, and swing three times.
const char* kPlay = "1 +RIGHT\n"
                    "20 +Z\n21 -Z\n"
                    "70 -RIGHT\n"
                    "75 +X\n76 -X\n"
                    "100 +X\n101 -X\n"
                    "125 +X\n126 -X\n";
const int kSwings[] = {75, 100, 125};
constexpr int kFrames = 160;

TEST(Tutorial, TheTutorialsGamePlaysAsItSays) {
    GameFolder folder;
    followTheTutorial(folder.path());
    if (HasFatalFailure()) return;
    const auto game = folder.path() / "mygame";
    // The shipping step's archive, unpacked as a player would.
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "mygame.tar.gz")) << "the shipping step made the bundle";
    const std::string unpack = "cd '" + folder.path().string() + "' && mkdir player && tar -xzf mygame.tar.gz -C player";
    ASSERT_EQ(0, std::system(unpack.c_str()));
    const auto packed = folder.path() / "player/mygame";
    ASSERT_TRUE(std::filesystem::exists(packed / "data.dat")) << "the game's data is packed";
    ASSERT_FALSE(std::filesystem::exists(packed / "data"));
    std::ofstream(folder.path() / "play.txt") << kPlay;
    const std::vector<std::string> play = {"--input", (folder.path() / "play.txt").string()};

    // The packed game plays the same, state for state (on this build's engine: the bundle's own
    // start is tested with the bundle).
    std::vector<std::string> hashed = play;
    hashed.insert(hashed.end(), {"--state-hash", (folder.path() / "game.hash").string()});
    GameFolder gameRun, packedRun; // runEngine takes a GameFolder: these stand for the two folders
    std::filesystem::remove_all(gameRun.path());
    std::filesystem::remove_all(packedRun.path());
    std::filesystem::create_directory_symlink(game, gameRun.path());
    std::filesystem::create_directory_symlink(packed, packedRun.path());
    const EngineRun first = runEngine(gameRun, kFrames, true, {}, hashed);
    EXPECT_EQ(0, first.exitCode) << first.err;
    EXPECT_EQ("", first.err) << "no warning: every picture, sound and script is found";
    EXPECT_EQ("", first.out);
    hashed.back() = (folder.path() / "packed.hash").string();
    const EngineRun second = runEngine(packedRun, kFrames, true, {}, hashed);
    EXPECT_EQ(0, second.exitCode) << second.err;
    EXPECT_EQ("", second.err);
    const std::string hashes = readAll(folder.path() / "game.hash");
    EXPECT_EQ(hashes, readAll(folder.path() / "packed.hash"));
    EXPECT_EQ(kFrames, std::count(hashes.begin(), hashes.end(), '\n'));

    // A probe in the level's passive says what happens each frame.
    std::string level = readAll(game / "data/scene/level.xtal");
    const std::string passive = "passive: fun(scene) {";
    ASSERT_NE(std::string::npos, level.find(passive)) << level;
    level.replace(level.find(passive), passive.size(), passive + " tutorial_probe();");
    std::ofstream(game / "data/scene/level.xtal") << level;
    std::filesystem::create_directories(game / "data/xtal");
    std::ofstream(game / "data/xtal/define.txt") << "probe.xtal\n";
    std::ofstream(game / "data/xtal/probe.xtal")
        << "global::tutorial_probe: fun() {\n"
           "    line: \"\";\n"
           "    getActorManager().getAllActor(){ |a|\n"
           "        v: a.vars;\n"
           "        if (v === null) { }\n"
           "        else if (v[\"busy\"] !== undefined) {\n"
           "            line = line ~ \"hero %d %d %s %s \"(a.getX().to_i, a.getY().to_i, v[\"state\"], a.hitDetect(1) !== null);\n"
           "        } else if (v[\"hp\"] !== undefined) { line = line ~ \"slime %d %d \"(v[\"hp\"], a.getX().to_i); }\n"
           "    }\n"
           "    line.p;\n"
           "}\n";
    const EngineRun probed = runEngine(gameRun, kFrames, true, {}, play);
    ASSERT_EQ(0, probed.exitCode) << probed.err;
    ASSERT_EQ("", probed.err);
    const std::vector<Frame> frames = readFrames(probed.out);
    ASSERT_EQ(static_cast<std::size_t>(kFrames), frames.size()) << probed.out;

    const auto at = [&](int frame) -> const Frame& { return frames[static_cast<std::size_t>(frame - 1)]; };

    // It walks: right, two pixels a frame.
    EXPECT_EQ(at(15).x - at(5).x, 20) << probed.out;
    // It jumps: up at least 40 pixels after Z, and lands on the ground again.
    int highest = at(19).y;
    for (int f = 20; f <= 60; ++f) highest = std::min(highest, at(f).y);
    EXPECT_LE(highest, at(19).y - 40) << probed.out;
    EXPECT_EQ(at(70).y, at(19).y) << "landed again";
    EXPECT_EQ("ground", at(70).state);
    // Each swing holds the attack area for the whole motion: 15 frames, not one.
    for (int press : kSwings) {
        int held = 0;
        for (int f = press; f < press + 30 && at(f).attacking; ++f) ++held;
        EXPECT_GE(held, 14) << "swing of frame " << press << ":\n" << probed.out;
    }
    // The slime in reach takes damage, a hit point per swing: three defeat it.
    const auto hurt = [&](int frame, int hp) { return std::count(at(frame).slimes.begin(), at(frame).slimes.end(), hp); };
    EXPECT_EQ(at(74).slimes, std::vector<int>(at(1).slimes.size(), 3)) << "untouched before the first swing";
    EXPECT_EQ(1, hurt(95, 2)) << probed.out;
    EXPECT_EQ(1, hurt(120, 1)) << probed.out;
    EXPECT_EQ(at(160).slimes, std::vector<int>(at(1).slimes.size() - 1, 3)) << probed.out;
    // The music: its table names the theme, whose file the tutorial's step computed (a sound
    // that fails to load is warned about, and the run above printed nothing on standard error).
    EXPECT_NE(std::string::npos, readAll(game / "data/bgm/define.txt").find(",theme"));
    EXPECT_TRUE(std::filesystem::exists(game / "data/bgm/theme.ogg"));
}

} // namespace
