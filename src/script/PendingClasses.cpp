#include "script/PendingClasses.h"

#include "script/Publish.h"

// Singletons, created on first use and destroyed at process exit.

// --- Actor runtime (actor/).
CActorManager& CActorManager::instance() {
    static CActorManager manager;
    return manager;
}
void publishActorClasses() {
    script::publishClassWithoutMethods<CActor>("CActor");
    script::publishClassWithoutMethods<HitResult>("HitResult");
}
void publishActorManagerClasses() {
    script::publishClassWithoutMethods<CActorManager>("CActorManager");
    script::publishGetter<CActorManager>("getActorManager");
}

// --- Maps (map/).
CMapManager& CMapManager::instance() {
    static CMapManager manager;
    return manager;
}
void publishMapClasses() {
    script::publishClassWithoutMethods<CMap>("CMap");
    script::publishClassWithoutMethods<CMapManager>("CMapManager");
    script::publishGetter<CMapManager>("getMapManager");
}

// --- Actor definitions (actordata/).
CActorLibrary& CActorLibrary::instance() {
    static CActorLibrary library;
    return library;
}
void publishActorLibraryClasses() {
    script::publishClassWithoutMethods<CActorLibrary>("CActorLibrary");
    script::publishGetter<CActorLibrary>("getActorLibrary");
}

// --- Audio (audio/).
CBGM& CBGM::instance() {
    static CBGM bgm;
    return bgm;
}
void publishAudioClasses() {
    script::publishClassWithoutMethods<CBGM>("CBGM");
    script::publishGetter<CBGM>("getBGMManager");
}

// --- Network (net/).
CP2P& CP2P::instance() {
    static CP2P peer;
    return peer;
}
void publishNetworkClasses() {
    script::publishClassWithoutMethods<CP2P>("CP2P");
    script::publishGetter<CP2P>("getNetworkManager");
}

// --- Input (input/).
CInput& CInput::instance() {
    static CInput input;
    return input;
}
void publishInputClasses() {
    script::publishClassWithoutMethods<CInput>("CInput");
    script::publishGetter<CInput>("getInputManager");
}
