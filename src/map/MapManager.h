// CMapManager: owns the current map; loads, replaces and drops it, and places the actors a new
// map asks for through the placer the actor side installs.
#pragma once

#include "map/Map.h"
#include "script/ObjectPool.h"

#include <functional>
#include <string>

class CMapManager {
public:
    // Creates one actor a map places: actor name, starting motion, draw priority, then position.
    using ActorPlacer = std::function<void(const CMap::placedActor&)>;
    // Tells whether the game has an actor of that name with the first motion of placed actors.
    using ActorLookup = std::function<CMap::actorStatus(const std::string&)>;

    static CMapManager& instance(); // created on first use, destroyed at process exit
    CMapManager() = default;
    ~CMapManager() { reset(); }
    CMapManager(const CMapManager&) = delete;
    CMapManager& operator=(const CMapManager&) = delete;

    // Builds data/map/<name>/map.json, printing its warnings (those of placed actors the game
    // lacks too). Only when that succeeds are the map's actors placed (in file order) and the new
    // map made current, the old one destroyed. Throws MapLoadError for a file it cannot use; the
    // current map stays as it was.
    void set(const std::string& name);
    // The current map, null when there is none. It lives until the next set or reset; the
    // collision queries may be asked of it at any time.
    CMap* get() const { return current_; }
    void reset(); // destroys the current map, if any
    // Builds the current map again from its files and puts it in the old one's place, so draw
    // slots and script references keep reaching it; no actor is placed. Throws MapLoadError like
    // set, leaving the map as it was. Nothing happens without a current map.
    void rebuild();

    // A map-draw slot's job: draws layers [layerBegin, layerEnd) of the map current now. Once that
    // map is replaced or reset, or when there is none now, it draws nothing.
    std::function<void()> renderSlot(std::int32_t layerBegin, std::int32_t layerEnd) const;

    // Installed by the actor manager; without one, placed actors are only recorded in the map.
    void setActorPlacer(ActorPlacer placer) { placer_ = std::move(placer); }
    // Installed by the actor side too; without one, placed actors are not checked.
    void setActorLookup(ActorLookup lookup) { lookup_ = std::move(lookup); }

    // Where maps live: script references to a map go stale when it is destroyed.
    ObjectPool<CMap>& maps() { return maps_; }

    // Snapshots of the simulation: which map is current, by reference. A loaded map never
    // changes, so a snapshot holds it (hold) instead of copying it: a map it holds that is
    // replaced or reset stays built, its references stale, until the snapshot releases it, and
    // restoring makes it current again with its references valid.
    struct State {
        ObjectPool<CMap>::Layout layout;
        std::int64_t current = -1; // slot of the current map, -1 for none
    };
    void saveState(State& state) const {
        maps_.saveLayout(state.layout);
        state.current = current_ ? static_cast<std::int64_t>(maps_.indexOf(*current_)) : -1;
    }
    void loadState(const State& state) {
        maps_.restoreLayout(state.layout, [](std::uint32_t) {}); // a map only comes back held
        current_ = state.current >= 0 ? maps_.at(static_cast<std::uint32_t>(state.current)) : nullptr;
    }
    void hold(const State& state) {
        if (state.current >= 0) maps_.hold(static_cast<std::uint32_t>(state.current));
    }
    void release(const State& state) {
        if (state.current >= 0) maps_.release(static_cast<std::uint32_t>(state.current));
    }

private:
    ObjectPool<CMap> maps_;
    CMap* current_ = nullptr;
    ActorPlacer placer_;
    ActorLookup lookup_;
};
