// Parser: Xtal source bytes (Shift-JIS) to the syntax tree, with the static checks that
// are compile errors.
//
// A tree returned by parse() has passed every static check, so the compiler may rely on:
// - operator spacing agrees with precedence (XCE1028), no comparison of a comparison
//   (XCE1025), no bare `&` as a condition (XCE1029);
// - definition targets are Name or Member{DoubleColon} (XCE1030); assignment, op-assign
//   and ++/-- targets are Name, IVar, Member{Dot/DotQ} or Index (XCE1012);
// - parameters are names, defaulted ones last; positional arguments before named (XCE1004/5);
// - break/continue sit in a loop of the same function, labels exist (XCE1006);
// - no name is defined twice in one scope, nor a class member twice without a secondary
//   key (XCE1026); an assigned plain name resolves statically to a variable (XCE1009)
//   and not to a class member (XCE1019);
// - every `_ivar` (expression, target or parameter) is declared in the innermost
//   lexically enclosing class body (XCE1023); at most 255 values in return/yield (XCE1022);
// - nesting depth is bounded (XCE1027), so recursive walks of the tree are safe.
#pragma once

#include "Ast.h"
#include "Messages.h"

#include <functional>
#include <memory>
#include <string_view>

namespace xtal {

struct ParseOptions {
    // For source compiled inside a running function (eval): names of the caller's
    // variables, which assignments may target without being defined in the source.
    std::function<bool(std::string_view name)> isOuterVariable;
    // Instance variables (without the leading `_`) of the class the calling function was
    // written in; `_x` outside any class body in the source may name them.
    std::function<bool(std::string_view name)> isInstanceVariable;
};

// Deepest nesting of statements and expressions the parser accepts.
inline constexpr int kMaxNestingDepth = 512;

// Parses a whole file. On failure returns null and fills `error` (file, line, key, args)
// with the first error found.
std::unique_ptr<ast::Chunk> parse(std::string_view source, std::string_view fileName, CompileError& error,
                                  const ParseOptions& options = {});

} // namespace xtal
