// platform/Decoder.cpp: the libsndfile and libvorbisfile decoders over the file layer's streams.
#include "platform/internal/Decoder.h"
#include "platform/internal/FileStream.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

namespace platform::internal {
namespace {

// --- libsndfile: WAV, FLAC, MP3 and whatever else it knows ---

sf_count_t sfLength(void* user) { return static_cast<FileStream*>(user)->size(); }

sf_count_t sfSeek(sf_count_t offset, int whence, void* user) {
    auto* stream = static_cast<FileStream*>(user);
    sf_count_t base = whence == SEEK_CUR ? stream->tell() : whence == SEEK_END ? stream->size() : 0;
    return stream->seek(base + offset) ? stream->tell() : -1;
}

sf_count_t sfRead(void* buffer, sf_count_t bytes, void* user) {
    return static_cast<FileStream*>(user)->read(buffer, bytes);
}

sf_count_t sfWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t sfTell(void* user) { return static_cast<FileStream*>(user)->tell(); }

class SndfileDecoder final : public Decoder {
public:
    bool open(std::unique_ptr<FileStream> stream, std::string& error) {
        stream_ = std::move(stream);
        static SF_VIRTUAL_IO io = {sfLength, sfSeek, sfRead, sfWrite, sfTell};
        SF_INFO info{};
        file_ = sf_open_virtual(&io, SFM_READ, &info, stream_.get());
        if (!file_) {
            error = sf_strerror(nullptr);
            return false;
        }
        channels_ = info.channels;
        sampleRate_ = info.samplerate;
        frames_ = info.frames;
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && channels_ > 0)
            preroll_.resize(static_cast<std::size_t>(kMpegPrerollFrames) * static_cast<std::size_t>(channels_));
        return true;
    }
    ~SndfileDecoder() override {
        if (file_) sf_close(file_);
    }
    std::int64_t read(float* out, std::int64_t frames) override {
        sf_count_t n = sf_readf_float(file_, out, frames);
        return n > 0 ? n : 0;
    }
    bool seek(std::int64_t frame) override {
        if (preroll_.empty() || frame == 0) return sf_seek(file_, frame, SEEK_SET) == frame;
        // MPEG audio: right after a seek the decoder lacks the bit reservoir and filter history
        // of the frames before, and the first samples differ from a straight decoding (measured:
        // up to about four MPEG frames). Seeking earlier and decoding up to the target makes them
        // identical, which sample-exact loops need.
        std::int64_t start = std::max<std::int64_t>(0, frame - kMpegPrerollFrames);
        if (sf_seek(file_, start, SEEK_SET) != start) return false;
        std::int64_t skip = frame - start;
        return skip == 0 || sf_readf_float(file_, preroll_.data(), skip) == skip;
    }

private:
    static constexpr std::int64_t kMpegPrerollFrames = 10 * 1152; // ten MPEG-1 layer III frames
    std::unique_ptr<FileStream> stream_;
    SNDFILE* file_ = nullptr;
    std::vector<float> preroll_; // scratch for the decoded-and-dropped frames (MPEG only)
};

// --- libvorbisfile: OGG Vorbis ---

size_t ovRead(void* buffer, size_t size, size_t count, void* user) {
    if (size == 0) return 0;
    return static_cast<size_t>(static_cast<FileStream*>(user)->read(buffer, static_cast<std::int64_t>(size * count))) /
           size;
}

int ovSeek(void* user, ogg_int64_t offset, int whence) {
    auto* stream = static_cast<FileStream*>(user);
    ogg_int64_t base = whence == SEEK_CUR ? stream->tell() : whence == SEEK_END ? stream->size() : 0;
    return stream->seek(base + offset) ? 0 : -1;
}

long ovTell(void* user) { return static_cast<long>(static_cast<FileStream*>(user)->tell()); }

class VorbisDecoder final : public Decoder {
public:
    bool open(std::unique_ptr<FileStream> stream, std::string& error) {
        stream_ = std::move(stream);
        ov_callbacks callbacks = {ovRead, ovSeek, nullptr, ovTell};
        if (ov_open_callbacks(stream_.get(), &file_, nullptr, 0, callbacks) != 0) {
            error = "not an Ogg Vorbis stream";
            return false;
        }
        opened_ = true;
        vorbis_info* info = ov_info(&file_, -1);
        channels_ = info ? info->channels : 0;
        sampleRate_ = info ? static_cast<int>(info->rate) : 0;
        frames_ = ov_pcm_total(&file_, -1);
        // Chained streams with differing layouts are not supported: the channel count must stay.
        for (long link = 1; link < ov_streams(&file_); ++link) {
            vorbis_info* other = ov_info(&file_, static_cast<int>(link));
            if (!other || other->channels != channels_ || other->rate != sampleRate_) {
                error = "chained Ogg streams with different formats";
                return false;
            }
        }
        return frames_ >= 0;
    }
    ~VorbisDecoder() override {
        if (opened_) ov_clear(&file_);
    }
    std::int64_t read(float* out, std::int64_t frames) override {
        std::int64_t done = 0;
        while (done < frames) {
            float** pcm = nullptr;
            int section = 0;
            long n = ov_read_float(&file_, &pcm, static_cast<int>(std::min<std::int64_t>(frames - done, 4096)), &section);
            if (n == OV_HOLE) continue; // a gap in the data: go on with what follows
            if (n <= 0) break;
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels_; ++c) out[(done + i) * channels_ + c] = pcm[c][i];
            done += n;
        }
        return done;
    }
    bool seek(std::int64_t frame) override { return ov_pcm_seek(&file_, frame) == 0; }

private:
    std::unique_ptr<FileStream> stream_;
    OggVorbis_File file_{};
    bool opened_ = false;
};

bool isOgg(FileStream& stream) {
    char magic[4] = {};
    bool ogg = stream.read(magic, 4) == 4 && std::memcmp(magic, "OggS", 4) == 0;
    stream.seek(0);
    return ogg;
}

} // namespace

std::unique_ptr<Decoder> openDecoder(const std::string& path, std::string& error) {
    std::unique_ptr<FileStream> stream = openFileStream(path, FileKind::Sound);
    if (!stream) {
        error = "file not found";
        return nullptr;
    }
    std::unique_ptr<Decoder> decoder;
    if (isOgg(*stream)) {
        auto vorbis = std::make_unique<VorbisDecoder>();
        if (vorbis->open(std::move(stream), error)) decoder = std::move(vorbis);
        else stream = openFileStream(path, FileKind::Sound); // Ogg but not Vorbis (Opus, FLAC): libsndfile may know it
    }
    if (!decoder && stream) {
        auto sndfile = std::make_unique<SndfileDecoder>();
        if (sndfile->open(std::move(stream), error)) decoder = std::move(sndfile);
    }
    if (decoder && (decoder->channels() < 1 || decoder->sampleRate() < 1)) {
        error = "no audio channels";
        return nullptr;
    }
    return decoder;
}

} // namespace platform::internal
