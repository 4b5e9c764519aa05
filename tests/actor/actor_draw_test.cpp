// Actor drawing checked against golden pictures: rotation about the bottom centre, mirroring, the
// render limit, and priority -1000 in screen pixels past a moved camera.
#include "ActorFixture.h"

#include "graphics_golden.h"
#include "map/Camera.h"
#include "platform/internal/BackBuffer.h"
#include "platform/Graphics.h"

#include <cmath>
#include <limits>

using namespace fixture;

namespace {

std::string golden(const std::string& name) {
    return std::string(KESTAV_SOURCE_DIR) + "/tests/actor/fixtures/golden/" + name + ".png";
}

// Compares the back buffer with tests/actor/fixtures/golden/NAME.png (KESTAV_UPDATE_GOLDENS=1 rewrites it).
void expectGolden(const std::string& name) {
    const platform::Rasteriser& r = platform::internal::backBuffer();
    if (std::getenv("KESTAV_UPDATE_GOLDENS") != nullptr) {
        ASSERT_TRUE(golden::writePng(golden(name), r.pixels(), r.width(), r.height()));
        return;
    }
    const golden::Picture expected = golden::readPng(golden(name));
    ASSERT_EQ(expected.width, r.width()) << name << " missing or of another size";
    ASSERT_EQ(expected.height, r.height());
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            if (r.pixel(x, y) != expected.pixels[static_cast<std::size_t>(y * r.width() + x)]) {
                golden::writePng(name + ".actual.png", r.pixels(), r.width(), r.height());
                FAIL() << name << ": pixel (" << x << ", " << y << ") differs";
            }
}

class ActorDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        platform::internal::resetBackBuffer(64, 64);
        platform::setClearColour(0, 128, 128);
        platform::clearScreen();
        sprite_ = platform::loadGraph(golden::fixture("sprite.png")); // 16 x 16, not symmetric
        ASSERT_TRUE(sprite_);
        camera_ = CCamera::instance();
        CCamera::instance().viewMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        game_.actor("a", preset({{"m", {img("a", 1000)}}}));
        game_.load();
    }
    void TearDown() override {
        platform::unloadGraph(sprite_);
        CCamera::instance() = camera_;
    }
    // An actor showing the sprite in its natural size, origin at (x, y).
    CActor& sprite(double x, double y, std::int32_t priority = 0) {
        CActor& actor = *CActorManager::instance().add("a", "m", priority);
        actor.texture = sprite_;
        actor.halfWidth = 8;
        actor.height = 16;
        actor.x = x;
        actor.y = y;
        return actor;
    }

    ActorGame game_;
    platform::GraphHandle sprite_;
    CCamera camera_;
};

TEST_F(ActorDrawing, RotationTurnsClockwiseAboutTheBottomCentre) {
    sprite(16, 40);                     // upright for comparison
    CActor& turned = sprite(40, 40);
    turned.rotation = 90;
    CActorManager::instance().render(false, 1000, -1000);
    // The top-left corner (-8, -16) goes to (16, -8): the image lies right of the origin, the
    // top of the letter toward +x and the dot under it to the lower left.
    EXPECT_EQ(platform::getBackBufferPixel(20, 35), platform::getBackBufferPixel(44, 44)) << "the dot";
    EXPECT_EQ(platform::getBackBufferPixel(10, 26), platform::getBackBufferPixel(53, 34)) << "the top arm's end";
    expectGolden("rotation_90");
}

TEST_F(ActorDrawing, TurnedActorsAreMirroredAboutTheirOrigin) {
    sprite(16, 40).offsetX = 10;
    CActor& turned = sprite(40, 40);
    turned.offsetX = 10;
    turned.turn();
    CActorManager::instance().render(false, 1000, -1000);
    EXPECT_EQ(0xFF008080u, platform::getBackBufferPixel(41, 30)) << "drawn left of its origin";
    expectGolden("mirrored");
}

TEST_F(ActorDrawing, RenderLimitDrawsTheTopLeftPartOneToOneInScreenPixels) {
    CCamera::instance().viewMatrix = {{{2, 0, 20}, {0, 2, 20}, {0, 0, 1}}}; // ignored by this mode
    CActor& limited = sprite(10.7, 20.9);
    limited.renderLimitWidth = 8;
    limited.renderLimitHeight = 6;
    limited.scaleX = 3;
    CActor& half = sprite(40, 60);        // only one value set: drawn the normal way
    half.renderLimitWidth = 4;
    CActorManager::instance().render(false, 1000, -1000);
    EXPECT_NE(0xFF008080u, platform::getBackBufferPixel(10, 20)) << "top-left at (trunc x, trunc y)";
    EXPECT_EQ(0xFF008080u, platform::getBackBufferPixel(18, 20));
    EXPECT_EQ(0xFF008080u, platform::getBackBufferPixel(10, 26));
    expectGolden("render_limit");
}

TEST_F(ActorDrawing, PriorityMinus1000AndBelowSkipsTheCamera) {
    CCamera::instance().viewMatrix = {{{1, 0, 24}, {0, 1, 0}, {0, 0, 1}}}; // the world 24 pixels right
    sprite(16, 24, -1000);  // screen pixels: x 8 to 24
    sprite(16, 56, -999);   // through the camera: x 32 to 48
    CActorManager::instance().render(true, 1000, -2000);
    int drawnLeft = 0, drawnRight = 0;
    for (int x = 0; x < 64; ++x) {
        drawnLeft += platform::getBackBufferPixel(x, 16) != 0xFF008080u ? 1 : 0;
        drawnRight += platform::getBackBufferPixel(x, 48) != 0xFF008080u && x >= 32 ? 1 : 0;
    }
    EXPECT_GT(drawnLeft, 0);
    EXPECT_GT(drawnRight, 0);
    expectGolden("screen_priority");
}

TEST_F(ActorDrawing, RenderDrawsThePriorityWindowInListOrder) {
    platform::internal::resetBackBuffer(96, 48);
    platform::clearScreen();
    const std::int32_t priorities[] = {5, 200, 100, 50, 150, -1};
    for (int i = 0; i < 6; ++i) sprite(8 + 16 * i, 40, priorities[i]);
    const auto drawn = [] {
        std::vector<bool> seen(6, false);
        const std::uint32_t background = platform::getBackBufferPixel(0, 0); // above every sprite
        for (int x = 0; x < 96; ++x)
            for (int y = 24; y < 40; ++y)
                if (platform::getBackBufferPixel(x, y) != background) seen[static_cast<std::size_t>(x / 16)] = true;
        return seen;
    };
    // Unsorted: from the first actor at or below 100 up to the first below 0, whatever lies between.
    CActorManager::instance().render(false, 100, 0);
    EXPECT_EQ((std::vector<bool>{true, true, true, true, true, false}), drawn());
    platform::clearScreen();
    CActorManager::instance().render(true, 100, 0);
    EXPECT_EQ((std::vector<bool>{true, false, true, true, false, false}), drawn());
}

} // namespace

TEST_F(ActorDrawing, NumbersAtTheEndsOfTheirRangesStayDefined) {
    // Each of these was undefined behaviour (an int overflow or an out-of-range conversion)
    // somewhere between a file or script and the screen. Far-off actors draw nothing.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        const char* why;
        void (*set)(CActor&);
        bool drawsNothing;
    } kCases[] = {
        {"an image step's offsets and size at the int ends, turned", [](CActor& a) {
             a.offsetX = INT32_MIN; a.offsetY = INT32_MAX; a.halfWidth = INT32_MAX; a.height = INT32_MIN; a.turn();
         }, true},
        {"a position of 1e308", [](CActor& a) { a.x = 1e308; a.y = -1e308; }, true},
        {"an infinite or NaN position", [](CActor& a) { a.x = kInf; a.y = std::nan(""); }, true},
        {"a scale of 1e308", [](CActor& a) { a.scaleX = a.scaleY = 1e308; }, true},
        {"an infinite rotation", [](CActor& a) { a.rotation = kInf; }, false},
        {"a render limit at 1e308", [](CActor& a) { a.renderLimitWidth = a.renderLimitHeight = 4; a.x = -1e308; }, true},
        {"a camera zoom of 1e308", [](CActor&) { CCamera::instance().viewMatrix = {{{1e308, 0, 0}, {0, 1e308, 0}, {0, 0, 1}}}; }, true},
        {"blend parameter and change at the int end", [](CActor& a) { a.blendMode = 1; a.blendParam = a.blendParamV = INT32_MAX; }, false},
        {"a colour filter at the int ends", [](CActor& a) { a.filter = HsbFilter{5, INT32_MAX, INT32_MIN, INT32_MAX}; a.refilterTexture(); }, false},
    };
    for (const auto& c : kCases) {
        CActorManager::instance().init();
        CCamera::instance().viewMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        platform::clearScreen();
        CActor& actor = sprite(32, 40);
        c.set(actor);
        CActorManager::instance().render(false, 1000, -1000);
        if (c.drawsNothing) {
            bool clear = true;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) clear = clear && platform::getBackBufferPixel(x, y) == 0xFF008080u;
            EXPECT_TRUE(clear) << c.why;
        }
        CActorManager::instance().update(); // the blend parameter moves here
    }
    CActorManager::instance().init();
}
