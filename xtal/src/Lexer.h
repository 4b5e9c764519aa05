// Lexer: turns Xtal source bytes (Shift-JIS) into tokens, recording for each token whether
// whitespace precedes it (the parser's operator-spacing check needs it).
//
// The whole file is tokenised up front so the parser can look ahead freely. The one
// context-dependent token, the %-literal, is decided by the previous token: `%` starts a
// literal exactly where an operand may start (after an operator, an opening bracket, a
// keyword that takes an operand, `}` or at the start), and is modulo after an operand.
#pragma once

#include "Ast.h"
#include "Messages.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xtal {

enum class Tok : std::uint8_t {
    End, Int, Float, String, Ident,
    // reserved words
    KwIf, KwFor, KwElse, KwFun, KwMethod, KwDo, KwWhile, KwContinue, KwBreak, KwFiber,
    KwYield, KwReturn, KwOnce, KwNull, KwUndefined, KwFalse, KwTrue, KwXtal, KwTry,
    KwCatch, KwFinally, KwThrow, KwClass, KwCallee, KwThis, KwDofun, KwIs, KwIn,
    KwAssert, KwNobreak, KwSwitch, KwCase, KwDefault, KwSingleton, KwPublic,
    KwProtected, KwPrivate,
    // operators and punctuation
    UshrAssign,            // >>>=
    RangeOpen,             // <..<
    Ushr,                  // >>>
    ShlAssign, ShrAssign,  // <<= >>=
    RangeLeftOpen,         // <..
    RangeRightOpen,        // ..<
    Id, NotId,             // === !==
    NotIs, NotIn,          // !is !in
    Ellipsis,              // ...
    ColonColonQ,           // ::?
    Inc, Dec,              // ++ --
    AddAssign, SubAssign, CatAssign, MulAssign, DivAssign, ModAssign,
    XorAssign, AndAssign, OrAssign,
    AndAnd, OrOr, Shl, Shr, Le, Ge, Eq, Ne,
    Range,                 // ..
    DotQ,                  // .?
    ColonColon,            // ::
    Plus, Minus, Tilde, Star, Slash, Percent, Caret, Amp, Pipe, Lt, Gt, Assign, Bang,
    Dot, Colon, Comma, Semicolon, LParen, RParen, LBracket, RBracket, LBrace, RBrace,
    Hash, Question, Underscore,
};

struct Token {
    Tok type = Tok::End;
    bool spaceBefore = false;    // whitespace, a comment or the start of the file precedes it
    bool quoted = false;         // Ident written as 'text'
    ast::StringForm form = ast::StringForm::Plain;   // String: "..", %f, %t
    int line = 1;
    std::uint32_t begin = 0, end = 0;   // byte offsets in the source
    std::int32_t intValue = 0;
    float floatValue = 0;
    std::string text;            // Ident: the name; String: the value; reserved word: its spelling
};

// Tokenises all of `source`; the last token is End. On failure returns false and sets
// `error.line`, `error.key` and `error.args` (the file name is the caller's).
bool tokenize(std::string_view source, std::vector<Token>& tokens, CompileError& error);

// The spelling of a token type as written in source ("<=", "while"); for Int, Float,
// String, Ident and End the placeholder used in messages.
std::string_view spelling(Tok type);

// True for a byte that starts a two-byte Shift-JIS character.
constexpr bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

} // namespace xtal
