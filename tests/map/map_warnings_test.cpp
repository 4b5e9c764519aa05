// What a map load warns about: the same lines for the checker (kept in the map) and for the engine
// (printed on standard error naming the map's file, once per load), including placed actors the
// game lacks; and the hostile files that must fail with a message instead of crashing.
#include "MapFixture.h"

#include "map/MapManager.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace mapfixture;

namespace {

// Splits captured output at newlines. The last line is kept even without a newline, and a trailing
// newline adds no empty entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// "スライム" in UTF-8 as Tiled writes it, and in Shift-JIS as the engine names actors.
const std::string slimeUtf8 = "\xE3\x82\xB9\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\xA0";
const std::string slimeSjis = "\x83\x58\x83\x89\x83\x43\x83\x80";

// One map raises every kind of warning. Warnings from loading come first: tilesets, then layers by
// index, then the count of ids past the last tile. The actor checks follow. The two ghost objects
// give a single warning, and the actor that is present gives none.
TEST(MapWarnings, TheEnginePrintsWhatTheCheckerListsNamingTheFile) {
    MapFolder folder;
    folder.write("map.json", mapJson(2, 1,
        R"([{"firstgid":1,"image":"tiles.png","imagewidth":64,"imageheight":32,"tilewidth":16,"tileheight":16},
            {"firstgid":9,"image":"gone.png","imagewidth":32,"imageheight":16,"tilewidth":16,"tileheight":16}])",
        "[" + tileLayer("ground", "[1, 99]") + "," + tileLayer("Collision", "[1, 0]") +
            R"(,{"type":"objectgroup","name":"COLLISION"},{"type":"imagelayer","name":"sky","image":"none.png"},
               {"type":"textlayer","name":"t"},
               {"type":"objectgroup","name":"enemies","objects":[
                 {"type":"ghost","x":1,"y":2},{"type":"ghost","x":3,"y":4},{"type":")" + slimeUtf8 + R"(","x":5,"y":6},
                 {"type":"rock","x":7,"y":8}]}])"));
    testing::internal::CaptureStderr();
    // The third argument is the path printed before each warning line.
    CMap map("w", folder.path().string(), "data/map/w", true);
    // The lookup returns a status for each object type name; a name it reports as present draws no
    // warning.
    map.checkPlacedActors([](const std::string& name) {
        if (name == "ghost") return CMap::actorStatus::missing;
        if (name == "rock") return CMap::actorStatus::withoutInitialMotion;
        return CMap::actorStatus::present;
    }, true);
    const std::vector<std::string> printed = lines(testing::internal::GetCapturedStderr());

    const std::vector<std::string> expected = {
        "tilesets[1]: image gone.png cannot be loaded: its tiles draw nothing",
        "layers[1] (Collision): only the name \"collision\" in lower case makes a collision layer; this one is an ordinary layer",
        "layers[2] (COLLISION): only the name \"collision\" in lower case makes a collision layer; this one is an ordinary layer",
        "layer sky: image none.png cannot be loaded: it draws nothing",
        "layers[4] (t): layer type \"textlayer\" ignored",
        "layer ground: 1 tile ids past the last tile (drawn empty)",
        "object type \"ghost\" names no actor (no folder data/actor/ of that name): it places nothing",
        "actor \"rock\" has no motion \"" + std::string(CMap::initialMotion) +
            "\", the first motion of an actor a map places: it places nothing",
    };
    // Load warnings and actor warnings land in one list, in the order expected.
    EXPECT_EQ(expected, map.warnings);
    ASSERT_EQ(expected.size(), printed.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Each printed line need only contain the file prefix and the warning text, so other text
        // around them is allowed.
        EXPECT_NE(std::string::npos, printed[i].find("data/map/w/map.json: ")) << printed[i];
        EXPECT_NE(std::string::npos, printed[i].find(expected[i])) << printed[i];
    }
    // The Japanese type names the actor in the engine's encoding.
    ASSERT_EQ(4u, map.placedActors.size());
    EXPECT_EQ(slimeSjis, map.placedActors[2].actorName);
}

// Two set calls mean two loads. The duplicate ghost is looked up and reported once in each load,
// which gives 2 lookups and 2 printed lines.
TEST(MapWarnings, SettingAMapChecksItsActorsOncePerLoad) {
    MapFolder game;
    game.write("data/map/w/map.json",
               mapJson(1, 1, "[]", R"([{"type":"objectgroup","name":"e","objects":[{"type":"ghost"},{"type":"ghost"}]}])"));
    // The manager finds data/map/<name>/map.json from the working directory, so the test moves
    // into the fixture folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(game.path());
    CMapManager manager;
    int asked = 0;
    manager.setActorLookup([&](const std::string&) {
        ++asked;
        return CMap::actorStatus::missing;
    });
    testing::internal::CaptureStderr();
    manager.set("w");
    manager.set("w");
    const std::vector<std::string> printed = lines(testing::internal::GetCapturedStderr());
    // The working directory is restored before the assertions, so a failed ASSERT cannot leave it
    // changed.
    std::filesystem::current_path(previous);
    EXPECT_EQ(2, asked);
    ASSERT_EQ(2u, printed.size());
    EXPECT_NE(std::string::npos, printed[0].find("data/map/w/map.json: object type \"ghost\" names no actor")) << printed[0];
}

// A zero width, height or tile height leaves the tile layer out. The load then gives exactly one
// warning, and it must start with the size text.
TEST(MapWarnings, AMapWithoutCellSizeSaysItsTileLayersAreLeftOut) {
    MapFolder folder;
    struct Case {
        const char* size;
        const char* warning;
    };
    const Case cases[] = {
        {R"("width":0,"height":2,"tilewidth":16,"tileheight":16)", "map size 0 x 2 cells of 16 x 16 pixels"},
        {R"("width":2,"height":2,"tilewidth":16,"tileheight":0)", "map size 2 x 2 cells of 16 x 0 pixels"},
        {R"("width":2,"height":0,"tilewidth":16,"tileheight":16)", "map size 2 x 0 cells of 16 x 16 pixels"},
    };
    for (const Case& c : cases) {
        auto map = folder.load(std::string("{") + c.size + R"(,"layers":[)" + tileLayer("g", "[1,1,1,1]") + "]}");
        ASSERT_EQ(1u, map->warnings.size()) << c.size;
        // find returns 0 only when the warning begins with the expected text.
        EXPECT_EQ(0u, map->warnings[0].find(c.warning)) << map->warnings[0];
    }
    // A map of image layers only needs no cells.
    EXPECT_TRUE(folder.load(R"({"layers":[{"type":"imagelayer","name":"sky","image":"sky.png"}]})")->warnings.empty());
}

// Each hostile input must end as a MapLoadError carrying a message. The lambda returns that
// message, or "loaded" when no error is thrown.
TEST(MapHostile, UnusableFilesFailWithAMessageNotACrash) {
    MapFolder folder;
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto loadError = [&](const std::string& json) -> std::string {
        try {
            folder.load(json);
        } catch (const MapLoadError& error) {
            return error.what();
        }
        return "loaded";
    };
    // JSON nesting: 512 levels are read (the root object is one), deeper is refused.
    EXPECT_EQ("loaded", loadError(R"({"layers":[],"x":)" + nested(510) + "}"));
    EXPECT_EQ("loaded", loadError(R"({"layers":[],"x":)" + nested(511) + "}"));
    EXPECT_NE(std::string::npos, loadError(R"({"layers":[],"x":)" + nested(512) + "}").find("nested deeper than 512 levels"));
    EXPECT_NE(std::string::npos, loadError(nested(30000)).find("map.json: line 1: nested deeper than 512 levels"));

    // XML nesting, in a map and in a tileset file (as deep as 30,000 elements once crashed).
    const auto elements = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<g>";
        for (int i = 0; i < depth; ++i) text += "</g>";
        return text;
    };
    // In a tileset file <tileset> is one level. Adding 510 or 511 elements stays within 512
    // levels, while 512 elements exceed the limit.
    folder.write("deep.tsx", "<tileset>" + elements(30000) + "</tileset>");
    EXPECT_NE(std::string::npos, loadError(mapJson(1, 1, R"([{"firstgid":1,"source":"deep.tsx"}])", "[]"))
                                     .find("tileset file deep.tsx (tilesets[0].source): line 1: nested deeper than 512 levels"));
    folder.write("shallow.tsx", "<tileset>" + elements(510) + "</tileset>");
    EXPECT_EQ("loaded", loadError(mapJson(1, 1, R"([{"firstgid":1,"source":"shallow.tsx"}])", "[]")));
    folder.write("limit.tsx", "<tileset>" + elements(511) + "</tileset>");
    EXPECT_EQ("loaded", loadError(mapJson(1, 1, R"([{"firstgid":1,"source":"limit.tsx"}])", "[]")));
    folder.write("over.tsx", "<tileset>" + elements(512) + "</tileset>");
    EXPECT_NE(std::string::npos, loadError(mapJson(1, 1, R"([{"firstgid":1,"source":"over.tsx"}])", "[]")).find("nested deeper"));
    MapFolder xml;
    xml.write("map.tmx", "<map width=\"1\">\n" + elements(30000) + "</map>");
    try {
        CMap map("deep", xml.path().string());
        ADD_FAILURE() << "a map nested 30,000 deep loaded";
    } catch (const MapLoadError& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("map.tmx: line 2: nested deeper than 512 levels")) << error.what();
    }
    xml.write("map.tmx", "<map>\n<layer>\n</map>");
    try {
        CMap map("broken", xml.path().string());
        ADD_FAILURE() << "a malformed map loaded";
    } catch (const MapLoadError& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("map.tmx: line 3: ")) << error.what();
    }

    // A spacing or margin at the end of the int range cuts no tiles and overflows nothing.
    for (const char* member : {"spacing", "margin"}) {
        auto map = folder.load(mapJson(1, 1,
                                       std::string(R"([{"image":"tiles.png","imagewidth":64,"imageheight":32,"tilewidth":16,"tileheight":16,")") +
                                           member + R"(":2147483647}])",
                                       "[" + tileLayer("g", "[1]") + "]"));
        EXPECT_TRUE(map->tilesets[0].tiles.size() <= 1u) << member;
    }
    // With "columns" given as 4 and a huge spacing, only the tile at the origin fits, so exactly
    // one tile is cut.
    auto spaced = folder.load(mapJson(1, 1,
                                      R"([{"image":"tiles.png","imagewidth":64,"imageheight":32,"tilewidth":16,"tileheight":16,"spacing":2147483647,"columns":4}])",
                                      "[" + tileLayer("g", "[2]") + "]"));
    EXPECT_EQ(1u, spaced->tilesets[0].tiles.size());

    // An infinite map without a cell height: its chunks have no grid to go to.
    EXPECT_EQ("loaded", loadError(R"({"infinite":true,"tilewidth":16,"layers":[{"type":"tilelayer","name":"g",
        "chunks":[{"x":0,"y":0,"width":2,"height":1,"data":[1,1]}]}]})"));

    // A map.json that is a folder.
    MapFolder other;
    // A folder named map.json must be refused with a message, not opened as the map file.
    std::filesystem::create_directories(other.path() / "map.json");
    try {
        CMap map("dir", other.path().string());
        ADD_FAILURE() << "a folder loaded as a map";
    } catch (const MapLoadError& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("map.json: a folder, not a file")) << error.what();
    }
}

} // namespace
