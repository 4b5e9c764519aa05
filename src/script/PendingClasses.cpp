#include "script/PendingClasses.h"

#include "script/Publish.h"

namespace {

// A stand-in manager class and its getter.
template <class T> void publishManager(const char* name, const char* getter) {
    script::publishClassWithoutMethods<T>(name);
    script::publishGetter<T>(getter);
}

} // namespace

// --- Actor runtime (actor/).
void publishActorClasses() {
    script::publishClassWithoutMethods<CActor>("CActor");
    script::publishClassWithoutMethods<HitResult>("HitResult");
}
void publishActorManagerClasses() {
    publishManager<CActorManager>("CActorManager", "getActorManager");
}

// --- Actor definitions (actordata/).
void publishActorLibraryClasses() {
    publishManager<CActorLibrary>("CActorLibrary", "getActorLibrary");
}

// --- Network (net/).
void publishNetworkClasses() {
    publishManager<CP2P>("CP2P", "getNetworkManager");
}
