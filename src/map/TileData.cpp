/*
 * Turns a tile layer's data text into 32-bit cell values. decodeCells runs decodeBase64 on the
 * text, then passes the bytes through inflate or unzstd according to the compression name, capping
 * the output at four bytes per allowed cell. It then assembles each group of four bytes low byte
 * first. The decompressors stop once the cap is reached, so data that would expand further is cut
 * rather than rejected.
 */
#include "map/TileData.h"

#include <zlib.h>
#include <zstd.h>

#include <array>

namespace tiledata {

bool decodeBase64(std::string_view text, std::string& bytes) {
    // Built once, on the first call: each of the 64 alphabet characters maps to its 6-bit value
    // and every other byte maps to -1.
    static const std::array<std::int8_t, 256> table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return t;
    }();
    bytes.clear();
    // Four characters give three bytes; this only sizes the buffer and does not limit it.
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    bool ended = false;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        // After an '=', any further alphabet character fails the check below, so padding may only
        // trail the data, with blanks still allowed after it.
        if (c == '=') {
            ended = true;
            continue;
        }
        const int v = table[static_cast<unsigned char>(c)];
        if (v < 0 || ended) return false;
        // Example "TWE=": T, W and E are 19, 22 and 4, so bits ends as 79236 with count 3; the
        // tail below emits 79236 >> 10 = 77 and the low byte of 79236 >> 2 = 97, giving "Ma".
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            bytes.push_back(static_cast<char>(bits >> 16));
            bytes.push_back(static_cast<char>(bits >> 8));
            bytes.push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // One leftover character holds 6 bits, less than a byte, so it is rejected. Two hold 12 bits
    // and give one byte, dropping the low 4. Three hold 18 bits and give two bytes, dropping the
    // low 2.
    if (count == 1) return false;
    if (count == 2) bytes.push_back(static_cast<char>(bits >> 4));
    if (count == 3) {
        bytes.push_back(static_cast<char>(bits >> 10));
        bytes.push_back(static_cast<char>(bits >> 2));
    }
    return true;
}

bool inflate(std::string_view compressed, std::size_t limit, std::string& out, std::string& error) {
    out.clear();
    z_stream z{};
    // 15 + 32: a zlib or a gzip header, whichever the data has.
    if (inflateInit2(&z, 15 + 32) != Z_OK) {
        error = "cannot start zlib";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    std::array<char, 65536> chunk;
    bool ended = false;
    bool damaged = false;
    // The last chunk can carry out past limit by up to a chunk's size; that excess is cut off
    // before returning.
    while (out.size() < limit) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        const int result = ::inflate(&z, Z_NO_FLUSH);
        out.append(chunk.data(), chunk.size() - z.avail_out);
        if (result == Z_STREAM_END) {
            ended = true;
            break;
        }
        // Z_BUF_ERROR with nothing written means zlib needs input that is not there: the stream
        // ended early, so it is reported as truncated, not damaged.
        const bool stalled = result == Z_BUF_ERROR && z.avail_out == chunk.size();
        if ((result != Z_OK && result != Z_BUF_ERROR) || stalled) {
            damaged = result != Z_BUF_ERROR;
            break;
        }
    }
    // The message is copied before inflateEnd ends the stream.
    const std::string message = z.msg ? z.msg : "";
    inflateEnd(&z);
    // Reaching the limit counts as success even without the stream's end, so longer data yields
    // just its first limit bytes.
    if (ended || out.size() >= limit) {
        if (out.size() > limit) out.resize(limit);
        return true;
    }
    error = damaged ? "damaged compressed data" + (message.empty() ? "" : " (" + message + ")")
                    : "truncated compressed data";
    return false;
}

bool unzstd(std::string_view compressed, std::size_t limit, std::string& out, std::string& error) {
    out.clear();
    ZSTD_DStream* stream = ZSTD_createDStream();
    ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
    std::array<char, 65536> chunk;
    // Starts nonzero. With limit zero the loop never runs, but out is not below the limit, so the
    // call succeeds with no output.
    std::size_t result = 1;
    while (out.size() < limit) {
        ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
        result = ZSTD_decompressStream(stream, &o, &in);
        if (ZSTD_isError(result)) break;
        out.append(chunk.data(), o.pos);
        // A result of 0 means a frame was fully decoded; the loop goes on while input remains, so
        // concatenated frames are all read.
        if (result == 0 && in.pos == in.size) break;            // frame complete, input used up
        if (o.pos == 0 && in.pos == in.size) break;             // input ends inside a frame
    }
    ZSTD_freeDStream(stream);
    if (ZSTD_isError(result)) {
        error = std::string("damaged zstd data (") + ZSTD_getErrorName(result) + ")";
        return false;
    }
    // A nonzero result means a frame was left unfinished; that is an error only when the cap was
    // not reached.
    if (result != 0 && out.size() < limit) {
        error = "truncated zstd data";
        return false;
    }
    if (out.size() > limit) out.resize(limit);
    return true;
}

bool decodeCells(std::string_view text, const std::string& compression, std::size_t maxCells,
                 std::vector<std::uint32_t>& cells, std::string& error) {
    std::string raw;
    if (!decodeBase64(text, raw)) {
        error = "not base64 text";
        return false;
    }
    // Saturates at SIZE_MAX when maxCells * 4 would overflow.
    const std::size_t limit = maxCells > SIZE_MAX / 4 ? SIZE_MAX : maxCells * 4;
    std::string bytes;
    if (compression.empty()) {
        bytes = std::move(raw);
    } else if (compression == "zlib" || compression == "gzip") {
        if (!inflate(raw, limit, bytes, error)) return false;
    } else if (compression == "zstd") {
        if (!unzstd(raw, limit, bytes, error)) return false;
    } else {
        error = "unknown compression \"" + compression + "\" (zlib, gzip and zstd are read)";
        return false;
    }
    // Trailing bytes short of a full cell are ignored, as are cells past maxCells; for example, 10
    // bytes with maxCells 5 give 2 cells.
    const std::size_t count = std::min(bytes.size() / 4, maxCells);
    cells.resize(count);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < count; ++i)
        cells[i] = std::uint32_t(b[4 * i]) | std::uint32_t(b[4 * i + 1]) << 8 | std::uint32_t(b[4 * i + 2]) << 16 |
                   std::uint32_t(b[4 * i + 3]) << 24;
    return true;
}

} // namespace tiledata
