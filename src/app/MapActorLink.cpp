#include "app/MapActorLink.h"

#include "actor/Actor.h"
#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "actor/MapCollision.h"
#include "map/Map.h"
#include "map/MapManager.h"

namespace {

// The current map's collision, asked afresh on every query so a replaced map is never used.
class CurrentMapCollision final : public MapCollision {
public:
    bool hasCurrentMap() const override { return CMapManager::instance().get() != nullptr; }
    std::optional<double> findWall(bool towardLeft, double left, double bottom, double right,
                                   double top) const override {
        return CMapManager::instance().get()->findWall(towardLeft, left, bottom, right, top);
    }
    std::optional<double> findSurface(bool upward, double left, double bottom, double right, double top,
                                      double probeX) const override {
        return CMapManager::instance().get()->findSurface(upward, left, bottom, right, top, probeX);
    }
};

} // namespace

void linkMapsAndActors() {
    static const CurrentMapCollision collision;
    setMapCollision(&collision);
    CMapManager::instance().setActorLookup([](const std::string& name) {
        const ActorDefinition* definition = CActorLibrary::instance().find(name);
        if (!definition) return CMap::actorStatus::missing;
        return definition->preset.motion_map.contains(std::string_view(CMap::initialMotion))
                   ? CMap::actorStatus::present
                   : CMap::actorStatus::withoutInitialMotion;
    });
    // A placed actor starts in its map's first motion at the object's position; an unknown actor
    // or motion places nothing. The actor is found by its Shift-JIS name, else by the name as the
    // map wrote it (a folder named in UTF-8 on disk).
    CMapManager::instance().setActorPlacer([](const CMap::placedActor& placed) {
        CActor* actor = CActorManager::instance().add(placed.actorName, placed.motion, placed.priority);
        if (!actor && placed.writtenName != placed.actorName)
            actor = CActorManager::instance().add(placed.writtenName, placed.motion, placed.priority);
        if (actor) {
            actor->x = placed.x;
            actor->y = placed.y;
        }
    });
}
