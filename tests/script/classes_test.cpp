// The engine classes and globals as scripts reach them.
#include "app/ScriptClasses.h"
#include "script/XtalHost.h"

#include "GameFolder.h"
#include "map/Camera.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "util/Random.h"

#include "xtal/Bind.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Makes sure the host exists and registers the engine classes before each test.
class Classes : public ::testing::Test {
protected:
    void SetUp() override {
        CXtalHost::instance();
        registerScriptClasses();
    }
    // Compiles and runs `source`; returns what the top level printed.
    std::string run(const std::string& source) {
        ::testing::internal::CaptureStdout();
        // The source must compile cleanly; errors at run time are reported afterwards and show up
        // in the captured output.
        const xtal::Value code = xtal::compileBytes(source, "test.xtal");
        EXPECT_FALSE(xtal::hasException()) << source;
        xtal::runToplevel(code);
        CXtalHost::reportPendingError();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(Classes, TwelveClassesAndElevenGlobals) {
    // The twelve class names; each class must exist globally and report its own name through
    // object_name.
    for (const char* name : {"CActor", "HitResult", "CCamera", "CMap", "CMapManager", "CActorLibrary", "CActorManager",
                             "CBGM", "CSceneManager", "CP2P", "CInput", "CRandom"}) {
        const xtal::Value cls = xtal::member(xtal::globalNamespace(), name);
        EXPECT_FALSE(cls.isUndefined()) << name;
        EXPECT_EQ(name, xtal::toString(xtal::callMethod(cls, "object_name"))) << name;
    }
    const struct {
        const char* getter;
        const char* cls;
    } kGetters[] = {{"getCamera", "CCamera"},         {"getMapManager", "CMapManager"},
                    {"getActorLibrary", "CActorLibrary"}, {"getActorManager", "CActorManager"},
                    {"getBGMManager", "CBGM"},        {"getSceneManager", "CSceneManager"},
                    {"getNetworkManager", "CP2P"},    {"getInputManager", "CInput"},
                    {"getRandomUtil", "CRandom"}};
    // Each getter must return a native object, the same one on each call, whose class is the
    // global class paired with it.
    for (const auto& g : kGetters) {
        const xtal::Value getter = xtal::member(xtal::globalNamespace(), g.getter);
        const xtal::Value first = xtal::call(getter), second = xtal::call(getter);
        ASSERT_TRUE(first.isNative()) << g.getter;
        EXPECT_EQ(first.bits(), second.bits()) << g.getter << " returns the same object every time";
        EXPECT_EQ(xtal::member(xtal::globalNamespace(), g.cls).bits(), xtal::classOfValue(first).bits()) << g.getter;
    }
    // Besides the nine getters, exit and loadTexture make up the eleven globals.
    for (const char* name : {"exit", "loadTexture"})
        EXPECT_FALSE(xtal::member(xtal::globalNamespace(), name).isUndefined()) << name;
}

TEST_F(Classes, CameraThroughScripts) {
    // The script prints 200 for the 200.0 it set, and a and b are one camera.
    EXPECT_EQ("true\n1000\n200\n2\n",
              run("a: getCamera(); b: getCamera();\n"
                  "a.setScreenSize(800, 600); a.setPos(1000, 200.0); a.setProportion(2.0);\n"
                  "(a === b).p; b.getX().p; b.getY().p; b.getProportion().p;\n"));
    CCamera& camera = CCamera::instance();
    camera.updateView();
    // The camera position lands on the screen centre and offsets are multiplied by the proportion:
    // x is 400 + (1010 - 1000) * 2 = 420, y is 300 + (200 - 200) * 2 = 300.
    const Point2 p = transform(camera.viewMatrix, 1010, 200);
    EXPECT_DOUBLE_EQ(420, p.x);
    EXPECT_DOUBLE_EQ(300, p.y);
}

TEST_F(Classes, RandomThroughScripts) {
    // Get with integer bounds still gives a float; after seed 5489 the two calls should give the
    // generator's first two 32-bit outputs divided by 2^32.
    const xtal::Value code = xtal::compileBytes("r: getRandomUtil(); r.SetSeed(5489); A: r.Get(0, 1); B: r.Get(0.0, 1.0);",
                                                "random.xtal");
    xtal::runToplevel(code);
    ASSERT_FALSE(CXtalHost::reportPendingError());
    const xtal::Value a = xtal::member(code, "A"), b = xtal::member(code, "B");
    ASSERT_TRUE(a.isFloat());
    EXPECT_EQ(static_cast<float>(3499211612u / 4294967296.0), a.asFloat());
    EXPECT_EQ(static_cast<float>(581869302u / 4294967296.0), b.asFloat());
}

TEST_F(Classes, WrongArgumentTypesBecomeScriptErrors) {
    // A string where a number is expected raises a script error, so the rest of the script is
    // skipped and the error code is printed.
    const std::string out = run("getCamera().setScreenSize(\"wide\", 600);\n\"not reached\".p;\n");
    EXPECT_EQ(std::string::npos, out.find("not reached"));
    EXPECT_NE(std::string::npos, out.find("XRE1001")) << out;
}

// A native operation that fails with a C++ exception, as a map reader or socket can.
struct Failing {
    // Returns 5 for code 0 and throws for any other code, so one method covers both the normal and
    // the failing path.
    int fail(int code) {
        if (code != 0) throw std::runtime_error("native failure " + std::to_string(code));
        return 5;
    }
};

TEST_F(Classes, NativeFailuresBecomeExceptionsOfTheCallingScript) {
    xtal::declareClass<Failing>("Failing", [](xtal::ClassBinder<Failing>& c) {
        c.method("fail", &Failing::fail, {"code"});
    });
    // Static, so the object the global refers to still exists after the test returns.
    static Failing failing;
    xtal::defineGlobal("failing", xtal::ref(&failing));
    const std::string out = run("failing.fail(0).p;\nfailing.fail(7);\n\"not reached\".p;\n");
    EXPECT_EQ(0u, out.find("5\n"));
    EXPECT_NE(std::string::npos, out.find("native failure 7")) << out;
    EXPECT_EQ(std::string::npos, out.find("not reached"));
    EXPECT_EQ("5\n", run("failing.fail(0).p;\n")) << "scripts keep running afterwards";
}

// A 128 x 96 BMP whose pixel (x, y) has red x, green y and blue 0x5A.
std::string coordinateBitmap() {
    // 54 bytes is the 14-byte file header plus the 40-byte info header; put32 writes each value
    // little-endian.
    const int width = 128, height = 96, size = 54 + width * height * 4;
    std::string bmp(54, '\0');
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, static_cast<std::uint32_t>(-height)); // top-down rows
    // One colour plane at offset 26 and 32 bits per pixel at offset 28; the other header fields
    // stay zero.
    bmp[26] = 1;
    bmp[28] = 32;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bmp += {char(0x5A), char(y), char(x), char(0xFF)}; // B G R A
    return bmp;
}

TEST_F(Classes, LoadTextureCutsRowByRow) {
    GameFolder game;
    game.write("data/tex/grid.bmp", coordinateBitmap());
    WorkingDirectory inGame(game.path());
    platform::RunOptions options;
    options.headless = true;
    ASSERT_EQ(platform::configure(options), "");
    platform::setGraphicsMode(64, 64, 32, 60);
    ASSERT_EQ(0, platform::initialise());

    const xtal::Value loadTexture = xtal::member(xtal::globalNamespace(), "loadTexture");
    // Cuts the image into 4 columns and 2 rows of 32 x 48 cells, handed back row by row; cell 5,
    // for example, starts at x 32 * 1 = 32 and y 48 * 1 = 48.
    const xtal::Value cells = xtal::call(loadTexture, {xtal::makeString("tex/grid.bmp"), xtal::Value::integer(4),
                                                       xtal::Value::integer(2), xtal::Value::integer(32),
                                                       xtal::Value::integer(48)});
    ASSERT_EQ(8u, xtal::arraySize(cells));
    for (std::size_t i = 0; i < 8; ++i) {
        const platform::GraphHandle handle{xtal::arrayAt(cells, i).asInt()};
        EXPECT_EQ(platform::getGraphSize(handle), (platform::Size{32, 48})) << i;
        // Draws the cell's top-left pixel at screen (0, 0), so its red and green channels give the
        // source coordinate of that corner.
        platform::drawRectGraph(0, 0, 0, 0, 1, 1, handle, false, false);
        const std::uint32_t pixel = platform::getBackBufferPixel(0, 0);
        EXPECT_EQ(32 * (i % 4), (pixel >> 16) & 0xFF) << "cell " << i << " source x";
        EXPECT_EQ(48 * (i / 4), (pixel >> 8) & 0xFF) << "cell " << i << " source y";
    }

    const struct {
        const char* name;
        int columns, rows;
        std::size_t count;
        bool valid;
    } kCases[] = {{"tex/grid.bmp", 0, 3, 0, true}, {"tex/grid.bmp", 3, -1, 0, true}, {"tex/none.bmp", 2, 2, 4, false}};
    for (const auto& c : kCases) {
        ::testing::internal::CaptureStderr();
        const xtal::Value array = xtal::call(loadTexture, {xtal::makeString(c.name), xtal::Value::integer(c.columns),
                                                           xtal::Value::integer(c.rows), xtal::Value::integer(8),
                                                           xtal::Value::integer(8)});
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(c.count, xtal::arraySize(array)) << c.name << " " << c.columns << "x" << c.rows;
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(-1, xtal::arrayAt(array, i).asInt()) << c.name;
        // A missing file is named once; an existing one, cut into no cells, says nothing.
        EXPECT_EQ(c.valid ? "" : "kestav: warning: data/tex/none.bmp: there is no such file; loadTexture gives -1 for each of its 4 cells\n",
                  said);
    }

    // A count that would take minutes and gigabytes is a script error naming the numbers.
    xtal::call(loadTexture, {xtal::makeString("tex/grid.bmp"), xtal::Value::integer(100000), xtal::Value::integer(100000),
                             xtal::Value::integer(8), xtal::Value::integer(8)});
    // The script error is left pending after the call, so it is read and taken here.
    ASSERT_TRUE(xtal::hasException());
    EXPECT_NE(std::string::npos, xtal::toString(xtal::takeException()).find("100000 columns x 100000 rows is over the limit"));
    // Shuts down the headless platform set up for this test.
    platform::shutdown();
}

} // namespace
