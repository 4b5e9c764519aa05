// platform/internal/Decoder.h: a sound file decoded to float frames, read in order with exact seeking.
// OGG Vorbis goes through libvorbisfile, whose PCM seek lands on the exact sample (libsndfile's
// Ogg seek does not, which would break sample-exact loops); WAV, FLAC and MP3 through libsndfile.
// Files come through the file layer, so sounds inside archives decode the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::internal {

class Decoder {
public:
    virtual ~Decoder() = default;
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    std::int64_t frames() const { return frames_; }      // length in samples per channel
    // Reads up to `frames` frames, interleaved by channel, as floats in [-1, 1]; 0 at the end.
    virtual std::int64_t read(float* out, std::int64_t frames) = 0;
    virtual bool seek(std::int64_t frame) = 0;            // the next read starts at `frame`
    bool damaged() const { return damaged_; }             // a read stopped at bad data, not at the end

protected:
    bool damaged_ = false;
    int channels_ = 0;
    int sampleRate_ = 0;
    std::int64_t frames_ = 0;
};

// Opens a sound file for decoding; null (with the reason in `error`, empty when the file rule has
// already said it) when it cannot be read. A damaged Vorbis setup header that libvorbis would
// fault on is refused here, before libvorbis decodes anything.
std::unique_ptr<Decoder> openDecoder(const std::string& path, std::string& error);

} // namespace platform::internal
