#include "scene/SceneBinding.h"

#include "script/NativeGuard.h"

void bindSceneManager(xtal::ClassBinder<CSceneManager>& c) {
    // A scene change loads files and runs the new scene's init, so it may fail in native code.
    c.method("changeScene", guarded(&CSceneManager::changeScene), {"name"});
    c.method("removeSlot", &CSceneManager::removeSlot, {"number"});
    c.method("clearSlot", &CSceneManager::clearSlot);
}
