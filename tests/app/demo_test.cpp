// The demo game as the build leaves it, played through the built engine: scripted playthroughs
// (their events line by line, their state hashes run after run), golden pictures of the title and
// of the level, the game packed into one archive, --profile, and a network match between two
// engines on loopback.
#include "EngineProcess.h"
#include "EngineRun.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(KESTAV_SOURCE_DIR) / "tests/app/demo";

std::filesystem::path beside(const GameFolder& game, const std::string& suffix) {
    return game.path().parent_path() / (game.path().filename().string() + suffix);
}

// Scripted games (input files beside the test, each with the output it must print): one player
// through the first slime, up the slope and a fireball each way; two players on one keyboard.
TEST(Demo, PlaythroughsPrintTheirEventsAndRepeatTheirStateHashes) {
    const struct {
        const char* name;
        int frames;
    } games[] = {{"playthrough", 600}, {"two_players", 160}};
    for (const auto& played : games) {
        SCOPED_TRACE(played.name);
        GameFolder game;
        copyDemo(game);
        const std::string input = (kFixtures / (std::string(played.name) + ".txt")).string();
        const auto first = beside(game, ".hash1"), second = beside(game, ".hash2");
        const EngineRun run = runEngine(game, played.frames, true, {}, {"--input", input, "--state-hash", first.string()});
        ASSERT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("", run.err);
        EXPECT_EQ(readAll(kFixtures / (std::string(played.name) + ".out")), run.out);
        const EngineRun again = runEngine(game, played.frames, true, {}, {"--input", input, "--state-hash", second.string()});
        ASSERT_EQ(0, again.exitCode) << again.err;
        EXPECT_EQ(run.out, again.out);
        const std::string hashes = readAll(first);
        EXPECT_EQ(played.frames, std::count(hashes.begin(), hashes.end(), '\n'));
        EXPECT_EQ(hashes, readAll(second));
    }
}

// --profile adds one line on standard error at exit and changes nothing else: the parts of the
// frame, each a mean in milliseconds, and their total.
TEST(Demo, TheProfileReportsTheMeanFrameTimeByPart) {
    GameFolder game;
    copyDemo(game);
    const std::string input = (kFixtures / "playthrough.txt").string();
    const EngineRun plain = runEngine(game, 120, true, {}, {"--input", input});
    const EngineRun profiled = runEngine(game, 120, true, {}, {"--input", input, "--profile"});
    ASSERT_EQ(0, profiled.exitCode) << profiled.err;
    EXPECT_EQ(plain.out, profiled.out);
    const std::regex line("profile: 120 frames, mean ms per frame: script ([0-9.]+), actors ([0-9.]+), map ([0-9.]+), "
                          "drawing ([0-9.]+), other ([0-9.]+), total ([0-9.]+)\n");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(profiled.err, parts, line)) << profiled.err;
    double sum = 0;
    for (int i = 1; i <= 5; ++i) sum += std::stod(parts[i]);
    EXPECT_NEAR(std::stod(parts[6]), sum, 0.01) << profiled.err;
    EXPECT_GT(std::stod(parts[3]), 0.0) << "the level draws its map every frame: " << profiled.err;
}

// The game packed into data.dat as it stands (the packer compiles each actor's script into the
// code.byte the engine reads inside archives; data/ moved away) plays the same game. Packed
// before without that, every actor lost its script and the demo never left its title.
TEST(Demo, PackedIntoDataDatItPlaysTheSame) {
    GameFolder game;
    copyDemo(game);
    const std::string tools = KESTAV_BINARY_DIR;
    const std::string pack = "'" + tools + "/tools/kestav-pack/kestav-pack' '" + (game.path() / "data").string() + "' >/dev/null";
    ASSERT_EQ(0, std::system(pack.c_str()));
    std::filesystem::remove_all(game.path() / "data");
    const EngineRun run = runEngine(game, 600, true, {}, {"--input", (kFixtures / "playthrough.txt").string()});
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(readAll(kFixtures / "playthrough.out"), run.out);
}

// Pixels of a PNG as 0xAARRGGBB; empty when it cannot be read.
std::vector<std::uint32_t> pixels(const std::filesystem::path& path, int& width, int& height) {
    std::vector<std::uint32_t> result;
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    if (loaded == nullptr) return result;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    width = argb->w;
    height = argb->h;
    for (int y = 0; y < argb->h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(argb->pixels) +
                                                                 static_cast<std::size_t>(y) * argb->pitch);
        result.insert(result.end(), row, row + argb->w);
    }
    SDL_FreeSurface(argb);
    return result;
}

// The screenshots of the playthrough against the golden pictures, pixel for pixel. With
// KESTAV_UPDATE_GOLDENS set the goldens are rewritten instead (look at them before committing).
TEST(Demo, TheTitleAndALevelFrameMatchTheirGoldenPictures) {
    GameFolder game;
    copyDemo(game);
    const auto title = beside(game, ".title.png"), level = beside(game, ".level.png");
    const EngineRun run = runEngine(game, 110, true, {},
                                    {"--input", (kFixtures / "playthrough.txt").string(), "--screenshot",
                                     "8:" + title.string(), "--screenshot", "110:" + level.string()});
    ASSERT_EQ(0, run.exitCode) << run.err;
    for (const auto& [shot, name] : {std::pair{title, "golden_title.png"}, std::pair{level, "golden_level.png"}}) {
        const auto golden = kFixtures / name;
        if (std::getenv("KESTAV_UPDATE_GOLDENS") != nullptr) {
            std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        int w = 0, h = 0, gw = 0, gh = 0;
        const auto drawn = pixels(shot, w, h);
        const auto expected = pixels(golden, gw, gh);
        ASSERT_EQ(640, w) << shot;
        ASSERT_EQ(480, h) << shot;
        ASSERT_EQ(gw, w) << golden << " missing or of another size";
        ASSERT_EQ(gh, h) << golden;
        for (std::size_t i = 0; i < drawn.size(); ++i)
            if (drawn[i] != expected[i]) {
                FAIL() << name << ": pixel (" << i % w << ", " << i / w << ") is " << std::hex << drawn[i]
                       << ", golden " << expected[i] << "; the picture drawn is " << shot;
            }
    }
}

// The frame number from the line "netplay: in step as player N at frame F" and from
// "netplay: match over at frame F"; -1 when the line is missing.
int frameOf(const std::string& out, const std::string& line) {
    const std::size_t at = out.find(line);
    if (at == std::string::npos) return -1;
    const std::size_t frame = out.find("at frame ", at);
    return std::atoi(out.c_str() + frame + 9);
}

std::vector<std::string> hashLines(const std::filesystem::path& path, int first, int last) {
    std::istringstream in(readAll(path));
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) {
        const int frame = std::atoi(line.c_str());
        if (frame >= first && frame <= last) result.push_back(line.substr(line.find(' ') + 1));
    }
    return result;
}

// Host and guest pick their modes on the title with their own input files; from the first
// synchronised frame to the end of the match (300 frames, set in the settings script) both
// engines compute the same state in every frame, and the engines find no desync themselves.
TEST(Demo, ANetworkMatchRunsTheSameOnBothEngines) {
    const int port = freePort();
    GameFolder hostGame, guestGame;
    for (const GameFolder* game : {&hostGame, &guestGame}) {
        copyDemo(*game);
        game->write("data/xtal/settings.xtal", "global::NET_ADDRESS: \"127.0.0.1\";\nglobal::NET_PORT: " +
                                                   std::to_string(port) + ";\nglobal::NET_MATCH_FRAMES: 300;\n");
    }
    const auto hostHashes = beside(hostGame, ".hash"), guestHashes = beside(guestGame, ".hash");
    EngineProcess host(hostGame, {"--frames", "100000", "--input", (kFixtures / "host.txt").string(),
                                  "--state-hash", hostHashes.string()});
    EngineProcess guest(guestGame, {"--frames", "100000", "--input", (kFixtures / "guest.txt").string(),
                                    "--state-hash", guestHashes.string()});
    EXPECT_EQ(0, host.wait(120)) << host.err();
    EXPECT_EQ(0, guest.wait(120)) << guest.err();
    const std::string hostOut = host.out(), guestOut = guest.out();
    EXPECT_EQ(std::string::npos, hostOut.find("desync")) << hostOut;
    EXPECT_EQ(std::string::npos, guestOut.find("desync")) << guestOut;
    const int hostStart = frameOf(hostOut, "in step as player 1"), guestStart = frameOf(guestOut, "in step as player 2");
    const int hostEnd = frameOf(hostOut, "match over"), guestEnd = frameOf(guestOut, "match over");
    ASSERT_NE(-1, hostStart) << hostOut;
    ASSERT_NE(-1, guestStart) << guestOut;
    ASSERT_EQ(hostEnd - hostStart, guestEnd - guestStart) << hostOut << guestOut;
    const auto a = hashLines(hostHashes, hostStart, hostEnd), b = hashLines(guestHashes, guestStart, guestEnd);
    EXPECT_EQ(static_cast<std::size_t>(hostEnd - hostStart + 1), a.size());
    EXPECT_EQ(a, b);
    // Both played the same match: the same events from the level's start on.
    EXPECT_EQ(hostOut.substr(hostOut.find("level: start"), hostOut.find("netplay: match over") - hostOut.find("level: start")),
              guestOut.substr(guestOut.find("level: start"), guestOut.find("netplay: match over") - guestOut.find("level: start")));
}

} // namespace
