// The sound tables data/bgm/define.txt and data/se/define.txt: byte text read through the file
// layer (archives too) in CR LF or LF lines of at most 255 bytes, each split at every comma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct SoundTableLine {
    int number = 0;                  // from 1; every read of up to 255 bytes counts as one line
    std::vector<std::string> fields; // empty fields kept, nothing trimmed
};

// The lines of `relative` (below the working directory) with at least `fieldCount` fields; a
// shorter line (an empty one, a truncated one) is skipped with one line on standard error. A file
// that cannot be opened gives no lines and no message.
std::vector<SoundTableLine> readSoundTable(const std::string& relative, std::size_t fieldCount);

// Splits at every comma: "a,,b" gives "a", "", "b"; "" gives one empty field.
std::vector<std::string> splitFields(const std::string& line);

// An optional sign followed by decimal digits and nothing else, within 64 bits.
std::optional<std::int64_t> parseDecimal(const std::string& text);

// The one warning for a line of a table that is left out: `format` (its "{}" marks filled by
// `args`) says why, after the line's number.
void reportSkippedLine(const std::string& relative, int number, std::string_view format,
                       std::initializer_list<std::string_view> args);
