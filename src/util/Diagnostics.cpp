/*
 * Builds the engine's warning lines: formatMessage fills "{}" marks from left to right, and warn
 * first passes the format through messages::text and then fills it. Each line is written to
 * standard error.
 */
#include "util/Diagnostics.h"

#include "platform/Text.h"
#include "util/Messages.h"

#include <cstdio>

namespace diag {

std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "{}" with no argument left is copied as it stands, and inserted text is never scanned
        // again. For example, "a {} b {}" with {"1"} gives "a 1 b {}".
        if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

void warn(std::string_view file, std::string_view format, std::initializer_list<std::string_view> args) {
    std::string line = "kestav: " + messages::text("warning") + ": ";
    if (!file.empty()) {
        line += file;
        line += ": ";
    }
    line += formatMessage(messages::text(format), args);
    line += '\n';
    platform::writeText(stderr, line);
}

} // namespace diag
