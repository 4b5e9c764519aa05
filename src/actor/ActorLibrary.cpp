#include "actor/ActorLibrary.h"

#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"
#include "platform/File.h"
#include "platform/Graphics.h"
#include "script/XtalHost.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <filesystem>
#include <iostream>
#include <optional>

namespace {

std::string actorFolder(std::string_view name) { return "data/actor/" + std::string(name); }

} // namespace

xtal::Value ActorDefinition::scriptMember(std::string_view member) const {
    const xtal::Value code = scriptClass.get();
    if (code.isNull()) return xtal::Value::undefined();
    return xtal::member(code, member);
}

CActorLibrary& CActorLibrary::instance() {
    static CActorLibrary library;
    return library;
}

void CActorLibrary::loadAll() {
    // In byte order: the file system's order differs between machines. The folder may be packed
    // (data.dat or data/actor.dat), like every other file of the game.
    for (const std::string& name : platform::getFolderEntries(std::filesystem::current_path().string() + "/data/actor"))
        if (readDefinition(name)) loadScript(name);
    loadTextures();
    prepareSteps();
    soundEffects.load();
}

bool CActorLibrary::readDefinition(const std::string& name) {
    const std::string folder = std::filesystem::current_path().string() + "/" + actorFolder(name);
    const std::string presetPath = folder + "/code/preset.act";
    const std::optional<std::string> presetBytes = platform::readWholeFile(presetPath);
    if (!presetBytes) return false;
    std::string error;
    std::optional<LoadedPreset> loaded = readPreset(*presetBytes, platform::gamePath(presetPath), error);
    if (!loaded) {
        std::cerr << error << std::endl;
        return false;
    }
    for (const std::string& warning : loaded->warnings) std::cerr << warning << std::endl;

    if (const auto old = presets.find(name); old != presets.end()) {
        for (const auto& [texture, handle] : old->second.preset.textureHandles) platform::unloadGraph(handle);
        presets.erase(old);
    }
    ActorDefinition& definition = presets[name];
    definition.name = name;
    definition.preset = std::move(loaded->preset);

    const std::string commandPath = folder + "/code/command.dat";
    if (const std::optional<std::string> commandBytes = platform::readWholeFile(commandPath)) {
        if (std::optional<CCommand> commands = readCommand(*commandBytes, platform::gamePath(commandPath), error))
            definition.preset.commands = std::move(*commands);
        else
            std::cerr << error << std::endl; // the actor goes on with an empty table
    }
    return true;
}

bool CActorLibrary::loadScript(std::string_view name) {
    ActorDefinition* definition = find(name);
    if (!definition) return false;
    definition->scriptClass = xtal::Handle();
    CXtalHost& host = CXtalHost::instance();
    // Without either file nothing loads, and the definition must not take whatever was loaded
    // before it (another actor's script): it gets no script instead.
    host.releaseLastLoaded();
    const std::string scriptPath = actorFolder(name) + "/code/script.xtal";
    std::error_code error;
    if (std::filesystem::exists(scriptPath, error)) {
        host.loadFromDisk(scriptPath);
    } else {
        const std::string codePath = actorFolder(name) + "/code/code.byte";
        host.loadFromFileLayer(codePath);
        // Packed by hand, an archive may hold the source, which is never read there.
        if (host.lastLoaded().isNull()) {
            if (platform::getFileSize(codePath) >= 0)
                diag::warn(codePath, "actor \"{}\" has no script: its code.byte does not load (not compiled by this engine's language, or damaged)", {name});
            else if (platform::getFileSize(scriptPath) >= 0)
                diag::warn(codePath, "actor \"{}\" has no script: inside an archive only code.byte is read, not script.xtal (kestav-pack compiles it)", {name});
        }
    }
    definition->scriptClass = xtal::Handle(host.lastLoaded());
    return true;
}

void CActorLibrary::loadTextures() {
    const std::string root = std::filesystem::current_path().string() + "/";
    for (auto& [name, definition] : presets) {
        for (const std::string& texture : definition.preset.texture_list) {
            const std::string path = actorFolder(name) + "/tex/" + texture;
            const platform::GraphHandle graph = platform::loadGraph(root + path);
            definition.preset.textureHandles[texture] = graph;
            // A file that is there but not an image has had its warning from the loader.
            if (!graph && platform::getFileSize(root + path) < 0) warnMissingTexture(name, texture, root + actorFolder(name) + "/tex");
        }
    }
}

void CActorLibrary::warnMissingTexture(const std::string& actor, const std::string& texture, const std::string& folder) {
    // Names are exact: on a system whose file names ignore case the game would have run.
    const auto sameLetters = [&](const std::string& entry) {
        return entry.size() == texture.size() &&
               std::equal(entry.begin(), entry.end(), texture.begin(), [](unsigned char a, unsigned char b) {
                   return std::tolower(a) == std::tolower(b);
               });
    };
    const std::vector<std::string> entries = platform::getFolderEntries(folder);
    const auto near = std::find_if(entries.begin(), entries.end(), sameLetters);
    const std::string path = actorFolder(actor) + "/tex/" + texture;
    if (near != entries.end())
        diag::warn(path, "texture_list of actor \"{}\" names a file that does not exist; \"{}\" differs only in case (names are exact)", {actor, *near});
    else
        diag::warn(path, "texture_list of actor \"{}\" names a file that does not exist", {actor});
}

void CActorLibrary::prepareSteps() {
    for (auto& [name, definition] : presets) {
        std::set<std::string> unlisted; // image names already reported for this actor
        for (auto& [motionName, motion] : definition.preset.motion_map) {
            for (const auto& step : motion) {
                if (step->kind() == StepKind::Img) {
                    auto& image = static_cast<CScriptImg&>(*step);
                    const auto found = definition.preset.textureHandles.find(image.img_key);
                    if (found != definition.preset.textureHandles.end()) image.cachedTexture = found->second;
                    else if (!image.img_key.empty() && unlisted.insert(image.img_key).second) // empty: a pause
                        diag::warn(actorFolder(name) + "/code/preset.act",
                                   "motion \"{}\" shows \"{}\", which the actor's texture_list does not name",
                                   {motionName, image.img_key});
                } else if (step->kind() == StepKind::Xtal) {
                    auto& script = static_cast<CScriptXtal&>(*step);
                    const xtal::Value function = definition.scriptMember(script.function_name);
                    if (function.isUndefined()) continue; // looked up again at each run
                    script.cachedFunction = static_cast<std::int32_t>(definition.functions.size());
                    definition.functions.emplace_back(function);
                }
            }
        }
    }
}

ActorDefinition* CActorLibrary::find(std::string_view name) {
    const auto found = presets.find(name);
    return found == presets.end() ? nullptr : &found->second;
}

void CActorLibrary::playSoundEffect(std::string_view name) { soundEffects.play(std::string(name)); }
