// MapCollision: the one door through which moving actors ask the current map for walls and surfaces.
//
// The map subsystem sits below the actors and cannot call them, nor they it; whoever owns both
// (start-up) installs the current-map queries here. Until then, and whenever no map is current,
// actors move as over empty space.
#pragma once

#include <optional>

class MapCollision {
public:
    virtual ~MapCollision() = default;
    // False when there is no current map: the queries are not asked then.
    virtual bool hasCurrentMap() const = 0;
    // Boxes are world pixels in the order left, bottom, right, top (bottom is the larger y).
    // The wall's x, or -1.0 when a slope blocks without a wall; none when nothing blocks.
    virtual std::optional<double> findWall(bool towardLeft, double left, double bottom, double right,
                                           double top) const = 0;
    // The floor's or ceiling's y (downward: the slope's height at probeX first); none when free.
    virtual std::optional<double> findSurface(bool upward, double left, double bottom, double right, double top,
                                              double probeX) const = 0;
};

// The installed queries, or null (no map subsystem: no current map). Not owned.
const MapCollision* mapCollision();
void setMapCollision(const MapCollision* collision);
