#include "audio/SoundEffectTable.h"

#include "audio/SoundTableFile.h"
#include "util/Replay.h"

#include <filesystem>

void SoundEffectTable::load() {
    platform::setSoundLoadMode(platform::SoundLoadMode::Decoded);
    const std::string folder = std::filesystem::current_path().string() + "/data/se/";
    for (const SoundTableLine& line : readSoundTable(kDefineFile, 2))
        sounds_[line.fields[1]] = platform::loadSound(folder + line.fields[0]);
}

void SoundEffectTable::play(const std::string& name) const {
    if (replay::active()) return; // heard when the frame first ran
    platform::playSound(find(name), platform::PlayType::Once);
}

platform::SoundHandle SoundEffectTable::find(const std::string& name) const {
    auto found = sounds_.find(name);
    return found == sounds_.end() ? platform::noHandle : found->second;
}
