#include "app/Engine.h"

#include "actor/ActorLibrary.h"
#include "actor/HitAreaOverlay.h"
#include "actor/StateHash.h"
#include "app/Startup.h"
#include "input/Input.h"
#include "map/Camera.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "scene/SceneManager.h"
#include "script/ScriptClasses.h"
#include "script/XtalHost.h"

#include <fstream>
#include <iomanip>
#include <iostream>

void startEngine(const std::optional<std::filesystem::path>& gameFolder) {
    // Singletons are destroyed at exit in reverse order of creation, so the order here is also
    // the shutdown order: everything created after the start-up sequence goes before the
    // platform, the actor library and the host go last.
    CXtalHost& host = CXtalHost::instance();
    registerScriptClasses();
    CActorLibrary::instance();
    runStartupSequence(gameFolder);
    host.loadLibraryScripts();
    CActorLibrary::instance().loadAll();
    CSceneManager::instance().changeScene("start");
}

void runFrameLoop(const FrameOptions& options) {
    std::ofstream stateHashes;
    if (!options.stateHashPath.empty()) {
        stateHashes.open(options.stateHashPath, std::ios::binary | std::ios::trunc);
        if (!stateHashes) std::cerr << "kestav: cannot write the state hashes to " << options.stateHashPath << std::endl;
    }
    while (platform::processMessages() != -1) {
        // Escape ends the frame here; returning lets the caller leave through the normal exit path.
        if (!CInput::instance().update()) return;
        CCamera::instance().updateView();
        platform::clearScreen();
        CSceneManager::instance().runFrame();
        if (options.showHitboxes) drawHitAreas();
        if (stateHashes.is_open())
            stateHashes << platform::frameCount() + 1 << ' ' << std::hex << std::setw(16) << std::setfill('0')
                        << simulationStateHash() << std::dec << std::endl;
        xtal::collectLight();
        platform::flip();
    }
}
