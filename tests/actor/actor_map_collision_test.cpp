// Actors of many sizes and speeds walking over a map: flat floors, slopes up and down, slope ends
// meeting floors and walls, a low ceiling. After every move no part of the box is inside a solid
// cell, the feet are never below the slope they stand on, and every stop calls its handler.
#include "ActorFixture.h"

#include "actor/MapCollision.h"
#include "map/MapManager.h"

#include <cmath>
#include <sstream>

using namespace fixture;

namespace {

constexpr int cell = 16, columns = 48, rows = 20;

// Left to right: a wall, flat floor under a low ceiling, a slope up to a plateau and down again
// at 1 in 2 (each ending in a flat piece over a cell left out of the grid), flat floor, a 45° slope ending
// against a tall wall, the right wall.
std::vector<int> grid() {
    std::vector<int> solid(columns * rows, 0);
    const auto fill = [&](int c0, int c1, int r0, int r1) {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) solid[c + columns * r] = 1;
    };
    fill(0, columns - 1, 15, rows - 1); // the floor: y 240
    fill(0, 0, 0, 14);                  // left wall: x 16
    fill(columns - 1, columns - 1, 0, 14);
    fill(5, 11, 9, 9);                  // ceiling: y 160 over x 80..192
    fill(17, 21, 12, 14);               // plateau: x 272..352, top y 192
    fill(39, 39, 4, 14);                // tall wall: x 624..640
    return solid;
}

std::string mapJson() {
    std::ostringstream data;
    const std::vector<int> solid = grid();
    for (std::size_t i = 0; i < solid.size(); ++i) data << (i ? "," : "") << solid[i];
    return R"({"width":48,"height":20,"tilewidth":16,"tileheight":16,"layers":[
        {"type":"tilelayer","name":"collision","data":[)" + data.str() + R"(]},
        {"type":"objectgroup","name":"collision","objects":[
          {"x":160,"y":240,"polyline":[{"x":0,"y":0},{"x":96,"y":-48},{"x":112,"y":-48}]},
          {"x":352,"y":192,"polyline":[{"x":0,"y":0},{"x":16,"y":0},{"x":112,"y":48}]},
          {"x":528,"y":240,"polyline":[{"x":0,"y":0},{"x":96,"y":-96}]}]}]})";
}

// The current map's queries, as start-up installs them.
class CurrentMap final : public MapCollision {
public:
    bool hasCurrentMap() const override { return CMapManager::instance().get() != nullptr; }
    std::optional<double> findWall(bool towardLeft, double left, double bottom, double right, double top) const override {
        return CMapManager::instance().get()->findWall(towardLeft, left, bottom, right, top);
    }
    std::optional<double> findSurface(bool upward, double left, double bottom, double right, double top,
                                      double probeX) const override {
        return CMapManager::instance().get()->findSurface(upward, left, bottom, right, top, probeX);
    }
};

TEST(ActorMapCollision, NoMoveEndsInsideAFloorAndEveryStopCallsItsHandler) {
    ActorGame game;
    game.actor("a", preset({{"m", {img("a", 1000000)}}}),
               "fun floor(a) { a.vars[0] += 1; }\nfun wall(a) { a.vars[1] += 1; }\nfun ceiling(a) { a.vars[2] += 1; }\n");
    game.write("data/map/t/map.json", mapJson());
    game.load();
    CMapManager::instance().set("t");
    const CMap& map = *CMapManager::instance().get();
    static const CurrentMap collision;
    const MapCollision* previous = mapCollision();
    setMapCollision(&collision);
    const std::vector<int> solid = grid();

    int crossed = 0;
    for (const int width : {8, 16, 24, 42, 64})
        for (const int height : {8, 18, 24, 42, 64})
            for (const double speed : {0.5, 1.0, 2.0, 3.0, 5.0, 8.0}) {
                CActorManager::instance().init();
                CActor& actor = *CActorManager::instance().add("a", "m", 0);
                const xtal::Value self = actor.scriptValue();
                xtal::Value counts = xtal::makeArray(3);
                for (int k = 0; k < 3; ++k) xtal::arrayPush(counts, xtal::Value::integer(0));
                actor.vars = xtal::Handle(counts);
                for (const auto& [name, kind] : {std::pair{"floor", 0}, {"wall", 1}, {"ceiling", 2}})
                    xtal::callMethod(self, "setReact", {xtal::makeString(name), xtal::Value::integer(kind)});
                const auto count = [&](int kind) { return xtal::toInt(xtal::arrayAt(actor.vars.get(), kind)); };
                actor.hitAreas[0] = {true, -width / 2, -height, width - width / 2, 0, 0};
                actor.x = 24 + width / 2;
                actor.y = 240;
                actor.ay = 0.5;
                actor.limitYEnabled = true;
                actor.limitY = 8;
                const std::string what = std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(speed);

                double direction = 1;
                int stuck = 0, turns = 0;
                double maxX = 0;
                for (int frame = 0; frame < 6000 && turns < 2; ++frame) {
                    actor.vx = direction * speed;
                    // Jump under the ceiling once each way.
                    if (actor.hitMapFlags[0] && actor.x > 120 && actor.x < 124 + speed) actor.accVy = -12;
                    const double x0 = actor.x, feet0 = actor.y;
                    const int walls0 = count(1);
                    CActorManager::instance().update();
                    ASSERT_EQ(1, CActorManager::instance().count);
                    const std::string at = what + ", frame " + std::to_string(frame) + ": at " + std::to_string(actor.x) +
                                           ", " + std::to_string(actor.y);

                    // No part of the box inside a solid cell.
                    const double left = actor.x - width / 2, right = left + width, top = actor.y - height, bottom = actor.y;
                    for (int r = std::max(0, int(std::floor(top / cell))); r < rows && r * cell < bottom - 1e-6; ++r)
                        for (int c = std::max(0, int(std::floor(left / cell))); c < columns && c * cell < right - 1e-6; ++c)
                            if ((c + 1) * cell > left + 1e-6 && (r + 1) * cell > top + 1e-6)
                                ASSERT_FALSE(solid[c + columns * r]) << at << " overlaps cell " << c << ", " << r;

                    // Feet on or above the slope they stand on.
                    if (actor.hitMapFlags[0])
                        for (const CMap::slopeSegment& s : map.slopes) {
                            const double lo = std::min(s.x1, s.x2), hi = std::max(s.x1, s.x2);
                            if (actor.x < lo || actor.x > hi || s.x1 == s.x2) continue;
                            const double line = s.y1 + (actor.x - s.x1) * (s.y2 - s.y1) / (s.x2 - s.x1);
                            if (std::abs(line - feet0) < 12) EXPECT_LE(actor.y, line + 1e-6) << at;
                        }

                    // A horizontal move cut short calls the wall handler.
                    if (std::abs(actor.x - (x0 + direction * speed)) > 1e-9)
                        ASSERT_GT(count(1), walls0) << at << ": stopped from " << x0 << ", " << feet0 << " without its handler";
                    if (actor.hitMapFlags[1]) EXPECT_GT(count(1), walls0) << at << ": isHitMap(1) without its handler";

                    maxX = std::max(maxX, actor.x);
                    stuck = std::abs(actor.x - x0) < 1e-9 ? stuck + 1 : 0;
                    if (stuck > 3) {
                        direction = -direction;
                        stuck = 0;
                        ++turns;
                    }
                }
                EXPECT_EQ(2, turns) << what << " never came back to the left wall";
                EXPECT_GT(count(2), 0) << what << " never met the ceiling";
                crossed += maxX > 560; // up and down the plateau, to the slope against the tall wall
            }
    // Short actors stop at every slope (the sideways probe reaches below their feet) and tall ones
    // under the ceiling; the others go both ways over both kinds of slope end.
    EXPECT_GE(crossed, 8);
    setMapCollision(previous);
    CMapManager::instance().reset();
}

} // namespace
