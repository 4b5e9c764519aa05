#include "app/ScriptClasses.h"

#include "actor/ActorBinding.h"
#include "audio/AudioBinding.h"
#include "input/InputBinding.h"
#include "map/CameraBinding.h"
#include "map/MapBinding.h"
#include "net/P2PBinding.h"
#include "scene/SceneBinding.h"
#include "script/GlobalFunctions.h"
#include "util/RandomBinding.h"

// The order of publication is part of the interface: each call defines its classes, then its getter.
void registerScriptClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;

    publishActorClasses();        // CActor, HitResult
    publishCameraClasses();       // CCamera; getCamera
    publishMapClasses();          // CMap, CMapManager; getMapManager
    publishActorLibraryClasses(); // CActorLibrary; getActorLibrary
    publishActorManagerClasses(); // CActorManager; getActorManager
    publishAudioClasses();        // CBGM; getBGMManager
    publishSceneClasses();        // CSceneManager; getSceneManager
    publishNetworkClasses();      // CP2P; getNetworkManager
    publishInputClasses();        // CInput; getInputManager
    publishRandomClasses();       // CRandom; getRandomUtil
    publishGlobalFunctions();     // exit, loadTexture
}
