// FuzzTargets: the two fuzzed entry points, shared by the libFuzzer programs and by the
// test that replays the committed corpus in every normal test run.
//
// - Compiler: any bytes as a source file (or, starting "xtal", as bytecode). Whatever
//   compiles must also survive serialisation: its bytecode must pass the verifier and
//   write back to the same bytes. Nothing is run (arbitrary code may loop forever).
// - Bytecode: any bytes through the verifying loader; what it accepts must write back
//   to exactly the bytes it came from.
// A broken invariant aborts, which is what the fuzzer reports.
#pragma once

#include "Ast.h"
#include "Parser.h"
#include "Serialize.h"
#include "Vm.h"
#include "xtal/Xtal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace xtal::fuzz {

inline void ensureEnvironment() {
    if (!isInitialized()) initialize(Adapters{});
}

// Keeps the heap small over millions of inputs.
inline void collectNow() {
    static unsigned runs = 0;
    if (++runs % 64 == 0) collectFull();
    else collectLight();
}

[[noreturn]] inline void brokenInvariant(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline int compilerTarget(const std::uint8_t* data, std::size_t size) {
    ensureEnvironment();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CompileError error;
    if (auto chunk = parse(bytes, "fuzz.xtal", error)) (void)ast::dump(*chunk);
    else if (error.key.empty()) brokenInvariant("parse failed without an error key");
    std::string code = compileToBytecode(bytes, "fuzz.xtal");
    if (code.empty()) {
        takeException();
    } else {
        Proto* top = readBytecode(vm(), code, "fuzz.byte", error);
        if (!top) brokenInvariant("the verifier refused what the compiler wrote");
        std::string again;
        if (!writeBytecode(*top, again) || again != code) brokenInvariant("bytecode did not write back the same");
    }
    compileBytes(bytes, "fuzz.xtal");
    if (hasException()) takeException();
    collectNow();
    return 0;
}

inline int bytecodeTarget(const std::uint8_t* data, std::size_t size) {
    ensureEnvironment();
    std::string patched(reinterpret_cast<const char*>(data), size);
    // Seeds keep their use when the opcode table (and with it the version) changes: the
    // version check is one comparison, the body is what is worth fuzzing.
    if (isBytecode(patched) && patched.size() >= 8)
        for (int i = 0; i < 4; ++i) patched[4 + i] = static_cast<char>((kBytecodeVersion >> (8 * i)) & 0xFF);
    std::string_view bytes(patched);
    CompileError error;
    if (Proto* top = readBytecode(vm(), bytes, "fuzz.byte", error)) {
        std::string again;
        if (!writeBytecode(*top, again) || again != bytes) brokenInvariant("accepted bytecode did not write back the same");
    } else if (error.key != "XRE1009") {
        brokenInvariant("bytecode refused without XRE1009");
    }
    collectNow();
    return 0;
}

} // namespace xtal::fuzz
