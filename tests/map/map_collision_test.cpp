// Collision queries: walls, floors and ceilings, slopes, and the searches on the sorted lists
// giving the same first match as scanning every segment.
#include "MapFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace mapfixture;

namespace {

std::unique_ptr<CMap> emptyMap(const MapFolder& folder) { return std::make_unique<CMap>("empty", folder.path().string()); }

TEST(MapCollision, FindWallReturnsTheFirstWallMetInTheDirectionOfMovement) {
    MapFolder folder;
    auto map = emptyMap(folder);
    map->walls = {{32, 100, 0}, {64, 100, 0}};
    EXPECT_EQ(64.0, map->findWall(true, 20, 50, 80, 10));
    EXPECT_EQ(32.0, map->findWall(false, 20, 50, 80, 10));
    // A wall exactly on the box's left or right edge, or only touching its top or bottom, is outside.
    EXPECT_FALSE(map->findWall(false, 32, 50, 40, 10));
    EXPECT_FALSE(map->findWall(true, 20, 50, 32, 10));
    EXPECT_FALSE(map->findWall(false, 20, 0, 40, -10));
    EXPECT_FALSE(map->findWall(false, 20, 110, 40, 100));
}

TEST(MapCollision, FindWallReportsABlockingSlopeAsMinusOne) {
    MapFolder folder;
    auto map = emptyMap(folder);
    map->slopes = {{0, 100, 100, 50, std::atan2(-50.0, 100.0), -0.5}};
    // The probe band runs 10 pixels down from the box's vertical centre (60 + 40) / 2 = 50.
    EXPECT_FALSE(map->findWall(false, 30, 60, 40, 40));        // slope at y 85..80 there, below the band 50..60
    EXPECT_EQ(-1.0, map->findWall(false, 30, 100, 40, 60));    // band 80..90
    map->walls = {{35, 100, 0}};
    EXPECT_EQ(35.0, map->findWall(false, 30, 100, 40, 60));    // a wall comes before any slope
}

TEST(MapCollision, FindSurfaceUpwardTakesTheLowestCeilingAndIgnoresSlopes) {
    MapFolder folder;
    auto map = emptyMap(folder);
    map->floors = {{0, 100, 10}, {0, 100, 20}, {200, 300, 30}};
    map->slopes = {{0, 25, 100, 25, 0, 0}};
    EXPECT_EQ(20.0, map->findSurface(true, 10, 40, 50, 0, 30));
    EXPECT_EQ(25.0, map->findSurface(false, 10, 40, 50, 5, 30)); // downward the slope comes first
}

TEST(MapCollision, FindSurfaceDownwardPrefersATouchingSlopeOverAnyFloor) {
    MapFolder folder;
    auto map = emptyMap(folder);
    map->slopes = {{0, 100, 100, 50, std::atan2(-50.0, 100.0), -0.5}};
    map->floors = {{0, 100, 70}};
    EXPECT_DOUBLE_EQ(80.0, map->findSurface(false, 30, 78, 50, 60, 40).value());
    EXPECT_EQ(70.0, map->findSurface(true, 30, 78, 50, 60, 40));
    map->slopes.clear();
    EXPECT_EQ(70.0, map->findSurface(false, 30, 78, 50, 60, 40));
    EXPECT_FALSE(map->findSurface(false, 30, 70, 50, 60, 40)); // a floor on the box's bottom edge is outside
}

TEST(MapCollision, SegmentTouchesBox) {
    struct Case {
        const char* why;
        double x1, y1, x2, y2;
        bool touches;
    };
    // Box left 10, bottom 20, right 30, top 0.
    const Case cases[] = {
        {"crosses from the left edge to the right edge", 0, 10, 40, 12, true},
        {"passes wholly above", 0, -5, 40, -1, false},
        {"lies wholly inside", 12, 5, 20, 8, true},
        {"starts on the left/top corner (inclusive)", 10, 0, -5, -5, true},
        {"ends on the right edge (exclusive) from outside", 40, 10, 30, 10, false},
        {"crosses one corner diagonally", 5, 5, 15, -5, true},
        {"passes beside the box", 35, 0, 35, 20, false},
        {"vertical through the middle", 20, -10, 20, 30, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.touches, CMap::segmentTouchesBox(c.x1, c.y1, c.x2, c.y2, 10, 20, 30, 0)) << c.why;
}

// The queries as plain scans over the whole lists, for comparison.
std::optional<double> scanWall(const CMap& m, bool towardLeft, double left, double bottom, double right, double top) {
    const auto hits = [&](const CMap::wallSegment& w) { return left < w.x && w.x < right && top < w.bottom && bottom > w.top; };
    if (towardLeft) {
        for (auto it = m.walls.rbegin(); it != m.walls.rend(); ++it)
            if (hits(*it)) return it->x;
    } else {
        for (const auto& w : m.walls)
            if (hits(w)) return w.x;
    }
    const double centre = (top + bottom) / 2;
    for (const auto& s : m.slopes)
        if (CMap::segmentTouchesBox(s.x1, s.y1, s.x2, s.y2, left, centre + 10, right, centre)) return -1.0;
    return std::nullopt;
}

std::optional<double> scanSurface(const CMap& m, bool upward, double left, double bottom, double right, double top, double probeX) {
    const auto hits = [&](const CMap::floorSegment& f) { return right > f.left && left < f.right && top < f.y && f.y < bottom; };
    if (upward) {
        for (auto it = m.floors.rbegin(); it != m.floors.rend(); ++it)
            if (hits(*it)) return it->y;
        return std::nullopt;
    }
    // The first touching slope under the probe, else the first touching one; its height held to its ends.
    const CMap::slopeSegment* first = nullptr;
    for (const auto& s : m.slopes)
        if (CMap::segmentTouchesBox(s.x1, s.y1, s.x2, s.y2, left, bottom + 10, right, top)) {
            if (!first) first = &s;
            if (std::min(s.x1, s.x2) <= probeX && probeX <= std::max(s.x1, s.x2)) {
                first = &s;
                break;
            }
        }
    if (first) {
        const double x = std::clamp(probeX, std::min(first->x1, first->x2), std::max(first->x1, first->x2));
        return x == first->x1 ? first->y1 : (x - first->x1) * first->slope + first->y1;
    }
    for (const auto& f : m.floors)
        if (hits(f)) return f.y;
    return std::nullopt;
}

TEST(MapCollision, ASlopesHeightIsHeldToItsEnds) {
    MapFolder folder;
    auto map = emptyMap(folder);
    // A slope down to a floor at y 100 from x 0 to 50, then up again: a V.
    map->slopes = {{0, 50, 50, 100, std::atan2(50.0, 50.0), 1.0}, {50, 100, 100, 50, std::atan2(-50.0, 50.0), -1.0}};
    map->indexSegments();
    // Past the first slope's end its line would run on below the floor; the slope under the
    // probe comes first where both touch the box.
    EXPECT_DOUBLE_EQ(90.0, map->findSurface(false, 50, 95, 70, 60, 60).value());
    EXPECT_DOUBLE_EQ(90.0, map->findSurface(false, 30, 95, 50, 60, 40).value());
    map->slopes.resize(1);
    map->indexSegments();
    EXPECT_DOUBLE_EQ(100.0, map->findSurface(false, 45, 95, 60, 60, 58).value());
    EXPECT_DOUBLE_EQ(50.0, map->findSurface(false, -10, 45, 5, 20, -8).value());
}

TEST(MapCollision, SearchesFindTheSameFirstMatchAsFullScans) {
    std::mt19937 random(11);
    const int w = 60, h = 40;
    std::string grid;
    for (int i = 0; i < w * h; ++i) grid += std::string(i ? "," : "") + (random() % 3 == 0 ? "1" : "0");
    std::string polylines;
    for (int i = 0; i < 150; ++i) {
        std::uniform_real_distribution<double> x(-50, w * 16 + 50), y(-50, h * 16 + 50), d(-40, 40);
        polylines += std::string(i ? "," : "") + "{\"x\":" + std::to_string(x(random)) + ",\"y\":" + std::to_string(y(random)) +
                     ",\"polyline\":[{\"x\":0,\"y\":0},{\"x\":" + std::to_string(d(random)) + ",\"y\":" + std::to_string(d(random)) +
                     "},{\"x\":" + std::to_string(d(random)) + ",\"y\":0}]}";
    }
    MapFolder folder;
    auto map = folder.load(mapJson(w, h, "[]",
                                   "[" + tileLayer("collision", "[" + grid + "]") +
                                       R"(,{"type":"objectgroup","name":"collision","objects":[)" + polylines + "]}]"));
    ASSERT_GT(map->walls.size(), 500u);
    ASSERT_EQ(300u, map->slopes.size());
    std::uniform_real_distribution<double> px(-100, w * 16 + 100), py(-100, h * 16 + 100), size(0, 80);
    int found = 0;
    for (int i = 0; i < 20000; ++i) {
        // Corners on cell edges half of the time, where strictness decides.
        const auto snap = [&](double v) { return random() % 2 ? std::round(v / 16) * 16 : v; };
        const double left = snap(px(random)), top = snap(py(random));
        const double right = left + snap(size(random)), bottom = top + snap(size(random));
        const bool dir = random() % 2;
        const double probe = px(random);
        const auto wall = map->findWall(dir, left, bottom, right, top);
        ASSERT_EQ(scanWall(*map, dir, left, bottom, right, top), wall) << left << " " << bottom << " " << right << " " << top;
        const auto surface = map->findSurface(dir, left, bottom, right, top, probe);
        ASSERT_EQ(scanSurface(*map, dir, left, bottom, right, top, probe), surface) << left << " " << bottom << " " << right << " " << top;
        found += wall.has_value() + surface.has_value();
    }
    EXPECT_GT(found, 5000);
    const double nan = std::nan("");
    EXPECT_FALSE(map->findWall(false, nan, nan, nan, nan));
    EXPECT_FALSE(map->findSurface(false, nan, nan, nan, nan, 0));
}

} // namespace
