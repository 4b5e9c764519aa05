// platform/internal/Mixer.h: the sound mixer. Every loaded sound with its plays (up to its buffer count,
// each with its own position) lives here; mix() renders all playing ones into 44.1 kHz stereo.
// mix() runs in the audio callback (or the null sink's thread, or a test): it allocates nothing
// and decodes streamed sounds on demand into buffers made when the play started.
#pragma once

#include "platform/internal/Decoder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::internal {

constexpr int kMixRate = 44100;  // output frames per second
constexpr int kStreamChunkFrames = 4096; // frames decoded at a time by a streamed play

struct SoundPlay {
    bool active = false;
    bool loop = false;
    std::uint64_t order = 0;         // when it started; a new play replaces the oldest
    std::int64_t position = 0;       // source frame now sounding
    std::int64_t nextPosition = 0;   // source frame of `next`
    std::int64_t readPosition = 0;   // source frame fetched next
    std::uint32_t fraction = 0;      // between `current` and `next`, in 1/2^32
    float current[2] = {0, 0};
    float next[2] = {0, 0};
    bool hasNext = false;
    std::unique_ptr<Decoder> decoder; // streamed sounds only
    std::vector<float> chunk;         // decoded frames of a streamed play, in the decoder's channels
    std::size_t chunkFrame = 0, chunkFrames = 0;
};

struct Sound {
    int sampleRate = kMixRate;
    int channels = 2;                 // of the decoder (streamed); memory data is always stereo
    std::int64_t length = 0;          // frames
    std::vector<float> pcm;           // decoded stereo frames (memory mode)
    bool streamed = false;
    std::string path;                 // streamed: opened again for each play
    std::int64_t loopStart = 0;       // loop-back position
    std::int64_t loopEnd = -1;        // loop-end position; -1 (or anything invalid): the end
    int volume = 255;
    std::vector<SoundPlay> plays;     // one per buffer
};

class Mixer {
public:
    static Mixer& instance();

    // Guards the sounds and their plays. Held by mix() for one block and by the sound calls for
    // a few assignments; decoders are opened and closed outside it.
    std::mutex mutex;
    std::map<std::int32_t, std::unique_ptr<Sound>> sounds;
    std::uint64_t playCounter = 0;

    // Renders `frames` stereo frames (interleaved, signed 16-bit) and advances every play.
    // Takes the lock itself.
    void mix(std::int16_t* out, int frames);
    // Starts a play of `sound` from the start (caller holds the lock). `decoder` is the streamed
    // play's own decoder at frame 0; the replaced play's decoder is handed back through it.
    void start(Sound& sound, bool loop, std::unique_ptr<Decoder>& decoder);

private:
    std::vector<float> accumulator_; // sized by mix() once per block size, not per call
};

// Opens neither the device nor the null sink's clock: sounds advance only through
// Mixer::mix (tests drive it frame by frame). audioClose() ends it like the others.
void audioOpenManual();

} // namespace platform::internal
