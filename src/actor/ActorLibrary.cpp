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

xtal::Value ActorDefinition::passive() const {
    const xtal::Value code = scriptClass.get();
    if (code.isNull()) return xtal::Value::undefined();
    return xtal::member(code, "passive", passiveCache);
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

namespace {

// preset.act (required) and command.dat (optional) of one actor folder; none, with the reader's
// error, when the preset cannot be used. A command table the reader rejects is reported and the
// actor goes on without commands.
std::optional<actorPreset> readPresetFiles(const std::string& name, std::string& error) {
    const std::string folder = std::filesystem::current_path().string() + "/" + actorFolder(name);
    const std::string presetPath = folder + "/code/preset.act";
    const std::optional<std::string> presetBytes = platform::readWholeFile(presetPath);
    if (!presetBytes) {
        error.clear();
        return std::nullopt;
    }
    std::optional<LoadedPreset> loaded = readPreset(*presetBytes, platform::gamePath(presetPath), error);
    if (!loaded) return std::nullopt;
    for (const std::string& warning : loaded->warnings) std::cerr << warning << std::endl;

    const std::string commandPath = folder + "/code/command.dat";
    if (const std::optional<std::string> commandBytes = platform::readWholeFile(commandPath)) {
        std::string commandError;
        if (std::optional<CCommand> commands = readCommand(*commandBytes, platform::gamePath(commandPath), commandError))
            loaded->preset.commands = std::move(*commands);
        else
            std::cerr << commandError << std::endl; // the actor goes on with an empty table
    }
    return std::move(loaded->preset);
}

} // namespace

bool CActorLibrary::readDefinition(const std::string& name) {
    std::string error;
    std::optional<actorPreset> preset = readPresetFiles(name, error);
    if (!preset) {
        if (!error.empty()) std::cerr << error << std::endl;
        return false;
    }
    if (const auto old = presets.find(name); old != presets.end()) {
        for (const auto& [texture, handle] : old->second.preset.textureHandles) platform::unloadGraph(handle);
        presets.erase(old);
    }
    ActorDefinition& definition = presets[name];
    definition.name = name;
    definition.preset = std::move(*preset);
    return true;
}

bool CActorLibrary::reloadDefinition(const std::string& name, std::string& error) {
    std::optional<actorPreset> preset = readPresetFiles(name, error);
    if (!preset) {
        if (error.empty()) error = actorFolder(name) + "/code/preset.act: cannot be read";
        return false;
    }
    ActorDefinition* current = find(name);
    if (!current) { // a new actor folder
        ActorDefinition& definition = presets[name];
        definition.name = name;
        definition.preset = std::move(*preset);
        loadScript(name);
        loadMissingTextures(definition);
        prepareSteps(definition);
        return true;
    }
    ActorDefinition fresh;
    fresh.name = name;
    fresh.preset = std::move(*preset);
    fresh.scriptClass = current->scriptClass;
    for (const std::string& texture : fresh.preset.texture_list)
        if (const auto kept = current->preset.textureHandles.find(texture); kept != current->preset.textureHandles.end())
            fresh.preset.textureHandles[texture] = kept->second;
    // The old definition moves out with its motions (their steps stay where they are, so live
    // actors keep playing them); its steps look their functions up by name from now on, in the
    // definition that takes its place.
    auto& old = replaced_.emplace_back(std::make_unique<ActorDefinition>(std::move(*current)));
    for (auto& [motionName, motion] : old->preset.motion_map)
        for (const auto& step : motion)
            if (step->kind() == StepKind::Xtal) static_cast<CScriptXtal&>(*step).cachedFunction = -1;
            else if (step->kind() == StepKind::Transition) static_cast<CScriptTransition&>(*step).cachedMotion = nullptr;
    *current = std::move(fresh);
    loadMissingTextures(*current);
    prepareSteps(*current);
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
    prepareSteps(*definition);
    return true;
}

void CActorLibrary::loadTextures() {
    for (auto& [name, definition] : presets) {
        for (const std::string& texture : definition.preset.texture_list) loadTexture(definition, texture);
        warnUnlistedImages(definition);
    }
}

void CActorLibrary::loadMissingTextures(ActorDefinition& definition) {
    for (const std::string& texture : definition.preset.texture_list)
        if (!definition.preset.textureHandles[texture]) loadTexture(definition, texture);
    warnUnlistedImages(definition);
}

void CActorLibrary::loadTexture(ActorDefinition& definition, const std::string& texture) {
    const std::string root = std::filesystem::current_path().string() + "/";
    const std::string path = actorFolder(definition.name) + "/tex/" + texture;
    const platform::GraphHandle graph = platform::loadGraph(root + path);
    definition.preset.textureHandles[texture] = graph;
    // A file that is there but not an image has had its warning from the loader.
    if (!graph && platform::getFileSize(root + path) < 0)
        warnMissingTexture(definition.name, texture, root + actorFolder(definition.name) + "/tex");
}

void CActorLibrary::warnUnlistedImages(const ActorDefinition& definition) {
    std::set<std::string> unlisted; // each image name once
    for (const auto& [motionName, motion] : definition.preset.motion_map) {
        for (const auto& step : motion) {
            if (step->kind() != StepKind::Img) continue;
            const std::string& key = static_cast<const CScriptImg&>(*step).img_key;
            // An empty name is a pause that keeps the image.
            if (!key.empty() && !definition.preset.textureHandles.contains(key) && unlisted.insert(key).second)
                diag::warn(actorFolder(definition.name) + "/code/preset.act",
                           "motion \"{}\" shows \"{}\", which the actor's texture_list does not name", {motionName, key});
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
    for (auto& [name, definition] : presets) prepareSteps(definition);
}

void CActorLibrary::prepareSteps(ActorDefinition& definition) {
    definition.functions.clear();
    for (auto& [motionName, motion] : definition.preset.motion_map) {
        for (const auto& step : motion) {
            if (step->kind() == StepKind::Img) {
                auto& image = static_cast<CScriptImg&>(*step);
                const auto found = definition.preset.textureHandles.find(image.img_key);
                if (found != definition.preset.textureHandles.end()) image.cachedTexture = found->second;
            } else if (step->kind() == StepKind::Transition) {
                auto& transition = static_cast<CScriptTransition&>(*step);
                const auto found = definition.preset.motion_map.find(transition.motion);
                transition.cachedMotion = found == definition.preset.motion_map.end() ? nullptr : &found->second;
            } else if (step->kind() == StepKind::Xtal) {
                auto& script = static_cast<CScriptXtal&>(*step);
                script.cachedFunction = -1;
                const xtal::Value function = definition.scriptMember(script.function_name);
                if (function.isUndefined()) continue; // looked up again at each run
                script.cachedFunction = static_cast<std::int32_t>(definition.functions.size());
                definition.functions.emplace_back(function);
            }
        }
    }
}

ActorDefinition* CActorLibrary::find(std::string_view name) {
    const auto found = presets.find(name);
    return found == presets.end() ? nullptr : &found->second;
}

void CActorLibrary::playSoundEffect(std::string_view name) { soundEffects.play(std::string(name)); }
