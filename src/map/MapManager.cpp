/*
 * Keeps one current map in an object pool. set builds the new map and places its actors before it
 * destroys the old one. rebuild swaps a fresh build into the same slot. Draw slots look the map up
 * again by key on every call.
 */
#include "map/MapManager.h"

#include "util/Replay.h"

CMapManager& CMapManager::instance() {
    static CMapManager manager;
    return manager;
}

void CMapManager::set(const std::string& name) {
    CMap map(name);
    if (lookup_) map.checkPlacedActors(lookup_, true);
    if (placer_)
        for (const CMap::placedActor& actor : map.placedActors) placer_(actor);
    // Placement ran before this point, so the old map is destroyed only once the new one is in the
    // pool.
    CMap& made = maps_.create(std::move(map));
    reset();
    current_ = &made;
}

void CMapManager::rebuild() {
    if (!current_) return;
    CMap map(current_->name);
    maps_.replace(*current_, std::move(map));
}

void CMapManager::reset() {
    if (current_) maps_.destroy(*current_);
    current_ = nullptr;
}

std::function<void()> CMapManager::renderSlot(std::int32_t layerBegin, std::int32_t layerEnd) const {
    if (!current_) return [] {};
    // The slot captures the pool key, not the pointer, so a map that is gone is found missing
    // rather than drawn.
    return [this, key = maps_.keyOf(*current_), layerBegin, layerEnd] {
        if (replay::active()) return; // a frame run again is not shown
        if (const CMap* map = maps_.find(key)) map->render(layerBegin, layerEnd);
    };
}
