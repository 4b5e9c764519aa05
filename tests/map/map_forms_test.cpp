// Every JSON form Tiled has written over its versions loads with the same meaning as the basic
// form: same layers and cells, same segments and actors, same picture.
#include "MapFixture.h"

#include "platform/Graphics.h"
#include "platform/ScreenSize.h"
#include "platform/internal/BackBuffer.h"

#include <gtest/gtest.h>

using namespace mapfixture;

namespace {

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

void expectSameMeaning(const CMap& plain, const CMap& form, const std::string& why) {
    EXPECT_EQ(plain.width, form.width) << why;
    EXPECT_EQ(plain.height, form.height) << why;
    EXPECT_EQ(plain.properties, form.properties) << why;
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

TEST(MapForms, EveryTiledFormMeansWhatTheBasicFormMeans) {
    const CMap plain("plain", (forms() / "plain").string());
    ASSERT_EQ(2u, plain.layers.size());
    ASSERT_FALSE(plain.walls.empty());
    ASSERT_EQ(2u, plain.slopes.size());
    ASSERT_EQ(2u, plain.placedActors.size());
    const auto shown = picture(plain);
    ASSERT_GT(std::count_if(shown.begin(), shown.end(), [](std::uint32_t p) { return p != 0xFF000000u; }), 5000);
    for (const char* form : {"properties_array", "class", "base64", "base64_zlib", "base64_gzip", "base64_zstd",
                             "external_tsj", "external_tsx", "firstgid_gap", "groups", "image_layer"}) {
        const CMap map(form, (forms() / form).string());
        expectSameMeaning(plain, map, form);
    }
}

TEST(MapForms, InfiniteMapsAreRefusedNamingTheFile) {
    try {
        CMap map("infinite", (forms() / "infinite").string());
        FAIL() << "an infinite map loaded";
    } catch (const MapLoadError& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("infinite/map.json: infinite maps are not supported"))
            << error.what();
    }
}

} // namespace
