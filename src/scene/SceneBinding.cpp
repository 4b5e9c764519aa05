/*
 * Makes CSceneManager callable from scripts. Each add method wraps one engine pass in its
 * profiling scope and connects it as a numbered slot, replacing any slot already under that
 * number. The pass is an actor update, an actor render, or drawing a range of map layers.
 */
#include "scene/SceneBinding.h"

#include "actor/ActorManager.h"
#include "map/MapManager.h"
#include "scene/SceneManager.h"
#include "script/Publish.h"
#include "util/FrameProfile.h"

namespace {

void bindSceneManager(xtal::ClassBinder<CSceneManager>& c) {
    c.method("changeScene", &CSceneManager::changeScene, {"name"});
    c.method("addSlotActorUpdate", [](CSceneManager& scenes, std::int32_t number) {
        CActorManager& actors = CActorManager::instance();
        scenes.addSlot(number, [&actors] {
            profile::Scope scope(profile::Part::Actors);
            actors.update();
        });
    }, {"number"});
    c.method("addSlotActorRender", [](CSceneManager& scenes, std::int32_t number, bool sort, std::int32_t maxPriority,
                                      std::int32_t minPriority) {
        CActorManager& actors = CActorManager::instance();
        // The sort flag and the priority range are copied in when the slot is added, not read each
        // frame.
        scenes.addSlot(number, [&actors, sort, maxPriority, minPriority] {
            profile::Scope scope(profile::Part::Drawing);
            actors.render(sort, maxPriority, minPriority);
        });
    }, {"number", "sort", "maxPriority", "minPriority"});
    c.method(
        "addSlotMapRender",
        [](CSceneManager& scenes, std::int32_t number, std::int32_t layerBegin, std::int32_t layerEnd) {
            // renderSlot runs once, when the slot is added; each frame only calls the callable it
            // returned.
            scenes.addSlot(number, [draw = CMapManager::instance().renderSlot(layerBegin, layerEnd)] {
                profile::Scope scope(profile::Part::Map);
                draw();
            });
        },
        {"number", xtal::arg("layer_begin", 0), xtal::arg("layer_end", 1000)});
    c.method("removeSlot", &CSceneManager::removeSlot, {"number"});
    c.method("clearSlot", &CSceneManager::clearSlot);
}

} // namespace

void publishSceneClasses() {
    script::publishClass<CSceneManager>("CSceneManager", &bindSceneManager);
    script::publishGetter<CSceneManager>("getSceneManager");
}
