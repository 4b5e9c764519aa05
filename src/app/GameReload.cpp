/*
 * Turns a list of changed game files into reload steps and runs them against the live subsystems.
 * reload sorts each path into a kind and collects the affected actors and textures into sets, so
 * each is handled once, then runs the kinds in a fixed order. Each step loads the new version
 * fully before it replaces anything, so a file that fails leaves the running version in place.
 * Such a file goes through fail, which counts it, and MakerTools compares that count before and
 * after to choose what its error bar shows. All paths are relative to the current folder, which is
 * the watched game folder.
 */
#include "app/GameReload.h"

#include "actor/Actor.h"
#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "map/MapManager.h"
#include "platform/Graphics.h"
#include "scene/SceneManager.h"
#include "script/XtalHost.h"
#include "util/Diagnostics.h"

#include "xtal/Xtal.h"

#include <filesystem>
#include <set>
#include <utility>

namespace {

// The parts of a relative path, split at '/'.
std::vector<std::string> split(const std::string& path) {
    // Splits at every '/' and keeps empty parts. For example, "data/actor/hero/code/script.xtal"
    // gives five parts, "a//b" gives "a", "" and "b", and a path without '/' gives one part.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(path.substr(start, slash - start));
    parts.push_back(path.substr(start));
    return parts;
}

// Only regular files count. The error code keeps a missing or unreadable path from throwing, so
// such a path just gives false and the callers skip it.
bool existsOnDisk(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The members of a code object with their values, from the language's own member walk.
std::vector<std::pair<std::string, xtal::Handle>> membersOf(xtal::Value code) {
    // The walk is compiled and run once, on the first call, and kept for the rest of the process.
    // Its array holds [name, value] pairs in the order the member walk yields them.
    static const xtal::Handle walk(xtal::runToplevel(xtal::compileBytes(
        "return fun(code) { found: []; code.members { |name, key, value| found.push_back([name, value]); } "
        "return found; }",
        "<members>")));
    std::vector<std::pair<std::string, xtal::Handle>> members;
    if (code.isNull()) return members;
    // If the walk fails, its exception is taken so it is not left pending, and the caller gets an
    // empty list.
    const xtal::Handle found(xtal::call(walk.get(), {code}));
    if (xtal::hasException()) {
        xtal::takeException();
        return members;
    }
    for (std::size_t i = 0; i < xtal::arraySize(found.get()); ++i) {
        const xtal::Value pair = xtal::arrayAt(found.get(), i);
        members.emplace_back(xtal::toString(xtal::arrayAt(pair, 0)), xtal::Handle(xtal::arrayAt(pair, 1)));
    }
    return members;
}

std::string actorFolder(const std::string& actor) { return "data/actor/" + actor; }

} // namespace

// Each call counts one failure and replaces the last message, so lastFailure names only the most
// recent file.
void GameReload::fail(const std::string& file, const std::string& reason) {
    ++failures_;
    lastFailure_ = file + ": " + reason;
    diag::warn(file, "not reloaded, the running version stays: {}", {reason});
}

void GameReload::reload(const std::vector<std::string>& changed) {
    bool libraries = false, map = false, scene = false;
    std::set<std::string> definitions, scripts;
    std::set<std::pair<std::string, std::string>> textures;
    const std::string sceneFile = "data/scene/" + CSceneManager::instance().sceneName + ".xtal";
    for (const std::string& path : changed) {
        const std::vector<std::string> parts = split(path);
        // Anything outside data/ or with fewer than three parts names no kind. For example,
        // "data/config.dat" is skipped here.
        if (parts.size() < 3 || parts[0] != "data") continue;
        if (parts[1] == "xtal") {
            libraries = true;
        } else if (parts[1] == "actor" && parts.size() == 5 && parts[3] == "code") {
            if (parts[4] == "preset.act" || parts[4] == "command.dat") definitions.insert(parts[2]);
            if (parts[4] == "script.xtal") scripts.insert(parts[2]);
        } else if (parts[1] == "actor" && parts.size() >= 5 && parts[3] == "tex") {
            // Skipping five characters past the actor folder drops "/tex/", so
            // "data/actor/hero/tex/ui/a.png" gives "ui/a.png". That is the key reloadTexture looks
            // up among the preset's texture handles.
            textures.emplace(parts[2], path.substr(actorFolder(parts[2]).size() + 5));
        } else if (parts[1] == "map") {
            const CMap* current = CMapManager::instance().get();
            // Only the current map's folder counts. Edits to other maps are dropped, and with no
            // map loaded nothing is rebuilt.
            map = map || (current && parts[2] == current->name);
        } else if (path == sceneFile) {
            scene = true;
        }
    }
    // Libraries first: what they define exists before the scripts that use it run again.
    if (libraries) reloadLibraries();
    // Definitions come before scripts, because reloadActorScript looks up the definition that
    // reloadDefinition may just have replaced.
    for (const std::string& actor : definitions) reloadDefinition(actor);
    for (const std::string& actor : scripts) reloadActorScript(actor);
    for (const auto& [actor, texture] : textures) reloadTexture(actor, texture);
    if (map) rebuildMap();
    if (scene) reloadScene();
}

void GameReload::reloadEverything() {
    reloadLibraries();
    CActorLibrary& library = CActorLibrary::instance();
    std::vector<std::string> actors;
    // The names are copied first, so the loop does not walk library.presets while reloadDefinition
    // works on the library.
    for (const auto& [name, definition] : library.presets) actors.push_back(name);
    for (const std::string& actor : actors) {
        reloadDefinition(actor);
        reloadActorScript(actor);
        if (const ActorDefinition* definition = library.find(actor))
            for (const std::string& texture : definition->preset.texture_list) reloadTexture(actor, texture);
    }
    rebuildMap();
    reloadScene();
}

namespace {

// Compiles and runs a script file without the compile-error box: the game keeps running.
// Null, with the error in `error`, when it does not compile or its top level fails.
xtal::Handle loadScriptFile(const std::string& path, std::string& error) {
    const xtal::Handle code(xtal::compileFile(path));
    if (xtal::hasException() || code.get().isNull()) {
        error = xtal::exceptionText(xtal::takeException());
        return {};
    }
    xtal::runToplevel(code.get());
    if (xtal::hasException()) {
        error = xtal::exceptionText(xtal::takeException());
        return {};
    }
    return code;
}

} // namespace

void GameReload::reloadLibraries() {
    CXtalHost& host = CXtalHost::instance();
    // The old list is indexed in step with the path list, so position i must name the same script
    // in both.
    const std::vector<xtal::Handle> old = host.libraryCodes();
    std::vector<xtal::Handle> codes;
    const std::vector<std::string> paths = CXtalHost::libraryScriptPaths();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string error;
        // A missing file leaves error empty and code null and is not reported. Only a load that
        // was tried and failed is reported.
        xtal::Handle code = existsOnDisk(paths[i]) ? loadScriptFile(paths[i], error) : xtal::Handle();
        if (!error.empty()) fail(paths[i], error);
        // A file only in an archive, or one that failed, keeps the code it had.
        codes.push_back(code ? code : i < old.size() ? old[i] : xtal::Handle());
    }
    host.replaceLibraryCodes(std::move(codes));
}

void GameReload::reloadDefinition(const std::string& actor) {
    std::string error;
    if (!existsOnDisk(actorFolder(actor) + "/code/preset.act")) return;
    if (!CActorLibrary::instance().reloadDefinition(actor, error)) fail(actorFolder(actor) + "/code/preset.act", error);
}

void GameReload::reloadActorScript(const std::string& actor) {
    CActorLibrary& library = CActorLibrary::instance();
    ActorDefinition* definition = library.find(actor);
    const std::string path = actorFolder(actor) + "/code/script.xtal";
    if (!definition || !existsOnDisk(path)) return;
    std::string error;
    const xtal::Handle code = loadScriptFile(path, error);
    if (!code) return fail(path, error);
    // The old members are read before the script is replaced, because they are the only way to
    // find the name of a handler that pointed into the old code.
    const auto oldMembers = membersOf(definition->scriptClass.get());
    definition->scriptClass = code;
    // prepareSteps builds the definition's step table again, against the new script.
    library.prepareSteps(*definition);
    // A reaction handler was looked up by name in the old script: the same name in the new one.
    for (CActor& live : CActorManager::instance().actors) {
        if (live.definition != definition) continue;
        for (xtal::Handle& handler : live.reactHandlers) {
            if (!handler) continue;
            // Handlers are matched by identity, not by equality. A handler that matches no old
            // member keeps its old value.
            for (const auto& [name, value] : oldMembers)
                if (value.get().identical(handler.get())) {
                    handler = xtal::Handle(definition->scriptMember(name));
                    break;
                }
        }
    }
}

void GameReload::reloadTexture(const std::string& actor, const std::string& texture) {
    CActorLibrary& library = CActorLibrary::instance();
    ActorDefinition* definition = library.find(actor);
    if (!definition) return;
    const auto found = definition->preset.textureHandles.find(texture);
    if (found == definition->preset.textureHandles.end()) return; // not in its texture_list
    const std::string path = actorFolder(actor) + "/tex/" + texture;
    // The absolute path is built from the current folder, because the game's file paths are
    // relative to it.
    const std::string fullPath = std::filesystem::current_path().string() + "/" + path;
    // An existing handle is reloaded in place, so every holder of that handle sees the new image.
    if (found->second) {
        if (!platform::reloadGraph(found->second, fullPath)) fail(path, "the image cannot be loaded");
        return;
    }
    found->second = platform::loadGraph(fullPath); // it had failed to load until now
    if (!found->second) return fail(path, "the image cannot be loaded");
    // A handle that was null until now is new to the definition, so its steps are prepared again.
    library.prepareSteps(*definition);
}

void GameReload::rebuildMap() {
    CMapManager& maps = CMapManager::instance();
    if (!maps.get()) return;
    try {
        // Only MapLoadError is caught. It is reported against the map's folder rather than against
        // a single file.
        maps.rebuild();
    } catch (const MapLoadError& error) {
        fail("data/map/" + maps.get()->name + "/", error.what());
    }
}

void GameReload::reloadScene() {
    CSceneManager& scenes = CSceneManager::instance();
    const std::string path = "data/scene/" + scenes.sceneName + ".xtal";
    // Nothing happens before the scene has code, or when the scene's file is not a regular file on
    // disk.
    if (!scenes.sceneCode || !existsOnDisk(path)) return;
    std::string error;
    const xtal::Handle code = loadScriptFile(path, error);
    if (!code) return fail(path, error);
    // Only the code handle is swapped, and the scene manager's other fields are left untouched.
    scenes.sceneCode = code;
}
