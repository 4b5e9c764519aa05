#include "script/ScriptClasses.h"

#include "map/Camera.h"
#include "map/CameraBinding.h"
#include "map/MapBinding.h"
#include "platform/Graphics.h"
#include "scene/SceneBinding.h"
#include "scene/SceneManager.h"
#include "script/NativeGuard.h"
#include "script/PendingClasses.h"
#include "util/Random.h"
#include "util/RandomBinding.h"

#include "xtal/Bind.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

CActorLibrary& CActorLibrary::instance() {
    static CActorLibrary library;
    return library;
}
CActorManager& CActorManager::instance() {
    static CActorManager manager;
    return manager;
}
CBGM& CBGM::instance() {
    static CBGM bgm;
    return bgm;
}
CP2P& CP2P::instance() {
    static CP2P peer;
    return peer;
}
CInput& CInput::instance() {
    static CInput input;
    return input;
}

namespace {

// Image data/<name> cut into rows x columns cells, row by row, left to right. The loaded image
// is never released: its cells share its pixels for the rest of the run.
std::vector<std::int32_t> loadTexture(const std::string& name, std::int32_t columns, std::int32_t rows,
                                      std::int32_t width, std::int32_t height) {
    const auto path = std::filesystem::current_path().string() + "/data/" + name;
    const platform::GraphicHandle image = platform::loadGraph(path);
    std::vector<std::int32_t> cells;
    for (std::int64_t row = 0; row < rows; ++row)
        for (std::int64_t column = 0; column < columns; ++column)
            cells.push_back(platform::deriveGraph(static_cast<int>(column * width), static_cast<int>(row * height),
                                                  width, height, image));
    return cells;
}

template <class T> void publish(const char* name, void (*bind)(xtal::ClassBinder<T>&)) {
    xtal::declareClass<T>(name, bind);
    xtal::defineGlobal(name, xtal::classOf<T>());
}

template <class T> void publishWithoutMethods(const char* name) {
    publish<T>(name, [](xtal::ClassBinder<T>&) {});
}

// A global returning the same non-owning reference to a singleton on every call.
template <class T> void publishGetter(const char* name) {
    xtal::defineGlobal(name, xtal::function(name, [] { return &T::instance(); }));
}

} // namespace

void registerScriptClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;

    publishWithoutMethods<CActor>("CActor");
    publishWithoutMethods<HitResult>("HitResult");
    publish<CCamera>("CCamera", &bindCamera);
    publishGetter<CCamera>("getCamera");

    publishWithoutMethods<CMap>("CMap");
    publish<CMapManager>("CMapManager", &bindMapManager);
    publishGetter<CMapManager>("getMapManager");

    publishWithoutMethods<CActorLibrary>("CActorLibrary");
    publishGetter<CActorLibrary>("getActorLibrary");

    publishWithoutMethods<CActorManager>("CActorManager");
    publishGetter<CActorManager>("getActorManager");

    publishWithoutMethods<CBGM>("CBGM");
    publishGetter<CBGM>("getBGMManager");

    publish<CSceneManager>("CSceneManager", &bindSceneManager);
    publishGetter<CSceneManager>("getSceneManager");

    publishWithoutMethods<CP2P>("CP2P");
    publishGetter<CP2P>("getNetworkManager");

    publishWithoutMethods<CInput>("CInput");
    publishGetter<CInput>("getInputManager");

    publish<CRandom>("CRandom", &bindRandom);
    publishGetter<CRandom>("getRandomUtil");

    // Ends the process through the normal exit path: singletons go in reverse order of creation,
    // then the platform shuts down. The rest of the frame does not run.
    xtal::defineGlobal("exit", xtal::function("exit", [] { std::exit(0); }));
    xtal::defineGlobal("loadTexture", xtal::function("loadTexture", &loadTexture));
}
