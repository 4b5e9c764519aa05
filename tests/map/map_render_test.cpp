// Drawing maps through the camera: layer ranges, culled cells, the visible window against the
// cell walk, flipped tiles and image layers with parallax (golden pictures).
#include "MapFixture.h"

#include "../platform/graphics_golden.h"

#include "platform/Graphics.h"
#include "platform/ScreenSize.h"
#include "platform/internal/BackBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace mapfixture;

namespace {

std::string filled(int cells, int id) {
    std::string data = "[";
    for (int i = 0; i < cells; ++i) data += (i ? "," : "") + std::to_string(id);
    return data + "]";
}

// A w x h map of 32-pixel cells (tiles stretched from 16), every cell showing tile 1, in `layers` layers.
std::unique_ptr<CMap> gridMap(const MapFolder& folder, int w, int h, int layers) {
    std::string list = "[";
    for (int l = 0; l < layers; ++l) list += (l ? "," : "") + tileLayer("l" + std::to_string(l), filled(w * h, 1 + l));
    return folder.load(R"({"width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) +
                       R"(,"tilewidth":32,"tileheight":32,"properties":{},"tilesets":)" + tilesTileset() + R"(,"layers":)" + list + "]}");
}

CCamera camera(double x, double y, double zoom, int screenWidth = 800, int screenHeight = 600) {
    CCamera c;
    c.setScreenSize(screenWidth, screenHeight);
    c.setPos(x, y);
    c.setProportion(zoom);
    c.updateView();
    return c;
}

TEST(MapRender, LayerRangesAreClampedToTheLayerCount) {
    MapFolder folder;
    auto map = gridMap(folder, 2, 2, 3);
    const CCamera c = camera(0, 0, 1);
    struct Case {
        std::int32_t begin, end;
        std::set<std::int32_t> layers;
    };
    const Case cases[] = {{0, 1000, {0, 1, 2}}, {1, 2, {1}}, {2, 1, {}}, {5, 1000, {}}, {-3, 1, {0}}};
    for (const Case& k : cases) {
        std::set<std::int32_t> drawn;
        for (const auto& q : map->drawList(c, 800, 600, k.begin, k.end)) drawn.insert(q.layer);
        EXPECT_EQ(k.layers, drawn) << k.begin << ", " << k.end;
    }
}

TEST(MapRender, TheCameraPlacesAndCullsCells) {
    MapFolder folder;
    auto map = gridMap(folder, 10, 10, 1);
    auto quads = map->drawList(camera(0, 0, 1), 800, 600, 0, 1000);
    ASSERT_EQ(100u, quads.size());
    EXPECT_EQ(0, quads[0].cell);
    EXPECT_EQ((std::array<int, 8>{400, 300, 432, 300, 432, 332, 400, 332}),
              (std::array<int, 8>{quads[0].corners[0], quads[0].corners[1], quads[0].corners[2], quads[0].corners[3],
                                  quads[0].corners[4], quads[0].corners[5], quads[0].corners[6], quads[0].corners[7]}));
    EXPECT_TRUE(map->drawList(camera(1000, 0, 1), 800, 600, 0, 1000).empty());
    // Comparisons are strict: with cell (5, 5) at the screen's top-left corner, cells 4 whose right
    // and bottom edges lie exactly on the screen's left and top edges are drawn too.
    quads = map->drawList(camera(400 + 32 * 5, 300 + 32 * 5, 1), 800, 600, 0, 1000);
    EXPECT_EQ(36u, quads.size());
}

TEST(MapRender, ReachingTheScreenBottomInOneLayerDoesNotStopTheNext) {
    MapFolder folder;
    auto map = gridMap(folder, 4, 40, 2);
    const auto quads = map->drawList(camera(0, 0, 1), 800, 600, 0, 1000);
    std::size_t first = 0, second = 0;
    for (const auto& q : quads) (q.layer == 0 ? first : second)++;
    EXPECT_EQ(first, second);
    EXPECT_EQ(4u * 10, first); // rows 0..9: top edges at 300..588 are on the screen
}

TEST(MapRender, TheVisibleWindowDrawsExactlyWhatTheCellWalkDraws) {
    MapFolder folder;
    // Holes in the data show that empty cells are skipped the same way.
    std::string data = "[";
    for (int i = 0; i < 37 * 23; ++i) data += (i ? "," : "") + std::to_string(i % 7 == 3 ? 0 : 1 + i % 8);
    data += "]";
    auto map = folder.load(R"({"width":37,"height":23,"tilewidth":16,"tileheight":24,"properties":{},"tilesets":)" +
                           std::string(tilesTileset()) + R"(,"layers":[)" + tileLayer("a", data) + "," +
                           tileLayer("b", data) + "]}");
    std::mt19937 random(3);
    std::uniform_real_distribution<double> x(-700, 37 * 16 + 700), y(-700, 23 * 24 + 700), zoom(0.05, 4);
    for (int i = 0; i < 3000; ++i) {
        // Whole-pixel cameras half of the time, so cell edges land exactly on screen edges.
        const bool whole = random() % 2;
        const double cx = whole ? std::round(x(random)) : x(random), cy = whole ? std::round(y(random)) : y(random);
        const double z = whole ? (1 + random() % 3) * 0.5 : zoom(random);
        const int sw = 100 + static_cast<int>(random() % 800), sh = random() % 10 == 0 ? -1 : 100 + static_cast<int>(random() % 600);
        const CCamera c = camera(cx, cy, z, sw, sh == -1 ? 600 : sh);
        const auto window = map->drawList(c, sw, sh, 0, 1000, false);
        const auto walk = map->drawList(c, sw, sh, 0, 1000, true);
        ASSERT_EQ(walk.size(), window.size()) << cx << ", " << cy << " zoom " << z;
        for (std::size_t k = 0; k < walk.size(); ++k) {
            ASSERT_EQ(walk[k].layer, window[k].layer);
            ASSERT_EQ(walk[k].cell, window[k].cell);
            ASSERT_EQ(walk[k].graph, window[k].graph);
            ASSERT_TRUE(std::equal(walk[k].corners, walk[k].corners + 8, window[k].corners));
        }
    }
}

TEST(MapRender, ImageLayersScrollAndZoomByTheirFactor) {
    MapFolder folder;
    auto map = folder.load(mapJson(1, 1, "[]",
                                   "[" + tileLayer("fixed", "[]", R"(,"properties":{"image":"sky.png","x":10,"y":20})") + "," +
                                       tileLayer("half", "[]", R"(,"properties":{"image":"sky.png","x":10,"y":20,"scroll":0.5})") +
                                       "]"));
    const auto corners = [](const CMap::drawnQuad& q) { return std::vector<int>(q.corners, q.corners + 8); };
    for (const CCamera& c : {camera(0, 0, 1), camera(500, -300, 2), camera(-40, 7, 0.5)}) {
        const auto quads = map->drawList(c, 800, 600, 0, 1);
        ASSERT_EQ(1u, quads.size());
        EXPECT_EQ((std::vector<int>{10, 20, 34, 20, 34, 32, 10, 32}), corners(quads[0])) << "scroll 0 stays put";
    }
    // Scroll 0.5 at zoom 2: scale 1 + (2 - 1) * 0.5 = 1.5, shifted by half the camera's translation.
    const auto quads = map->drawList(camera(100, 50, 2), 800, 600, 1, 2);
    ASSERT_EQ(1u, quads.size());
    const double tx = 0.5 * (400 - 2 * 100), ty = 0.5 * (300 - 2 * 50);
    EXPECT_EQ((std::vector<int>{int(15 + tx), int(30 + ty), int(51 + tx), int(30 + ty), int(51 + tx), int(48 + ty),
                                int(15 + tx), int(48 + ty)}),
              corners(quads[0]));
}

class MapPictures : public ::testing::Test {
protected:
    void SetUp() override {
        platform::internal::resetBackBuffer(160, 120);
        platform::setClearColour(0, 0, 0);
        platform::clearScreen();
        screenSize()[0] = 160;
        screenSize()[1] = 120;
        CCamera::instance() = CCamera();
        CCamera::instance().setScreenSize(160, 120);
    }
    void TearDown() override {
        screenSize().clear();
        CCamera::instance() = CCamera();
    }
    static void view(double x, double y, double zoom) {
        CCamera::instance().setPos(x, y);
        CCamera::instance().setProportion(zoom);
        CCamera::instance().updateView();
    }
};

TEST_F(MapPictures, PlainFormWithImageLayerAtScrollHalfAndZoomTwo) {
    auto map = std::make_unique<CMap>("plain", (forms() / "plain").string());
    view(48, 32, 2);
    map->render(0, 1000);
    golden::expectGolden(platform::internal::backBuffer(), "map_plain_zoom2");
}

TEST_F(MapPictures, ImageLayerWithScrollZeroStaysOnTheScreen) {
    MapFolder folder;
    auto map = folder.load(mapJson(1, 1, "[]", "[" + tileLayer("fixed", "[]", R"(,"properties":{"image":"sky.png","x":10,"y":20})") + "]"));
    view(300, -200, 3);
    map->render(0, 1000);
    golden::expectGolden(platform::internal::backBuffer(), "map_image_scroll0");
}

TEST_F(MapPictures, FlippedTilesAreDrawnFlipped) {
    MapFolder folder;
    // Tile 1 plain, then flipped horizontally, vertically, diagonally, and all three.
    auto map = folder.load(mapJson(5, 1, tilesTileset(),
                                   "[" + tileLayer("g", "[1, 2147483649, 1073741825, 536870913, 3758096385]") + "]"));
    view(40, 8, 1);
    map->render(0, 1000);
    const auto at = [](int x, int y) { return platform::getBackBufferPixel(x, y); };
    // Cell k spans screen x 40 + 16k .. 40 + 16k + 15, y 52 .. 67. The white mark sits in the tile's
    // top-left corner and a black bar along its top.
    const std::uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;
    EXPECT_EQ(white, at(40 + 1, 52 + 1));          // plain: mark top-left
    EXPECT_EQ(white, at(56 + 14, 52 + 1));         // horizontal: mark top-right
    EXPECT_EQ(white, at(72 + 1, 52 + 14));         // vertical: mark bottom-left
    EXPECT_EQ(white, at(88 + 1, 52 + 1));          // diagonal: mark stays top-left...
    EXPECT_EQ(black, at(88 + 0, 52 + 10));         // ...and the bar runs down the left side
    EXPECT_EQ(white, at(104 + 14, 52 + 14));       // all three: mark bottom-right
    golden::expectGolden(platform::internal::backBuffer(), "map_flipped_tiles");
}

} // namespace
