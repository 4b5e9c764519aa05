// CBGM: the background music. Tracks by name from data/bgm/define.txt, streamed from their files,
// one playing at a time at a volume kept here; a track may loop between two sample positions.
#pragma once

#include "platform/Sound.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class CBGM {
public:
    static constexpr const char* kDefineFile = "data/bgm/define.txt";

    struct Track {
        platform::SoundHandle sound;                    // none when the file did not load
        platform::PlayType mode = platform::PlayType::Once;
    };

    static CBGM& instance(); // created, and its table loaded, on first use; destroyed at process exit

    // Loads data/bgm/define.txt below the working directory, one track per line: file name
    // (relative to data/bgm/), loop-back sample, loop-end sample, track name. When the two
    // positions are the same text the track plays once; otherwise it loops, a loop end of -1
    // meaning the end of the sound. Sounds are streamed from their files (the load mode stays
    // streamed afterwards). A name given twice keeps its last line.
    CBGM();
    ~CBGM();
    CBGM(const CBGM&) = delete;
    CBGM& operator=(const CBGM&) = delete;

    // Script surface.
    // Stops the current track and starts this one from the start at the kept volume; an unknown
    // name does nothing, and the current track is never restarted (even a play-once track that
    // has ended).
    void play(const std::string& name);
    void stop(); // stops the current track; afterwards there is none
    void setVolume(std::int32_t volume); // for the current track and later ones; 255 is full

    // Engine side.
    const Track* find(const std::string& name) const; // null for an unknown name
    platform::SoundHandle current() const { return current_; }
    std::int32_t volume() const { return volume_; }

    // Snapshots of the simulation: the current track and the volume, without a sound made.
    struct State {
        platform::SoundHandle current;
        std::int32_t volume = 255;
    };
    void saveState(State& state) const { state = State{current_, volume_}; }
    void loadState(const State& state) {
        current_ = state.current;
        volume_ = state.volume;
    }
    // After frames run again (replay::Scope): the track heard becomes the current one, at the
    // volume; a track already heard goes on.
    void makeHeard();
    static bool exists(); // whether the music has been asked for (nothing to hear otherwise)

private:
    void load();

    std::unordered_map<std::string, Track> tracks_;
    platform::SoundHandle current_;
    std::int32_t volume_ = 255;
    platform::SoundHandle heard_;    // what the platform plays: current_ except while replaying
    std::int32_t heardVolume_ = 255;
    std::size_t replayHook_ = 0; // makes the current track heard when frames run again are done
};
