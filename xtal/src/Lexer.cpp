/*
 * Turns source text into a vector of tokens, stopping at the first lexical error and writing its
 * line, message key and arguments into a CompileError. `tokenize` clears the output and runs a
 * `Lexer`. Its loop alternates between skipping whitespace and comments and lexing one token,
 * recording each token's line, byte span and whether something separated it from the previous
 * token. On success a zero-width End token closes the stream. Keyword and operator spellings sit
 * in two tables shared with `spelling`, and the tokens already emitted also serve as lexer state
 * when deciding what a `%` means.
 */
#include "Lexer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace xtal {
namespace {

// Pairs a spelling with its token type; both tables use it so `spelling` can map a type back to
// its text.
struct Spelled {
    std::string_view text;
    Tok type;
};

// Identifiers are scanned whole before this lookup, so `iffy` or `format` stay identifiers;
// matches are exact, so entry order does not matter here.
constexpr std::array kReserved = {
    Spelled{"if", Tok::KwIf}, Spelled{"for", Tok::KwFor}, Spelled{"else", Tok::KwElse},
    Spelled{"fun", Tok::KwFun}, Spelled{"method", Tok::KwMethod}, Spelled{"do", Tok::KwDo},
    Spelled{"while", Tok::KwWhile}, Spelled{"continue", Tok::KwContinue},
    Spelled{"break", Tok::KwBreak}, Spelled{"fiber", Tok::KwFiber}, Spelled{"yield", Tok::KwYield},
    Spelled{"return", Tok::KwReturn}, Spelled{"once", Tok::KwOnce}, Spelled{"null", Tok::KwNull},
    Spelled{"undefined", Tok::KwUndefined}, Spelled{"false", Tok::KwFalse},
    Spelled{"true", Tok::KwTrue}, Spelled{"xtal", Tok::KwXtal}, Spelled{"try", Tok::KwTry},
    Spelled{"catch", Tok::KwCatch}, Spelled{"finally", Tok::KwFinally},
    Spelled{"throw", Tok::KwThrow}, Spelled{"class", Tok::KwClass},
    Spelled{"callee", Tok::KwCallee}, Spelled{"this", Tok::KwThis}, Spelled{"dofun", Tok::KwDofun},
    Spelled{"is", Tok::KwIs}, Spelled{"in", Tok::KwIn}, Spelled{"assert", Tok::KwAssert},
    Spelled{"nobreak", Tok::KwNobreak}, Spelled{"switch", Tok::KwSwitch},
    Spelled{"case", Tok::KwCase}, Spelled{"default", Tok::KwDefault},
    Spelled{"singleton", Tok::KwSingleton}, Spelled{"public", Tok::KwPublic},
    Spelled{"protected", Tok::KwProtected}, Spelled{"private", Tok::KwPrivate},
};

// Longest first: the first entry that matches is taken.
constexpr std::array kOperators = {
    Spelled{">>>=", Tok::UshrAssign}, Spelled{"<..<", Tok::RangeOpen},
    Spelled{">>>", Tok::Ushr}, Spelled{"<<=", Tok::ShlAssign}, Spelled{">>=", Tok::ShrAssign},
    Spelled{"<..", Tok::RangeLeftOpen}, Spelled{"..<", Tok::RangeRightOpen},
    Spelled{"===", Tok::Id}, Spelled{"!==", Tok::NotId}, Spelled{"!is", Tok::NotIs},
    Spelled{"!in", Tok::NotIn}, Spelled{"...", Tok::Ellipsis}, Spelled{"::?", Tok::ColonColonQ},
    Spelled{"++", Tok::Inc}, Spelled{"--", Tok::Dec}, Spelled{"+=", Tok::AddAssign},
    Spelled{"-=", Tok::SubAssign}, Spelled{"~=", Tok::CatAssign}, Spelled{"*=", Tok::MulAssign},
    Spelled{"/=", Tok::DivAssign}, Spelled{"%=", Tok::ModAssign}, Spelled{"^=", Tok::XorAssign},
    Spelled{"&=", Tok::AndAssign}, Spelled{"|=", Tok::OrAssign}, Spelled{"&&", Tok::AndAnd},
    Spelled{"||", Tok::OrOr}, Spelled{"<<", Tok::Shl}, Spelled{">>", Tok::Shr},
    Spelled{"<=", Tok::Le}, Spelled{">=", Tok::Ge}, Spelled{"==", Tok::Eq}, Spelled{"!=", Tok::Ne},
    Spelled{"..", Tok::Range}, Spelled{".?", Tok::DotQ}, Spelled{"::", Tok::ColonColon},
    Spelled{"+", Tok::Plus}, Spelled{"-", Tok::Minus}, Spelled{"~", Tok::Tilde},
    Spelled{"*", Tok::Star}, Spelled{"/", Tok::Slash}, Spelled{"%", Tok::Percent},
    Spelled{"^", Tok::Caret}, Spelled{"&", Tok::Amp}, Spelled{"|", Tok::Pipe},
    Spelled{"<", Tok::Lt}, Spelled{">", Tok::Gt}, Spelled{"=", Tok::Assign}, Spelled{"!", Tok::Bang},
    Spelled{".", Tok::Dot}, Spelled{":", Tok::Colon}, Spelled{",", Tok::Comma},
    Spelled{";", Tok::Semicolon}, Spelled{"(", Tok::LParen}, Spelled{")", Tok::RParen},
    Spelled{"[", Tok::LBracket}, Spelled{"]", Tok::RBracket}, Spelled{"{", Tok::LBrace},
    Spelled{"}", Tok::RBrace}, Spelled{"#", Tok::Hash}, Spelled{"?", Tok::Question},
    Spelled{"_", Tok::Underscore},
};

// These tests are ASCII-only on purpose, so bytes above 127 reach identifiers only through
// `isLeadByte`.
bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// An identifier cannot start with a digit or `_`: `_x` lexes as the Underscore operator followed
// by the identifier `x`, while `_` is allowed after the first character.
bool isIdentStart(unsigned char c) { return isAsciiLetter(c) || isLeadByte(c); }
bool isIdentChar(unsigned char c) { return isIdentStart(c) || isDigit(c) || c == '_'; }

// Relies on every Tok value from KwIf through KwPrivate being a reserved word.
bool isKeyword(Tok t) { return t >= Tok::KwIf && t <= Tok::KwPrivate; }
// After one of these, a reserved word serves as a member name rather than a keyword.
bool isMemberOperator(Tok t) {
    return t == Tok::Dot || t == Tok::DotQ || t == Tok::ColonColon || t == Tok::ColonColonQ;
}

// Holds a byte cursor over the source and writes into the caller's token vector and error object,
// which must outlive it.
class Lexer {
public:
    Lexer(std::string_view src, std::vector<Token>& out, CompileError& error)
        : src_(src), out_(out), error_(error) {}

    // Returns false at the first error, leaving the tokens lexed so far in `out_` without an End
    // token.
    bool run() {
        // A leading three-byte mark is skipped, so the first token's `begin` is 3 rather than 0.
        if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        // Starts true so the first token always counts as preceded by space.
        bool space = true;
        for (;;) {
            if (!skipSpaceAndComments(space)) return false;
            Token t;
            t.spaceBefore = space;
            t.line = line_;
            t.begin = static_cast<std::uint32_t>(pos_);
            // The End token is zero-width and sits at the source length.
            if (pos_ >= src_.size()) {
                t.type = Tok::End;
                t.end = t.begin;
                out_.push_back(std::move(t));
                return true;
            }
            if (!lexToken(t)) return false;
            t.end = static_cast<std::uint32_t>(pos_);
            out_.push_back(std::move(t));
            // Only skipped text between this token and the next can set it true again.
            space = false;
        }
    }

private:
    // Returns 0 past the end; 0 is neither a digit, an identifier byte nor a delimiter, so every
    // scanner stops there.
    unsigned char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < src_.size() ? static_cast<unsigned char>(src_[pos_ + ahead]) : 0;
    }
    bool atEnd(std::size_t ahead = 0) const { return pos_ + ahead >= src_.size(); }

    bool fail(std::string key, MessageArgs args = {}) { return failAt(line_, std::move(key), std::move(args)); }
    // Unterminated strings and comments are reported where they start, which is where the fault is.
    bool failAt(int line, std::string key, MessageArgs args = {}) {
        error_.line = line;
        error_.key = std::move(key);
        error_.args = std::move(args);
        return false;
    }

    // Consumes one line break at pos_ if there is one (CR LF counts once).
    bool takeLineBreak() {
        if (peek() == '\r') {
            ++pos_;
            if (peek() == '\n') ++pos_;
            ++line_;
            return true;
        }
        if (peek() == '\n') {
            ++pos_;
            ++line_;
            return true;
        }
        return false;
    }

    // Advances over one character (two bytes for a Shift-JIS lead byte, counting lines).
    void skipChar() {
        if (takeLineBreak()) return;
        // A lead byte in the last position advances only one byte, so `pos_` never passes the end.
        pos_ += (isLeadByte(peek()) && !atEnd(1)) ? 2 : 1;
    }

    // Returns false only for an unterminated block comment. `space` becomes true after any blank,
    // break or comment. Other control characters such as form feed are not skipped, so `lexToken`
    // rejects them with XCE1001.
    bool skipSpaceAndComments(bool& space) {
        while (!atEnd()) {
            unsigned char c = peek();
            if (c == ' ' || c == '\t') {
                ++pos_;
            } else if (c == '\r' || c == '\n') {
                takeLineBreak();
            } else if ((c == '/' && peek(1) == '/') || (c == '#' && peek(1) == '!')) {
                while (!atEnd() && peek() != '\r' && peek() != '\n') skipChar();
            } else if (c == '/' && peek(1) == '*') {
                pos_ += 2;
                int startLine = line_;
                for (;;) {
                    if (atEnd()) return failAt(startLine, "XCE1021");
                    if (peek() == '*' && peek(1) == '/') {
                        pos_ += 2;
                        break;
                    }
                    skipChar();
                }
            } else {
                return true;
            }
            space = true;
        }
        return true;
    }

    // Where a `%` starts a literal rather than meaning modulo: wherever an operand may begin.
    bool operandExpected() const {
        if (out_.empty()) return true;
        const Token& prev = out_.back();
        switch (prev.type) {
        case Tok::Int: case Tok::Float: case Tok::String: case Tok::Ident:
        case Tok::RParen: case Tok::RBracket:
        case Tok::KwNull: case Tok::KwUndefined: case Tok::KwTrue: case Tok::KwFalse:
        case Tok::KwThis: case Tok::KwCallee:
            return false;
        default:
            break;
        }
        if (isKeyword(prev.type) && out_.size() >= 2 && isMemberOperator(out_[out_.size() - 2].type))
            return false;   // a reserved word used as a member name: `a.class % 2`
        return true;
    }

    // Order matters: numbers are tried before operators, so `.5` becomes a Float while `.x`
    // becomes Dot then Ident. Single quotes give a quoted Ident and double quotes a String, both
    // without bracket nesting.
    bool lexToken(Token& t) {
        unsigned char c = peek();
        if (isIdentStart(c)) return lexIdentifier(t);
        if (isDigit(c) || (c == '.' && isDigit(peek(1)))) return lexNumber(t);
        if (c == '"') {
            ++pos_;
            t.type = Tok::String;
            return lexQuoted(t.text, '"', 0);
        }
        if (c == '\'') {
            ++pos_;
            t.type = Tok::Ident;
            t.quoted = true;
            return lexQuoted(t.text, '\'', 0);
        }
        // `%=` and `%%` never start a literal, even where an operand is expected.
        if (c == '%' && peek(1) != '=' && peek(1) != '%' && operandExpected()) return lexPercentLiteral(t);
        // Because longer spellings come first, `>>>=` wins over `>>>`, `>>` and `>`.
        for (const Spelled& op : kOperators) {
            if (src_.compare(pos_, op.text.size(), op.text) != 0) continue;
            // `!isValid` lexes as Bang then the identifier `isValid`, not NotIs followed by
            // `Valid`; offset 3 is just past either three-byte spelling.
            if ((op.type == Tok::NotIs || op.type == Tok::NotIn) && isIdentChar(peek(3))) continue;
            // Longer `<..` and `<..<` are checked first, so this rejects only `<.` followed by
            // something else, such as `<.5` or `<.x`, instead of splitting it into Lt and Dot.
            if ((op.type == Tok::Lt) && peek(1) == '.') return fail("XCE1001");
            pos_ += op.text.size();
            t.type = op.type;
            return true;
        }
        // No table entry matched, for example `@` or `$`.
        return fail("XCE1001");
    }

    // Scans the longest run of identifier bytes, stepping two bytes at a lead byte so its second
    // byte always stays inside the name. The raw bytes become `text` even when the word turns out
    // to be reserved.
    bool lexIdentifier(Token& t) {
        std::size_t start = pos_;
        while (!atEnd() && isIdentChar(peek())) pos_ += (isLeadByte(peek()) && !atEnd(1)) ? 2 : 1;
        t.text.assign(src_.substr(start, pos_ - start));
        t.type = Tok::Ident;
        for (const Spelled& r : kReserved) {
            if (r.text == t.text) {
                t.type = r.type;
                break;
            }
        }
        return true;
    }

    // Digits of `base` with `_` separators; appends the digits (without `_`) to `digits`.
    void takeDigits(int base, std::string& digits) {
        for (;;) {
            unsigned char c = peek();
            if (c == '_') {
                ++pos_;
                continue;
            }
            int v = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
            if (v >= base) return;
            digits.push_back(static_cast<char>(c));
            ++pos_;
        }
    }

    // Only lower-case `0o` selects octal. A prefix is consumed even with no digits after it, so
    // `0x` fails with XCE1015 and n=16. A fraction needs a digit after the point, so `1..5` gives
    // Int, Range, Int, and `1.foo` gives Int, Dot, Ident. An exponent is read only after a
    // fraction, so `1e5` fails with XCE1015.
    bool lexNumber(Token& t) {
        int base = 10;
        if (peek() == '0') {
            unsigned char p = peek(1);
            if (p == 'x' || p == 'X') base = 16;
            else if (p == 'b' || p == 'B') base = 2;
            else if (p == 'o') base = 8;
            if (base != 10) pos_ += 2;
        }
        std::string digits;
        takeDigits(base, digits);
        bool isFloat = false;
        if (base == 10 && peek() == '.' && isDigit(peek(1))) {
            isFloat = true;
            digits.push_back('.');
            ++pos_;
            takeDigits(10, digits);
            if (peek() == 'e' || peek() == 'E') {
                digits.push_back('e');
                ++pos_;
                if (peek() == '+' || peek() == '-') digits.push_back(static_cast<char>(src_[pos_++]));
                std::size_t before = digits.size();
                takeDigits(10, digits);
                // `1.5e` and `1.5e+` end here because no exponent digits follow.
                if (digits.size() == before) return fail("XCE1014");
            }
        }
        if (digits.empty()) return fail("XCE1015", {{"n", std::to_string(base)}});
        // A decimal integer with an `f` suffix becomes a Float (`2f` gives 2.0). `2fx` skips this
        // branch and fails below with XCE1015, and `1.5fx` fails with XCE1010.
        if (isFloat || (base == 10 && (peek() == 'f' || peek() == 'F') && !isIdentChar(peek(1)))) {
            if (peek() == 'f' || peek() == 'F') ++pos_;
            if (isIdentChar(peek())) return fail("XCE1010");
            t.type = Tok::Float;
            t.floatValue = parseFloat(digits);
            return true;
        }
        if (isIdentChar(peek())) return fail("XCE1015", {{"n", std::to_string(base)}});
        // Example: `0xFFFFFFFF` becomes -1 and `4294967296` becomes 0.
        std::uint32_t value = 0;   // 32-bit wrapping, as the language defines larger literals
        for (char d : digits) {
            // OR-ing with 0x20 lower-cases A-F, so both cases map to 10-15.
            unsigned v = isDigit(static_cast<unsigned char>(d)) ? d - '0' : (d | 0x20) - 'a' + 10;
            value = value * static_cast<std::uint32_t>(base) + v;
        }
        t.type = Tok::Int;
        t.intValue = static_cast<std::int32_t>(value);
        return true;
    }

    // Correctly rounded decimal to 32-bit float; too large gives infinity, too small zero.
    static float parseFloat(const std::string& digits) {
        float f = 0;
        const char* first = digits.data();
        const char* last = first + digits.size();
        // A leading point gets a zero prepended, so ".5" is parsed as "0.5".
        if (*first == '.') {
            std::string withZero = "0" + digits;
            return parseFloat(withZero);
        }
        auto [ptr, ec] = std::from_chars(first, last, f);
        if (ec != std::errc::result_out_of_range) return f;
        // Out of range: decide by the decimal magnitude whether it overflowed or underflowed.
        std::string_view text(digits);
        std::size_t e = text.find('e');
        long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view ex = text.substr(e + 1);
            bool negative = !ex.empty() && ex[0] == '-';
            if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
            // The clamp keeps a huge written exponent from overflowing `long`.
            for (char c : ex) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
            if (negative) exponent = -exponent;
            text = text.substr(0, e);
        }
        // The magnitude is the count of integer digits, or minus the zeros just after the point.
        // Example "0.0001e-50": point 1, first non-zero 5, magnitude -3, plus -50 gives -53, so 0.
        // Example "123.4e40": 3+40=43, so infinity.
        std::size_t point = text.find('.');
        std::size_t firstNonZero = text.find_first_not_of("0.");
        long magnitude = point == std::string_view::npos ? static_cast<long>(text.size()) : static_cast<long>(point);
        if (firstNonZero != std::string_view::npos && point != std::string_view::npos && firstNonZero > point)
            magnitude = -static_cast<long>(firstNonZero - point - 1);
        return magnitude + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    }

    // Body of "..."/'...' or a %-literal after its opening delimiter, up to `close`.
    // `open` is the opening bracket when brackets nest (0 otherwise).
    bool lexQuoted(std::string& out, unsigned char close, unsigned char open) {
        int depth = 0;
        int startLine = line_;
        for (;;) {
            if (atEnd()) return failAt(startLine, "XCE1011");
            unsigned char c = peek();
            if (c == close && depth == 0) {
                ++pos_;
                return true;
            }
            if (open != 0 && c == open) ++depth;
            if (open != 0 && c == close) --depth;
            if (c == '\\') {
                ++pos_;
                if (atEnd()) return failAt(startLine, "XCE1011");
                unsigned char e = peek();
                switch (e) {
                case 'n': out.push_back('\n'); ++pos_; continue;
                case 'r': out.push_back('\r'); ++pos_; continue;
                case 't': out.push_back('\t'); ++pos_; continue;
                case 'f': out.push_back('\f'); ++pos_; continue;
                case 'b': out.push_back('\b'); ++pos_; continue;
                case '\\': out.push_back('\\'); ++pos_; continue;
                case '"': out.push_back('"'); ++pos_; continue;
                // Control falls through to the copy below, which appends the break bytes and
                // counts the line.
                case '\r': case '\n': break;   // the line break is kept, the backslash dropped
                // The backslash is kept and the next character copied as is, so `\q` and `\'` stay
                // two characters.
                default: out.push_back('\\'); break;   // unknown escapes stay as written
                }
            }
            std::size_t start = pos_;
            skipChar();
            out.append(src_.substr(start, pos_ - start));
        }
    }

    // `%f` and `%t` pick a string form only when a delimiter follows, so `%fx` fails with XCE1017.
    // The four opening brackets close with their partner and nest; any other delimiter closes with
    // itself.
    bool lexPercentLiteral(Token& t) {
        ++pos_;   // %
        t.type = Tok::String;
        unsigned char c = peek();
        if ((c == 'f' || c == 't') && isDelimiter(peek(1))) {
            t.form = c == 'f' ? ast::StringForm::Format : ast::StringForm::Text;
            ++pos_;
            c = peek();
        }
        if (!isDelimiter(c)) return fail("XCE1017");
        ++pos_;
        unsigned char close = c, open = 0;
        switch (c) {
        case '(': open = c; close = ')'; break;
        case '<': open = c; close = '>'; break;
        case '{': open = c; close = '}'; break;
        case '[': open = c; close = ']'; break;
        default: break;
        }
        return lexQuoted(t.text, close, open);
    }

    // Letters, digits, whitespace and closing brackets are never delimiters.
    static bool isDelimiter(unsigned char c) {
        return c != 0 && std::string_view("!?\"&#'|:^+-*/@$.=~`;(<{[").find(static_cast<char>(c)) != std::string_view::npos;
    }

    std::string_view src_;
    std::vector<Token>& out_;
    CompileError& error_;
    // Byte offset into `src_`; every advance is capped at the source size.
    std::size_t pos_ = 0;
    // One-based; raised only by `takeLineBreak`.
    int line_ = 1;
};

} // namespace

// On failure `tokens` keeps the tokens lexed before the error, and `error` names the fault.
bool tokenize(std::string_view source, std::vector<Token>& tokens, CompileError& error) {
    tokens.clear();
    return Lexer(source, tokens, error).run();
}

// Literal categories get placeholder text; every other type returns the first matching spelling
// from the keyword table, then the operator table, or "?" if neither lists it.
std::string_view spelling(Tok type) {
    switch (type) {
    case Tok::End: return "<end of stream>";
    case Tok::Int: case Tok::Float: return "<number>";
    case Tok::String: return "<string>";
    case Tok::Ident: return "<identifier>";
    default: break;
    }
    for (const Spelled& r : kReserved) if (r.type == type) return r.text;
    for (const Spelled& op : kOperators) if (op.type == type) return op.text;
    return "?";
}

} // namespace xtal
