#include "map/MapManager.h"

CMapManager& CMapManager::instance() {
    static CMapManager manager;
    return manager;
}

void CMapManager::set(const std::string& name) {
    auto map = std::make_shared<CMap>(name);
    if (placer_)
        for (const CMap::placedActor& actor : map->placedActors) placer_(actor);
    current_ = std::move(map);
}

std::function<void()> CMapManager::renderSlot(std::int32_t layerBegin, std::int32_t layerEnd) const {
    return [map = std::weak_ptr<const CMap>(current_), layerBegin, layerEnd] {
        if (const auto drawn = map.lock()) drawn->render(layerBegin, layerEnd);
    };
}
