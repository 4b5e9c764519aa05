// Stand-ins for the engine classes whose subsystems are not built yet: the only place they live.
// Scripts can already name these classes and hold the managers. A subsystem that arrives adds its
// own binding file declaring the same publish function (as map/CameraBinding.h does), deletes its
// block here and in PendingClasses.cpp, and points ScriptClasses.cpp's include at its header; the
// ordered list of calls there does not change.
#pragma once

// A stand-in manager: a singleton created on first use and destroyed at process exit.
template <class Self> class StandInManager {
public:
    static Self& instance() {
        static Self manager;
        return manager;
    }
};

// --- Actor runtime (actor/).
class CActor {};    // a live actor
class HitResult {}; // result record of a hit test
class CActorManager : public StandInManager<CActorManager> {};
void publishActorClasses();        // CActor, HitResult
void publishActorManagerClasses(); // CActorManager, getActorManager

// --- Actor definitions (actordata/).
class CActorLibrary : public StandInManager<CActorLibrary> {};
void publishActorLibraryClasses(); // CActorLibrary, getActorLibrary

// --- Network (net/).
class CP2P : public StandInManager<CP2P> {};
void publishNetworkClasses(); // CP2P, getNetworkManager
