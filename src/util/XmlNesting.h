// XmlNesting: the depth of an XML text's element nesting, measured by a flat scan before a
// parser that recurses into each element meets the text, so no file can make a reader overflow
// the stack. Every XML file the engine reads goes through it first.
#pragma once

#include <cstddef>
#include <string_view>

namespace xmlnest {

// Deeper nesting than any real file of the engine's has; far below what a stack can take.
constexpr int kMaxDepth = 512;

// The offset of the first start tag that opens an element nested deeper than `limit` levels
// (the root element is level 1), or npos. Comments, CDATA sections, processing instructions,
// declarations and quoted attribute values are stepped over as the parsers do.
std::size_t findTooDeep(std::string_view text, int limit = kMaxDepth);

// The 1-based line of `offset` in `text`, for messages.
std::size_t lineOf(std::string_view text, std::size_t offset);

} // namespace xmlnest
