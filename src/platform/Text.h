// platform/Text.h: conversions between the games' Shift-JIS (code page 932) and UTF-8, and the
// text the engine writes to standard output and standard error.
//
// Inside, the engine's text is Shift-JIS (stored archives, actor folder names and existing games
// rely on it). At the edges: a script file written in UTF-8 is converted on its way in, and what
// the engine prints is converted to UTF-8 on its way out when the terminal expects UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

std::string sjisToUtf8(const std::string& sjis);   // invalid bytes become U+FFFD
std::string utf8ToSjis(const std::string& utf8);    // unmappable characters become '?'
bool isSjisLeadByte(unsigned char byte);            // 0x81-0x9F or 0xE0-0xFC
bool isUtf8(std::string_view text);                 // well-formed UTF-8 (ASCII included)

// A script file's bytes as the engine compiles them. Bytes that are all well-formed UTF-8 are
// read as UTF-8 (a leading byte-order mark dropped) and converted to Shift-JIS; any other file
// is Shift-JIS already and kept as it is, and so is compiled bytecode (it starts with "xtal").
// A UTF-8 character that Shift-JIS cannot hold fails the conversion: `line` and `column` (from
// 1, counted in characters as an editor counts them) and the character's code point say where.
struct ScriptText {
    std::string sjis;
    bool ok = true;
    int line = 0;
    int column = 0;
    char32_t character = 0;
};
ScriptText scriptTextToSjis(std::string_view bytes);

// How the engine's Shift-JIS text reaches standard output and standard error: as its bytes,
// or converted to UTF-8.
enum class TextOutput { Sjis, Utf8 };
// UTF-8 when the character set of the user's locale (LC_ALL, LC_CTYPE, LANG) is UTF-8. The
// process's own locale is left as it was.
TextOutput textOutputOfLocale();
void setTextOutput(TextOutput output);   // Sjis until set
TextOutput getTextOutput();
// `sjis` as standard output and standard error take it.
std::string outputText(std::string_view sjis);
// Writes Shift-JIS text to `stream` (stdout or stderr) in the output encoding, then flushes.
void writeText(std::FILE* stream, std::string_view sjis);

} // namespace platform
