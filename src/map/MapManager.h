// CMapManager: owns the current map; loads, replaces and drops it, and places the actors a new
// map asks for through the placer the actor side installs.
#pragma once

#include "map/Map.h"

#include <functional>
#include <memory>
#include <string>

class CMapManager {
public:
    // Creates one actor a map places: actor name, starting motion, draw priority, then position.
    using ActorPlacer = std::function<void(const CMap::placedActor&)>;

    static CMapManager& instance(); // created on first use, destroyed at process exit

    // Builds data/map/<name>/map.json. Only when that succeeds are the map's actors placed (in
    // file order) and the new map made current, the old one destroyed. Throws MapLoadError for a
    // file it cannot use; the current map stays as it was.
    void set(const std::string& name);
    // The current map, null when there is none. It lives until the next set or reset.
    CMap* get() const { return current_.get(); }
    void reset() { current_.reset(); } // destroys the current map, if any

    // A map-draw slot's job: draws layers [layerBegin, layerEnd) of the map current now. Once that
    // map is replaced or reset, or when there is none now, it draws nothing.
    std::function<void()> renderSlot(std::int32_t layerBegin, std::int32_t layerEnd) const;

    // Installed by the actor manager; without one, placed actors are only recorded in the map.
    void setActorPlacer(ActorPlacer placer) { placer_ = std::move(placer); }

private:
    std::shared_ptr<CMap> current_;
    ActorPlacer placer_;
};
