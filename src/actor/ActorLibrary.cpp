#include "actor/ActorLibrary.h"

#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"
#include "platform/File.h"
#include "platform/Graphics.h"
#include "script/XtalHost.h"

#include <algorithm>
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

bool CActorLibrary::readDefinition(const std::string& name) {
    const std::string folder = std::filesystem::current_path().string() + "/" + actorFolder(name);
    const std::string presetPath = folder + "/code/preset.act";
    const std::optional<std::string> presetBytes = platform::readWholeFile(presetPath);
    if (!presetBytes) return false;
    std::string error;
    std::optional<LoadedPreset> loaded = readPreset(*presetBytes, presetPath, error);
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
        if (std::optional<CCommand> commands = readCommand(*commandBytes, commandPath, error))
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
    if (std::filesystem::exists(scriptPath, error))
        host.loadFromDisk(scriptPath);
    else
        host.loadFromFileLayer(actorFolder(name) + "/code/code.byte");
    definition->scriptClass = xtal::Handle(host.lastLoaded());
    return true;
}

void CActorLibrary::loadTextures() {
    const std::string root = std::filesystem::current_path().string() + "/";
    for (auto& [name, definition] : presets)
        for (const std::string& texture : definition.preset.texture_list)
            definition.preset.textureHandles[texture] =
                platform::loadGraph(root + actorFolder(name) + "/tex/" + texture);
}

void CActorLibrary::prepareSteps() {
    for (auto& [name, definition] : presets) {
        for (auto& [motionName, motion] : definition.preset.motion_map) {
            for (const auto& step : motion) {
                if (step->kind() == StepKind::Img) {
                    auto& image = static_cast<CScriptImg&>(*step);
                    const auto found = definition.preset.textureHandles.find(image.img_key);
                    if (found != definition.preset.textureHandles.end()) image.cachedTexture = found->second;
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
