// Recursive descent over the token vector; each function carries its production.
// Errors unwind by an internal exception that parse() turns into a CompileError; nothing
// of it crosses the boundary. Scope-dependent checks run afterwards (Checker.cpp).
#include "Parser.h"

#include "Checker.h"
#include "Lexer.h"

#include <utility>

namespace xtal {
namespace {

using namespace ast;

// Carries no data: fail() writes the line, key and arguments into the shared CompileError before
// throwing this, and parse() only catches it to return null.
struct ParseFailure {};

// Binary operator levels (lower binds tighter), as in the language's precedence table.
constexpr int kMemberLevel = 2;
// Ranges sit between member access and unary operators, so `-a..b` puts the minus on a and
// `a..b.c` keeps b.c together.
constexpr int kPostfixLevel = 3;   // call, index, ranges
// Used only as the level recorded for prefix operators, so that the spacing check can compare a
// following member or range operator against it.
constexpr int kUnaryLevel = 4;
// Passing this to parseBinary admits every operator in binaryInfo, since `||` has the highest
// level in that table.
constexpr int kLowestBinary = 13;

// One row of the binary precedence table: the AST operator and its level, where a smaller number
// binds tighter.
struct BinaryInfo {
    BinaryOp op;
    int level;
};

// Returns false, leaving info untouched, for any token that is not a binary operator. Ranges and
// compound assignments are not listed here. Example: in `a + b * c`, `+` has level 6. Its right
// side is parsed with a maximum of 5, which still admits `*` (level 5), so the product becomes the
// right operand.
bool binaryInfo(Tok t, BinaryInfo& info) {
    switch (t) {
    case Tok::Star: info = {BinaryOp::Mul, 5}; return true;
    case Tok::Slash: info = {BinaryOp::Div, 5}; return true;
    case Tok::Percent: info = {BinaryOp::Mod, 5}; return true;
    case Tok::Plus: info = {BinaryOp::Add, 6}; return true;
    case Tok::Minus: info = {BinaryOp::Sub, 6}; return true;
    case Tok::Tilde: info = {BinaryOp::Cat, 6}; return true;
    case Tok::Shl: info = {BinaryOp::Shl, 7}; return true;
    case Tok::Shr: info = {BinaryOp::Shr, 7}; return true;
    case Tok::Ushr: info = {BinaryOp::Ushr, 7}; return true;
    case Tok::Eq: info = {BinaryOp::Eq, 8}; return true;
    case Tok::Ne: info = {BinaryOp::Ne, 8}; return true;
    case Tok::Id: info = {BinaryOp::Id, 8}; return true;
    case Tok::NotId: info = {BinaryOp::NotId, 8}; return true;
    case Tok::Lt: info = {BinaryOp::Lt, 8}; return true;
    case Tok::Gt: info = {BinaryOp::Gt, 8}; return true;
    case Tok::Le: info = {BinaryOp::Le, 8}; return true;
    case Tok::Ge: info = {BinaryOp::Ge, 8}; return true;
    case Tok::KwIs: info = {BinaryOp::Is, 8}; return true;
    case Tok::NotIs: info = {BinaryOp::NotIs, 8}; return true;
    case Tok::KwIn: info = {BinaryOp::In, 8}; return true;
    case Tok::NotIn: info = {BinaryOp::NotIn, 8}; return true;
    case Tok::Amp: info = {BinaryOp::And, 9}; return true;
    case Tok::Caret: info = {BinaryOp::Xor, 10}; return true;
    case Tok::Pipe: info = {BinaryOp::Or, 11}; return true;
    case Tok::AndAnd: info = {BinaryOp::AndAnd, 12}; return true;
    case Tok::OrOr: info = {BinaryOp::OrOr, 13}; return true;
    default: return false;
    }
}

// Range operators are not in the binary table because parsePostfixOps handles them as postfix
// links at kPostfixLevel, whose right operand comes from parseRangeOperand.
bool rangeOp(Tok t, BinaryOp& op) {
    switch (t) {
    case Tok::Range: op = BinaryOp::RangeClosed; return true;
    case Tok::RangeRightOpen: op = BinaryOp::RangeRightOpen; return true;
    case Tok::RangeLeftOpen: op = BinaryOp::RangeLeftOpen; return true;
    case Tok::RangeOpen: op = BinaryOp::RangeOpen; return true;
    default: return false;
    }
}

// Maps each compound assignment token to the plain operator that OpAssign stores. For example,
// `+=` yields Add, and the target is checked with isAssignTarget.
bool assignOp(Tok t, BinaryOp& op) {
    switch (t) {
    case Tok::AddAssign: op = BinaryOp::Add; return true;
    case Tok::SubAssign: op = BinaryOp::Sub; return true;
    case Tok::CatAssign: op = BinaryOp::Cat; return true;
    case Tok::MulAssign: op = BinaryOp::Mul; return true;
    case Tok::DivAssign: op = BinaryOp::Div; return true;
    case Tok::ModAssign: op = BinaryOp::Mod; return true;
    case Tok::AndAssign: op = BinaryOp::And; return true;
    case Tok::OrAssign: op = BinaryOp::Or; return true;
    case Tok::XorAssign: op = BinaryOp::Xor; return true;
    case Tok::ShlAssign: op = BinaryOp::Shl; return true;
    case Tok::ShrAssign: op = BinaryOp::Shr; return true;
    case Tok::UshrAssign: op = BinaryOp::Ushr; return true;
    default: return false;
    }
}

// Any Binary whose op lies between Eq and NotIn in BinaryOp's declaration order counts as a
// comparison, so this test depends on that order.
bool isComparison(const Expr& e) {
    if (!e.is<Binary>()) return false;
    BinaryOp op = e.as<Binary>().op;
    return op >= BinaryOp::Eq && op <= BinaryOp::NotIn;
}

// Lets conditions and the left side of `&&`/`||` reject a top-level `a & b`. Only the outermost
// node is checked, so `(a & b) == c` is not caught here.
bool isBitAnd(const Expr& e) { return e.is<Binary>() && e.as<Binary>().op == BinaryOp::And; }

// Assignable are names, `_` instance variables, indexing, and `.`/`.?` members. `::` members are
// not assignable here; they are definable (isDefineTarget).
bool isAssignTarget(const Expr& e) {
    if (e.is<Name>() || e.is<IVar>() || e.is<Index>()) return true;
    return e.is<Member>() && (e.as<Member>().access == MemberKind::Dot || e.as<Member>().access == MemberKind::DotQ);
}

// Definitions (`:` and declarations) accept only a plain name or an `a::b` member.
bool isDefineTarget(const Expr& e) {
    return e.is<Name>() || (e.is<Member>() && e.as<Member>().access == MemberKind::DoubleColon);
}

// Every AST node used with this helper is constructed from its source line alone.
template <class T> std::unique_ptr<T> make(int line) { return std::make_unique<T>(line); }

// Keeps a cursor pos_ into the token vector. The recursion-depth counter depth_, the spacing mark
// lastOp_ and the last parenthesised node are shared by all productions.
class Parser {
public:
    // Only a view of the source is kept, so the text must outlive the parser. Errors are written
    // straight into the caller's CompileError.
    Parser(std::string_view source, std::vector<Token> tokens, CompileError& error)
        : src_(source), t_(std::move(tokens)), error_(error) {}

    // program = { statement } ;
    std::unique_ptr<Chunk> parseChunk(std::string_view fileName) {
        auto chunk = std::make_unique<Chunk>();
        chunk->fileName = std::string(fileName);
        // Loops until the End token. parseStatement returns null for a lone `;`, and such results
        // are simply not stored.
        while (!at(Tok::End)) {
            if (StmtPtr s = parseStatement()) chunk->body.push_back(std::move(s));
        }
        return chunk;
    }

private:
    // ------------------------------------------------------------ token access
    const Token& cur() const { return t_[pos_]; }
    // Clamps to the final token, so lookahead past the end repeatedly sees that last token instead
    // of reading out of range.
    const Token& ahead(std::size_t n) const { return t_[std::min(pos_ + n, t_.size() - 1)]; }
    bool at(Tok t) const { return cur().type == t; }
    // True when the token just consumed is `}`. Statements, operators and postfix links use this
    // so that a construct ending in a block ends the expression there, for example `f: fun() {}`
    // followed by `{` on the next line.
    bool prevIsRBrace() const { return pos_ > 0 && t_[pos_ - 1].type == Tok::RBrace; }
    int line() const { return cur().line; }
    // Never moves past the final token, so cur() stays valid and every parsing loop must check for
    // Tok::End to terminate.
    const Token& advance() {
        const Token& t = t_[pos_];
        if (pos_ + 1 < t_.size()) ++pos_;
        return t;
    }
    bool accept(Tok t) {
        if (!at(t)) return false;
        advance();
        return true;
    }
    // Records the message key and arguments in the shared CompileError, then unwinds through every
    // active production to parse().
    [[noreturn]] void fail(int line, std::string key, MessageArgs args = {}) {
        error_.line = line;
        error_.key = std::move(key);
        error_.args = std::move(args);
        throw ParseFailure{};
    }
    // Identifiers and strings are quoted from the source text by their offsets. Any keyword
    // between KwIf and KwPrivate is reported as "<keyword>", and every other token by its
    // spelling.
    std::string describe(const Token& t) const {
        if (t.type == Tok::Ident || t.type == Tok::String) return std::string(src_.substr(t.begin, t.end - t.begin));
        if (t.type >= Tok::KwIf && t.type <= Tok::KwPrivate) return "<keyword>";
        return std::string(spelling(t.type));
    }
    // Reports XCE1002 at the current token, with the wanted token's spelling as "required" and the
    // current token's description as "char".
    [[noreturn]] void expected(Tok t) {
        fail(line(), "XCE1002", {{"required", std::string(spelling(t))}, {"char", describe(cur())}});
    }
    const Token& expect(Tok t) {
        if (!at(t)) expected(t);
        return advance();
    }
    std::string expectIdent() {
        if (!at(Tok::Ident)) expected(Tok::Ident);
        return advance().text;
    }

    // end = ";" | (after "}") | (at end of file)
    void expectEnd() {
        // The `;` may be left out after a statement whose last token is `}` and at end of file.
        // Otherwise its absence is an error that names `;`.
        if (accept(Tok::Semicolon) || prevIsRBrace() || at(Tok::End)) return;
        expected(Tok::Semicolon);
    }

    // Depth guard: every nesting (statement, operand, chain link) counts once.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) {
            // Incrementing before the check means the failing level is the one that would exceed
            // kMaxNestingDepth. Once fail() throws, the parser is discarded, so depth_ is not
            // restored.
            if (++p.depth_ > kMaxNestingDepth) p.fail(p.line(), "XCE1027");
        }
        // Leaving any guarded production, normally or by unwinding, gives back its level.
        ~Nest() { --p.depth_; }
    };

    // ------------------------------------------------------- operator spacing
    // The operator whose right operand is being parsed: when the next operator B follows
    // that operand, the spacing on A's right and on B's left must not suggest a grouping
    // other than the one precedence gives.
    struct OpMark {
        // Index into t_ of the pending operator, or -1 when no operator is pending (after a reset
        // or inside isolated()).
        int token = -1;
        int level = 0;
    };

    // Only disagreeing spacing on the two sides matters. Example: `a + b*c` has space right of `+`
    // but none left of `*`, which suggests `*` binds tighter; that agrees with levels 5 < 6, so it
    // passes. `a+b * c` suggests the opposite and fails with XCE1028.
    void checkSpacing(const Token& b, int bLevel) {
        if (lastOp_.token < 0) return;
        // The token after A carries the whitespace that sits to A's right.
        bool aSpaceRight = t_[static_cast<std::size_t>(lastOp_.token) + 1].spaceBefore;
        bool bSpaceLeft = b.spaceBefore;
        if (aSpaceRight == bSpaceLeft) return;
        bool spacingSaysBTighter = aSpaceRight;   // A loose on its right, B tight on its left
        bool precedenceSaysBTighter = bLevel < lastOp_.level;
        if (spacingSaysBTighter != precedenceSaysBTighter) fail(b.line, "XCE1028");
    }
    // Called before advance(), so the recorded index is the operator token itself.
    void markOp(int level) { lastOp_ = {static_cast<int>(pos_), level}; }

    // Runs `f` with a fresh spacing context: operators inside brackets do not pair with outside ones.
    template <class F> auto isolated(F&& f) {
        // Saves and clears the mark so that operators inside brackets or parameter lists never
        // pair with the operator outside. The outer mark is restored afterwards so that its check
        // against a later operator still works. Lambdas that return 0 exist only because the
        // result is always returned.
        OpMark saved = lastOp_;
        lastOp_ = {};
        auto r = f();
        lastOp_ = saved;
        return r;
    }

    // ------------------------------------------------------------- statements
    /* statement = ";" | "{" {statement} "}" | if | while | for | iteration block | switch
                 | try | throw | assert | return | break | continue | decl end | simple end */
    StmtPtr parseStatement() {
        // Each statement counts one nesting level. Clearing lastOp_ stops an operator from the
        // previous statement pairing with this one's first operator.
        Nest nest(*this);
        lastOp_ = {};
        int ln = line();
        switch (cur().type) {
        // A lone `;` yields null. Callers drop it, or parseBody turns it into an empty block.
        case Tok::Semicolon: advance(); return nullptr;
        case Tok::LBrace: {
            advance();
            auto b = make<Block>(ln);
            b->body = parseStatementsUntilBrace();
            return b;
        }
        case Tok::KwIf: return parseIf();
        case Tok::KwWhile: return parseWhile({});
        case Tok::KwFor: return parseFor({});
        case Tok::KwSwitch: return parseSwitch();
        case Tok::KwTry: return parseTry();
        case Tok::KwThrow: {
            advance();
            auto s = make<Throw>(ln);
            s->value = parseExpression();
            expectEnd();
            return s;
        }
        case Tok::KwAssert: return parseAssert();
        case Tok::KwReturn: {
            advance();
            auto s = make<Return>(ln);
            if (startsExpression()) s->values = parseExprs();
            expectEnd();
            return s;
        }
        case Tok::KwBreak: case Tok::KwContinue: {
            bool isBreak = advance().type == Tok::KwBreak;
            std::string label;
            if (at(Tok::Ident)) label = advance().text;
            expectEnd();
            if (isBreak) {
                auto s = make<Break>(ln);
                s->label = std::move(label);
                return s;
            }
            auto s = make<Continue>(ln);
            s->label = std::move(label);
            return s;
        }
        case Tok::KwFun: case Tok::KwMethod: case Tok::KwFiber:
        case Tok::KwClass: case Tok::KwSingleton:
            return parseDeclaration();
        case Tok::Ident:
            // An identifier followed by `:` starts a label or a definition. Anything else falls
            // through to parseSimple.
            if (ahead(1).type == Tok::Colon) return parseLabelledOrDefinition();
            break;
        default:
            break;
        }
        // Statements such as `if`, declarations and blocks return earlier. Here only an iteration
        // block skips expectEnd, because it already ended with its `}`.
        StmtPtr s = parseSimple(true);
        if (!s->is<Iterate>()) expectEnd();
        return s;
    }

    // { statement } "}"   (the "{" already taken)
    StmtList parseStatementsUntilBrace() {
        StmtList list;
        while (!accept(Tok::RBrace)) {
            // Without this check the loop would spin forever, since advance() sticks on the End
            // token.
            if (at(Tok::End)) expected(Tok::RBrace);
            if (StmtPtr s = parseStatement()) list.push_back(std::move(s));
        }
        return list;
    }

    // A statement used as the body of if/while/for/try...: an empty `;` becomes an empty block.
    StmtPtr parseBody() {
        int ln = line();
        StmtPtr s = parseStatement();
        // Keeps every if/loop/try body non-null, even for `if (x);`.
        return s ? std::move(s) : make<Block>(ln);
    }

    // cond = ident ":" expr | expr
    ExprPtr parseCond(std::string& condVar) {
        // `if (m: find(x))` binds m to the condition value. This needs two tokens of lookahead to
        // tell it apart from an expression that starts with an identifier.
        if (at(Tok::Ident) && ahead(1).type == Tok::Colon) {
            condVar = advance().text;
            advance();
        }
        ExprPtr e = parseExpression();
        // The check applies to the whole condition, including a bound one.
        checkCondition(*e);
        return e;
    }

    void checkCondition(const Expr& e) {
        if (isBitAnd(e)) fail(e.line, "XCE1029");
    }

    // "if" "(" cond ")" statement [ "else" statement ]
    StmtPtr parseIf() {
        auto s = make<If>(line());
        advance();
        expect(Tok::LParen);
        // The bracketed condition gets its own spacing context.
        s->cond = isolated([&] { return parseCond(s->condVar); });
        expect(Tok::RParen);
        s->then = parseBody();
        // Because the nested parseBody of an inner `if` takes an `else` first, each `else` binds
        // to the nearest unmatched `if`.
        if (accept(Tok::KwElse)) s->otherwise = parseBody();
        return s;
    }

    // loop_tail = "else" statement | "nobreak" statement
    void parseLoopTail(Loop& loop) {
        // At most one tail is taken. Anything other than `else` or `nobreak` leaves the tail unset
        // and tailBody null.
        if (accept(Tok::KwElse)) loop.tail = LoopTail::Else;
        else if (accept(Tok::KwNobreak)) loop.tail = LoopTail::Nobreak;
        else return;
        loop.tailBody = parseBody();
    }

    // [ ident ":" ] "while" "(" expr ")" statement [ loop_tail ]
    StmtPtr parseWhile(std::string label) {
        auto s = make<While>(line());
        s->label = std::move(label);
        advance();
        expect(Tok::LParen);
        // A while condition has no `name:` binding form, unlike if and switch, so parseCond is not
        // used here.
        s->cond = isolated([&] { return parseExpression(); });
        checkCondition(*s->cond);
        expect(Tok::RParen);
        s->body = parseBody();
        parseLoopTail(*s);
        return s;
    }

    // [ ident ":" ] "for" "(" [ simple ] ";" [ expr ] ";" [ simple ] ")" statement [ loop_tail ]
    StmtPtr parseFor(std::string label) {
        auto s = make<For>(line());
        s->label = std::move(label);
        advance();
        expect(Tok::LParen);
        // Passing false keeps a `{` after the initializer from being read as an iteration block.
        // The initializer may be an assignment, definition or inc/dec.
        if (!at(Tok::Semicolon)) s->init = parseSimple(false);
        expect(Tok::Semicolon);
        if (!at(Tok::Semicolon)) {
            // The sections are not isolated, so the mark left by the initializer is cleared by
            // hand before the condition.
            lastOp_ = {};
            s->cond = parseExpression();
            checkCondition(*s->cond);
        }
        expect(Tok::Semicolon);
        if (!at(Tok::RParen)) s->next = parseSimple(false);
        expect(Tok::RParen);
        s->body = parseBody();
        parseLoopTail(*s);
        return s;
    }

    // "switch" "(" cond ")" "{" { "case" "(" expr { "," expr } ")" statement | "default" statement } "}"
    StmtPtr parseSwitch() {
        auto s = make<Switch>(line());
        advance();
        expect(Tok::LParen);
        s->cond = isolated([&] { return parseCond(s->condVar); });
        expect(Tok::RParen);
        expect(Tok::LBrace);
        // The loop ends only at `}`. End is not tested directly but reaches the XCE1002 error
        // through the case check. A second `default` overwrites the body stored by the first.
        while (!accept(Tok::RBrace)) {
            if (accept(Tok::KwDefault)) {
                s->defaultBody = parseBody();
                continue;
            }
            if (!at(Tok::KwCase)) expected(Tok::KwCase);
            advance();
            expect(Tok::LParen);
            SwitchCase c;
            // A case lists one or more values separated by commas; they are parsed in their own
            // spacing context.
            c.values = isolated([&] { return parseExprs(); });
            expect(Tok::RParen);
            c.body = parseBody();
            s->cases.push_back(std::move(c));
        }
        return s;
    }

    // "try" statement [ "catch" "(" ident ")" statement ] [ "finally" statement ]
    StmtPtr parseTry() {
        // Neither `catch` nor `finally` is required at this stage.
        auto s = make<Try>(line());
        advance();
        s->body = parseBody();
        if (accept(Tok::KwCatch)) {
            expect(Tok::LParen);
            s->catchVar = expectIdent();
            expect(Tok::RParen);
            s->catchBody = parseBody();
        }
        if (accept(Tok::KwFinally)) s->finallyBody = parseBody();
        return s;
    }

    // "assert" [ expr [ "," expr ] ] end
    StmtPtr parseAssert() {
        auto s = make<Assert>(line());
        advance();
        if (startsExpression()) {
            // The original source text of the condition is kept, from the first token's begin to
            // the end of the last token consumed. For `assert a == b, "x"`, condText is "a == b".
            std::uint32_t begin = cur().begin;
            s->cond = parseExpression();
            std::uint32_t end = t_[pos_ - 1].end;
            s->condText.assign(src_.substr(begin, end - begin));
            if (accept(Tok::Comma)) s->message = parseExpression();
        }
        expectEnd();
        return s;
    }

    // decl = ("fun" | "method" | "fiber") name fun_rest | ("class" | "singleton") name class_rest
    StmtPtr parseDeclaration() {
        int ln = line();
        Tok kind = advance().type;
        ExprPtr target = parseDeclName();
        if (!isDefineTarget(*target)) fail(ln, "XCE1030");
        std::string name = target->is<Name>() ? target->as<Name>().name : target->as<Member>().member.name;
        ExprPtr value;
        if (kind == Tok::KwClass || kind == Tok::KwSingleton) value = parseClassRest(ln, kind == Tok::KwSingleton, name);
        else value = parseFunRest(ln, funKind(kind), name);
        auto s = make<Define>(ln);
        s->targets.push_back(std::move(target));
        s->values.push_back(std::move(value));
        expectEnd();
        return s;
    }

    // Any token other than `method` or `fiber` maps to an ordinary function.
    static FunKind funKind(Tok t) {
        return t == Tok::KwMethod ? FunKind::Method : t == Tok::KwFiber ? FunKind::Fiber : FunKind::Fun;
    }

    // name = ident { ("::" | ".") member }     e.g. f, Foo::bar, lib::Util
    ExprPtr parseDeclName() {
        int ln = line();
        ExprPtr e;
        if (at(Tok::KwThis)) {
            advance();
            e = make<This>(ln);
        } else {
            auto n = make<Name>(ln);
            n->name = expectIdent();
            e = std::move(n);
        }
        // Each `::` or `.` link wraps the expression so far, left-associatively, and counts one
        // nesting level.
        while (at(Tok::ColonColon) || at(Tok::Dot)) {
            Nest nest(*this);
            auto m = make<Member>(line());
            m->access = advance().type == Tok::ColonColon ? MemberKind::DoubleColon : MemberKind::Dot;
            m->object = std::move(e);
            parseMemberName(m->member);
            e = std::move(m);
        }
        return e;
    }

    // ident ":" ( "for" | "while" ) ...      labelled loop
    // ident ":" postfix_expr block_body      labelled iteration block
    // ident ":" expr end                     definition
    StmtPtr parseLabelledOrDefinition() {
        // Examples: `outer: while (...)` is a labelled loop, `rows: list { ... }` is a labelled
        // iteration block, and `x: 1 + 2;` is a definition of x.
        int ln = line();
        std::string name = advance().text;
        advance();   // ":"
        if (at(Tok::KwWhile)) return parseWhile(name);
        if (at(Tok::KwFor)) return parseFor(name);
        ExprPtr value = parseExpression();
        // A `{` directly after the value starts an iteration block. The exception is a value that
        // itself ended with `}`, such as `f: fun() {}`, where the `{` starts the next statement
        // instead.
        if (at(Tok::LBrace) && !prevIsRBrace()) return parseIterate(std::move(value), name);
        auto target = make<Name>(ln);
        target->name = name;
        nameFunOrClass(*value, name);
        auto s = make<Define>(ln);
        s->targets.push_back(std::move(target));
        s->values.push_back(std::move(value));
        expectEnd();
        return s;
    }

    // A function or class defined as `f: fun...` is named `f` (used in messages).
    static void nameFunOrClass(Expr& value, const std::string& name) {
        if (value.is<Fun>() && value.as<Fun>().name.empty()) value.as<Fun>().name = name;
        if (value.is<Class>() && value.as<Class>().name.empty()) value.as<Class>().name = name;
    }

    /* simple = ("++" | "--") expr | expr ("++" | "--") | expr assign_op expr | target "=" expr
              | target ":" expr | target "," target { "," target } [","] ("=" | ":") exprs | expr
       In statement position an expression followed by "{" is an iteration block. */
    StmtPtr parseSimple(bool statement) {
        // Every form starts with a fresh spacing mark because statements and for-clauses do not
        // pair operators across them.
        int ln = line();
        lastOp_ = {};
        if (at(Tok::Inc) || at(Tok::Dec)) {
            auto s = make<IncDec>(ln);
            s->increment = advance().type == Tok::Inc;
            // A prefix `++`/`--` takes a whole expression and then checks that it is assignable.
            // For example, `++a + b` fails with XCE1012 because the target is a Binary.
            s->target = parseExpression();
            if (!isAssignTarget(*s->target)) fail(ln, "XCE1012");
            return s;
        }
        ExprPtr first = parseExpression();
        // Only in statement position can `expr {` open an iteration block. The for-clauses pass
        // false.
        if (statement && at(Tok::LBrace) && !prevIsRBrace()) return parseIterate(std::move(first), {});
        BinaryOp op;
        if (at(Tok::Inc) || at(Tok::Dec)) {
            auto s = make<IncDec>(ln);
            s->increment = advance().type == Tok::Inc;
            if (!isAssignTarget(*first)) fail(ln, "XCE1012");
            s->target = std::move(first);
            return s;
        }
        if (assignOp(cur().type, op)) {
            advance();
            auto s = make<OpAssign>(ln);
            if (!isAssignTarget(*first)) fail(ln, "XCE1012");
            s->op = op;
            s->target = std::move(first);
            lastOp_ = {};
            s->value = parseExpression();
            return s;
        }
        // With no `=`, `:` or `,` following, the expression stands alone as a statement.
        if (!at(Tok::Assign) && !at(Tok::Colon) && !at(Tok::Comma)) {
            auto s = make<ExprStmt>(ln);
            s->expr = std::move(first);
            return s;
        }
        ExprList targets;
        targets.push_back(std::move(first));
        bool multiple = false;
        // Collects `a, b, c`. A comma directly before `=` or `:` is a trailing comma and still
        // marks the statement as multiple.
        while (accept(Tok::Comma)) {
            multiple = true;
            if (at(Tok::Assign) || at(Tok::Colon)) break;   // trailing comma after the last target
            lastOp_ = {};
            targets.push_back(parseExpression());
        }
        bool define = at(Tok::Colon);
        if (!define && !at(Tok::Assign)) expected(Tok::Assign);
        // Consumes the `=` or `:`. Every target is then checked against the kind of statement:
        // definition targets for `:`, assignment targets for `=`.
        advance();
        for (const ExprPtr& t : targets) {
            if (define && !isDefineTarget(*t)) fail(t->line, "XCE1030");
            if (!define && !isAssignTarget(*t)) fail(t->line, "XCE1012");
        }
        lastOp_ = {};
        ExprList values;
        // With several targets the right side is a comma list. Its length is not compared with the
        // number of targets here. A single target takes exactly one expression, which is named
        // after the target when the target is a plain name.
        if (multiple) {
            values = parseExprs();
        } else {
            values.push_back(parseExpression());
            if (targets[0]->is<Name>()) nameFunOrClass(*values[0], targets[0]->as<Name>().name);
        }
        if (define) {
            auto s = make<Define>(ln);
            s->targets = std::move(targets);
            s->values = std::move(values);
            return s;
        }
        auto s = make<Assign>(ln);
        s->targets = std::move(targets);
        s->values = std::move(values);
        return s;
    }

    // [ ident ":" ] postfix_expr block_body [ loop_tail ]
    // block_body = "{" [ "|" [ ident { "," ident } ] "|" ] { statement } "}"
    StmtPtr parseIterate(ExprPtr target, std::string label) {
        // Only a postfix-shaped target may be iterated, unless it is exactly the node just
        // returned from parentheses. `a + b { }` is reported as a missing `;`, while `(a + b) { }`
        // is accepted.
        if (!isPostfixExpression(*target) && target.get() != lastParenthesised_) expected(Tok::Semicolon);
        auto s = make<Iterate>(target->line);
        s->label = std::move(label);
        s->target = std::move(target);
        expect(Tok::LBrace);
        // `{|| ...}` declares no parameters, `{|a, b| ...}` names them, and a block with no bars
        // gets the single parameter `it`.
        if (accept(Tok::OrOr)) {
        } else if (accept(Tok::Pipe)) {
            s->params = parseNameList(Tok::Pipe);
        } else {
            s->params.push_back("it");
        }
        s->body = parseStatementsUntilBrace();
        parseLoopTail(*s);
        return s;
    }

    // Range expressions count as postfix because they are built in the postfix loop. The test
    // relies on every range op being declared at or after RangeClosed in BinaryOp.
    static bool isPostfixExpression(const Expr& e) {
        switch (e.kind) {
        case ExprKind::Binary: return e.as<Binary>().op >= BinaryOp::RangeClosed;   // ranges are postfix
        case ExprKind::Unary: case ExprKind::Ternary: case ExprKind::Catch:
            return false;
        default:
            return true;
        }
    }

    // [ ident { "," ident } [","] ] close
    std::vector<std::string> parseNameList(Tok close) {
        // Accepts an empty list and a trailing comma. After a name, anything but `,` or the
        // closing token is an error.
        std::vector<std::string> names;
        while (!accept(close)) {
            names.push_back(expectIdent());
            if (!accept(Tok::Comma)) {
                expect(close);
                break;
            }
        }
        return names;
    }

    // ------------------------------------------------------------ expressions
    bool startsExpression() const {
        switch (cur().type) {
        case Tok::Int: case Tok::Float: case Tok::String: case Tok::Ident:
        case Tok::KwNull: case Tok::KwUndefined: case Tok::KwTrue: case Tok::KwFalse:
        case Tok::KwThis: case Tok::KwCallee: case Tok::KwFun: case Tok::KwMethod:
        case Tok::KwFiber: case Tok::KwClass: case Tok::KwSingleton: case Tok::KwDofun:
        case Tok::KwYield: case Tok::KwOnce:
        case Tok::LParen: case Tok::LBracket: case Tok::Pipe: case Tok::OrOr: case Tok::Underscore:
        case Tok::Plus: case Tok::Minus: case Tok::Tilde: case Tok::Bang:
            return true;
        default:
            return false;
        }
    }

    // exprs = expr { "," expr }
    ExprList parseExprs() {
        // Commas separate independent expressions, so the spacing mark is cleared before each one
        // after the first.
        ExprList list;
        list.push_back(parseExpression());
        while (accept(Tok::Comma)) {
            lastOp_ = {};
            list.push_back(parseExpression());
        }
        return list;
    }

    // expr (level 15): ternary { "catch" "(" ident ")" ternary }
    ExprPtr parseExpression() {
        // `catch` links chain to the left: `a catch(e) b catch(f) c` is Catch(Catch(a, b), c).
        // Each link adds a depth level, and all of them are removed together at the end. A `catch`
        // right after `}` does not continue the expression.
        Nest nest(*this);
        ExprPtr e = parseTernary();
        int links = 0;
        while (at(Tok::KwCatch) && !prevIsRBrace()) {
            if (++depth_ > kMaxNestingDepth) fail(line(), "XCE1027");
            ++links;
            auto c = make<Catch>(line());
            advance();
            expect(Tok::LParen);
            c->var = expectIdent();
            expect(Tok::RParen);
            lastOp_ = {};
            c->expr = std::move(e);
            c->alt = parseTernary();
            e = std::move(c);
        }
        depth_ -= links;
        return e;
    }

    // level 14: binary [ "?" expr ":" ternary ]
    ExprPtr parseTernary() {
        // The branch between `?` and `:` is a full expression, while the branch after `:` is only
        // a ternary. So `a ? b : c ? d : e` nests to the right, and a `catch` after it applies to
        // the whole conditional.
        ExprPtr c = parseBinary(kLowestBinary);
        if (!at(Tok::Question) || prevIsRBrace()) return c;
        Nest nest(*this);
        auto t = make<Ternary>(line());
        advance();
        lastOp_ = {};
        t->cond = std::move(c);
        t->then = parseExpression();
        expect(Tok::Colon);
        lastOp_ = {};
        t->otherwise = parseTernary();
        return t;
    }

    // levels 5..13: unary { binop binary(level - 1) }   (all left-associative)
    ExprPtr parseBinary(int maxLevel) {
        // Precedence climbing: the right operand is parsed with a maximum of level minus one, so
        // an operator of the same level is left for this loop. `a - b - c` therefore becomes (a -
        // b) - c. Each link raises depth_, because a long left chain nests just as deeply when the
        // tree is later walked.
        ExprPtr left = parseUnary();
        int links = 0;
        BinaryInfo info;
        while (binaryInfo(cur().type, info) && info.level <= maxLevel && !prevIsRBrace()) {
            if (++depth_ > kMaxNestingDepth) fail(line(), "XCE1027");   // left chains nest too
            ++links;
            const Token& opTok = cur();
            // The check runs before markOp, so the new operator is compared against the one whose
            // right operand just ended.
            checkSpacing(opTok, info.level);
            markOp(info.level);
            advance();
            auto b = make<Binary>(opTok.line);
            b->op = info.op;
            b->lhs = std::move(left);
            b->rhs = parseBinary(info.level - 1);
            // Comparisons do not chain. `a < b < c` and `a == b < c` fail with XCE1025, and so
            // does `(a < b) < c`, because parentheses return the inner node unchanged.
            if (info.level == 8 && (isComparison(*b->lhs) || isComparison(*b->rhs))) fail(b->line, "XCE1025");
            if ((info.op == BinaryOp::AndAnd || info.op == BinaryOp::OrOr) && isBitAnd(*b->lhs)) fail(b->line, "XCE1029");
            left = std::move(b);
        }
        depth_ -= links;
        return left;
    }

    // unary = ("+" | "-" | "~" | "!") unary | "once" expr | postfix_expr
    ExprPtr parseUnary() {
        // Prefix operators recurse, so `- -a` gives two Unary nodes. Their operand is another
        // unary, so they bind tighter than every binary operator.
        Nest nest(*this);
        int ln = line();
        UnaryOp op;
        switch (cur().type) {
        case Tok::Plus: op = UnaryOp::Pos; break;
        case Tok::Minus: op = UnaryOp::Neg; break;
        case Tok::Tilde: op = UnaryOp::Com; break;
        case Tok::Bang: op = UnaryOp::Not; break;
        case Tok::KwOnce: {
            advance();
            auto o = make<Once>(ln);
            // The space after `once` decides its reach. With a space, the rest of the expression
            // is captured. Without one, only the operand and its postfix links are captured, so
            // `once(a).b` applies `.b` to the Once node.
            if (cur().spaceBefore) {   // `once (a) + b`: the whole rest of the expression
                lastOp_ = {};
                o->expr = parseExpression();
                return o;
            }
            o->expr = isolated([&] { return parsePrimary(); });   // `once(a) + b`: just the operand
            return parsePostfixOps(std::move(o));
        }
        default:
            return parsePostfix();
        }
        // Marking the prefix operator lets the spacing check reject `-a .b`, where the spacing
        // suggests `.b` binds looser even though member access binds tighter.
        markOp(kUnaryLevel);
        advance();
        auto u = make<Unary>(ln);
        u->op = op;
        u->operand = parseUnary();
        return u;
    }

    // postfix_expr = primary { member_op member | "(" [args] ")" | "[" expr "]" | "[" "]"
    //                        | "[" ":" "]" | range_op unary }
    ExprPtr parsePostfix() { return parsePostfixOps(isolated([&] { return parsePrimary(); })); }

    // Builds a left-leaning chain of member, call, index and range links on top of e.
    ExprPtr parsePostfixOps(ExprPtr e) {
        int links = 0;
        for (;;) {
            Tok type = cur().type;
            // An expression ending in "}" may only continue with "." or ".?".
            if (prevIsRBrace() && type != Tok::Dot && type != Tok::DotQ) break;
            // The first link does not count a level. Every later link adds one, and exactly those
            // levels are removed after the loop.
            if (links++ > 0 && ++depth_ > kMaxNestingDepth) fail(line(), "XCE1027");
            BinaryOp rop;
            if (type == Tok::Dot || type == Tok::DotQ || type == Tok::ColonColon || type == Tok::ColonColonQ) {
                e = parseMemberAccess(std::move(e));
            } else if (type == Tok::LParen) {
                e = parseCall(std::move(e));
            } else if (type == Tok::LBracket) {
                e = parseIndex(std::move(e));
            } else if (rangeOp(type, rop)) {
                checkSpacing(cur(), kPostfixLevel);
                markOp(kPostfixLevel);
                auto b = make<Binary>(line());
                advance();
                b->op = rop;
                b->lhs = std::move(e);
                // Calls and indexing are not part of the right operand, so the loop then applies
                // them to the whole range: `0..f(x)` calls the range `0..f`, while `0..list.size`
                // keeps the member access on its right side.
                b->rhs = parseRangeOperand();
                e = std::move(b);
            } else {
                break;
            }
        }
        if (links > 1) depth_ -= links - 1;
        return e;
    }

    // The right operand of a range: prefix operators, a primary and member accesses (`0..list.size`).
    ExprPtr parseRangeOperand() {
        // Follows parseUnary's prefix handling, but the operand is a primary plus member links
        // only. The member loop uses the same after-`}` rule as parsePostfixOps.
        Nest nest(*this);
        int ln = line();
        UnaryOp op;
        switch (cur().type) {
        case Tok::Plus: op = UnaryOp::Pos; break;
        case Tok::Minus: op = UnaryOp::Neg; break;
        case Tok::Tilde: op = UnaryOp::Com; break;
        case Tok::Bang: op = UnaryOp::Not; break;
        default: {
            ExprPtr e = isolated([&] { return parsePrimary(); });
            int links = 0;
            while ((at(Tok::Dot) || at(Tok::DotQ) || at(Tok::ColonColon) || at(Tok::ColonColonQ)) &&
                   (!prevIsRBrace() || at(Tok::Dot) || at(Tok::DotQ))) {
                if (++depth_ > kMaxNestingDepth) fail(line(), "XCE1027");
                ++links;
                e = parseMemberAccess(std::move(e));
            }
            depth_ -= links;
            return e;
        }
        }
        advance();
        auto u = make<Unary>(ln);
        u->op = op;
        u->operand = parseRangeOperand();
        return u;
    }

    // ("." | ".?" | "::" | "::?") member
    ExprPtr parseMemberAccess(ExprPtr object) {
        // The member operator takes part in the spacing check at the tightest level, 2. Its right
        // side is a name, not an operand, so no later check pairs with it.
        checkSpacing(cur(), kMemberLevel);
        markOp(kMemberLevel);
        auto m = make<Member>(line());
        switch (advance().type) {
        case Tok::Dot: m->access = MemberKind::Dot; break;
        case Tok::DotQ: m->access = MemberKind::DotQ; break;
        case Tok::ColonColon: m->access = MemberKind::DoubleColon; break;
        // Callers only reach this point on one of the four member tokens, so the fallback case
        // stands for `::?`.
        default: m->access = MemberKind::DoubleColonQ; break;
        }
        m->object = std::move(object);
        parseMemberName(m->member);
        return m;
    }

    // member = ( ident | reserved_word | "(" expr ")" ) [ "#" primary ]
    void parseMemberName(MemberName& name) {
        // Reserved words can be member names, such as `x.class`, stored by their spelling. This
        // relies on the keywords lying between KwIf and KwPrivate.
        if (at(Tok::Ident) || (cur().type >= Tok::KwIf && cur().type <= Tok::KwPrivate)) {
            const Token& t = advance();
            name.name = t.type == Tok::Ident ? t.text : std::string(spelling(t.type));
        } else if (at(Tok::LParen)) {
            advance();
            name.computed = isolated([&] { return parseExpression(); });
            expect(Tok::RParen);
        } else {
            expected(Tok::Ident);
        }
        // A `#` after the name attaches a secondary key, which is parsed as a primary.
        if (accept(Tok::Hash)) name.secondaryKey = isolated([&] { return parsePrimary(); });
    }

    // "(" [ args ] ")"   args = arg { "," arg } [ "," "..." expr ] [","] | "..." expr [","]
    //                    arg = expr | ident ":" expr
    ExprPtr parseCall(ExprPtr callee) {
        // Arguments are parsed in their own spacing context. Once a named argument `k: v` appears,
        // a later positional one fails with XCE1005. A `...spread` must come last, with at most a
        // trailing comma before `)`.
        auto c = make<Call>(line());
        c->callee = std::move(callee);
        advance();
        isolated([&] {
            bool named = false;
            while (!accept(Tok::RParen)) {
                lastOp_ = {};
                if (accept(Tok::Ellipsis)) {
                    c->spread = parseExpression();
                    accept(Tok::Comma);
                    expect(Tok::RParen);
                    break;
                }
                Arg arg;
                if (at(Tok::Ident) && ahead(1).type == Tok::Colon) {
                    arg.name = advance().text;
                    advance();
                    named = true;
                } else if (named) {
                    fail(line(), "XCE1005");
                }
                arg.value = parseExpression();
                c->args.push_back(std::move(arg));
                if (!accept(Tok::Comma)) {
                    expect(Tok::RParen);
                    break;
                }
            }
            return 0;
        });
        return c;
    }

    // "[" expr "]" | "[" "]" | "[" ":" "]"
    ExprPtr parseIndex(ExprPtr object) {
        // `x[]` converts to an array and `x[:]` to a map. Any other content is a single key
        // expression.
        int ln = line();
        advance();
        if (accept(Tok::RBracket)) {
            auto a = make<ToArray>(ln);
            a->object = std::move(object);
            return a;
        }
        if (at(Tok::Colon) && ahead(1).type == Tok::RBracket) {
            advance();
            advance();
            auto m = make<ToMap>(ln);
            m->object = std::move(object);
            return m;
        }
        auto i = make<Index>(ln);
        i->object = std::move(object);
        i->key = isolated([&] { return parseExpression(); });
        expect(Tok::RBracket);
        return i;
    }

    /* primary = int | float | string | ident | "_" ident | null | undefined | true | false
               | this | callee | "(" ")" | "(" expr ")" | "(" expr "," exprs [","] ")"
               | array or map literal | fun_kind fun_rest | class_kind class_rest
               | "|" params "|" lambda_body | "||" lambda_body | "dofun" fun_rest | "yield" [exprs] */
    ExprPtr parsePrimary() {
        // Each primary counts one nesting level. The reference t stays valid across advance(),
        // because the token vector is never modified during parsing.
        Nest nest(*this);
        int ln = line();
        const Token& t = cur();
        switch (t.type) {
        case Tok::Int: {
            auto e = make<IntLit>(ln);
            e->value = advance().intValue;
            return e;
        }
        case Tok::Float: {
            auto e = make<FloatLit>(ln);
            e->value = advance().floatValue;
            return e;
        }
        case Tok::String: {
            auto e = make<StringLit>(ln);
            // The string's form is copied from the current token before advance() moves past it.
            e->form = t.form;
            e->value = advance().text;
            return e;
        }
        case Tok::Ident: {
            auto e = make<Name>(ln);
            e->name = advance().text;
            return e;
        }
        case Tok::Underscore: {
            advance();
            auto e = make<IVar>(ln);
            e->name = expectIdent();
            return e;
        }
        case Tok::KwNull: advance(); return constant(ln, ConstValue::Null);
        case Tok::KwUndefined: advance(); return constant(ln, ConstValue::Undefined);
        case Tok::KwTrue: advance(); return constant(ln, ConstValue::True);
        case Tok::KwFalse: advance(); return constant(ln, ConstValue::False);
        case Tok::KwThis: advance(); return make<This>(ln);
        case Tok::KwCallee: advance(); return make<Callee>(ln);
        case Tok::LParen: return parseParenthesised();
        case Tok::LBracket: return parseCollection();
        case Tok::KwFun: case Tok::KwMethod: case Tok::KwFiber: {
            FunKind k = funKind(advance().type);
            return parseFunRest(ln, k, {});
        }
        case Tok::KwClass: case Tok::KwSingleton: {
            bool single = advance().type == Tok::KwSingleton;
            return parseClassRest(ln, single, {});
        }
        case Tok::Pipe: case Tok::OrOr: return parseLambda();
        case Tok::KwDofun: {
            advance();
            auto d = make<DoFun>(ln);
            ExprPtr f = parseFunRest(ln, FunKind::Fun, {});
            // parseFunRest always builds a Fun node, so the downcast when moving it into DoFun
            // matches the object's real type.
            d->fun.reset(static_cast<Fun*>(f.release()));
            return d;
        }
        case Tok::KwYield: {
            advance();
            auto y = make<Yield>(ln);
            if (startsExpression()) y->values = parseExprs();
            // A yield may carry at most 255 values, the same limit that parseFunBody applies to
            // expression bodies.
            if (y->values.size() > 255) fail(ln, "XCE1022");
            return y;
        }
        default:
            // fail() does not return, so the switch needs no value after it.
            fail(ln, "XCE1001");
        }
    }

    static ExprPtr constant(int line, ConstValue v) {
        auto c = make<Const>(line);
        c->value = v;
        return c;
    }

    // "(" ")" | "(" expr ")" | "(" expr "," exprs [","] ")"
    ExprPtr parseParenthesised() {
        int ln = line();
        advance();
        // Empty parentheses `()` evaluate to the undefined constant.
        if (accept(Tok::RParen)) return constant(ln, ConstValue::Undefined);
        ExprPtr first = parseExpression();
        if (accept(Tok::RParen)) {
            // The inner node is returned unwrapped and its address is remembered. That lets
            // parseIterate accept `(a + b) { ... }` by identity, even though a Binary is not
            // postfix.
            lastParenthesised_ = first.get();
            return first;
        }
        // One or more commas inside the parentheses make a Values list. A trailing comma is
        // allowed.
        auto v = make<Values>(ln);
        v->elements.push_back(std::move(first));
        while (accept(Tok::Comma)) {
            if (at(Tok::RParen)) break;
            lastOp_ = {};
            v->elements.push_back(parseExpression());
        }
        expect(Tok::RParen);
        return v;
    }

    // "[" "]" | "[" ":" "]" | "[" exprs [","] "]" | "[" pair { "," pair } [","] "]"
    ExprPtr parseCollection() {
        // The first element decides the kind of literal: `[a: 1, b: 2]` is a map and `[a, b]` is
        // an array. Later elements must follow that kind; in a map, a missing `:` fails. `[]` and
        // `[:]` are the empty forms, and both accept a trailing comma.
        int ln = line();
        advance();
        if (accept(Tok::RBracket)) return make<ArrayLit>(ln);
        if (at(Tok::Colon) && ahead(1).type == Tok::RBracket) {
            advance();
            advance();
            return make<MapLit>(ln);
        }
        ExprPtr first = parseExpression();
        if (accept(Tok::Colon)) {
            auto m = make<MapLit>(ln);
            lastOp_ = {};
            MapEntry entry{std::move(first), parseExpression()};
            m->entries.push_back(std::move(entry));
            while (accept(Tok::Comma) && !at(Tok::RBracket)) {
                lastOp_ = {};
                MapEntry e;
                e.key = parseExpression();
                expect(Tok::Colon);
                lastOp_ = {};
                e.value = parseExpression();
                m->entries.push_back(std::move(e));
            }
            expect(Tok::RBracket);
            return m;
        }
        auto a = make<ArrayLit>(ln);
        a->elements.push_back(std::move(first));
        while (accept(Tok::Comma) && !at(Tok::RBracket)) {
            lastOp_ = {};
            a->elements.push_back(parseExpression());
        }
        expect(Tok::RBracket);
        return a;
    }

    // fun_rest = [ "(" [ params ] ")" ] ( "{" { statement } "}" | exprs )
    ExprPtr parseFunRest(int ln, FunKind kind, std::string name) {
        // Parameters are optional, so `fun x + 1` is a function with no parameters and an
        // expression body. The whole function gets a fresh spacing context.
        auto f = make<Fun>(ln);
        f->funKind = kind;
        f->name = std::move(name);
        isolated([&] {
            if (accept(Tok::LParen)) parseParams(*f);
            parseFunBody(*f);
            return 0;
        });
        return f;
    }

    // A braced body is a list of statements. Otherwise the comma list of values is wrapped in a
    // single Return and the function is marked exprBody.
    void parseFunBody(Fun& f) {
        if (accept(Tok::LBrace)) {
            f.body = parseStatementsUntilBrace();
            return;
        }
        auto r = make<Return>(line());
        lastOp_ = {};
        r->values = parseExprs();
        if (r->values.size() > 255) fail(r->line, "XCE1022");
        f.exprBody = true;
        f.body.push_back(std::move(r));
    }

    // params = param { "," param } [ "," "..." ident ] [","] | "..." ident [","]
    // param = ( ident | "_" ident ) [ ":" expr ]
    void parseParams(Fun& f) {
        // A parameter may be an instance variable (`_x`). After the first parameter with a
        // default, every later one needs a default too, or parsing fails with XCE1005. `...rest`
        // must be the last parameter.
        bool defaulted = false;
        while (!accept(Tok::RParen)) {
            if (accept(Tok::Ellipsis)) {
                f.varargs = expectIdent();
                accept(Tok::Comma);
                expect(Tok::RParen);
                return;
            }
            Param p;
            if (accept(Tok::Underscore)) p.ivar = true;
            if (!at(Tok::Ident)) fail(line(), "XCE1004");
            p.name = advance().text;
            if (accept(Tok::Colon)) {
                lastOp_ = {};
                p.defaultValue = parseExpression();
                defaulted = true;
            } else if (defaulted) {
                fail(line(), "XCE1005");
            }
            f.params.push_back(std::move(p));
            if (!accept(Tok::Comma)) {
                expect(Tok::RParen);
                return;
            }
        }
    }

    // "|" [ ident { "," ident } [","] ] "|" lambda_body | "||" lambda_body
    // lambda_body = "{" { statement } "}" | exprs
    ExprPtr parseLambda() {
        // Lambda parameters never have defaults or `_` forms. `||` or `| |` gives no parameters;
        // unlike iteration blocks, there is no implicit `it`.
        auto f = make<Fun>(line());
        f->funKind = FunKind::Lambda;
        std::vector<std::string> names;
        if (advance().type == Tok::Pipe) names = parseNameList(Tok::Pipe);
        for (std::string& n : names) f->params.push_back(Param{std::move(n), false, nullptr});
        isolated([&] {
            parseFunBody(*f);
            return 0;
        });
        return f;
    }

    // class_rest = [ "(" exprs ")" ] "{" { class_item } "}"
    ExprPtr parseClassRest(int ln, bool singleton, std::string name) {
        auto c = make<Class>(ln);
        c->singleton = singleton;
        c->name = std::move(name);
        isolated([&] {
            // Empty base parentheses `()` are accepted and leave bases empty.
            if (accept(Tok::LParen) && !accept(Tok::RParen)) {
                c->bases = parseExprs();
                expect(Tok::RParen);
            }
            expect(Tok::LBrace);
            while (!accept(Tok::RBrace)) {
                if (at(Tok::End)) expected(Tok::RBrace);
                // Stray semicolons between class items are skipped.
                if (accept(Tok::Semicolon)) continue;
                c->items.push_back(parseClassItem());
            }
            return 0;
        });
        return c;
    }

    /* class_item = [ access ] ( fun_kind ident [ "#" primary ] fun_rest
                               | class_kind ident [ "#" primary ] class_rest
                               | ident [ "#" primary ] ( ":" expr | fun_rest )
                               | "_" ident [ ":" expr ] ) end
       access = "+" | "public" | "#" | "protected" | "-" | "private" */
    ClassItem parseClassItem() {
        // A leading `+`, `#` or `-` is an access marker only at the start of an item. After a
        // name, `#` introduces a secondary key. A bare `name(...) { ... }` or `name { ... }`
        // defines a method.
        Nest nest(*this);
        lastOp_ = {};
        ClassItem item;
        item.line = line();
        switch (cur().type) {
        case Tok::Plus: case Tok::KwPublic: item.access = Access::Public; advance(); break;
        case Tok::Hash: case Tok::KwProtected: item.access = Access::Protected; advance(); break;
        case Tok::Minus: case Tok::KwPrivate: item.access = Access::Private; advance(); break;
        default: break;
        }
        int ln = line();
        Tok t = cur().type;
        if (t == Tok::Underscore) {
            advance();
            item.kind = ClassItem::Kind::IVar;
            item.name = expectIdent();
            // An instance variable declared with `_` may have an initializer; without one, value
            // stays null.
            if (accept(Tok::Colon)) item.value = parseExpression();
        } else if (t == Tok::KwFun || t == Tok::KwMethod || t == Tok::KwFiber || t == Tok::KwClass || t == Tok::KwSingleton) {
            advance();
            item.name = expectIdent();
            parseSecondaryKey(item);
            if (t == Tok::KwClass || t == Tok::KwSingleton) item.value = parseClassRest(ln, t == Tok::KwSingleton, item.name);
            else item.value = parseFunRest(ln, funKind(t), item.name);
        } else {
            item.name = expectIdent();
            parseSecondaryKey(item);
            if (accept(Tok::Colon)) {
                item.value = parseExpression();
                // Only the `name: expr` form goes through nameFunOrClass. The other branches pass
                // the item's name straight to the parse call that builds the value.
                nameFunOrClass(*item.value, item.name);
            } else {
                item.value = parseFunRest(ln, FunKind::Method, item.name);
            }
        }
        expectEnd();
        return item;
    }

    void parseSecondaryKey(ClassItem& item) {
        // Parses the optional `# primary` secondary key after an item's name, in its own spacing
        // context.
        if (accept(Tok::Hash)) item.secondaryKey = isolated([&] { return parsePrimary(); });
    }

    std::string_view src_;
    std::vector<Token> t_;
    // Shared with the caller: fail() fills it in before unwinding, and parse() returns it to the
    // caller.
    CompileError& error_;
    std::size_t pos_ = 0;
    // Current nesting count, checked against kMaxNestingDepth by Nest and by the chain loops.
    int depth_ = 0;
    // The operator whose right operand is being parsed. Statements, list separators and brackets
    // reset it.
    OpMark lastOp_;
    const Expr* lastParenthesised_ = nullptr;   // `(e){ ... }` iterates e even if e is binary
};

} // namespace

std::unique_ptr<ast::Chunk> parse(std::string_view source, std::string_view fileName, CompileError& error,
                                  const ParseOptions& options) {
    // The error is reset and given the file name before any stage runs, so every stage reports
    // into the same object.
    error = CompileError{};
    error.file = std::string(fileName);
    std::vector<Token> tokens;
    // Lexing failures return null before parsing starts. Parse failures come back as ParseFailure,
    // leaving the key and line already set.
    if (!tokenize(source, tokens, error)) return nullptr;
    std::unique_ptr<ast::Chunk> chunk;
    try {
        chunk = Parser(source, std::move(tokens), error).parseChunk(fileName);
    } catch (const ParseFailure&) {
        return nullptr;
    }
    // Scope-dependent checks run only on a syntactically complete tree. If they fail, the tree is
    // discarded.
    if (!checkChunk(*chunk, options, error)) return nullptr;
    return chunk;
}

} // namespace xtal
