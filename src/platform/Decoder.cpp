// platform/Decoder.cpp: the libsndfile and libvorbisfile decoders over the file layer's streams.
#include "platform/internal/Decoder.h"
#include "platform/internal/FileStream.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <cstring>
#include <vector>
#include <sndfile.h>
#include <ogg/ogg.h>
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
            if (!error.empty() && error.back() == '.') error.pop_back();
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
        damaged_ = damaged_ || sf_error(file_) != SF_ERR_NO_ERROR;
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
            error = "damaged Ogg Vorbis stream";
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
        if (frames_ < 0) error = "damaged Ogg Vorbis stream";
        return frames_ >= 0;
    }
    ~VorbisDecoder() override {
        if (opened_) ov_clear(&file_);
    }
    std::int64_t read(float* out, std::int64_t frames) override {
        // After an error libvorbis's state may be half set up: a damaged setup header makes the
        // first read fail and a second one divide by zero. A damaged stream is read no further.
        if (damaged_) return 0;
        std::int64_t done = 0;
        while (done < frames) {
            float** pcm = nullptr;
            int section = 0;
            long n = ov_read_float(&file_, &pcm, static_cast<int>(std::min<std::int64_t>(frames - done, 4096)), &section);
            if (n == OV_HOLE) continue; // a gap in the data: go on with what follows
            damaged_ = damaged_ || n < 0;
            if (n <= 0) break;
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels_; ++c) out[(done + i) * channels_ + c] = pcm[c][i];
            done += n;
        }
        return done;
    }
    bool seek(std::int64_t frame) override { return !damaged_ && ov_pcm_seek(&file_, frame) == 0; }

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

int ilog(long value) {
    int bits = 0;
    for (; value > 0; value >>= 1) ++bits;
    return bits;
}

// The number of values a lookup-type-1 codebook stores: the largest r with r^dim <= entries.
long lookup1Values(long entries, long dim) {
    long r = 0;
    for (;;) {
        long power = 1;
        for (long i = 0; i < dim && power <= entries; ++i) power *= r + 1;
        if (power > entries) return r;
        ++r;
    }
}

// Reads the codebooks of a Vorbis setup header as libvorbis does, until one has zero
// dimensions. libvorbis accepts such a codebook, then divides by its dimension count while
// decoding (a SIGFPE) or loops by it for ever; no encoder writes one. Anything else wrong with
// the header is left to libvorbis, which rejects it.
bool hasZeroDimensionCodebook(ogg_packet& packet) {
    oggpack_buffer b;
    oggpack_readinit(&b, packet.packet, static_cast<int>(packet.bytes));
    const long totalBits = packet.bytes * 8;
    if (oggpack_read(&b, 8) != 5) return false;
    for (int i = 0; i < 6; ++i) oggpack_read(&b, 8); // "vorbis"
    const long books = oggpack_read(&b, 8) + 1;
    for (long book = 0; book < books; ++book) {
        if (oggpack_read(&b, 24) != 0x564342) return false;
        const long dim = oggpack_read(&b, 16);
        const long entries = oggpack_read(&b, 24);
        if (dim == 0) return true;
        if (dim < 0 || entries < 0) return false;
        if (oggpack_read(&b, 1) == 0) { // lengths, one per entry
            const long sparse = oggpack_read(&b, 1);
            for (long e = 0; e < entries; ++e)
                if ((!sparse || oggpack_read(&b, 1) == 1) && oggpack_read(&b, 5) < 0) return false;
        } else { // lengths in runs
            oggpack_read(&b, 5);
            for (long current = 0; current < entries;) {
                const long run = oggpack_read(&b, ilog(entries - current));
                if (run < 0) return false;
                current += run;
            }
        }
        const long lookup = oggpack_read(&b, 4);
        if (lookup == 0) continue;
        if (lookup != 1 && lookup != 2) return false;
        oggpack_read(&b, 32);
        oggpack_read(&b, 32);
        const long valueBits = oggpack_read(&b, 4) + 1;
        oggpack_read(&b, 1);
        const long values = lookup == 1 ? lookup1Values(entries, dim) : entries * dim;
        long skip = values * valueBits;
        if (valueBits <= 0 || skip > totalBits - oggpack_bits(&b)) return false;
        for (; skip > 0; skip -= 1 << 20) oggpack_adv(&b, static_cast<int>(std::min<long>(skip, 1 << 20)));
    }
    return false;
}

// What the Ogg pages of a file hold: whether its first stream is Vorbis, and whether the setup
// header of any Vorbis stream in it (a file may chain several) holds a codebook libvorbis would
// fault on.
struct OggScan {
    bool vorbis = false;
    bool unsafe = false;
};

OggScan scanOgg(FileStream& stream) {
    OggScan scan;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::map<int, std::pair<ogg_stream_state, int>> heads; // streams whose three headers are not all read
    bool first = true;
    for (;;) {
        char* buffer = ogg_sync_buffer(&sync, 65536);
        const std::int64_t n = stream.read(buffer, 65536);
        ogg_sync_wrote(&sync, static_cast<long>(n));
        ogg_page page;
        while (ogg_sync_pageout(&sync, &page) == 1) {
            const int serial = ogg_page_serialno(&page);
            if (ogg_page_bos(&page) && !heads.count(serial)) {
                ogg_stream_init(&heads[serial].first, serial);
                heads[serial].second = 0;
            }
            auto head = heads.find(serial);
            if (head == heads.end()) continue;
            ogg_stream_pagein(&head->second.first, &page);
            ogg_packet packet;
            bool done = false;
            while (!done && ogg_stream_packetout(&head->second.first, &packet) == 1) {
                const int index = head->second.second++;
                const bool vorbisPacket = packet.bytes >= 7 && std::memcmp(packet.packet + 1, "vorbis", 6) == 0;
                if (index == 0 && first) scan.vorbis = vorbisPacket && packet.packet[0] == 1;
                first = false;
                if (index == 0 && !(vorbisPacket && packet.packet[0] == 1)) done = true; // not Vorbis: not ours
                if (index == 2) {
                    scan.unsafe = scan.unsafe || hasZeroDimensionCodebook(packet);
                    done = true;
                }
            }
            if (done) {
                ogg_stream_clear(&head->second.first);
                heads.erase(head);
            }
        }
        if (n <= 0) break;
    }
    for (auto& [serial, head] : heads) ogg_stream_clear(&head.first);
    ogg_sync_clear(&sync);
    stream.seek(0);
    return scan;
}

} // namespace

std::unique_ptr<Decoder> openDecoder(const std::string& path, std::string& error) {
    std::unique_ptr<FileStream> stream = openFileStream(path, FileKind::Sound);
    if (!stream) {
        std::error_code present;
        // Something there that the file rule refused has had its warning already.
        error = std::filesystem::exists(path, present) ? "" : "there is no such file";
        return nullptr;
    }
    std::unique_ptr<Decoder> decoder;
    if (isOgg(*stream)) {
        const OggScan scan = scanOgg(*stream);
        if (scan.unsafe) {
            error = "damaged Vorbis setup header (a codebook of zero dimensions)";
            return nullptr;
        }
        if (scan.vorbis) {
            auto vorbis = std::make_unique<VorbisDecoder>();
            if (!vorbis->open(std::move(stream), error)) return nullptr; // libsndfile would fail the same way, leaking
            decoder = std::move(vorbis);
        }
        // Ogg but not Vorbis (Opus, FLAC): libsndfile may know it.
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
