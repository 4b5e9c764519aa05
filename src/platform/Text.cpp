// platform/Text.cpp: Shift-JIS (code page 932) <-> UTF-8 through iconv, one character at a time
// on failure so a single bad byte costs one replacement character, not the whole text.
#include "platform/Text.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>

namespace platform {
namespace {

// Runs the converter `cd` over `text`, appending to `out`. At an invalid, unmappable or truncated
// sequence `onError(at, left)` is asked how many input bytes to skip (having appended whatever
// stands for them), 0 to stop there. Returns the number of input bytes left unconverted.
template <typename OnError>
size_t runIconv(iconv_t cd, std::string_view text, std::string& out, OnError onError) {
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
        const size_t skip = onError(reinterpret_cast<const unsigned char*>(in), inLeft);
        if (skip == 0) return inLeft;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    return 0;
}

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
    runIconv(cd, text, out, [&](const unsigned char* at, size_t left) {
        out += replacement;
        return skipOnError(at, left);
    });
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

// The code point of the UTF-8 sequence at `p` (well-formed, `left` bytes available).
char32_t decodeUtf8(const unsigned char* p, size_t left) {
    const size_t n = utf8SequenceLength(p, left);
    if (n == 1) return p[0];
    char32_t c = p[0] & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::atomic<TextOutput> gTextOutput{TextOutput::Sjis};

bool endsWithUtf8Name(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return false;
    const std::string codeset = name.substr(dot + 1, name.find('@') - dot - 1);
    return codeset == "utf-8" || codeset == "utf8";
}

} // namespace

bool isUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t min = 0;
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        if (length > 1) {
            const char32_t c = decodeUtf8(reinterpret_cast<const unsigned char*>(text.data() + i), length);
            // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
            if (c < min || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        }
        i += length;
    }
    return true;
}

ScriptText scriptTextToSjis(std::string_view bytes) {
    ScriptText result;
    if (bytes.substr(0, 4) == "xtal" || !isUtf8(bytes)) {
        result.sjis.assign(bytes);
        return result;
    }
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) bytes.remove_prefix(kByteOrderMark.size());
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        result.sjis.assign(bytes);
        return result;
    }
    result.sjis.reserve(bytes.size());
    // The text is well-formed, so a failure is a character without a mapping: stop there.
    const size_t inLeft = runIconv(cd, bytes, result.sjis, [](const unsigned char*, size_t) { return size_t{0}; });
    iconv_close(cd);
    if (inLeft == 0) return result;
    // Where the character without a Shift-JIS form stands, in lines and characters.
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* at = begin + (bytes.size() - inLeft);
    result.ok = false;
    result.line = 1;
    result.column = 1;
    for (const unsigned char* p = begin; p < at; p += utf8SequenceLength(p, at - p)) {
        if (*p == '\n') {
            ++result.line;
            result.column = 1;
        } else {
            ++result.column;
        }
    }
    result.character = decodeUtf8(at, inLeft);
    result.sjis.clear();
    return result;
}

TextOutput textOutputOfLocale() {
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = before ? before : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
    } else {
        // A locale the system has not generated still says which character set the terminal uses.
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value == nullptr || *value == '\0') continue;
            utf8 = endsWithUtf8Name(value);
            break;
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8 ? TextOutput::Utf8 : TextOutput::Sjis;
}

void setTextOutput(TextOutput output) { gTextOutput.store(output); }

TextOutput getTextOutput() { return gTextOutput.load(); }

std::string outputText(std::string_view sjis) {
    if (getTextOutput() == TextOutput::Sjis) return std::string(sjis);
    return sjisToUtf8(std::string(sjis));
}

void writeText(std::FILE* stream, std::string_view sjis) {
    const std::string text = outputText(sjis);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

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
