// platform/Text.cpp: Shift-JIS (code page 932) <-> UTF-8 through iconv, one character at a time
// on failure so a single bad byte costs one replacement character, not the whole text.
#include "platform/Text.h"

#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

// Converts with iconv; on an invalid or unmappable sequence appends `replacement` and skips
// `skipOnError(in, left)` input bytes. An unopenable converter (no CP932 in this libc) returns
// the input unchanged, which is right for plain ASCII and the best we can do otherwise.
template <typename Skip>
std::string convert(const char* to, const char* from, const std::string& text,
                    const std::string& replacement, Skip skipOnError) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    out.reserve(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (result != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a truncated sequence at the end): replace and move on.
        out += replacement;
        size_t skip = skipOnError(reinterpret_cast<const unsigned char*>(in), inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    iconv_close(cd);
    return out;
}

// Length of the UTF-8 sequence starting at `p` (1 for a stray byte), bounded by `left`.
size_t utf8SequenceLength(const unsigned char* p, size_t left) {
    size_t n = 1;
    if (p[0] >= 0xF0) n = 4;
    else if (p[0] >= 0xE0) n = 3;
    else if (p[0] >= 0xC0) n = 2;
    if (n > left) return left;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return i;
    return n;
}

} // namespace

bool isSjisLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::string sjisToUtf8(const std::string& sjis) {
    return convert("UTF-8", "CP932", sjis, "\xEF\xBF\xBD", [](const unsigned char* p, size_t left) -> size_t {
        // A lead byte followed by a byte that cannot trail it: drop only the lead byte,
        // so the following ASCII character survives.
        if (isSjisLeadByte(p[0]) && left >= 2 && p[1] >= 0x40 && p[1] != 0x7F && p[1] <= 0xFC) return 2;
        return 1;
    });
}

std::string utf8ToSjis(const std::string& utf8) {
    return convert("CP932", "UTF-8", utf8, "?", utf8SequenceLength);
}

} // namespace platform
