// The sound tables data/bgm/define.txt and data/se/define.txt: byte text read through the file
// layer (archives too) in CR LF or LF lines of at most 255 bytes, each split at every comma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// The one line on standard error for a line of a table that is left out.
void reportSkippedLine(const std::string& relative, int number, const std::string& why);
