#include "util/XmlNesting.h"

#include <algorithm>

namespace xmlnest {
namespace {

// The offset just past `closing` found from `from`, or the text's end.
std::size_t after(std::string_view text, std::size_t from, std::string_view closing) {
    const std::size_t at = text.find(closing, from);
    return at == std::string_view::npos ? text.size() : at + closing.size();
}

// The offset of the '>' ending the tag that starts at `from`, quoted values stepped over.
std::size_t tagEnd(std::string_view text, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return text.size();
}

// The end of a declaration such as <!DOCTYPE ...>, whose internal subset in brackets may hold
// further declarations.
std::size_t declarationEnd(std::string_view text, std::size_t from) {
    int brackets = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '[') ++brackets;
        else if (text[i] == ']') brackets = std::max(brackets - 1, 0);
        else if (text[i] == '>' && brackets == 0) return i + 1;
    }
    return text.size();
}

} // namespace

std::size_t findTooDeep(std::string_view text, int limit) {
    int depth = 0;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        if (rest.substr(0, 4) == "<!--") {
            i = after(text, i + 4, "-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            i = after(text, i + 9, "]]>");
        } else if (rest.substr(0, 2) == "<?") {
            i = after(text, i + 2, "?>");
        } else if (rest.substr(0, 2) == "<!") {
            i = declarationEnd(text, i + 2);
        } else if (rest.substr(0, 2) == "</") {
            depth = std::max(depth - 1, 0);
            i = tagEnd(text, i + 2) + 1;
        } else {
            const std::size_t end = tagEnd(text, i + 1);
            const bool empty = end < text.size() && text[end - 1] == '/';
            if (depth + 1 > limit) return i;
            if (!empty) ++depth;
            i = end + 1;
        }
    }
    return std::string_view::npos;
}

std::size_t lineOf(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
}

} // namespace xmlnest
