// Loading map.json: the tile table, layer indices, collision segments, slopes, placed actors,
// conversion rules, the mends for incomplete files and the errors for unusable ones.
#include "MapFixture.h"

#include "map/MapJson.h"
#include "map/MapManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mapfixture;

namespace {

TEST(MapJson, ValueConversionsFollowTheTextRules) {
    // A nullopt field means that conversion must fail for the text.
    struct Case {
        const char* text;
        std::optional<std::int32_t> integer;
        std::optional<double> real;
        std::optional<bool> boolean;
    };
    const Case cases[] = {
        {"12", 12, 12.0, std::nullopt},     {"12.5", std::nullopt, 12.5, std::nullopt},
        {"-3", -3, -3.0, std::nullopt},     {"+7", 7, 7.0, std::nullopt},
        {" 8 ", 8, 8.0, std::nullopt},      {"1e2", std::nullopt, 100.0, std::nullopt},
        {"0x10", std::nullopt, std::nullopt, std::nullopt}, {"2147483648", std::nullopt, 2147483648.0, std::nullopt},
        {"1", 1, 1.0, true},                {"0", 0, 0.0, false},
        {"true", std::nullopt, std::nullopt, true}, {"false", std::nullopt, std::nullopt, false},
        {"inf", std::nullopt, std::nullopt, std::nullopt}, {"nan", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt}, {"+-1", std::nullopt, std::nullopt, std::nullopt},
    };
    // Every case runs all three conversions, and the text is streamed into each failure so that
    // the failing case is named.
    for (const Case& c : cases) {
        EXPECT_EQ(c.integer, mapjson::toInt(c.text)) << c.text;
        EXPECT_EQ(c.real, mapjson::toDouble(c.text)) << c.text;
        EXPECT_EQ(c.boolean, mapjson::toBool(c.text)) << c.text;
    }
}

// A member given as text reads like a number, so "3" gives width 3. A value that is no integer
// keeps the default 0: tilewidth 16.5 and tileheight true both stay 0. Property values keep their
// text as written, so 1.50 stays "1.50" and false becomes "false".
TEST(MapLoad, NumbersAndTextReadAlikeAndUnconvertibleValuesLeaveTheDefault) {
    MapFolder folder;
    auto map = folder.load(R"({"width":"3","height":2,"tilewidth":16.5,"tileheight":true,"properties":{"a":1.50,"b":"x","c":false},
                               "tilesets":[],"layers":[]})");
    EXPECT_EQ(3, map->width);
    EXPECT_EQ(2, map->height);
    EXPECT_EQ(0, map->tileWidth);
    EXPECT_EQ(0, map->tileHeight);
    EXPECT_EQ("1.50", map->properties["a"]);
    EXPECT_EQ("x", map->properties["b"]);
    EXPECT_EQ("false", map->properties["c"]);
}

// Tile ids run on from one tileset to the next. The second tileset's 64 x 32 image in 16-pixel
// tiles gives 4 x 2 = 8 tiles, ids 7..14, so cell id 7 is its tiles[0] and id 14 its tiles[7].
TEST(MapLoad, TileIdsCountCutTilesOverTilesetsInOrder) {
    MapFolder folder;
    // 100 x 64 pixels of 32 x 32 tiles: 3 x 2 = 6 tiles (the last 4 pixel columns dropped), so
    // the next tileset starts at id 7.
    auto map = folder.load(mapJson(2, 1,
                                   R"([{"image":"wide.png","imagewidth":100,"imageheight":64,"tilewidth":32,"tileheight":32},
                                       {"image":"tiles.png","imagewidth":64,"imageheight":32,"tilewidth":16,"tileheight":16}])",
                                   "[" + tileLayer("ground", "[7, 14]") + "]"));
    ASSERT_EQ(2u, map->tilesets.size());
    EXPECT_EQ(1, map->tilesets[0].firstId);
    EXPECT_EQ(6, map->tilesets[0].count);
    EXPECT_EQ(7, map->tilesets[1].firstId);
    EXPECT_EQ(8, map->tilesets[1].count);
    ASSERT_EQ(8u, map->tilesets[1].tiles.size());
    ASSERT_EQ(2u, map->layers[0].tiles.size());
    EXPECT_EQ(map->tilesets[1].tiles[0], map->layers[0].tiles[0].graph);
    EXPECT_EQ(map->tilesets[1].tiles[7], map->layers[0].tiles[1].graph);
    // The cut tile is a real graphic, distinct from the marker for an empty cell.
    EXPECT_NE(CMap::emptyCell, map->tilesets[1].tiles[0]);
}

// Six layers go in and two come out. The collision layer is not drawn, the object group places
// actors, the invisible layer and the unknown type are dropped, and ground and sky keep their file
// order. A tile layer with an "image" property becomes an image layer, and its scroll is 0 without
// a "scroll" property.
TEST(MapLoad, OnlyVisibleTileAndImageLayersCountAsDrawableLayers) {
    MapFolder folder;
    auto map = folder.load(mapJson(1, 1, tilesTileset(),
                                   "[" + tileLayer("ground", "[1]") + "," + tileLayer("collision", "[1]") +
                                       R"(,{"type":"objectgroup","name":"enemies","objects":[]},)" +
                                       tileLayer("front", "[1]", R"(,"visible":false)") + "," +
                                       tileLayer("sky", "[0]", R"(,"properties":{"image":"sky.png"})") +
                                       R"(,{"type":"mystery","name":"odd"}])"));
    ASSERT_EQ(2u, map->layers.size());
    EXPECT_EQ("ground", map->layers[0].name);
    EXPECT_FALSE(map->layers[0].imageLayer);
    EXPECT_EQ("sky", map->layers[1].name);
    EXPECT_TRUE(map->layers[1].imageLayer);
    // The image width and height are expected to be the pixel size of sky.png.
    EXPECT_EQ(24, map->layers[1].imageWidth);
    EXPECT_EQ(12, map->layers[1].imageHeight);
    EXPECT_EQ(0.0, map->layers[1].scroll);
}

// Wall and Floor are plain copies of a segment's fields with a defaulted ==, so whole vectors of
// segments can be compared in one EXPECT.
struct Wall {
    double x, bottom, top;
    bool operator==(const Wall&) const = default;
};
struct Floor {
    double left, right, y;
    bool operator==(const Floor&) const = default;
};
// The walls and floors helpers keep the map's segment order, so the tests check order as well as
// content.
std::vector<Wall> walls(const CMap& m) {
    std::vector<Wall> out;
    for (const auto& w : m.walls) out.push_back({w.x, w.bottom, w.top});
    return out;
}
std::vector<Floor> floors(const CMap& m) {
    std::vector<Floor> out;
    for (const auto& f : m.floors) out.push_back({f.left, f.right, f.y});
    return out;
}

// Adjacent solid cells merge into one segment. Walls {x, bottom, top}: x = 0 spans both rows, x =
// 32 is row 0's right face beside the empty cell, and x = 48 is row 1's right face. Floors {left,
// right, y}: y = 0 is the top of row 0, y = 16 is the top of cell (2, 1) alone, and y = 32 is the
// bottom of row 1 across its full width. A collision layer draws nothing, so no drawable layer
// remains.
TEST(MapLoad, CollisionGridMergesIntoWallAndFloorSegments) {
    MapFolder folder;
    // Row 0 = [1, 1, 0], row 1 = [1, 1, 1], 16-pixel cells.
    auto map = folder.load(mapJson(3, 2, "[]", "[" + tileLayer("collision", "[1,1,0, 1,1,1]") + "]"));
    EXPECT_EQ((std::vector<Wall>{{0, 32, 0}, {32, 16, 0}, {48, 32, 16}}), walls(*map));
    EXPECT_EQ((std::vector<Floor>{{0, 32, 0}, {32, 48, 16}, {0, 48, 32}}), floors(*map));
    EXPECT_TRUE(map->layers.empty());
}

TEST(MapLoad, FacesAtTheLastRowAndColumnAndEqualKeysInBuildOrder) {
    MapFolder folder;
    // A solid column reaching the bottom row, a solid row reaching the last column, and two
    // walls at x = 16 (right face of column 0, left face of column 1) kept in the order built.
    auto map = folder.load(mapJson(3, 3, "[]", "[" + tileLayer("collision", "[1,0,0, 1,0,0, 0,1,1]") + "]"));
    EXPECT_EQ((std::vector<Wall>{{0, 32, 0}, {16, 32, 0}, {16, 48, 32}, {48, 48, 32}}), walls(*map));
    // At y = 32 the bottom of the column (0..16) and the top of the bottom-row run (16..48) are
    // separate floors. The bottom at y = 48 is still built at the last row.
    EXPECT_EQ((std::vector<Floor>{{0, 16, 0}, {0, 16, 32}, {16, 48, 32}, {16, 48, 48}}), floors(*map));
}

// Polyline points are offsets from the object's x and y, and each consecutive pair of points gives
// one slope. (100, 200) to (132, 216) rises 16 over 32, giving slope 0.5 and angle atan2(16, 32).
// (132, 216) to (164, 216) is flat, with slope 0. The second object has a single point, so it adds
// no segment and the total is 2.
TEST(MapLoad, PolylinesBecomeSlopesFromTheObjectsPosition) {
    MapFolder folder;
    auto map = folder.load(mapJson(1, 1, "[]",
                                   R"([{"type":"objectgroup","name":"collision","objects":[
                                         {"x":100,"y":200,"polyline":[{"x":0,"y":0},{"x":32,"y":16},{"x":64,"y":16}]},
                                         {"x":0,"y":0,"polyline":[{"x":5,"y":5}]}]}])"));
    ASSERT_EQ(2u, map->slopes.size());
    const auto& a = map->slopes[0];
    EXPECT_EQ((std::array<double, 4>{100, 200, 132, 216}), (std::array<double, 4>{a.x1, a.y1, a.x2, a.y2}));
    EXPECT_DOUBLE_EQ(0.5, a.slope);
    EXPECT_DOUBLE_EQ(std::atan2(16.0, 32.0), a.angle);
    const auto& b = map->slopes[1];
    EXPECT_EQ((std::array<double, 4>{132, 216, 164, 216}), (std::array<double, 4>{b.x1, b.y1, b.x2, b.y2}));
    EXPECT_EQ(0.0, b.slope);
}

// Five objects give four actors, because the object with no type places nothing. The "z" property
// sets priority and may be written as a name-to-value object or as a list of {name, type, value}.
// An empty type falls back to "class".
TEST(MapLoad, ObjectGroupsPlaceActorsInFileOrder) {
    MapFolder folder;
    auto map = folder.load(mapJson(1, 1, "[]",
                                   R"([{"type":"objectgroup","name":"enemies","objects":[
                                         {"type":"slime","x":10,"y":20.5,"properties":{"z":7}},
                                         {"x":1,"y":2},
                                         {"type":"bat","x":30,"y":40},
                                         {"type":"","class":"ghost","properties":[{"name":"z","type":"int","value":-2}]},
                                         {"type":"rock","properties":{"z":"1.5"}}]}])"));
    ASSERT_EQ(4u, map->placedActors.size());
    const auto& p = map->placedActors;
    EXPECT_EQ("slime", p[0].actorName);
    EXPECT_EQ(std::string("\x8F\x89\x8A\xFA\x89\xBB"), p[0].motion);
    EXPECT_EQ(10.0, p[0].x);
    EXPECT_EQ(20.5, p[0].y);
    EXPECT_EQ(7, p[0].priority);
    EXPECT_EQ("bat", p[1].actorName);
    EXPECT_EQ(0, p[1].priority);
    EXPECT_EQ("ghost", p[2].actorName); // Tiled 1.9 wrote the type as "class"
    EXPECT_EQ(-2, p[2].priority);
    EXPECT_EQ("rock", p[3].actorName); // no x, y: placed at 0; z 1.5 is no integer
    EXPECT_EQ(0.0, p[3].x);
    EXPECT_EQ(0.0, p[3].y);
    EXPECT_EQ(0, p[3].priority);
}

// Every missing list reads as empty: map properties, tilesets, and the objects of both object
// groups and of the group. The tile collision data [1, 0] still gives two walls, the left and
// right faces of cell 0. An imagelayer with an "image" member counts as the one drawable layer.
TEST(MapLoad, MembersTiledLeavesOutWhenEmptyMeanEmpty) {
    MapFolder folder;
    // No map properties, no tilesets, an object group and a group without their lists.
    auto map = folder.load(R"({"width":2,"height":1,"tilewidth":16,"tileheight":16,"layers":[
        {"type":"objectgroup","name":"enemies"},{"type":"objectgroup","name":"collision"},{"type":"group","name":"g"},
        {"type":"tilelayer","name":"collision","data":[1,0]},{"type":"imagelayer","name":"sky","image":"sky.png"}]})");
    EXPECT_TRUE(map->properties.empty());
    EXPECT_TRUE(map->tilesets.empty());
    EXPECT_TRUE(map->placedActors.empty());
    EXPECT_TRUE(map->slopes.empty());
    ASSERT_EQ(1u, map->layers.size());
    EXPECT_TRUE(map->layers[0].imageLayer);
    EXPECT_EQ(2u, map->walls.size());
}

// A tile layer is kept even when its data does not match the map. The expected cell count is the
// data length cut to width x height: 2 of 6, then 1 of 3. With no map size or no cell size, the
// layer has no cells at all.
TEST(MapLoad, IncompleteFilesLoadWithEmptyCells) {
    MapFolder folder;
    struct Case {
        const char* why;
        std::string json;
        std::size_t cells;
        std::size_t drawn; // cells with a graphic
    };
    const Case cases[] = {
        {"data shorter than the map", mapJson(3, 2, tilesTileset(), "[" + tileLayer("g", "[1,2]") + "]"), 2, 2},
        {"data longer than the map", mapJson(1, 1, tilesTileset(), "[" + tileLayer("g", "[1,2,3]") + "]"), 1, 1},
        {"id past the last tile", mapJson(2, 1, tilesTileset(), "[" + tileLayer("g", "[8,9]") + "]"), 2, 1},
        {"no map size", R"({"tilewidth":16,"tileheight":16,"properties":{},"tilesets":[],"layers":[)" + tileLayer("g", "[1]") + "]}", 0, 0},
        {"no cell size", R"({"width":1,"height":1,"properties":{},"tilesets":[],"layers":[)" + tileLayer("g", "[1]") + "]}", 0, 0},
    };
    for (const Case& c : cases) {
        auto map = folder.load(c.json);
        ASSERT_EQ(1u, map->layers.size()) << c.why;
        EXPECT_EQ(c.cells, map->layers[0].tiles.size()) << c.why;
        std::size_t drawn = 0;
        // A cell counts as drawn when its graphic differs from the empty-cell marker.
        for (const auto& t : map->layers[0].tiles) drawn += t.graph != CMap::emptyCell;
        EXPECT_EQ(c.drawn, drawn) << c.why;
    }
}

// The imageless second tileset still counts 32/16 x 16/16 = 2 tiles and takes ids 9 and 10, but
// cuts none. The third tileset has tile width 0, so it counts 0. Cells 9 and 10 therefore get the
// invalid handle, and the load records a warning instead of failing.
TEST(MapLoad, TilesetsWithoutImageOrTileSizeCutNoTilesFromAnotherImage) {
    MapFolder folder;
    auto map = folder.load(mapJson(3, 1,
                                   R"([{"image":"tiles.png","imagewidth":64,"imageheight":32,"tilewidth":16,"tileheight":16},
                                       {"imagewidth":32,"imageheight":16,"tilewidth":16,"tileheight":16},
                                       {"image":"more.png","imagewidth":32,"imageheight":16,"tilewidth":0,"tileheight":16}])",
                                   "[" + tileLayer("g", "[1, 9, 10]") + "]"));
    ASSERT_EQ(3u, map->tilesets.size());
    EXPECT_EQ(2, map->tilesets[1].count);
    EXPECT_TRUE(map->tilesets[1].tiles.empty());
    EXPECT_EQ(0, map->tilesets[2].count);
    const auto& cells = map->layers[0].tiles;
    EXPECT_EQ(map->tilesets[0].tiles[0], cells[0].graph);
    EXPECT_EQ(platform::GraphHandle{platform::noHandle}, cells[1].graph); // a tile of an imageless tileset: an invalid graphic, drawn as nothing
    EXPECT_EQ(platform::GraphHandle{platform::noHandle}, cells[2].graph);
    EXPECT_FALSE(map->warnings.empty());
}

// A folder without a map file throws nothing. The map is empty, and collision queries over a huge
// box find nothing.
TEST(MapLoad, MissingMapFileGivesAnEmptyMap) {
    MapFolder folder;
    CMap map("none", folder.path().string());
    EXPECT_TRUE(map.layers.empty());
    EXPECT_TRUE(map.walls.empty());
    EXPECT_TRUE(map.floors.empty());
    EXPECT_FALSE(map.findWall(false, -1e9, 1e9, 1e9, -1e9));
    EXPECT_FALSE(map.findSurface(false, -1e9, 1e9, 1e9, -1e9, 0));
}

TEST(MapLoad, UnusableFilesFailNamingTheFileAndWhat) {
    MapFolder folder;
    struct Case {
        std::string json;
        std::string message;
    };
    const Case cases[] = {
        {"{\n\"properties\":{},\n\"tilesets\":[,]}", "map.json: line 3: Invalid value."},
        {R"({"properties":{},"tilesets":[]})", "map.json: No such node (layers)"},
        {mapJson(1, 1, "[]", R"([{"type":"tilelayer","name":"g"}])"), "map.json: No such node (layers[0].data)"},
        {mapJson(1, 1, "[]", R"([{"type":"objectgroup","name":"collision","objects":[{"x":0,"y":0,"width":16,"height":16}]}])"),
         "map.json: No such node (layers[0].objects[0].polyline)"},
        {mapJson(2, 1, "[]", "[" + tileLayer("g", "[1, 2.5]") + "]"),
         "map.json: layers[0].data[1]: bad lexical cast: source type value could not be interpreted as target (\"2.5\")"},
        {mapJson(1, 1, "[]", "[" + tileLayer("g", "[4294967296]") + "]"), "layers[0].data[0]: bad lexical cast"},
        {mapJson(1, 1, "[]", "[" + tileLayer("g", R"("AQAAAA==","encoding":"base64","compression":"lz4")") + "]"),
         "unknown compression \"lz4\""},
        {mapJson(1, 1, "[]", "[" + tileLayer("g", R"("AQAAAA==","encoding":"base64","compression":"zlib")") + "]"),
         "layers[0].data: damaged compressed data"},
        {mapJson(1, 1, "[]", "[" + tileLayer("g", R"("AQAAAA==")") + "]"), "layers[0].data is text but \"encoding\""},
        {mapJson(1, 1, "[]",
                 R"([{"type":"tilelayer","name":"g","chunks":[{"x":-2000000000,"y":0,"width":16,"height":16,"data":[]},
                                                              {"x":2000000000,"y":0,"width":16,"height":16,"data":[]}]}])",
                 R"(,"infinite":true)"),
         "the chunks of this infinite map span 4000000016 x 16 cells, more than 67108864 cells"},
        {mapJson(1, 1, "[]", R"([{"type":"tilelayer","name":"g","chunks":[]}])"), "chunked layer data in a map that is not infinite"},
        {mapJson(2, 1, "[]", "[" + tileLayer("g", R"("1,x","encoding":"csv")") + "]"), "layers[0].data[1]: bad lexical cast"},
        {mapJson(1, 1, R"([{"source":"gone.tsx"}])", "[]"), "tileset file gone.tsx (tilesets[0].source) cannot be read"},
    };
    for (const Case& c : cases) {
        try {
            folder.load(c.json);
            // ADD_FAILURE records the failure and moves on to the next case.
            ADD_FAILURE() << "loaded: " << c.json;
        } catch (const MapLoadError& error) {
            EXPECT_NE(std::string::npos, std::string(error.what()).find(c.message)) << error.what();
            EXPECT_NE(std::string::npos, std::string(error.what()).find(folder.path().string() + "/map.json")) << error.what();
        }
    }
}

// Every cell shows tiles[0], so the id's low bits give tile 1 and the high bits carry the flags.
// -2147483647 has the same 32 bits as 2147483649, so it reads as a horizontal flip.
TEST(MapLoad, TiledFlipFlagsAreKeptPerCell) {
    MapFolder folder;
    auto map = folder.load(mapJson(5, 1, tilesTileset(),
                                   "[" + tileLayer("g", "[2147483649, 1073741825, 536870913, 3758096385, -2147483647]") + "]"));
    const auto& t = map->layers[0].tiles;
    ASSERT_EQ(5u, t.size());
    EXPECT_EQ(CMap::flipHorizontal, t[0].flips);
    EXPECT_EQ(CMap::flipVertical, t[1].flips);
    EXPECT_EQ(CMap::flipDiagonal, t[2].flips);
    EXPECT_EQ(CMap::flipHorizontal | CMap::flipVertical | CMap::flipDiagonal, t[3].flips);
    EXPECT_EQ(CMap::flipHorizontal, t[4].flips); // a signed writer's id with the top bit set
    for (const auto& cell : t) EXPECT_EQ(map->tilesets[0].tiles[0], cell.graph);
}

} // namespace
