// Disassemble: readable listing of compiled code, from the opcode table (for debugging
// and tests of the compiler).
#pragma once

#include <string>

namespace xtal {

struct Proto;

// One instruction per line: "  12 Send 3 1 0 4", nested functions after their parent.
std::string disassemble(const Proto& p);

} // namespace xtal
