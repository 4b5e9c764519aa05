#include "map/MapBinding.h"

#include "script/NativeGuard.h"

void bindMapManager(xtal::ClassBinder<CMapManager>& c) {
    // A map file the engine cannot use raises a script error naming the file and what is wrong;
    // the current map stays.
    c.method("set", guarded(&CMapManager::set), {"name"});
    c.method("get", [](CMapManager& manager) { return manager.get(); });
    c.method("reset", &CMapManager::reset);
}
