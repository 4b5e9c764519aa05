// Stand-ins for the engine classes whose subsystems are not built yet: the only place they live.
// Scripts can already name these classes and hold the managers. A subsystem that arrives adds its
// own binding file declaring the same publish function (as map/CameraBinding.h does), deletes its
// block here and in PendingClasses.cpp, and points ScriptClasses.cpp's include at its header; the
// ordered list of calls there does not change.
#pragma once

// --- Actor runtime (actor/).
class CActor {};    // a live actor
class HitResult {}; // result record of a hit test
class CActorManager {
public:
    static CActorManager& instance();
};
void publishActorClasses();        // CActor, HitResult
void publishActorManagerClasses(); // CActorManager, getActorManager

// --- Maps (map/).
class CMap {}; // one loaded map
class CMapManager {
public:
    static CMapManager& instance();
};
void publishMapClasses(); // CMap, CMapManager, getMapManager

// --- Actor definitions (actordata/).
class CActorLibrary {
public:
    static CActorLibrary& instance();
};
void publishActorLibraryClasses(); // CActorLibrary, getActorLibrary

// --- Audio (audio/).
class CBGM {
public:
    static CBGM& instance();
};
void publishAudioClasses(); // CBGM, getBGMManager

// --- Network (net/).
class CP2P {
public:
    static CP2P& instance();
};
void publishNetworkClasses(); // CP2P, getNetworkManager

// --- Input (input/).
class CInput {
public:
    static CInput& instance();
};
void publishInputClasses(); // CInput, getInputManager
