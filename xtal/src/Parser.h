// Parser: Xtal source bytes (Shift-JIS) to the syntax tree, with the static checks that
// are compile errors (operator spacing, comparison chains, `&` as a condition, targets,
// parameters, labels, duplicate names, instance-variable declarations).
#pragma once

#include "Ast.h"
#include "Messages.h"

#include <memory>
#include <string_view>

namespace xtal {

// Parses a whole file. On failure returns null and fills `error` (file, line, key, args)
// with the first error found.
std::unique_ptr<ast::Chunk> parse(std::string_view source, std::string_view fileName, CompileError& error);

} // namespace xtal
