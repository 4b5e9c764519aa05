/*
 * Tests how CCamera turns world points into screen points. Its viewMatrix is rebuilt from the
 * position, the zoom (set by setProportion) and the half screen size only when updateView is
 * called, and a fresh camera holds the identity. The parallax helpers compose into a matrix for a
 * layer that moves at a given fraction of the camera: factor 1 gives the view itself and factor 0
 * gives the identity. Each test sets up one camera and checks screen positions or matrix entries
 * against numbers worked out by hand.
 */
#include "map/Camera.h"

#include <gtest/gtest.h>

namespace {

// The world point is repeated in the failure message so that a failing case in a list can be
// identified.
void expectDrawnAt(const CCamera& camera, double wx, double wy, double sx, double sy) {
    const Point2 p = transform(camera.viewMatrix, wx, wy);
    EXPECT_DOUBLE_EQ(sx, p.x) << "world (" << wx << ", " << wy << ")";
    EXPECT_DOUBLE_EQ(sy, p.y) << "world (" << wx << ", " << wy << ")";
}

void expectEqual(const Matrix3& expected, const Matrix3& actual, const char* why) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(expected[r][c], actual[r][c]) << why << " [" << r << "][" << c << "]";
}

const Matrix3 kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

TEST(Camera, FreshCameraMapsEveryPointToItself) {
    CCamera camera;
    expectEqual(kIdentity, camera.viewMatrix, "before the first update");
    camera.updateView();
    expectEqual(kIdentity, camera.viewMatrix, "after the first update");
    expectDrawnAt(camera, 123.5, -42, 123.5, -42);
}

// An 800 x 600 screen has its centre at (400, 300), so the camera's position is drawn there. At
// zoom 2, a point 10 world pixels right appears 20 screen pixels right (420), and one 10 up
// appears at 300 - 20 = 280.
TEST(Camera, PositionAndZoomAroundTheScreenCentre) {
    CCamera camera;
    camera.setScreenSize(800, 600);
    camera.setPos(1000, 200);
    camera.updateView();
    expectDrawnAt(camera, 1000, 200, 400, 300);
    camera.setProportion(2);
    camera.updateView();
    expectDrawnAt(camera, 1010, 200, 420, 300);
    expectDrawnAt(camera, 1000, 190, 400, 280);
}

// The halves come from integer division, so -3 / 2 gives -1 and 1 / 2 gives 0.
TEST(Camera, ScreenCentreTruncatesTowardZero) {
    const struct { int width, height, halfWidth, halfHeight; } kCases[] = {
        {801, 601, 400, 300}, {-3, 5, -1, 2}, {0, 1, 0, 0}};
    for (const auto& c : kCases) {
        CCamera camera;
        camera.setScreenSize(c.width, c.height);
        EXPECT_EQ(c.halfWidth, camera.halfScreenWidth) << c.width;
        EXPECT_EQ(c.halfHeight, camera.halfScreenHeight) << c.height;
    }
}

// With no screen size the half sizes are 0, so after the update the camera's position lands on
// screen (0, 0).
TEST(Camera, ChangesReachTheViewOnlyAtTheNextUpdate) {
    CCamera camera;
    camera.updateView();
    camera.setPos(50, 60);
    camera.setProportion(3);
    expectDrawnAt(camera, 10, 10, 10, 10);
    camera.updateView();
    expectDrawnAt(camera, 50, 60, 0, 0);
}

// With half width 320, zoom 1.5 and x 300, the view's x translation is 320 - 450 = -130. Factor
// 0.5 takes half of that, and its scale is 1.25, halfway between 1 and 1.5.
TEST(Camera, ParallaxFactorsOneAndZero) {
    CCamera camera;
    camera.setScreenSize(640, 480);
    camera.setPos(300, -20);
    camera.setProportion(1.5);
    camera.updateView();
    expectEqual(camera.viewMatrix, multiply(camera.parallaxTranslation(1), camera.parallaxScale(1)),
                "factor 1 reproduces the view");
    expectEqual(kIdentity, multiply(camera.parallaxTranslation(0), camera.parallaxScale(0)),
                "factor 0 stays fixed on the screen");

    const Matrix3 half = multiply(camera.parallaxTranslation(0.5), camera.parallaxScale(0.5));
    EXPECT_DOUBLE_EQ(0.5 * (320 - 1.5 * 300), half[0][2]);
    EXPECT_DOUBLE_EQ(1.25, half[0][0]);
}

// The scale reads the zoom directly: halfway between 1 and 3 is 2. The translation still uses the
// view as it was at the last updateView.
TEST(Camera, ParallaxScaleSeesAZoomChangeAtOnce) {
    CCamera camera;
    camera.updateView();
    camera.setProportion(3);
    EXPECT_DOUBLE_EQ(2.0, camera.parallaxScale(0.5)[1][1]);
    EXPECT_DOUBLE_EQ(0.0, camera.parallaxTranslation(1)[0][2]) << "translation waits for updateView";
}

} // namespace
