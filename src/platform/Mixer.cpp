// platform/Mixer.cpp: mixing with linear resampling and sample-exact loops.
// A play reads its source frame by frame through fetch(), which applies the loop: after the
// frame before loop-end comes the loop-back frame, so a loop is exact to the sample whatever the
// resampling ratio. Sounds at 44.1 kHz are copied unchanged (the fraction stays 0).
#include "platform/internal/Mixer.h"

#include <algorithm>
#include <cmath>

namespace platform::internal {
namespace {

std::int64_t loopEndOf(const Sound& sound) {
    bool valid = sound.loopEnd > sound.loopStart && sound.loopEnd > 0 && sound.loopEnd <= sound.length;
    return valid ? sound.loopEnd : sound.length;
}

std::int64_t loopStartOf(const Sound& sound, std::int64_t end) {
    return sound.loopStart >= 0 && sound.loopStart < end ? sound.loopStart : 0;
}

// Decodes the next chunk of a streamed play, up to `limit` (the loop end or the length).
bool refill(SoundPlay& play, std::int64_t limit) {
    std::int64_t want = std::min<std::int64_t>(kStreamChunkFrames, limit - play.readPosition);
    if (want <= 0 || !play.decoder) return false;
    play.chunkFrames = static_cast<std::size_t>(play.decoder->read(play.chunk.data(), want));
    play.chunkFrame = 0;
    return play.chunkFrames > 0;
}

// The next source frame of a play, as stereo; false at the end of a play-once sound (or of the
// data, if a decoder yields fewer frames than it announced).
bool fetch(const Sound& sound, SoundPlay& play, float out[2], std::int64_t& index) {
    std::int64_t end = play.loop ? loopEndOf(sound) : sound.length;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (play.loop && play.readPosition >= end) {
            play.readPosition = loopStartOf(sound, end);
            if (play.decoder) {
                play.decoder->seek(play.readPosition);
                play.chunkFrame = play.chunkFrames = 0;
            }
        }
        if (play.readPosition >= sound.length) return false;
        if (!sound.streamed) {
            const float* frame = &sound.pcm[static_cast<std::size_t>(play.readPosition) * 2];
            out[0] = frame[0];
            out[1] = frame[1];
            index = play.readPosition++;
            return true;
        }
        if (play.chunkFrame < play.chunkFrames || refill(play, end)) {
            const float* frame = &play.chunk[play.chunkFrame * static_cast<std::size_t>(sound.channels)];
            out[0] = frame[0];
            out[1] = sound.channels > 1 ? frame[1] : frame[0];
            ++play.chunkFrame;
            index = play.readPosition++;
            return true;
        }
        if (!play.loop) return false;
        play.readPosition = end; // the decoder ran dry early: loop from here once, then give up
    }
    return false;
}

} // namespace

Mixer& Mixer::instance() {
    static Mixer mixer;
    return mixer;
}

void Mixer::start(Sound& sound, bool loop, std::unique_ptr<Decoder>& decoder) {
    // A free buffer if there is one, else the play that started first.
    SoundPlay* chosen = &sound.plays.front();
    for (SoundPlay& play : sound.plays) {
        if (!play.active) {
            chosen = &play;
            break;
        }
        if (play.order < chosen->order) chosen = &play;
    }
    SoundPlay& play = *chosen;
    play.active = true;
    play.loop = loop;
    play.order = ++playCounter;
    play.position = 0;
    play.readPosition = 0;
    play.fraction = 0;
    if (sound.streamed) {
        std::swap(play.decoder, decoder);
        std::size_t samples = static_cast<std::size_t>(kStreamChunkFrames) * static_cast<std::size_t>(sound.channels);
        if (play.chunk.size() < samples) play.chunk.resize(samples);
        play.chunkFrame = play.chunkFrames = 0;
    }
    if (!fetch(sound, play, play.current, play.position)) {
        play.active = false;
        return;
    }
    play.hasNext = fetch(sound, play, play.next, play.nextPosition);
}

void Mixer::mix(std::int16_t* out, int frames) {
    std::lock_guard lock(mutex);
    std::size_t samples = static_cast<std::size_t>(frames) * 2;
    if (accumulator_.size() < samples) accumulator_.resize(samples); // grows once, for the first block
    std::fill_n(accumulator_.begin(), samples, 0.0f);
    for (auto& [handle, soundPtr] : sounds) {
        Sound& sound = *soundPtr;
        // Silent plays still move on, so positions and ends stay true to time.
        float gain = std::clamp(sound.volume, 0, 255) / 255.0f;
        std::uint64_t step = (static_cast<std::uint64_t>(sound.sampleRate) << 32) / kMixRate;
        for (SoundPlay& play : sound.plays) {
            float* acc = accumulator_.data();
            for (int i = 0; i < frames && play.active; ++i, acc += 2) {
                if (play.fraction == 0) {
                    acc[0] += play.current[0] * gain;
                    acc[1] += play.current[1] * gain;
                } else {
                    float t = static_cast<float>(play.fraction) * (1.0f / 4294967296.0f);
                    acc[0] += (play.current[0] + (play.next[0] - play.current[0]) * t) * gain;
                    acc[1] += (play.current[1] + (play.next[1] - play.current[1]) * t) * gain;
                }
                std::uint64_t advanced = play.fraction + step;
                play.fraction = static_cast<std::uint32_t>(advanced);
                for (std::uint64_t n = advanced >> 32; n > 0; --n) {
                    if (!play.hasNext) {
                        play.active = false;
                        break;
                    }
                    play.current[0] = play.next[0];
                    play.current[1] = play.next[1];
                    play.position = play.nextPosition;
                    play.hasNext = fetch(sound, play, play.next, play.nextPosition);
                }
            }
        }
    }
    for (std::size_t i = 0; i < samples; ++i) {
        float v = std::nearbyint(accumulator_[i] * 32768.0f);
        out[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
}

} // namespace platform::internal
