// platform/Sound.h: sound handles and the mixer on the audio device (or a null sink when none opens).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using SoundHandle = std::int32_t; // -1 = none; every call ignores an invalid handle

enum PlayType { PlayOnce = 1, PlayLoop = 3 };

void setCreateSoundMode(int mode);                         // 0 decoded into memory, 3 streamed from the file
SoundHandle loadSound(const std::string& path, int buffers = 3); // -1 on failure
void setLoopStartSample(SoundHandle sound, std::int64_t sample);
void setLoopEndSample(SoundHandle sound, std::int64_t sample);
std::int64_t soundLengthSamples(SoundHandle sound);        // -1 for an invalid handle
void playSound(SoundHandle sound, int playType);           // from the start, in the background
void stopSound(SoundHandle sound);
void setSoundVolume(SoundHandle sound, int volume);        // 255 and above full, 0 and below silent, linear between
bool isSoundPlaying(SoundHandle sound);
std::int64_t soundPositionSamples(SoundHandle sound);      // of its newest play; -1 when not playing
void deleteSound(SoundHandle sound);

} // namespace platform
