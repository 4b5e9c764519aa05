#include "scene/SceneBinding.h"

#include "scene/SceneManager.h"
#include "script/Publish.h"

namespace {

void bindSceneManager(xtal::ClassBinder<CSceneManager>& c) {
    c.method("changeScene", &CSceneManager::changeScene, {"name"});
    c.method("removeSlot", &CSceneManager::removeSlot, {"number"});
    c.method("clearSlot", &CSceneManager::clearSlot);
}

} // namespace

void publishSceneClasses() {
    script::publishClass<CSceneManager>("CSceneManager", &bindSceneManager);
    script::publishGetter<CSceneManager>("getSceneManager");
}
