/*
 * Encodes and decodes the text lines of the peer link: comma-separated fields, the first naming
 * the kind ("s" text, "k" keys, "h" hash, "i" input, "start_sync", "ok_sync"), each line ending in
 * a newline. parseLine turns one line without its newline into a Message, and gives IgnoredLine
 * for an unknown kind or a malformed field. The *Line builders write the forms parseLine reads.
 * LineBuffer cuts received bytes into whole lines and keeps an unfinished tail between calls.
 */
#include "net/Wire.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace net {
namespace {

// The field of `line` after `skip` commas, up to the next comma or the end.
bool field(std::string_view line, int skip, std::string_view& out) {
    std::size_t start = 0;
    for (int i = 0; i < skip; ++i) {
        // With skip 2 on "k,5,1", two commas are passed and start lands on "1". A line with too
        // few commas fails rather than giving an empty field.
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
    const std::size_t end = line.find(',', start);
    // The last field runs to the end of the line, so field("k,5,1", 2, out) gives "1".
    out = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return true;
}

// The whole of `text` as a number without sign.
template <class T> bool parseWhole(std::string_view text, T& value, int base) {
    // Signs are refused so that from_chars reads digits only. The end check makes "12x" fail
    // instead of giving 12.
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// Frames of synchronised play: 1 to 18 decimal digits, at least 1.
bool parseFrame(std::string_view text, std::int64_t& frame) {
    // Eighteen digits stay below 10^18 and so fit std::int64_t. Frame 0 is refused.
    return text.size() <= 18 && parseWhole(text, frame, 10) && frame >= 1;
}

// The rollback depth a sync line asks for or names: "rollback,N" after the first field with N in
// 1 to kMaxRollback, else 0 (the lockstep).
std::int32_t rollbackOf(std::string_view line) {
    std::string_view mode, depth;
    std::int32_t n = 0;
    // "start_sync,rollback,4" gives 4; "start_sync" alone and "start_sync,rollback,9" both give 0.
    if (!field(line, 1, mode) || mode != "rollback" || !field(line, 2, depth) || !parseInt32(depth, n)) return 0;
    return n >= 1 && n <= kMaxRollback ? n : 0;
}

} // namespace

bool parseInt32(std::string_view field, std::int32_t& value) {
    // from_chars takes a minus sign but no plus sign; the wire writes no plus, older peers neither,
    // but a plus is still plain decimal text.
    std::string_view digits = field;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    std::int64_t magnitude = 0;
    // Eleven or more digits are refused before parsing. Ten digits such as 4294967295 fit the
    // 64-bit magnitude and fail the range check below instead.
    if (digits.size() > 10 || !parseWhole(digits, magnitude, 10)) return false;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    // "-2147483648" passes, since its magnitude exceeds INT32_MAX only before the sign is applied.
    if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

Message parseLine(std::string_view line) {
    std::string_view first;
    field(line, 0, first);
    // The text is everything after "s,", commas included; a bare "s" or "s," gives empty text.
    if (first == "s") return TextMessage{std::string(line.size() > 2 ? line.substr(2) : std::string_view())};
    if (first == "k") {
        std::string_view keys, slot;
        KeysMessage m;
        if (!field(line, 1, keys) || !field(line, 2, slot) || !parseInt32(keys, m.keys) || !parseInt32(slot, m.slot))
            return IgnoredLine{};
        return m;
    }
    if (first == "start_sync") return StartSyncMessage{rollbackOf(line)};
    if (first == "ok_sync") return OkSyncMessage{rollbackOf(line)};
    if (first == "h") {
        std::string_view frame, hash;
        HashMessage m;
        // At most 16 hex digits are accepted, the width hashLine writes.
        if (!field(line, 1, frame) || !field(line, 2, hash) || !parseFrame(frame, m.frame) || hash.size() > 16 ||
            !parseWhole(hash, m.hash, 16))
            return IgnoredLine{};
        return m;
    }
    if (first == "i") {
        std::string_view frame, keys;
        InputMessage m;
        if (!field(line, 1, frame) || !field(line, 2, keys) || !parseFrame(frame, m.frame) || !parseInt32(keys, m.keys))
            return IgnoredLine{};
        return m;
    }
    return IgnoredLine{};
}

std::string textLine(std::string_view text) {
    std::string line = "s,";
    line += text;
    line += '\n';
    return line;
}

std::string keysLine(std::int32_t keys, std::int32_t slot) {
    return "k," + std::to_string(keys) + "," + std::to_string(slot) + "\n";
}

std::string hashLine(std::int64_t frame, std::uint64_t hash) {
    char digits[17];
    // Pads to 16 lowercase hex digits; the buffer holds those and the terminator.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return "h," + std::to_string(frame) + "," + digits + "\n";
}

std::string inputLine(std::int64_t frame, std::int32_t keys) {
    return "i," + std::to_string(frame) + "," + std::to_string(keys) + "\n";
}

std::string startSyncLine(std::int32_t rollback) {
    return rollback > 0 ? "start_sync,rollback," + std::to_string(rollback) + "\n" : "start_sync\n";
}

std::string okSyncLine(std::int32_t rollback) {
    return rollback > 0 ? "ok_sync,rollback," + std::to_string(rollback) + "\n" : "ok_sync\n";
}

bool LineBuffer::append(const char* data, std::size_t size, std::vector<std::string>& lines) {
    std::size_t start = 0;
    while (start < size) {
        const char* feed = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
        const std::size_t end = feed ? static_cast<std::size_t>(feed - data) : size;
        // The length counts the part kept from earlier calls. On overflow the partial line is
        // dropped and false returned, while lines already pushed by this call stay in `lines`.
        if (partial_.size() + (end - start) > kMaxLineLength) {
            partial_.clear();
            return false;
        }
        partial_.append(data + start, end - start);
        // No newline is left, so the tail stays in partial_ for the next call.
        if (!feed) break;
        lines.push_back(std::move(partial_));
        partial_.clear();
        start = end + 1;
    }
    return true;
}

} // namespace net
