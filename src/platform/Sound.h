// platform/Sound.h: sound handles and the mixer on the audio device (or a null sink when none opens).
#pragma once

#include "platform/Handle.h"

#include <cstdint>
#include <string>

namespace platform {

enum class PlayType { Once, Loop };
enum class SoundLoadMode { Decoded, Streamed };           // decoded into memory, or streamed from the file

void setSoundLoadMode(SoundLoadMode mode);                 // for the sounds loaded after it
SoundHandle loadSound(const std::string& path, int buffers = 3); // none on failure
void unloadSound(SoundHandle sound);
void setSoundLoopStart(SoundHandle sound, std::int64_t sample);
void setSoundLoopEnd(SoundHandle sound, std::int64_t sample);
std::int64_t getSoundLength(SoundHandle sound);            // in samples; -1 for a bad handle
void playSound(SoundHandle sound, PlayType type);          // from the start, in the background
void stopSound(SoundHandle sound);
void setSoundVolume(SoundHandle sound, int volume);        // 255 and above full, 0 and below silent, linear between
bool isSoundPlaying(SoundHandle sound);
std::int64_t getSoundPosition(SoundHandle sound);          // in samples, of its newest play; -1 when not playing
std::uint64_t soundPlaysStarted();                         // plays started since the program began, of any sound

} // namespace platform
