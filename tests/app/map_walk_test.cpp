// An actor on a map through the built engine: placed by the map, falling, hopping into a ceiling,
// walking into a wall and up a slope with its contact scripts called, then carried across a
// failed and a successful map change. The game folder is tests/app/fixtures/map_walk, its actors
// built from their JSON descriptions with kestav-actor.
#include "EngineRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The fixture's data folder copied into `game`, with each actor's preset.act built by the tool.
void copyMapWalkGame(const GameFolder& game) {
    const std::filesystem::path fixture = std::filesystem::path(KESTAV_APP_FIXTURES) / "map_walk";
    std::filesystem::copy(fixture / "data", game.path() / "data", std::filesystem::copy_options::recursive);
    for (const char* actor : {"walker", "marker"}) {
        const auto out = game.path() / "data/actor" / actor / "code/preset.act";
        std::filesystem::create_directories(out.parent_path());
        const std::string command = std::string("'") + KESTAV_ACTOR_TOOL + "' build '" +
                                    (fixture / "actors" / (std::string(actor) + ".json")).string() + "' -o '" +
                                    out.string() + "'";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }
}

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

TEST(MapWalk, TheEngineWarnsOfAMapAsTheCheckerDoesAndPlacesJapaneseNamedActors) {
    GameFolder game;
    copyMapWalkGame(game);
    // "stone": the marker without its first motion; "歩く": the marker in a folder named in UTF-8.
    const std::filesystem::path fixture = std::filesystem::path(KESTAV_APP_FIXTURES) / "map_walk";
    std::ifstream in(fixture / "actors/marker.json");
    std::string marker((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string initial = "\xE5\x88\x9D\xE6\x9C\x9F\xE5\x8C\x96"; // 初期化
    game.write("stone.json", marker.replace(marker.find(initial), initial.size(), "idle"));
    const auto stone = game.path() / "data/actor/stone/code/preset.act";
    std::filesystem::create_directories(stone.parent_path());
    const std::string build = std::string("'") + KESTAV_ACTOR_TOOL + "' build '" + (game.path() / "stone.json").string() +
                              "' -o '" + stone.string() + "'";
    ASSERT_EQ(0, std::system(build.c_str())) << build;
    const std::string walk = "\xE6\xAD\xA9\xE3\x81\x8F"; // 歩く
    std::filesystem::create_directories(game.path() / "data/actor" / walk / "code");
    std::filesystem::copy_file(game.path() / "data/actor/marker/code/preset.act",
                               game.path() / "data/actor" / walk / "code/preset.act");
    game.write("data/map/warn/map.tmx",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<map version=\"1.10\" orientation=\"orthogonal\" width=\"2\" height=\"1\" tilewidth=\"16\" tileheight=\"16\">\n"
               " <layer id=\"1\" name=\"Collision\" width=\"2\" height=\"1\">\n  <data encoding=\"csv\">\n1,0\n</data>\n </layer>\n"
               " <objectgroup id=\"2\" name=\"things\">\n"
               "  <object id=\"1\" type=\"ghost\" x=\"1\" y=\"2\"/>\n  <object id=\"2\" type=\"ghost\" x=\"3\" y=\"4\"/>\n"
               "  <object id=\"3\" type=\"stone\" x=\"5\" y=\"6\"/>\n  <object id=\"4\" type=\"" + walk + "\" x=\"70\" y=\"80\"/>\n"
               " </objectgroup>\n</map>\n");
    game.write("data/scene/start.xtal",
               "init: fun(scene) { scene.addSlotActorUpdate(0); getMapManager().set(\"warn\"); }\n"
               "passive: fun(scene) {\n"
               "    getActorManager().getAllActor().each{ |a| (\"actor at \" ~ a.getX().to_s ~ \" \" ~ a.getY().to_s).p; }\n"
               "    exit();\n"
               "}\n");
    const EngineRun run = runEngine(game, 5, true, {}, {"--text-output=utf-8"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("actor at 70 80\n", run.out) << run.err;

    // The checker lists the same lines the engine printed, in the same order.
    const std::string command = std::string("'") + KESTAV_MAP_TOOL + "' '" + (game.path() / "data/map/warn").string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string json;
    for (char buffer[4096]; const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe);) json.append(buffer, n);
    ASSERT_EQ(0, pclose(pipe)) << json;
    const nlohmann::json listed = nlohmann::json::parse(json)["warnings"];
    std::vector<std::string> printed;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);)
        if (const auto file = line.find("data/map/warn/map.tmx: "); file != std::string::npos)
            printed.push_back(line.substr(file + std::string("data/map/warn/map.tmx: ").size()));
    ASSERT_EQ(4u, printed.size()) << run.err;
    EXPECT_NE(std::string::npos, printed[0].find("(Collision): only the name \"collision\" in lower case")) << printed[0];
    EXPECT_NE(std::string::npos, printed[1].find("layer Collision: 1 tile ids past the last tile")) << printed[1];
    EXPECT_NE(std::string::npos, printed[2].find("object type \"ghost\" names no actor")) << printed[2];
    EXPECT_EQ("actor \"stone\" has no motion \"" + initial + "\", the first motion of an actor a map places: it places nothing",
              printed[3]);
    ASSERT_EQ(printed.size(), listed.size()) << json;
    for (std::size_t i = 0; i < printed.size(); ++i) EXPECT_EQ(listed[i].get<std::string>(), printed[i]);
}

} // namespace
