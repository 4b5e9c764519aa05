// SoundEffectTable: sound effects by name, decoded into memory from data/se/define.txt and played
// on demand, overlapping. The actor library holds the game's one table and loads it at start-up.
#pragma once

#include "platform/Sound.h"

#include <string>
#include <unordered_map>

class SoundEffectTable {
public:
    static constexpr const char* kDefineFile = "data/se/define.txt";

    // Reads data/se/define.txt below the working directory, one effect per line: file name
    // (relative to data/se/), effect name. Each sound is decoded into memory with three playback
    // buffers; one that cannot be loaded is stored as none (with a warning naming it). A name
    // given twice keeps its last line. A file named on several lines is decoded once, and the
    // sound of a replaced line is unloaded unless another name still plays it. Without the file
    // the table stays empty.
    void load();
    // Plays the effect once, from the start, at its loaded volume; an unknown name does nothing.
    void play(const std::string& name) const;
    // The effect's sound handle; none for an unknown name (or a file that did not load).
    platform::SoundHandle find(const std::string& name) const;

private:
    std::unordered_map<std::string, platform::SoundHandle> sounds_;
};
