// The peer connection's wire format: lines ending in one line feed, comma-separated fields, the
// first naming the message. Parsing and splitting are plain functions so that the socket path,
// the tests and the fuzz target all run the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace net {

// The longest line accepted, line feed excluded. Real lines are a few bytes (key lines) or a
// script's text; a peer that sends more without a line feed is cut off.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;

struct TextMessage {  // "s," text: the text runs to the end of the line, commas included
    std::string text;
};
struct KeysMessage {  // "k," keys "," slot
    std::int32_t keys = 0;
    std::int32_t slot = 0;
};
// "start_sync", or "start_sync,rollback," N to ask for rollback with up to N frames run on
// predictions (1 to 8). A peer that knows only the lockstep reads the first field alone and
// answers "ok_sync": the pair then plays in lockstep. Anything else after the first field, or an
// N out of range, asks for the lockstep.
struct StartSyncMessage {
    std::int32_t rollback = 0;
};
// "ok_sync", or "ok_sync,rollback," N: the answer names the mode the answering side has started.
struct OkSyncMessage {
    std::int32_t rollback = 0;
};
struct HashMessage {         // "h," frame "," hash: the state hash after a synchronised frame
    std::int64_t frame = 0;
    std::uint64_t hash = 0;
};
struct InputMessage {        // "i," frame "," keys: the sender's input word for a synchronised frame (rollback)
    std::int64_t frame = 0;
    std::int32_t keys = 0;
};
struct IgnoredLine {};  // unknown first field, empty line, or a malformed key or hash line

using Message = std::variant<IgnoredLine, TextMessage, KeysMessage, StartSyncMessage, OkSyncMessage, HashMessage,
                             InputMessage>;

// One received line (without its line feed). Key lines need two decimal 32-bit fields; fields
// after the third are ignored. Hash and input lines need a decimal frame >= 1 (at most 18
// digits); hash lines a hexadecimal hash, input lines a decimal 32-bit word.
Message parseLine(std::string_view line);

std::string textLine(std::string_view text);                  // "s,text\n"
std::string keysLine(std::int32_t keys, std::int32_t slot);   // "k,keys,slot\n"
std::string hashLine(std::int64_t frame, std::uint64_t hash); // "h,frame,hash\n", hash in 16 hex digits
std::string inputLine(std::int64_t frame, std::int32_t keys); // "i,frame,keys\n"
// "start_sync\n" for the lockstep (rollback 0), "start_sync,rollback,N\n" otherwise.
std::string startSyncLine(std::int32_t rollback);
std::string okSyncLine(std::int32_t rollback); // "ok_sync\n" or "ok_sync,rollback,N\n"
// The most frames a side may run on predictions in rollback mode.
inline constexpr std::int32_t kMaxRollback = 8;

// Optional sign, then 1 to 10 decimal digits whose value fits in int32; nothing else.
bool parseInt32(std::string_view field, std::int32_t& value);

// Received bytes cut into lines. Bytes after the last line feed wait for the next append.
class LineBuffer {
public:
    // Appends `size` bytes and moves every completed line (without its line feed) to `lines`.
    // False when the unfinished line grows past kMaxLineLength: the peer must be dropped; the
    // buffer keeps nothing of it.
    bool append(const char* data, std::size_t size, std::vector<std::string>& lines);
    std::size_t pending() const { return partial_.size(); }
    void clear() { partial_.clear(); }

private:
    std::string partial_;
};

} // namespace net
