/*
 * Parses map JSON into a RapidJSON document through a SAX handler that counts nesting, then reads
 * members back as text for typed helpers to convert. parse passes the reader's events to the
 * document through Populate, so the depth limit applies while the tree is being built. On failure
 * the document is reset to null and the error names a line. The lookup helpers never throw: member
 * scans an object linearly, text renders a scalar as it was written, and the to* conversions trim
 * blanks and accept only text that converts in full. property accepts both layouts of custom
 * properties.
 */
#include "map/MapJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace mapjson {

namespace {

// Removes the six ASCII blank characters from both ends. An all-blank text becomes empty, and
// every to* conversion refuses empty text.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

namespace {

// The document's own SAX handler, refusing nesting deeper than maxDepth.
class DepthLimitedHandler {
public:
    // Every event goes to document_ unchanged. Only the four container events also update depth_.
    explicit DepthLimitedHandler(Document& document) : document_(document) {}
    bool Null() { return document_.Null(); }
    bool Bool(bool b) { return document_.Bool(b); }
    bool Int(int i) { return document_.Int(i); }
    bool Uint(unsigned i) { return document_.Uint(i); }
    bool Int64(std::int64_t i) { return document_.Int64(i); }
    bool Uint64(std::uint64_t i) { return document_.Uint64(i); }
    bool Double(double d) { return document_.Double(d); }
    // With kParseNumbersAsStringsFlag the reader reports every number here as its source
    // characters, and the document stores it as a string. That is why text and textView see
    // numbers exactly as written.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return document_.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return document_.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return document_.Key(s, n, copy); }
    // The level is counted before the event is forwarded. At level maxDepth + 1 (the 513th nested
    // opening bracket) this returns false, which stops the reader. depth_ stays above maxDepth, so
    // tooDeep can tell this stop apart from a syntax error.
    bool StartObject() { return ++depth_ <= maxDepth && document_.StartObject(); }
    // The comma operator lowers depth_ first and then returns the document's answer. After a
    // refused start the reader has stopped, so no matching end event arrives.
    bool EndObject(rapidjson::SizeType n) { return --depth_, document_.EndObject(n); }
    bool StartArray() { return ++depth_ <= maxDepth && document_.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return --depth_, document_.EndArray(n); }
    bool tooDeep() const { return depth_ > maxDepth; }

private:
    Document& document_;
    int depth_ = 0;
};

} // namespace

bool parse(Document& document, std::string_view text, std::string& error) {
    std::size_t skipped = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") skipped = 3;
    // Iterative parsing: nesting depth costs heap, not stack; and it is bounded all the same.
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
    rapidjson::ParseResult result;
    bool tooDeep = false;
    // Populate calls this with the document to fill and replaces the document's value only when it
    // returns true. result and tooDeep are captured by reference so the error message can still
    // use them after Populate returns.
    auto generate = [&](Document& d) {
        DepthLimitedHandler handler(d);
        rapidjson::MemoryStream stream(text.data() + skipped, text.size() - skipped);
        rapidjson::Reader reader;
        result = reader.Parse<flags>(stream, handler);
        tooDeep = handler.tooDeep();
        return !result.IsError();
    };
    document.Populate(generate);
    if (!result.IsError()) return true;
    // A failed Populate leaves the document's earlier value in place; SetNull makes a failed parse
    // leave null instead.
    document.SetNull();
    const std::size_t offset = std::min(text.size(), skipped + result.Offset());
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    error = "line " + std::to_string(line) + ": " +
            (tooDeep ? "nested deeper than " + std::to_string(maxDepth) + " levels"
                     : std::string(rapidjson::GetParseError_En(result.Code())));
    return false;
}

// Linear scan that returns the first match, so a repeated key's later copies are never seen. Keys
// are compared with their stored length, not up to a nul.
const Value* member(const Value& value, std::string_view key) {
    if (!value.IsObject()) return nullptr;
    for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
        if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == key) return &it->value;
    return nullptr;
}

// The view points into the value's own storage and is valid only while its document lives. true,
// false and null give an empty view, unlike text.
std::string_view textView(const Value& value) {
    if (value.IsString()) return {value.GetString(), value.GetStringLength()};
    return {};
}

std::string text(const Value& value) {
    if (value.IsString()) return std::string(value.GetString(), value.GetStringLength());
    if (value.IsTrue()) return "true";
    if (value.IsFalse()) return "false";
    if (value.IsNull()) return "null";
    return {};
}

// from_chars refuses a leading '+', so one '+' is dropped, but not when a '-' follows, so "+-3"
// still fails. Example: "  +7 " trims to "+7", becomes "7" and yields 7. "12.5" stops at '.',
// which fails the end check. A value outside int32 gives result_out_of_range and returns nothing.
std::optional<std::int32_t> toInt(std::string_view text) {
    text = trimmed(text);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Example: "3e2" passes the character filter and yields 300. "1e999" overflows, from_chars reports
// out of range, and the result is nothing.
std::optional<double> toDouble(std::string_view text) {
    text = trimmed(text);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    // Only decimal notation: from_chars would also take "inf" and "nan".
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Matching is exact after trimming, so "True" or "yes" give nothing. JSON true, the string "true"
// and the number 1 all read as true.
std::optional<bool> toBool(std::string_view text) {
    text = trimmed(text);
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
}

// A member that is present but does not convert gives nothing, exactly like an absent one. A
// caller's value_or cannot tell the two apart.
std::optional<std::int32_t> optionalInt(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    return v ? toInt(text(*v)) : std::nullopt;
}

std::optional<double> optionalDouble(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    return v ? toDouble(text(*v)) : std::nullopt;
}

std::optional<bool> optionalBool(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    return v ? toBool(text(*v)) : std::nullopt;
}

// Any member that is present gives a string; an object or array gives "".
std::optional<std::string> optionalString(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    if (!v) return std::nullopt;
    return text(*v);
}

// Object form: the member named name. Array form: the first record whose "name" is a string equal
// to name, whose "value" is returned at once. If that record has no "value", the search ends with
// null and later records are not checked. Any other kind of "properties" gives null.
const Value* property(const Value& object, std::string_view name) {
    const Value* properties = member(object, "properties");
    if (!properties) return nullptr;
    if (properties->IsObject()) return member(*properties, name);
    if (properties->IsArray())
        for (const Value& record : properties->GetArray()) {
            const Value* n = member(record, "name");
            if (n && n->IsString() && textView(*n) == name) return member(record, "value");
        }
    return nullptr;
}

} // namespace mapjson
