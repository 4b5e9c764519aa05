/*
 * Loads the background-music table into named tracks and keeps two pairs of state: current_ and
 * volume_, what the game asked for, and heard_ and heardVolume_, what the platform actually plays.
 * While replay::active() is true, play, stop and setVolume change only the first pair, and the
 * hook registered at construction calls makeHeard when the replayed frames end, bringing the
 * platform in line. The object is a function-local static built on first use, and the `made` flag
 * lets exists() answer without creating it.
 */
#include "audio/BGM.h"

#include "util/Replay.h"
#include "audio/SoundTableFile.h"

#include <algorithm>

#include <filesystem>
#include <optional>

namespace {
// Set only by the constructor, so exists() can be asked without building the object or loading the
// table.
bool made = false;
} // namespace

CBGM& CBGM::instance() {
    static CBGM bgm;
    return bgm;
}

bool CBGM::exists() { return made; }

CBGM::CBGM() {
    made = true;
    load();
    // The hook id is kept so the destructor can remove it and the hook never reaches a destroyed
    // object.
    replayHook_ = replay::atEnd([this] { makeHeard(); });
}

CBGM::~CBGM() { replay::removeAtEnd(replayHook_); }

void CBGM::load() {
    // Set before the loadSound calls below; the mode is left streamed when load returns.
    platform::setSoundLoadMode(platform::SoundLoadMode::Streamed);
    const std::string folder = std::filesystem::current_path().string() + "/data/bgm/";
    // readSoundTable has already dropped lines with fewer than four fields: file, loop-back,
    // loop-end, name.
    for (const SoundTableLine& line : readSoundTable(kDefineFile, 4)) {
        const std::string& file = line.fields[0];
        const std::string& loopBack = line.fields[1];
        const std::string& loopEnd = line.fields[2];
        // The positions are compared as text: "100" and "100" play once, "0" and "00" loop.
        if (loopBack == loopEnd) {
            // A later line with the same name overwrites this entry.
            tracks_[line.fields[3]] = Track{platform::loadSound(folder + file), platform::PlayType::Once};
            continue;
        }
        const std::optional<std::int64_t> start = parseDecimal(loopBack);
        std::optional<std::int64_t> end = parseDecimal(loopEnd);
        if (!start || !end) {
            // With loop-back "1x" and loop-end "200", start fails and "1x" is quoted; when only
            // end fails, the loop-end text is quoted.
            reportSkippedLine(kDefineFile, line.number, "loop position \"{}\" is not a decimal integer",
                              {start ? loopEnd : loopBack});
            continue;
        }
        const platform::SoundHandle sound = platform::loadSound(folder + file);
        // -1 can only be resolved after loading, from the sound's length, so "0,-1" loops over the
        // whole sound.
        if (*end == -1) end = platform::getSoundLength(sound);
        // Positions that make no loop (an end past the sound or not after the loop-back point)
        // are handed over as they are: the mixer then plays to the end and loops from the
        // loop-back point, the same rule for every sound.
        platform::setSoundLoopStart(sound, *start);
        platform::setSoundLoopEnd(sound, *end);
        tracks_[line.fields[3]] = Track{sound, platform::PlayType::Loop};
    }
}

void CBGM::play(const std::string& name) {
    const Track* track = find(name);
    // Asking again for the track that is already current changes nothing, so it is not restarted.
    if (!track || track->sound == current_) return;
    current_ = track->sound;
    // During replay only the requested state moves; makeHeard starts the track afterwards.
    if (replay::active()) return;
    platform::stopSound(heard_);
    platform::setSoundVolume(track->sound, volume_);
    platform::playSound(track->sound, track->mode);
    // The heard pair now matches what was just applied, so makeHeard has nothing to redo.
    heard_ = current_;
    heardVolume_ = volume_;
}

void CBGM::stop() {
    if (current_ == platform::noHandle) return;
    current_ = platform::noHandle;
    if (replay::active()) return;
    platform::stopSound(heard_);
    // heard_ becomes none, like current_.
    heard_ = current_;
}

void CBGM::setVolume(std::int32_t volume) {
    volume_ = volume;
    if (replay::active()) return;
    // Applied to current_, which equals heard_ outside replay.
    platform::setSoundVolume(current_, volume);
    heardVolume_ = volume;
}

void CBGM::makeHeard() {
    // current_ holds a handle and not a name, so the track is found by handle; after stop nothing
    // matches and nothing starts.
    if (heard_ != current_) {
        platform::stopSound(heard_);
        heard_ = current_;
        // Forces the volume step below to run unless a track is started here.
        heardVolume_ = -1; // set below
        if (const auto track = std::find_if(tracks_.begin(), tracks_.end(),
                                            [&](const auto& entry) { return entry.second.sound == current_; });
            track != tracks_.end()) {
            platform::setSoundVolume(current_, volume_);
            platform::playSound(current_, track->second.mode);
            heardVolume_ = volume_;
        }
    }
    // This also covers a replay that changed only the volume: the heard track keeps playing and
    // takes the new level.
    if (heardVolume_ != volume_) {
        platform::setSoundVolume(heard_, volume_);
        heardVolume_ = volume_;
    }
}

// The pointer stays valid because tracks_ is filled only by load, which runs in the constructor.
const CBGM::Track* CBGM::find(const std::string& name) const {
    auto found = tracks_.find(name);
    return found == tracks_.end() ? nullptr : &found->second;
}
