// Every JSON form Tiled has written over its versions loads with the same meaning as the basic
// form: same layers and cells, same segments and actors, same picture.
#include "MapFixture.h"

#include "platform/Graphics.h"
#include "platform/ScreenSize.h"
#include "platform/internal/BackBuffer.h"

#include <gtest/gtest.h>

using namespace mapfixture;

namespace {

// Draws the map into a 160 x 120 back buffer cleared to black, using the shared camera at (40, 30)
// with zoom 1.5. The pixels are read row by row. The camera and screenSize are set back
// afterwards, so the next picture starts from the same state.
std::vector<std::uint32_t> picture(const CMap& map) {
    platform::internal::resetBackBuffer(160, 120);
    platform::setClearColour(0, 0, 0);
    platform::clearScreen();
    screenSize()[0] = 160;
    screenSize()[1] = 120;
    CCamera& camera = CCamera::instance();
    camera = CCamera();
    camera.setScreenSize(160, 120);
    camera.setPos(40, 30);
    camera.setProportion(1.5);
    camera.updateView();
    map.render(0, 1000);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) pixels.push_back(platform::getBackBufferPixel(x, y));
    camera = CCamera();
    screenSize().clear();
    return pixels;
}

// Cells are compared only by whether they are empty and by their flips, so forms whose tile
// numbers differ can still match. Slopes are compared by x1 and y2 only. The pictures are compared
// last.
void expectSameMeaning(const CMap& plain, const CMap& form, const std::string& why) {
    EXPECT_EQ(plain.width, form.width) << why;
    EXPECT_EQ(plain.height, form.height) << why;
    EXPECT_EQ(plain.properties, form.properties) << why;
    // The size checks are ASSERTs so the indexed loops below never run past the shorter list.
    ASSERT_EQ(plain.layers.size(), form.layers.size()) << why;
    for (std::size_t l = 0; l < plain.layers.size(); ++l) {
        const auto& a = plain.layers[l];
        const auto& b = form.layers[l];
        EXPECT_EQ(a.name, b.name) << why;
        EXPECT_EQ(a.imageLayer, b.imageLayer) << why;
        ASSERT_EQ(a.tiles.size(), b.tiles.size()) << why << " layer " << a.name;
        for (std::size_t i = 0; i < a.tiles.size(); ++i) {
            EXPECT_EQ(a.tiles[i].graph == CMap::emptyCell, b.tiles[i].graph == CMap::emptyCell) << why << " cell " << i;
            EXPECT_EQ(a.tiles[i].flips, b.tiles[i].flips) << why << " cell " << i;
        }
        EXPECT_EQ(a.x, b.x) << why;
        EXPECT_EQ(a.y, b.y) << why;
        EXPECT_EQ(a.scroll, b.scroll) << why;
    }
    ASSERT_EQ(plain.walls.size(), form.walls.size()) << why;
    for (std::size_t i = 0; i < plain.walls.size(); ++i) {
        EXPECT_EQ(plain.walls[i].x, form.walls[i].x) << why;
        EXPECT_EQ(plain.walls[i].top, form.walls[i].top) << why;
        EXPECT_EQ(plain.walls[i].bottom, form.walls[i].bottom) << why;
    }
    ASSERT_EQ(plain.floors.size(), form.floors.size()) << why;
    for (std::size_t i = 0; i < plain.floors.size(); ++i) {
        EXPECT_EQ(plain.floors[i].y, form.floors[i].y) << why;
        EXPECT_EQ(plain.floors[i].left, form.floors[i].left) << why;
        EXPECT_EQ(plain.floors[i].right, form.floors[i].right) << why;
    }
    ASSERT_EQ(plain.slopes.size(), form.slopes.size()) << why;
    for (std::size_t i = 0; i < plain.slopes.size(); ++i) {
        EXPECT_EQ(plain.slopes[i].x1, form.slopes[i].x1) << why;
        EXPECT_EQ(plain.slopes[i].y2, form.slopes[i].y2) << why;
    }
    ASSERT_EQ(plain.placedActors.size(), form.placedActors.size()) << why;
    for (std::size_t i = 0; i < plain.placedActors.size(); ++i) {
        EXPECT_EQ(plain.placedActors[i].actorName, form.placedActors[i].actorName) << why;
        EXPECT_EQ(plain.placedActors[i].x, form.placedActors[i].x) << why;
        EXPECT_EQ(plain.placedActors[i].y, form.placedActors[i].y) << why;
        EXPECT_EQ(plain.placedActors[i].priority, form.placedActors[i].priority) << why;
    }
    EXPECT_EQ(picture(plain), picture(form)) << why << ": the pictures differ";
}

// The checks on the plain map make sure the fixture has enough content for the comparisons to mean
// something: two layers, some walls, two slopes, two actors and a picture with many pixels drawn.
TEST(MapForms, EveryTiledFormMeansWhatTheBasicFormMeans) {
    const CMap plain("plain", (forms() / "plain").string());
    ASSERT_EQ(2u, plain.layers.size());
    ASSERT_FALSE(plain.walls.empty());
    ASSERT_EQ(2u, plain.slopes.size());
    ASSERT_EQ(2u, plain.placedActors.size());
    const auto shown = picture(plain);
    // More than 5000 pixels differ from 0xFF000000, the value a pixel left at the cleared colour
    // compares against, so equal pictures are not trivially equal.
    ASSERT_GT(std::count_if(shown.begin(), shown.end(), [](std::uint32_t p) { return p != 0xFF000000u; }), 5000);
    for (const char* form : {"properties_array", "class", "base64", "base64_zlib", "base64_gzip", "base64_zstd",
                             "external_tsj", "external_tsx", "firstgid_gap", "groups", "image_layer", "collection",
                             "template_tj", "tmx_csv", "tmx_xml", "tmx_base64", "tmx_base64_zlib", "tmx_base64_gzip",
                             "tmx_base64_zstd", "tmx_external_tsx", "tmx_class", "tmx_firstgid_gap", "tmx_groups",
                             "tmx_image_layer", "tmx_collection", "tmx_template"}) {
        // Each form loads from its own folder beside the plain one.
        const CMap map(form, (forms() / form).string());
        // The streamed message is evaluated only when the check fails, so front() is only called
        // when warnings is not empty.
        EXPECT_TRUE(map.warnings.empty()) << form << ": " << map.warnings.front();
        expectSameMeaning(plain, map, form);
    }
}

// Chunks at (-16, -16) and (0, 0), each 16 x 16, make a 32 x 32 grid whose origin is -16. For
// example, the plain map's cell (0, 0) sits at index 16 + 32 * 16 = 528.
TEST(MapForms, AnInfiniteMapsChunksMakeOneGridAroundTiledsOrigin) {
    const CMap plain("plain", (forms() / "plain").string());
    for (const char* form : {"infinite", "tmx_infinite"}) {
        const CMap map(form, (forms() / form).string());
        // Chunks at (-16, -16) and (0, 0), 16 x 16 cells each.
        EXPECT_EQ(-16, map.originX) << form;
        EXPECT_EQ(-16, map.originY) << form;
        EXPECT_EQ(32, map.width) << form;
        EXPECT_EQ(32, map.height) << form;
        ASSERT_EQ(2u, map.layers.size()) << form;
        const auto& ground = map.layers[0].tiles;
        ASSERT_EQ(32u * 32u, ground.size()) << form;
        // Tiled's cell (-16, -16) is the grid's first; Tiled's (c, r) is the plain map's.
        EXPECT_EQ(map.tilesets[0].tiles[2], ground[0].graph) << form;
        for (int r = 0; r < plain.height; ++r)
            for (int c = 0; c < plain.width; ++c)
                EXPECT_EQ(plain.layers[0].tiles[c + plain.width * r].graph == CMap::emptyCell,
                          ground[(c + 16) + 32 * (r + 16)].graph == CMap::emptyCell) << form << " cell " << c << ", " << r;
        // The same segments in map pixels, and the same picture where the camera looks.
        ASSERT_EQ(plain.walls.size(), map.walls.size()) << form;
        // Walls are compared in map pixels, so the shifted grid origin must not move them.
        for (std::size_t i = 0; i < plain.walls.size(); ++i) {
            EXPECT_EQ(plain.walls[i].x, map.walls[i].x) << form;
            EXPECT_EQ(plain.walls[i].top, map.walls[i].top) << form;
        }
        ASSERT_EQ(plain.floors.size(), map.floors.size()) << form;
        for (std::size_t i = 0; i < plain.floors.size(); ++i) EXPECT_EQ(plain.floors[i].y, map.floors[i].y) << form;
        EXPECT_EQ(plain.slopes.size(), map.slopes.size()) << form;
        // Both maps are drawn with the same camera, so equal pixels mean the origin shift leaves
        // what is shown unchanged.
        EXPECT_EQ(picture(plain), picture(map)) << form << ": the pictures differ";
    }
}

// On its own, map.tmx is read. Once map.json is written into the same folder, the json is loaded
// and exactly one warning names the tmx file left unread.
TEST(MapForms, MapJsonWinsOverMapTmxAndTheCheckerSaysSo) {
    MapFolder folder;
    std::filesystem::copy_file(forms() / "tmx_csv/map.tmx", folder.path() / "map.tmx");
    auto fromTmx = std::make_unique<CMap>("t", folder.path().string());
    EXPECT_EQ(folder.path().string() + "/map.tmx", fromTmx->file);
    EXPECT_EQ(2u, fromTmx->layers.size());
    auto map = folder.load(mapJson(1, 1, "[]", "[]"));
    EXPECT_EQ(folder.path().string() + "/map.json", map->file);
    EXPECT_TRUE(map->layers.empty());
    ASSERT_EQ(1u, map->warnings.size());
    EXPECT_EQ("map.tmx beside it is not read: when a folder holds both, map.json is loaded", map->warnings[0]);
}

// Tile id 4 with firstgid 1 is gid 5. Its cell in column 1, row 1 has left edge 16 and bottom edge
// 32, so the 24 x 12 image covers x 16..40 and y 20..32. The corners are listed top-left,
// top-right, bottom-right, bottom-left.
TEST(MapForms, ACollectionTileIsDrawnAtItsImageSizeFromTheCellsBottomLeft) {
    MapFolder folder;
    // sky.png is 24 x 12: on a 16-pixel cell in column 1, row 1 it covers x 16..40, y 20..32.
    auto map = folder.load(mapJson(3, 2, R"([{"firstgid":1,"tilewidth":24,"tileheight":12,"tiles":[{"id":4,"image":"sky.png"}]}])",
                                   "[" + tileLayer("g", "[0,0,0, 0,5,0]") + "]"));
    ASSERT_EQ(1u, map->tilesets.size());
    EXPECT_EQ(1, map->tilesets[0].tileCount);
    CCamera camera;
    camera.updateView();
    // Both values of drawList's last argument must give the same single quad with the same
    // corners.
    for (const bool walk : {false, true}) {
        const auto quads = map->drawList(camera, 200, 200, 0, 10, walk);
        ASSERT_EQ(1u, quads.size());
        const int expected[8] = {16, 20, 40, 20, 40, 32, 16, 32};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], quads[0].corners[i]) << i;
    }
    // A tile wider than its cell still shows when its cell is left of the screen.
    camera.setPos(36, 0);
    camera.updateView(); // the world x 36 at screen x 0: the cell ends at -4, the image at 4
    EXPECT_EQ(1u, map->drawList(camera, 200, 200, 0, 10).size());
}

} // namespace
