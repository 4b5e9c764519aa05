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

// --- Maps (map/).
class CMap {}; // one loaded map
class CMapManager : public StandInManager<CMapManager> {};
void publishMapClasses(); // CMap, CMapManager, getMapManager

