// Disassemble: listing of a Proto tree, driven by the operand letters of Opcodes.h.
#include "Disassemble.h"

#include "Object.h"
#include "Opcodes.h"

namespace xtal {

static void listing(const Proto& p, std::string& out, int depth) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "proto " + p.name + " (params " +
           std::to_string(p.numParams) + ", locals " + std::to_string(p.numLocals) + ", stack " + std::to_string(p.maxStack) + ")\n";
    for (std::size_t pc = 0; pc < p.code.size();) {
        std::uint32_t op = p.code[pc];
        if (op >= kOpCount) {
            out += "  ?? " + std::to_string(op) + "\n";
            break;
        }
        const OpInfo& info = kOpInfo[op];
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "  " + std::to_string(pc) + " " + std::string(info.name);
        // Appended piece by piece: `" " + std::to_string(...)` makes GCC 12 warn of an overlapping
        // copy in the inlined string insert (-Wrestrict, a known false positive).
        for (std::size_t i = 0; i < info.operands.size() && pc + 1 + i < p.code.size(); ++i) {
            out += ' ';
            out += std::to_string(static_cast<std::int32_t>(p.code[pc + 1 + i]));
        }
        out += "\n";
        pc += 1 + info.operands.size();
    }
    for (const Proto* q : p.protos) listing(*q, out, depth + 1);
}

std::string disassemble(const Proto& p) {
    std::string out;
    listing(p, out, 0);
    return out;
}

} // namespace xtal
