#include "scene/SceneBinding.h"

#include "actor/ActorManager.h"
#include "script/NativeGuard.h"

void bindSceneManager(xtal::ClassBinder<CSceneManager>& c) {
    // A scene change loads files and runs the new scene's init, so it may fail in native code.
    c.method("changeScene", guarded(&CSceneManager::changeScene), {"name"});
    c.method("addSlotActorUpdate", [](CSceneManager& scenes, std::int32_t number) {
        CActorManager& actors = CActorManager::instance();
        scenes.addSlot(number, [&actors] { actors.update(); });
    }, {"number"});
    c.method("addSlotActorRender", [](CSceneManager& scenes, std::int32_t number, bool sort, std::int32_t maxPriority,
                                      std::int32_t minPriority) {
        CActorManager& actors = CActorManager::instance();
        scenes.addSlot(number, [&actors, sort, maxPriority, minPriority] { actors.render(sort, maxPriority, minPriority); });
    }, {"number", "sort", "maxPriority", "minPriority"});
    c.method("removeSlot", &CSceneManager::removeSlot, {"number"});
    c.method("clearSlot", &CSceneManager::clearSlot);
}
