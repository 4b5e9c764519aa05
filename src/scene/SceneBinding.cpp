#include "scene/SceneBinding.h"

#include "map/MapManager.h"
#include "scene/SceneManager.h"
#include "script/Publish.h"

namespace {

void bindSceneManager(xtal::ClassBinder<CSceneManager>& c) {
    c.method("changeScene", &CSceneManager::changeScene, {"name"});
    c.method(
        "addSlotMapRender",
        [](CSceneManager& scenes, std::int32_t number, std::int32_t layerBegin, std::int32_t layerEnd) {
            scenes.addSlot(number, CMapManager::instance().renderSlot(layerBegin, layerEnd));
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
