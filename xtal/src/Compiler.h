// Compiler: the syntax tree of one file to the Proto of its top level.
//
// One pass over the tree. Local variables live in frame slots; a local that a nested
// function captures lives in a Box instead. The compiler learns that a local is captured
// only when it meets the nested function, so it remembers where each local is read,
// written and declared and rewrites those instructions in place (same size) to their
// boxed forms. Names resolve at compile time to a local, a captured variable, a member
// of an enclosing class body, or a top-level member of the code object; anything else
// is looked up by name at run time (filelocal, its mixins, builtin, global).
#pragma once

#include "Ast.h"
#include "Messages.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xtal {

class Vm;
struct Proto;

// Names of a running frame that code compiled by eval reads and assigns directly.
// Variables held in Boxes (a function that calls eval keeps all of its own in Boxes and
// captures every variable around it) are captured by the eval'd code like a closure
// captures, so functions made inside it see them too; the others are read in the frame.
struct EvalScope {
    std::vector<std::pair<std::string, std::uint32_t>> locals;     // name, slot
    std::vector<std::pair<std::string, std::uint32_t>> boxed;      // name, index into the caller's Boxes;
                                                                   // later entries shadow earlier ones
    std::vector<std::string> ivars;                                // of the frame's class
};

// Compiles a parsed file. On failure returns null and fills `error`. With `eval`, the
// top level can use the names of the frame that called eval.
Proto* compileChunk(Vm& vm, const ast::Chunk& chunk, CompileError& error, const EvalScope* eval = nullptr);

} // namespace xtal
