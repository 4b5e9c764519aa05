// Ast: the syntax tree the parser builds and the compiler walks; knows nothing of the VM.
//
// Ownership: every node owns its children through std::unique_ptr. A node is one
// struct per construct; `kind` tells which, and `as<T>()` downcasts after checking.
// Every node carries the 1-based source line of its first token.
//
// Things the tree decides so that the compiler does not have to re-parse:
// - Definition (`x: e`, `a, b: e1, e2`, `fun f(){}`, `class C{}`, `Obj::m: e`) and
//   assignment (`x = e`, `a, b = e1, e2`) are different statements (Define, Assign).
//   Definition targets are Name or Member(kind DoubleColon); assignment targets are
//   Name, IVar, Member(Dot / DotQ) or Index. The parser rejects anything else.
// - Multiple values: lists of right-hand expressions stay lists (`values`); the
//   compiler applies the adjustment rule between target count and value count.
//   A parenthesised list `(a, b)` is a Values expression (one multiple-value object).
// - `obj.name` (no parentheses) is Member{Dot}: a property read, i.e. a call of
//   `name` with no arguments. `obj.name(args)` is Call{callee = Member{Dot}}: one
//   method call, not a property read followed by a call. `X::name` is Member{DoubleColon}:
//   a plain member read without calling. Member names may be computed (`obj.(e)`)
//   and may carry a secondary key (`name#key`, key is any primary expression).
// - Iteration blocks `x{ |a, b| ... }` are Iterate statements, never calls.
// - Function bodies are always statement lists; an expression body `fun(a) a * 2, 3`
//   becomes one Return statement and `exprBody` records that it was written so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xtal::ast {

// ---------------------------------------------------------------- expressions

enum class ExprKind : std::uint8_t {
    Int, Float, String, Const, This, Callee, Name, IVar,
    Unary, Binary, Ternary, Catch, Once,
    Member, Call, Index, ToArray, ToMap,
    ArrayLit, MapLit, Values, Fun, DoFun, Class, Yield,
};

struct Expr {
    const ExprKind kind;
    int line;
    virtual ~Expr() = default;
    template <class T> T& as() { return static_cast<T&>(*this); }
    template <class T> const T& as() const { return static_cast<const T&>(*this); }
    template <class T> bool is() const { return kind == T::kKind; }
protected:
    Expr(ExprKind k, int l) : kind(k), line(l) {}
};
using ExprPtr = std::unique_ptr<Expr>;
using ExprList = std::vector<ExprPtr>;

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using StmtList = std::vector<StmtPtr>;

template <class T, ExprKind K> struct ExprOf : Expr {
    static constexpr ExprKind kKind = K;
    explicit ExprOf(int l) : Expr(K, l) {}
};

// 32-bit wrapping literal (`0xffffffff` is -1).
struct IntLit : ExprOf<IntLit, ExprKind::Int> { using ExprOf::ExprOf; std::int32_t value = 0; };
// 32-bit float literal (`255f`, `.5`, `1.5e3`).
struct FloatLit : ExprOf<FloatLit, ExprKind::Float> { using ExprOf::ExprOf; float value = 0; };

// "..." or %-literal with escapes already processed. `%f{...}` is an ordinary String
// (strings are callable and format themselves); `%t{...}` is a translatable text.
enum class StringForm : std::uint8_t { Plain, Format, Text };
struct StringLit : ExprOf<StringLit, ExprKind::String> {
    using ExprOf::ExprOf;
    std::string value;           // bytes as in the source (Shift-JIS)
    StringForm form = StringForm::Plain;
};

// null, undefined, true, false; `()` is also Undefined.
enum class ConstValue : std::uint8_t { Null, Undefined, True, False };
struct Const : ExprOf<Const, ExprKind::Const> { using ExprOf::ExprOf; ConstValue value = ConstValue::Null; };

struct This : ExprOf<This, ExprKind::This> { using ExprOf::ExprOf; };
// The function currently executing (inside an iteration block: the enclosing one).
struct Callee : ExprOf<Callee, ExprKind::Callee> { using ExprOf::ExprOf; };

// A plain name (also a quoted identifier 'text'); `it`, `first_step`, `arg` are plain names.
struct Name : ExprOf<Name, ExprKind::Name> { using ExprOf::ExprOf; std::string name; };
// Instance variable `_name` of `this`; `name` is stored WITHOUT the underscore.
struct IVar : ExprOf<IVar, ExprKind::IVar> { using ExprOf::ExprOf; std::string name; };

enum class UnaryOp : std::uint8_t { Pos, Neg, Com, Not };   // + - ~ !
struct Unary : ExprOf<Unary, ExprKind::Unary> { using ExprOf::ExprOf; UnaryOp op = UnaryOp::Pos; ExprPtr operand; };

enum class BinaryOp : std::uint8_t {
    Add, Sub, Cat, Mul, Div, Mod,                 // + - ~ * / %
    Shl, Shr, Ushr,                               // << >> >>>
    And, Or, Xor,                                 // & | ^ (bitwise)
    Eq, Ne, Id, NotId, Lt, Gt, Le, Ge,            // == != === !== < > <= >=
    Is, NotIs, In, NotIn,                         // is !is in !in
    AndAnd, OrOr,                                 // && || (short-circuit; yield an operand)
    RangeClosed, RangeRightOpen, RangeLeftOpen, RangeOpen,   // .. ..< <.. <..<
};
struct Binary : ExprOf<Binary, ExprKind::Binary> {
    using ExprOf::ExprOf;
    BinaryOp op = BinaryOp::Add;
    ExprPtr lhs, rhs;
};

// c ? a : b
struct Ternary : ExprOf<Ternary, ExprKind::Ternary> { using ExprOf::ExprOf; ExprPtr cond, then, otherwise; };

// `expr catch(var) alt`: if evaluating expr raises, bind var and evaluate alt.
struct Catch : ExprOf<Catch, ExprKind::Catch> {
    using ExprOf::ExprOf;
    ExprPtr expr;
    std::string var;
    ExprPtr alt;
};

// `once expr`: evaluated the first time it is reached, then the same value for the life
// of the compiled code. The parser already applied the spacing rule (`once(a) + b` vs
// `once (a) + b`), so `expr` is exactly what is cached.
struct Once : ExprOf<Once, ExprKind::Once> { using ExprOf::ExprOf; ExprPtr expr; };

// Member name: either a literal name (any reserved word allowed) or computed `(expr)`,
// optionally with a secondary key `#primary`.
struct MemberName {
    std::string name;            // empty when `computed` is set
    ExprPtr computed;            // `obj.(e)`, `X::(e)`
    ExprPtr secondaryKey;        // `name#key`; null when absent
};

enum class MemberKind : std::uint8_t {
    Dot,          // obj.name    property: calls `name` with no arguments (or with the Call's)
    DotQ,         // obj.?name   as Dot, but undefined (and no call) when the member is absent
    DoubleColon,  // X::name     reads the member without calling it
    DoubleColonQ, // X::?name    as DoubleColon, but undefined when absent
};
struct Member : ExprOf<Member, ExprKind::Member> {
    using ExprOf::ExprOf;
    MemberKind access = MemberKind::Dot;
    ExprPtr object;
    MemberName member;
};

// A call argument: positional (`name` empty) or named `name: value`. Positional ones come first.
struct Arg {
    std::string name;
    ExprPtr value;
};
// f(args), f(a, name: v, ...spread). When `callee` is a Member{Dot/DotQ} this is a method
// call on the member's object (this = that object).
struct Call : ExprOf<Call, ExprKind::Call> {
    using ExprOf::ExprOf;
    ExprPtr callee;
    std::vector<Arg> args;
    ExprPtr spread;              // `...expr`: an Arguments object spread into the call; null if absent
};

struct Index : ExprOf<Index, ExprKind::Index> { using ExprOf::ExprOf; ExprPtr object, key; };      // a[k]
struct ToArray : ExprOf<ToArray, ExprKind::ToArray> { using ExprOf::ExprOf; ExprPtr object; };      // a[]
struct ToMap : ExprOf<ToMap, ExprKind::ToMap> { using ExprOf::ExprOf; ExprPtr object; };            // a[:]

struct ArrayLit : ExprOf<ArrayLit, ExprKind::ArrayLit> { using ExprOf::ExprOf; ExprList elements; };
// [k: v, ...] — keys are evaluated expressions (`[x: 1]` keys on variable x); `[:]` is empty.
struct MapEntry { ExprPtr key, value; };
struct MapLit : ExprOf<MapLit, ExprKind::MapLit> { using ExprOf::ExprOf; std::vector<MapEntry> entries; };
// (a, b, ...) — one multiple-value object (two or more elements).
struct Values : ExprOf<Values, ExprKind::Values> { using ExprOf::ExprOf; ExprList elements; };

// A formal parameter: `name`, `_name` (also stores into the instance variable), with an
// optional default evaluated at each call when the argument is undefined.
struct Param {
    std::string name;            // without underscore
    bool ivar = false;           // written `_name`
    ExprPtr defaultValue;        // null when required
};

enum class FunKind : std::uint8_t {
    Fun,     // captures `this` where created
    Method,  // `this` supplied by the call
    Fiber,   // captures `this`; first call binds parameters, no count errors
    Lambda,  // |a, b| ...: captures `this`; arguments adjusted like multiple values
};
struct Fun : ExprOf<Fun, ExprKind::Fun> {
    using ExprOf::ExprOf;
    FunKind funKind = FunKind::Fun;
    std::string name;            // from `fun f`, `f: fun`, class member name; empty if anonymous
    std::vector<Param> params;
    std::optional<std::string> varargs;   // `...rest`
    StmtList body;
    bool exprBody = false;       // body was written as an expression list (now one Return)
};

// `dofun fun_rest`: create the fun and call it at once with no arguments.
struct DoFun : ExprOf<DoFun, ExprKind::DoFun> { using ExprOf::ExprOf; std::unique_ptr<Fun> fun; };

// Accessibility mark of a class item: none, + / public, # / protected, - / private.
enum class Access : std::uint8_t { None, Public, Protected, Private };

// One item of a class body.
// - Member: `name: expr`, `name(params){...}` (value is a Fun of kind Method),
//   `fun/method/fiber name ...`, nested `class/singleton name ...`.
// - IVar: `_name;` or `_name: init;`. With an accessibility mark (other than None)
//   it also defines accessors `name` and `set_name` with that accessibility.
struct ClassItem {
    enum class Kind : std::uint8_t { Member, IVar } kind = Kind::Member;
    Access access = Access::None;
    int line = 0;
    std::string name;            // without underscore for IVar
    ExprPtr secondaryKey;        // Member only; null when absent
    ExprPtr value;               // Member: the value; IVar: initialiser or null (starts null)
};

struct Class : ExprOf<Class, ExprKind::Class> {
    using ExprOf::ExprOf;
    bool singleton = false;
    std::string name;            // empty if anonymous
    ExprList bases;              // `class C(A, B)`: later bases are searched first
    std::vector<ClassItem> items;
};

// `yield a, b`: suspends the running fiber with those values; evaluates to the values
// sent by the next resume.
struct Yield : ExprOf<Yield, ExprKind::Yield> { using ExprOf::ExprOf; ExprList values; };

// ----------------------------------------------------------------- statements

enum class StmtKind : std::uint8_t {
    Expr, Block, If, While, For, Iterate, Switch, Try, Throw, Assert, Return,
    Break, Continue, Define, Assign, OpAssign, IncDec,
};

struct Stmt {
    const StmtKind kind;
    int line;
    virtual ~Stmt() = default;
    template <class T> T& as() { return static_cast<T&>(*this); }
    template <class T> const T& as() const { return static_cast<const T&>(*this); }
    template <class T> bool is() const { return kind == T::kKind; }
protected:
    Stmt(StmtKind k, int l) : kind(k), line(l) {}
};

template <class T, StmtKind K> struct StmtOf : Stmt {
    static constexpr StmtKind kKind = K;
    explicit StmtOf(int l) : Stmt(K, l) {}
};

struct ExprStmt : StmtOf<ExprStmt, StmtKind::Expr> { using StmtOf::StmtOf; ExprPtr expr; };
// `{ ... }`: a new scope.
struct Block : StmtOf<Block, StmtKind::Block> { using StmtOf::StmtOf; StmtList body; };

// `if(cond)` or `if(name: cond)`: `condVar` (if set) is defined in a scope spanning both branches.
struct If : StmtOf<If, StmtKind::If> {
    using StmtOf::StmtOf;
    std::string condVar;
    ExprPtr cond;
    StmtPtr then, otherwise;     // otherwise may be null
};

// What follows a loop: `else S` runs when the body never ran; `nobreak S` when the loop
// ended without `break` (also after zero passes).
enum class LoopTail : std::uint8_t { None, Else, Nobreak };
struct Loop {
    std::string label;           // `label: while ...`; empty if none
    LoopTail tail = LoopTail::None;
    StmtPtr tailBody;
};

struct While : StmtOf<While, StmtKind::While>, Loop { using StmtOf::StmtOf; ExprPtr cond; StmtPtr body; };

// for(init; cond; next) body — init/next are simple statements or null; cond null loops forever.
// Variables defined in init live in the loop scope, shared by all passes.
struct For : StmtOf<For, StmtKind::For>, Loop {
    using StmtOf::StmtOf;
    StmtPtr init;
    ExprPtr cond;
    StmtPtr next;
    StmtPtr body;
};

// Iteration block `expr{ |a, b| body }`. Without `|...|`, params is {"it"}. The params live
// in the loop scope (created once per statement); body locals are fresh per pass.
struct Iterate : StmtOf<Iterate, StmtKind::Iterate>, Loop {
    using StmtOf::StmtOf;
    ExprPtr target;
    std::vector<std::string> params;
    StmtList body;
};

// switch(cond) / switch(name: cond). Case values are evaluated once per compiled code
// and matched by key identity, like Map keys.
struct SwitchCase {
    ExprList values;
    StmtPtr body;
};
struct Switch : StmtOf<Switch, StmtKind::Switch> {
    using StmtOf::StmtOf;
    std::string condVar;
    ExprPtr cond;
    std::vector<SwitchCase> cases;
    StmtPtr defaultBody;         // null when there is no default
};

// try S [catch(e) S] [finally S]
struct Try : StmtOf<Try, StmtKind::Try> {
    using StmtOf::StmtOf;
    StmtPtr body;
    std::string catchVar;        // empty when there is no catch
    StmtPtr catchBody;
    StmtPtr finallyBody;
};

struct Throw : StmtOf<Throw, StmtKind::Throw> { using StmtOf::StmtOf; ExprPtr value; };

// assert [cond [, message]]; — active only when debugging is enabled. `condText` is the
// source text of cond, for the failure message.
struct Assert : StmtOf<Assert, StmtKind::Assert> {
    using StmtOf::StmtOf;
    ExprPtr cond;                // null for a bare `assert;` (always fails when active)
    ExprPtr message;
    std::string condText;
};

struct Return : StmtOf<Return, StmtKind::Return> { using StmtOf::StmtOf; ExprList values; };
struct Break : StmtOf<Break, StmtKind::Break> { using StmtOf::StmtOf; std::string label; };
struct Continue : StmtOf<Continue, StmtKind::Continue> { using StmtOf::StmtOf; std::string label; };

// Definition: targets are Name (a new variable in the current scope; at the file's top
// level a member of the code object) or Member{DoubleColon} (defines a member on the
// object, secondary key allowed). The new names are not visible inside `values`.
// `fun f(){}` / `class C{}` are Define{Name f, Fun/Class}.
struct Define : StmtOf<Define, StmtKind::Define> {
    using StmtOf::StmtOf;
    ExprList targets;
    ExprList values;
};

// Assignment: targets are Name (existing variable), IVar, Member{Dot/DotQ} (calls set_name)
// or Index. All target objects and keys are evaluated first, then all values, then the
// stores happen left to right (so `a, b = b, a` swaps).
struct Assign : StmtOf<Assign, StmtKind::Assign> {
    using StmtOf::StmtOf;
    ExprList targets;
    ExprList values;
};

// `target op= value`; `op` is the arithmetic operator (Add for +=, Cat for ~=, ...).
// Same target forms as Assign.
struct OpAssign : StmtOf<OpAssign, StmtKind::OpAssign> {
    using StmtOf::StmtOf;
    BinaryOp op = BinaryOp::Add;
    ExprPtr target;
    ExprPtr value;
};

// `++x`, `x++`, `--x`, `x--` (statements only; prefix and postfix mean the same).
struct IncDec : StmtOf<IncDec, StmtKind::IncDec> { using StmtOf::StmtOf; bool increment = true; ExprPtr target; };

// A whole source file: its statements are the code object's top level.
struct Chunk {
    std::string fileName;
    StmtList body;
};

// Compact s-expression form of a tree, for tests and debugging, e.g.
// `(define (name x) (+ (int 1) (int 2)))`.
std::string dump(const Expr& e);
std::string dump(const Stmt& s);
std::string dump(const Chunk& c);

} // namespace xtal::ast
