#include "audio/SoundEffectTable.h"

#include "audio/SoundTableFile.h"
#include "util/Replay.h"

#include <filesystem>

void SoundEffectTable::load() {
    platform::setSoundLoadMode(platform::SoundLoadMode::Decoded);
    const std::string folder = std::filesystem::current_path().string() + "/data/se/";
    // Each file is decoded once however many lines name it, and a sound no name reaches any
    // more is unloaded: a table naming the same effects again and again once kept every copy.
    std::unordered_map<std::string, platform::SoundHandle> byFile;
    std::unordered_map<std::int32_t, int> names; // how many names reach each sound
    for (const SoundTableLine& line : readSoundTable(kDefineFile, 2)) {
        auto [file, fresh] = byFile.try_emplace(line.fields[0]);
        if (fresh) file->second = platform::loadSound(folder + line.fields[0]);
        platform::SoundHandle& entry = sounds_[line.fields[1]];
        ++names[file->second.id];
        if (entry && --names[entry.id] == 0) {
            platform::unloadSound(entry);
            std::erase_if(byFile, [&](const auto& loaded) { return loaded.second == entry; });
        }
        entry = file->second;
    }
}

void SoundEffectTable::play(const std::string& name) const {
    const platform::SoundHandle sound = find(name);
    if (!replay::startSound(sound.id)) return; // heard when the frame ran before
    platform::playSound(sound, platform::PlayType::Once);
}

platform::SoundHandle SoundEffectTable::find(const std::string& name) const {
    auto found = sounds_.find(name);
    return found == sounds_.end() ? platform::noHandle : found->second;
}
