#include "scene/SceneBinding.h"

#include "map/MapManager.h"
#include "script/NativeGuard.h"

void bindSceneManager(xtal::ClassBinder<CSceneManager>& c) {
    // A scene change loads files and runs the new scene's init, so it may fail in native code.
    c.method("changeScene", guarded(&CSceneManager::changeScene), {"name"});
    c.method(
        "addSlotMapRender",
        [](CSceneManager& scenes, std::int32_t number, std::int32_t layerBegin, std::int32_t layerEnd) {
            scenes.addSlot(number, CMapManager::instance().renderSlot(layerBegin, layerEnd));
        },
        {"number", xtal::arg("layer_begin", 0), xtal::arg("layer_end", 1000)});
    c.method("removeSlot", &CSceneManager::removeSlot, {"number"});
    c.method("clearSlot", &CSceneManager::clearSlot);
}
