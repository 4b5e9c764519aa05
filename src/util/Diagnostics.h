// Diagnostics: the engine's warnings about a game's files and scripts, one line each on standard
// error ("kestav: warning: FILE: TEXT"). Every reader reports through here, so a maker's mistake
// is said the same way wherever it is found, and the text can be translated and re-encoded in one
// place. The format, in English, is the message's key (util/Messages.h gives its Japanese form):
// "{}" marks stand for the arguments, in order. Arguments are Shift-JIS like all game text; the
// line reaches the terminal in its encoding (platform/Text.h).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace diag {

// `format` with each "{}" replaced by the next argument (missing arguments leave the mark).
std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args = {});

// One warning line naming `file` (a game-relative path, or empty when no file is concerned).
void warn(std::string_view file, std::string_view format, std::initializer_list<std::string_view> args = {});

} // namespace diag
