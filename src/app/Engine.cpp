#include "app/Engine.h"

#include "app/Startup.h"
#include "input/Input.h"
#include "map/Camera.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "scene/SceneManager.h"
#include "script/PendingClasses.h" // CActorLibrary
#include "script/ScriptClasses.h"
#include "script/XtalHost.h"

void startEngine(const std::optional<std::filesystem::path>& gameFolder) {
    // Singletons are destroyed at exit in reverse order of creation, so the order here is also
    // the shutdown order: everything created after the start-up sequence goes before the
    // platform, the actor library and the host go last.
    CXtalHost& host = CXtalHost::instance();
    registerScriptClasses();
    CActorLibrary::instance();
    runStartupSequence(gameFolder);
    host.loadLibraryScripts();
    CSceneManager::instance().changeScene("start");
}

void runFrameLoop() {
    while (platform::processMessages() != -1) {
        // Escape ends the frame here; returning lets the caller leave through the normal exit path.
        if (!CInput::instance().update()) return;
        CCamera::instance().updateView();
        platform::clearScreen();
        CSceneManager::instance().runFrame();
        xtal::collectLight();
        platform::flip();
    }
}
