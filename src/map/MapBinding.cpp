#include "map/MapBinding.h"

#include "map/MapManager.h"
#include "script/Publish.h"

namespace {

void bindMapManager(xtal::ClassBinder<CMapManager>& c) {
    // A map file the engine cannot use raises a script error naming the file and what is wrong;
    // the current map stays.
    c.method("set", &CMapManager::set, {"name"});
    c.method("get", [](CMapManager& manager) { return manager.get(); });
    c.method("reset", &CMapManager::reset);
}

} // namespace

void publishMapClasses() {
    script::publishPooledClass<CMap>("CMap", [](xtal::ClassBinder<CMap>&) {}, CMapManager::instance().maps());
    script::publishClass<CMapManager>("CMapManager", &bindMapManager);
    script::publishGetter<CMapManager>("getMapManager");
}
