/*
 * Reads the comma-separated sound tables through the platform file layer and keeps each line's
 * number for warnings. readSoundTable splits every line with splitFields and drops short lines
 * through reportSkippedLine. parseDecimal is the strict integer check that callers apply to
 * numeric fields.
 */
#include "audio/SoundTableFile.h"

#include "platform/File.h"
#include "util/Diagnostics.h"
#include "util/Messages.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

std::vector<SoundTableLine> readSoundTable(const std::string& relative, std::size_t fieldCount) {
    std::vector<SoundTableLine> lines;
    const platform::FileHandle file = platform::openFile(std::filesystem::current_path().string() + "/" + relative);
    if (!file) return lines;
    // number also advances for skipped lines, so the numbers in warnings match the file's lines.
    for (int number = 1; !platform::isFileEnd(file); ++number) {
        SoundTableLine line{number, splitFields(platform::readFileLine(file))};
        // Longer lines are kept whole; callers read only the fields they need.
        if (line.fields.size() < fieldCount) {
            reportSkippedLine(relative, number, "{} field(s), {} needed",
                              {std::to_string(line.fields.size()), std::to_string(fieldCount)});
            continue;
        }
        lines.push_back(std::move(line));
    }
    platform::closeFile(file);
    return lines;
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    // The text after the last comma (or the whole line when there is none) is always added, so a
    // trailing comma gives an empty last field.
    fields.push_back(line.substr(start));
    return fields;
}

std::optional<std::int64_t> parseDecimal(const std::string& text) {
    // For "-12", sign is 1 and digits are checked from index 1; "", "+" and "-" have size equal to
    // sign and are rejected.
    const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == sign) return std::nullopt;
    for (std::size_t i = sign; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // from_chars reads a minus sign but not a plus sign.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    std::int64_t value = 0;
    // Every character has already been checked, so only an out-of-range value fails here, such as
    // "9223372036854775808".
    if (std::from_chars(first, text.data() + text.size(), value).ec != std::errc()) return std::nullopt; // too large
    return value;
}

void reportSkippedLine(const std::string& relative, int number, std::string_view format,
                       std::initializer_list<std::string_view> args) {
    // The reason goes through messages::text for its translation before its "{}" marks are filled.
    diag::warn(relative, "line {}: {}; line skipped",
               {std::to_string(number), diag::formatMessage(messages::text(format), args)});
}
