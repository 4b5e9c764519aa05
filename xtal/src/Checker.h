// Checker: the compile errors that depend on scopes, run over a parsed tree (names defined
// twice, assignments to unknown names or class members, undeclared instance variables,
// break/continue without a loop).
#pragma once

#include "Ast.h"
#include "Messages.h"
#include "Parser.h"

namespace xtal {

// Returns false and fills `error` (line, key, args) at the first fault.
bool checkChunk(const ast::Chunk& chunk, const ParseOptions& options, CompileError& error);

} // namespace xtal
