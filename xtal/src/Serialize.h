// Serialize: compiled code (a Proto tree) to bytes and back. Loading verifies everything
// the VM relies on without checking at run time, so that truncated, corrupt or hostile
// bytes give an error, never a crash, a hang or an out-of-bounds access.
//
// Format (little-endian): the 4 bytes "xtal", a u32 format version, then the top-level
// Proto. A Proto is written field by field in the order Object.h declares them; vectors
// are a u32 count followed by their elements; strings are a u32 length and the bytes;
// constants are a u8 tag (0 null, 1 undefined, 2 false, 3 true, 4 Int, 5 Float bits,
// 6 String) and their payload; nested protos follow inline.
#pragma once

#include "Messages.h"
#include "Opcodes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace xtal {

class Vm;
struct Proto;

// Revision of the layout above; raise it when the layout changes.
inline constexpr std::uint32_t kBytecodeLayout = 2;

// The format version written after "xtal": the layout revision and a fingerprint (FNV-1a)
// of the opcode table, so that code written by a build with other opcodes is refused
// rather than read with the wrong meaning.
constexpr std::uint32_t bytecodeVersion() {
    std::uint32_t h = 2166136261u ^ kBytecodeLayout;
    auto mix = [&h](std::string_view s) {
        for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        h = (h ^ 0xFFu) * 16777619u;
    };
    for (const OpInfo& op : kOpInfo) {
        mix(op.name);
        mix(op.operands);
    }
    return h;
}
inline constexpr std::uint32_t kBytecodeVersion = bytecodeVersion();

// True when `bytes` holds serialised code rather than source text.
inline bool isBytecode(std::string_view bytes) { return bytes.substr(0, 4) == "xtal"; }

// Appends the serialised form of `top` to `out`. False (and nothing useful in `out`)
// when a constant is of a kind code cannot hold.
bool writeBytecode(const Proto& top, std::string& out);

// Reads and verifies serialised code. Returns the top-level Proto (not yet rooted: wrap it
// with Vm::makeCodeObject before anything can collect), or null with `error` set
// (key XRE1009, the file name, and a `detail` argument saying what was wrong).
Proto* readBytecode(Vm& vm, std::string_view bytes, std::string_view fileName, CompileError& error);

} // namespace xtal
