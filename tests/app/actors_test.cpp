// Actors through the built engine: the state hash two runs must agree on, the hit-area overlay.
#include "EngineRun.h"

#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

// An actor "walker" whose motion "m" sets a collision box (-10, -20)-(10, 0) and waits; its
// script moves it by random steps each frame.
void writeWalker(const GameFolder& game) {
    // The box's coordinates are relative to the actor's position: x from -10 to 10 and y from -20
    // to 0.
    auto box = std::make_shared<CScriptHit>();
    box->x1 = -10;
    box->y1 = -20;
    box->x2 = 10;
    box->y2 = 0;
    box->target_group = 0;
    auto hold = std::make_shared<CScriptImg>();
    // The very long wait keeps the motion on this step for the whole run.
    hold->img_wait = 1000000;
    actorPreset preset;
    preset.motion_map["m"] = {box, hold};
    preset.xtal_passive = true;
    // The preset is written in the same place as built actor data, so the engine loads it like a
    // real actor.
    game.write("data/actor/walker/code/preset.act", writePreset(preset));
    game.write("data/actor/walker/code/script.xtal",
               "fun passive(a) { r: getRandomUtil(); a.setMove(true, true, r.Get(-2.0, 2.0), r.Get(-2.0, 2.0)); }\n");
}

// With the same seed, two runs must write identical hash files; with another seed the walkers move
// differently and the hashes must differ.
TEST(Actors, TwoRunsWriteTheSameStateHashes) {
    GameFolder game;
    writeWalker(game);
    // Seeds the random generator, updates slot 0, and places three walkers at (0, 50), (100, 50)
    // and (200, 50).
    const auto scene = [](int seed) {
        return "init: fun(scene) {\n"
               "  getRandomUtil().SetSeed(" + std::to_string(seed) + ");\n"
               "  scene.addSlotActorUpdate(0);\n"
               "  3.times{ |i| getActorManager().add(\"walker\", \"m\", i).setPos(100 * i, 50); }\n"
               "}\n"
               "passive: fun(scene) { }\n";
    };
    game.write("data/scene/start.xtal", scene(7));
    const auto first = game.path().parent_path() / (game.path().filename().string() + ".hash1");
    const auto second = game.path().parent_path() / (game.path().filename().string() + ".hash2");
    const auto other = game.path().parent_path() / (game.path().filename().string() + ".hash3");
    ASSERT_EQ(0, runEngine(game, 20, true, {}, {"--state-hash", first.string()}).exitCode);
    // This uses the --state-hash=FILE form. Comparing it with the separate-value form on the first
    // run shows that both spellings behave alike.
    ASSERT_EQ(0, runEngine(game, 20, true, {}, {"--state-hash=" + second.string()}).exitCode);
    game.write("data/scene/start.xtal", scene(8));
    ASSERT_EQ(0, runEngine(game, 20, true, {}, {"--state-hash", other.string()}).exitCode);
    const std::string hashes = readAll(first);
    EXPECT_EQ(hashes, readAll(second));
    EXPECT_NE(hashes, readAll(other)) << "another seed moves the actors elsewhere";
    std::istringstream lines(hashes);
    std::string line;
    int frame = 0;
    while (std::getline(lines, line)) {
        ++frame;
        // Each line starts with its frame number from 1 and a space, followed by exactly 16
        // characters.
        EXPECT_EQ(std::to_string(frame) + " ", line.substr(0, line.find(' ') + 1));
        EXPECT_EQ(16u, line.size() - line.find(' ') - 1) << line;
    }
    // One line per frame, so 20 frames give exactly 20 lines.
    EXPECT_EQ(20, frame);
    for (const auto& file : {first, second, other}) std::filesystem::remove(file);
}

// Loads a PNG and converts it to ARGB8888 so each pixel is one 32-bit value, whatever the file's
// format. The row is found by stepping y times the pitch in bytes. A file that cannot be loaded
// gives 0, which never equals opaque white.
std::uint32_t pixel(const std::filesystem::path& png, int x, int y) {
    SDL_Surface* loaded = IMG_Load(png.string().c_str());
    if (!loaded) return 0;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(argb->pixels) +
                                                             static_cast<std::size_t>(y) * argb->pitch);
    const std::uint32_t value = row[x];
    SDL_FreeSurface(argb);
    return value;
}

// The walker stands at (100, 100), so its box spans x 90 to 110 and y 80 to 100. (90, 90) lies on
// the left edge, (100, 80) on the top edge, and (100, 90) inside the box.
TEST(Actors, ShowHitboxesDrawsTheAreasIntoScreenshots) {
    GameFolder game;
    writeWalker(game);
    // An empty script keeps the walker still, so the box stays where the pixel checks expect it.
    game.write("data/actor/walker/code/script.xtal", "fun passive(a) { }\n");
    game.write("data/scene/start.xtal", "init: fun(scene) {\n"
                                         "  scene.addSlotActorUpdate(0);\n"
                                         "  getActorManager().add(\"walker\", \"m\", 0).setPos(100, 100);\n"
                                         "}\n"
                                         "passive: fun(scene) { }\n");
    const auto shown = game.path().parent_path() / (game.path().filename().string() + "-shown.png");
    const auto plain = game.path().parent_path() / (game.path().filename().string() + "-plain.png");
    // Both runs screenshot frame 2 and differ only in --show-hitboxes.
    ASSERT_EQ(0, runEngine(game, 2, true, {}, {"--show-hitboxes", "--screenshot", "2:" + shown.string()}).exitCode);
    ASSERT_EQ(0, runEngine(game, 2, true, {}, {"--screenshot", "2:" + plain.string()}).exitCode);
    EXPECT_EQ(0xFFFFFFFFu, pixel(shown, 90, 90)) << "slot 0's left edge, in white";
    EXPECT_EQ(0xFFFFFFFFu, pixel(shown, 100, 80)) << "its top edge";
    EXPECT_NE(0xFFFFFFFFu, pixel(shown, 100, 90)) << "an outline, not a filled box";
    // Without the overlay the same left-edge pixel is not white, so the white above comes from the
    // overlay.
    EXPECT_NE(0xFFFFFFFFu, pixel(plain, 90, 90));
    std::filesystem::remove(shown);
    std::filesystem::remove(plain);
}

TEST(Actors, GetCommandMatchesAQuarterCircleFromScriptedInput) {
    GameFolder game;
    auto stand = std::make_shared<CScriptImg>();
    stand->img_wait = 1000000;
    actorPreset preset;
    preset.motion_map["stand"] = {stand};
    preset.xtal_passive = true;
    game.write("data/actor/fighter/code/preset.act", writePreset(preset));
    CCommand commands;
    CCommand::commandPreset fireball;
    // The command is down, down-right, right, then button 16, with command_frame 12 and
    // button_frame 3.
    fireball.command = {CCommand::COMMAND_DOWN, CCommand::COMMAND_DOWN_RIGHT, CCommand::COMMAND_RIGHT};
    fireball.button = {CCommand::buttonType{16}};
    fireball.command_frame = 12;
    fireball.button_frame = 3;
    fireball.trigger = true;
    commands.command_map["fireball"] = fireball;
    game.write("data/actor/fighter/code/command.dat", writeCommand(commands));
    game.write("data/actor/fighter/code/script.xtal",
               "fun passive(a) {\n"
               "  a.vars[1] = a.vars[1] + 1;\n"
               "  if (a.getCommand(\"fireball\")) { (a.vars[0] ~ \" \" ~ a.vars[1].to_s).p; }\n"
               "}\n");
    game.write("data/scene/start.xtal", "init: fun(scene) {\n"
                                         "  scene.addSlotActorUpdate(0);\n"
                                         "  getActorManager().add(\"fighter\", \"stand\", 0).vars = [\"right\", 0];\n"
                                         "  turned: getActorManager().add(\"fighter\", \"stand\", 0);\n"
                                         "  turned.vars = [\"left\", 0];\n"
                                         "  turned.turn();\n"
                                         "}\n"
                                         "passive: fun(scene) { }\n");
    // Down, down-right, right, then Z; later the mirror image with left. The turned actor reads
    // the mirrored history, so only the second is its quarter-circle.
    game.write("in.txt", "2 +DOWN\n4 +RIGHT\n5 -DOWN\n6 +Z\n7 -Z\n7 -RIGHT\n"
                         "20 +DOWN\n22 +LEFT\n23 -DOWN\n24 +Z\n25 -Z\n25 -LEFT\n");
    // The input file is given as an absolute path, so the engine finds it whatever its working
    // directory.
    const EngineRun run = runEngine(game, 30, true, {}, {"--input", (game.path() / "in.txt").string()});
    EXPECT_EQ(0, run.exitCode) << run.err;
    // Each actor prints exactly once: the unturned one at count 6, when Z goes down at input frame
    // 6, and the turned one at count 24, when Z goes down at frame 24.
    EXPECT_EQ("right 6\nleft 24\n", run.out);
}

} // namespace
