#include "script/PendingClasses.h"

#include "script/Publish.h"

namespace {

// A stand-in manager class and its getter.
template <class T> void publishManager(const char* name, const char* getter) {
    script::publishClassWithoutMethods<T>(name);
    script::publishGetter<T>(getter);
}

} // namespace

// --- Maps (map/).
void publishMapClasses() {
    script::publishClassWithoutMethods<CMap>("CMap");
    publishManager<CMapManager>("CMapManager", "getMapManager");
}
