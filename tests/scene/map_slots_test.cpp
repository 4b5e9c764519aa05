// Maps through scripts: getMapManager's set, get and reset, load errors as script errors, actor
// placement, and the scene's map-draw slots.
#include "app/ScriptClasses.h"
#include "map/MapManager.h"
#include "scene/SceneManager.h"
#include "script/XtalHost.h"

#include "GameFolder.h"

#include "platform/Graphics.h"
#include "platform/ScreenSize.h"
#include "platform/internal/BackBuffer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Every map shares this tileset: a 64 x 32 image cut into 16 x 16 tiles, four to a row, with tile
// ids starting at 1.
const std::string tileset =
    R"([{"firstgid":1,"image":"tiles.png","imagewidth":64,"imageheight":32,"tilewidth":16,"tileheight":16}])";

// Wraps the given layers into a 3 x 1 map of 16-pixel tiles, 48 x 16 pixels, which fits inside the
// 64 x 32 back buffer set up below.
std::string mapWith(const std::string& layers) {
    return R"({"width":3,"height":1,"tilewidth":16,"tileheight":16,"properties":{},"tilesets":)" + tileset +
           R"(,"layers":)" + layers + "}";
}

class MapScripts : public ::testing::Test {
protected:
    void SetUp() override {
        CXtalHost::instance();
        registerScriptClasses();
        const auto images = std::filesystem::path(KESTAV_SOURCE_DIR) / "tests/map/fixtures/forms/plain/tiles.png";
        // Each of the five map folders gets its own copy of the fixture image beside its map.json,
        // because the tileset names its image without a folder.
        for (const char* name : {"red", "blue", "layers", "bad", "actors"})
            std::filesystem::create_directories(game.path() / "data/map" / name),
                std::filesystem::copy_file(images, game.path() / "data/map" / name / "tiles.png");
        // Tile 1 is red, tile 3 blue; the three layers put one tile in each of three cells.
        game.write("data/map/red/map.json", mapWith(R"([{"type":"tilelayer","name":"g","data":[1,1,1]}])"));
        game.write("data/map/blue/map.json", mapWith(R"([{"type":"tilelayer","name":"g","data":[3,3,3]}])"));
        game.write("data/map/layers/map.json",
                   mapWith(R"([{"type":"tilelayer","name":"a","data":[1,0,0]},{"type":"tilelayer","name":"b","data":[0,1,0]},
                               {"type":"tilelayer","name":"c","data":[0,0,1]}])"));
        // This map's collision object has no polyline, so loading it fails with the error checked
        // in AFailedLoadIsAScriptErrorAndKeepsTheCurrentMap.
        game.write("data/map/bad/map.json",
                   mapWith(R"([{"type":"objectgroup","name":"collision","objects":[{"x":0,"y":0,"width":8,"height":8}]}])"));
        // Two actors in file order: the slime has a z property and the bat has none, so the placer
        // test expects priorities 3 and 0.
        game.write("data/map/actors/map.json",
                   mapWith(R"([{"type":"objectgroup","name":"enemies","objects":[{"type":"slime","x":5,"y":6,"properties":{"z":3}},
                                                                                  {"type":"bat","x":7,"y":8}]}])"));
        // The back buffer and the script-visible screen size are both 64 x 32, so the identity
        // camera puts map pixel (x, y) on back-buffer pixel (x, y).
        platform::internal::resetBackBuffer(64, 32);
        screenSize()[0] = 64;
        screenSize()[1] = 32;
        CCamera::instance() = CCamera(); // the identity view: map pixels are screen pixels
        // The map manager and the camera are singletons that outlive each test, so both SetUp and
        // TearDown reset them; TearDown also drops the placer one test installs.
        CMapManager::instance().reset();
    }
    void TearDown() override {
        CMapManager::instance().reset();
        CMapManager::instance().setActorPlacer(nullptr);
        screenSize().clear();
    }
    // Runs `body` as a scene's init, then one frame on a cleared screen; returns what was printed.
    std::string run(const std::string& body) {
        // Every call rewrites scene s, so changeScene runs this body as the new init.
        game.write("data/scene/s.xtal", "init: fun(scene) { " + body + " }\npassive: fun(scene) { }\n");
        ::testing::internal::CaptureStdout();
        scenes.changeScene("s");
        // frame always returns an empty string, so the result is just the captured stdout of init
        // plus one frame.
        return frame() + ::testing::internal::GetCapturedStdout();
    }
    std::string frame() {
        platform::setClearColour(0, 0, 0);
        platform::clearScreen();
        scenes.runFrame();
        return "";
    }
    // The colour of cell c: 'r' red, 'b' blue, '-' nothing.
    std::string cells() {
        std::string out;
        for (int c = 0; c < 3; ++c) {
            // Samples row 10 at x = 10, 26 and 42, one point inside each 16-pixel cell of the map.
            const std::uint32_t p = platform::getBackBufferPixel(16 * c + 10, 10);
            // Any other colour becomes '?', so a wrong pixel shows up at the position of its cell.
            out += p == 0xFFC82828u ? 'r' : p == 0xFF2828C8u ? 'b' : p == 0xFF000000u ? '-' : '?';
        }
        return out;
    }
    GameFolder game;
    // Members are built in declaration order, so the working directory is already the game folder
    // when the scene manager is made and when relative data paths are opened.
    WorkingDirectory inGame{game.path()};
    CSceneManager scenes;
};

TEST_F(MapScripts, AMapDrawSlotDrawsTheMapCurrentWhenItWasAdded) {
    run("getMapManager().set(\"red\"); scene.addSlotMapRender(10);");
    EXPECT_EQ("rrr", cells());
    // Replaced under the slot: the slot draws nothing rather than the old, destroyed map.
    CMapManager::instance().set("blue");
    frame();
    EXPECT_EQ("---", cells());
    // Removed, a new map set, added again under the same number: the new map from then on.
    run("scene.removeSlot(10); getMapManager().set(\"blue\"); scene.addSlotMapRender(10);");
    EXPECT_EQ("bbb", cells());
    run("getMapManager().reset();");
    EXPECT_EQ("---", cells());
}

TEST_F(MapScripts, LayerRangesOfMapDrawSlots) {
    // The layers map has one layer per cell: layer_end 2 draws layers 0 and 1, a lone positional 2
    // starts at layer 2, and begin 1 with end 2 draws only layer 1; re-adding slot 1 each time
    // replaces the previous slot.
    run("getMapManager().set(\"layers\"); scene.addSlotMapRender(1, layer_end: 2);");
    EXPECT_EQ("rr-", cells());
    run("scene.addSlotMapRender(1, 2);");
    EXPECT_EQ("--r", cells());
    run("scene.addSlotMapRender(1, layer_begin: 1, layer_end: 2);");
    EXPECT_EQ("-r-", cells());
    run("scene.addSlotMapRender(1);");
    EXPECT_EQ("rrr", cells());
}

TEST_F(MapScripts, ASlotAddedWithoutAMapDrawsNothingAndGetGivesNull) {
    // With no map set, get gives null and the slot draws nothing.
    const std::string out = run("scene.addSlotMapRender(3); (getMapManager().get() === null).p;");
    EXPECT_EQ("true\n", out);
    EXPECT_EQ("---", cells());
}

TEST_F(MapScripts, AFailedLoadIsAScriptErrorAndKeepsTheCurrentMap) {
    // The failing set raises a script error, which ends init before the last statement, so its
    // text never prints.
    const std::string out = run("getMapManager().set(\"red\"); scene.addSlotMapRender(1); "
                                "getMapManager().set(\"bad\"); \"not reached\".p;");
    EXPECT_NE(std::string::npos, out.find("data/map/bad/map.json: No such node (layers[0].objects[0].polyline)")) << out;
    EXPECT_EQ(std::string::npos, out.find("not reached")) << out;
    EXPECT_EQ("rrr", cells()) << "the red map stays current and drawn";
    EXPECT_EQ("true\n", run("(getMapManager().get() !== null).p;"));
}

TEST_F(MapScripts, AReferenceToAReplacedMapNeverNamesTheNewOne) {
    // The second map reuses the first one's place; the old reference still does not reach it.
    const std::string out = run("getMapManager().set(\"red\"); old: getMapManager().get(); getMapManager().reset(); "
                                "getMapManager().set(\"blue\"); (old === getMapManager().get()).p; "
                                "(getMapManager().get() === getMapManager().get()).p;");
    // The old reference differs from the new map even where the new one reuses its place, while
    // two get calls on the same map compare equal.
    EXPECT_EQ("false\ntrue\n", out);
}

TEST_F(MapScripts, PlacedActorsGoThroughThePlacerInFileOrderOnlyForMapsThatLoad) {
    std::vector<std::string> placed;
    // Records each actor as name, position cut to whole numbers, priority and a flag if its motion
    // is not the initial one; the bat, with no z, comes out as z0.
    CMapManager::instance().setActorPlacer([&](const CMap::placedActor& a) {
        placed.push_back(a.actorName + "@" + std::to_string(int(a.x)) + "," + std::to_string(int(a.y)) + " z" +
                         std::to_string(a.priority) + (a.motion == CMap::initialMotion ? "" : " wrong motion"));
    });
    run("getMapManager().set(\"actors\");");
    EXPECT_EQ((std::vector<std::string>{"slime@5,6 z3", "bat@7,8 z0"}), placed);
    placed.clear();
    // The bad map fails to load, so none of its objects reach the placer.
    run("getMapManager().set(\"bad\");");
    EXPECT_TRUE(placed.empty());
}

} // namespace
