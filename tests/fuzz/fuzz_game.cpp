// libFuzzer target for a whole game folder: the engine's start-up and a few frames, headless, in
// this process. The input holds a small game's files separated by NUL bytes, in this order (a
// missing part is a missing file):
//   config.dat, data/scene/start.xtal, data/map/m/map.json, data/actor/a/code/preset.act,
//   data/actor/a/code/code.byte (source text or bytecode), data/se/define.txt,
//   data/xtal/define.txt, data/xtal/lib.xtal
// The game is packed: everything under data/ goes into data.dat, as a shipped game has it, so a
// script that does not compile is skipped instead of ending a headless run. The archive also
// holds a tileset image and an actor texture from the tests' fixtures, for the files to name.
// Each input starts the game afresh: what the previous one made (actors, map, slots, scene,
// sounds, textures) is gone first. Whatever the files hold, the engine must neither crash nor
// hang nor meet undefined behaviour.
#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "app/MapActorLink.h"
#include "app/ScriptClasses.h"
#include "app/Settings.h"
#include "input/Input.h"
#include "map/Camera.h"
#include "map/MapManager.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/internal/Archive.h"
#include "platform/internal/FileStream.h"
#include "platform/internal/Hooks.h"
#include "scene/SceneManager.h"
#include "script/XtalHost.h"

#include "FuzzScratch.h"
#include "file_test_support.h"
#include "xtal/Bind.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 3;
const char* const kParts[] = {"config.dat",          "scene/start.xtal",     "map/m/map.json",
                              "actor/a/code/preset.act", "actor/a/code/code.byte", "se/define.txt",
                              "xtal/define.txt",     "xtal/lib.xtal"};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The game folder, made once; the working directory while an input runs (libFuzzer's own paths
// may be relative to the directory it started in).
const fs::path& gameFolder() {
    static const FuzzScratch scratch("kestav-fuzz-game"); // removed when the process ends
    return scratch.path;
}

void startOnce() {
    static const bool started = [] {
        std::freopen("/dev/null", "w", stdout); // what scripts print; the sanitizers write to stderr
        CXtalHost::instance();
        registerScriptClasses();
        // exit() would end the fuzzing process; here it ends nothing.
        xtal::defineGlobal("exit", xtal::function("exit", [] {}));
        platform::RunOptions options;
        options.headless = true;
        platform::configure(options);
        if (platform::initialise() == -1) std::abort();
        linkMapsAndActors();
        return true;
    }();
    (void)started;
}

void writeGame(std::string_view input) {
    static const fs::path fixtures = fs::path(KESTAV_SOURCE_DIR) / "tests";
    static const std::string tiles = readFile(fixtures / "map/fixtures/forms/plain/tiles.png");
    static const std::string sprite = readFile(fixtures / "platform/fixtures/sprite.png");
    std::vector<std::pair<std::string, std::string>> entries{{"map/m/tiles.png", tiles}, {"actor/a/tex/sprite.png", sprite}};
    std::error_code error;
    fs::remove(gameFolder() / "config.dat", error);
    for (const char* part : kParts) {
        if (input.data() == nullptr) break;
        const std::size_t end = std::min(input.find('\0'), input.size());
        if (part == kParts[0]) std::ofstream(gameFolder() / part, std::ios::binary).write(input.data(), static_cast<std::streamsize>(end));
        else entries.emplace_back(part, std::string(input.substr(0, end)));
        input = end == input.size() ? std::string_view() : input.substr(end + 1);
    }
    if (!kestav_test::writeArchive((gameFolder() / "data.dat").string(), entries, platform::internal::archiveKey())) std::abort();
    platform::internal::clearArchiveCache();
}

// Everything a game made goes, as if the process started anew.
void resetGame() {
    CSceneManager& scenes = CSceneManager::instance();
    scenes.clearSlot();
    scenes.sceneCode = xtal::Handle();
    CMapManager::instance().reset();
    CActorManager::instance().init();
    CActorLibrary& library = CActorLibrary::instance();
    for (auto& [name, definition] : library.presets)
        for (const auto& [texture, graph] : definition.preset.textureHandles) platform::unloadGraph(graph);
    library.presets.clear();
    library.soundEffects = SoundEffectTable();
    platform::internal::audioClose(); // every sound goes
    platform::internal::audioOpen(true);
    CCamera::instance() = CCamera();
    CInput::instance().clearHistories();
    CXtalHost::instance().releaseLastLoaded();
    xtal::collectFull();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path started = fs::current_path();
    fs::current_path(gameFolder());
    startOnce();
    writeGame(std::string_view(reinterpret_cast<const char*>(data), size));
    // Start-up as the engine does it, from the settings on (the window is already there).
    CSettings::read((gameFolder() / "config.dat").string());
    CXtalHost::instance().loadLibraryScripts();
    CActorLibrary::instance().loadAll();
    CSceneManager::instance().changeScene("start");
    for (int frame = 0; frame < kFrames; ++frame) {
        CInput::instance().update();
        CCamera::instance().updateView();
        platform::clearScreen();
        CSceneManager::instance().runFrame();
        xtal::collectLight();
        platform::flip();
    }
    resetGame();
    fs::current_path(started);
    return 0;
}
