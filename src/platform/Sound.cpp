// platform/Sound.cpp: sound handles over the mixer. Files are opened and decoded on the calling
// thread, outside the mixer's lock; the lock is held only to hand plays to the mixer.
#include "platform/Sound.h"
#include "platform/internal/Mixer.h"
#include "platform/File.h"
#include "util/Diagnostics.h"

#include <algorithm>

namespace platform {
namespace {

using internal::Decoder;
using internal::Mixer;
using internal::Sound;

constexpr int kMaxBuffers = 32; // plays of one sound at once; the engine asks for 3

SoundLoadMode gLoadMode = SoundLoadMode::Decoded;
std::int32_t gNextId = 1;

Sound* find(SoundHandle handle) {
    auto& sounds = Mixer::instance().sounds;
    auto found = sounds.find(handle.id);
    return found == sounds.end() ? nullptr : found->second.get();
}

// Decodes the whole file into stereo frames (mono is doubled, channels past two are dropped).
void decodeAll(Decoder& decoder, Sound& sound) {
    const int channels = decoder.channels();
    std::vector<float> block(static_cast<std::size_t>(internal::kStreamChunkFrames) * channels);
    if (decoder.frames() > 0) sound.pcm.reserve(static_cast<std::size_t>(decoder.frames()) * 2);
    std::int64_t frames = 0;
    while (std::int64_t n = decoder.read(block.data(), internal::kStreamChunkFrames)) {
        for (std::int64_t i = 0; i < n; ++i) {
            const float* frame = &block[static_cast<std::size_t>(i * channels)];
            sound.pcm.push_back(frame[0]);
            sound.pcm.push_back(channels > 1 ? frame[1] : frame[0]);
        }
        frames += n;
    }
    sound.length = frames; // what was really decoded, should the header have promised more
}

} // namespace

void setSoundLoadMode(SoundLoadMode mode) { gLoadMode = mode; }

SoundHandle loadSound(const std::string& path, int buffers) {
    std::string error;
    std::unique_ptr<Decoder> decoder = internal::openDecoder(path, error);
    if (!decoder) {
        if (!error.empty()) diag::warn(gamePath(path), "cannot be played: {}; it stays silent", {error});
        return noHandle;
    }
    auto sound = std::make_unique<Sound>();
    sound->sampleRate = decoder->sampleRate();
    sound->channels = decoder->channels();
    sound->length = std::max<std::int64_t>(decoder->frames(), 0);
    sound->plays.resize(static_cast<std::size_t>(std::clamp(buffers, 1, kMaxBuffers)));
    if (gLoadMode == SoundLoadMode::Streamed) {
        // The first chunk is decoded now, so a file damaged from its start is said at loading
        // like a decoded one, not met in silence by the mixer.
        std::vector<float> probe(static_cast<std::size_t>(internal::kStreamChunkFrames) * decoder->channels());
        if (decoder->read(probe.data(), internal::kStreamChunkFrames) == 0 && decoder->damaged()) {
            diag::warn(gamePath(path), "cannot be played: damaged from its start; it stays silent");
            return noHandle;
        }
        // Each play opens the file again: a decoder kept open between plays would keep a whole
        // archive entry in memory for every track of a game's music table.
        sound->streamed = true;
        sound->path = path;
    } else {
        decodeAll(*decoder, *sound);
        if (decoder->damaged() && sound->length == 0) {
            diag::warn(gamePath(path), "cannot be played: damaged from its start; it stays silent");
            return noHandle;
        }
        if (decoder->damaged())
            diag::warn(gamePath(path), "damaged after {} samples; the rest is silent", {std::to_string(sound->length)});
    }
    Mixer& mixer = Mixer::instance();
    std::lock_guard lock(mixer.mutex);
    const SoundHandle handle{gNextId++};
    mixer.sounds.emplace(handle.id, std::move(sound));
    return handle;
}

void setSoundLoopStart(SoundHandle sound, std::int64_t sample) {
    std::lock_guard lock(Mixer::instance().mutex);
    if (Sound* s = find(sound)) s->loopStart = sample;
}

void setSoundLoopEnd(SoundHandle sound, std::int64_t sample) {
    std::lock_guard lock(Mixer::instance().mutex);
    if (Sound* s = find(sound)) s->loopEnd = sample;
}

std::int64_t getSoundLength(SoundHandle sound) {
    std::lock_guard lock(Mixer::instance().mutex);
    Sound* s = find(sound);
    return s ? s->length : -1;
}

std::uint64_t soundPlaysStarted() {
    Mixer& mixer = Mixer::instance();
    std::lock_guard lock(mixer.mutex);
    return mixer.playCounter;
}

void playSound(SoundHandle sound, PlayType type) {
    Mixer& mixer = Mixer::instance();
    std::string path;
    {
        std::lock_guard lock(mixer.mutex);
        Sound* s = find(sound);
        if (!s) return;
        if (s->streamed) path = s->path;
    }
    std::unique_ptr<Decoder> decoder; // declared before the lock: the replaced play's decoder closes after it
    if (!path.empty()) {
        std::string error;
        decoder = internal::openDecoder(path, error);
        if (!decoder) return;
    }
    std::lock_guard lock(mixer.mutex);
    Sound* s = find(sound);
    if (!s) return;
    mixer.start(*s, type == PlayType::Loop, decoder);
}

void stopSound(SoundHandle sound) {
    std::vector<std::unique_ptr<Decoder>> closing; // closed after the lock is released
    std::lock_guard lock(Mixer::instance().mutex);
    Sound* s = find(sound);
    if (!s) return;
    for (internal::SoundPlay& play : s->plays) {
        play.active = false;
        if (play.decoder) closing.push_back(std::move(play.decoder));
    }
}

void setSoundVolume(SoundHandle sound, int volume) {
    std::lock_guard lock(Mixer::instance().mutex);
    if (Sound* s = find(sound)) s->volume = std::clamp(volume, 0, 255);
}

bool isSoundPlaying(SoundHandle sound) {
    std::lock_guard lock(Mixer::instance().mutex);
    Sound* s = find(sound);
    return s && std::any_of(s->plays.begin(), s->plays.end(), [](const internal::SoundPlay& p) { return p.active; });
}

std::int64_t getSoundPosition(SoundHandle sound) {
    std::lock_guard lock(Mixer::instance().mutex);
    Sound* s = find(sound);
    if (!s) return -1;
    const internal::SoundPlay* newest = nullptr;
    for (const internal::SoundPlay& play : s->plays)
        if (play.active && (!newest || play.order > newest->order)) newest = &play;
    return newest ? newest->position : -1;
}

void unloadSound(SoundHandle sound) {
    std::unique_ptr<Sound> removed;
    Mixer& mixer = Mixer::instance();
    std::lock_guard lock(mixer.mutex);
    auto found = mixer.sounds.find(sound.id);
    if (found == mixer.sounds.end()) return;
    removed = std::move(found->second); // destroyed after the lock is released (declared first)
    mixer.sounds.erase(found);
}

} // namespace platform
