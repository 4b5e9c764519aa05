// ShiftJis.cpp: code page 932 through iconv, failing on the first byte that does not convert.
#include "ShiftJis.h"

#include <iconv.h>

namespace {

std::optional<std::string> convert(const char* to, const char* from, const std::string& text) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // Four output bytes per input byte always suffice for these two encodings.
    const bool ok = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                    iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok || inLeft != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(outPtr - out.data()));
    return out;
}

} // namespace

std::optional<std::string> shiftJisToUtf8(const std::string& sjis) { return convert("UTF-8", "CP932", sjis); }

std::optional<std::string> utf8ToShiftJis(const std::string& utf8) { return convert("CP932", "UTF-8", utf8); }
