// Walks the tree once with a stack of scopes mirroring the language's scoping: blocks,
// loop headers, if/switch condition variables, functions, class bodies and the top level.
// Only assignments are resolved here; reads of unknown names are legal (they fall back to
// run-time lookup on filelocal).
#include "Checker.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace xtal {
namespace {

using namespace ast;

// Thrown by `fail` to unwind from any recursion depth. The details live in the `CompileError`, and
// `checkChunk` catches it.
struct CheckFailure {};

// `names` holds what has been defined so far in this scope. `members` and `ivars` are filled only
// for Class scopes, before their items are walked.
struct Scope {
    enum class Kind { Block, Function, Class, Top } kind;
    std::set<std::string> names;        // defined so far
    std::set<std::string> members;      // Class: member names
    std::set<std::string> ivars;        // Class: declared instance variables

    bool has(const std::string& n) const { return names.count(n) != 0; }
};

class Checker {
public:
    Checker(const ParseOptions& options, CompileError& error) : options_(options), error_(error) {}

    // A pre-pass collects every plain name defined by a top-level Define, so a function body may
    // assign a top-level name defined further down.
    void chunk(const Chunk& c) {
        for (const StmtPtr& s : c.body) {
            if (!s->is<Define>()) continue;
            for (const ExprPtr& t : s->as<Define>().targets)
                if (t->is<Name>()) allTopLevel_.insert(t->as<Name>().name);
        }
        scopes_.push_back(Scope{Scope::Kind::Top, {}, {}, {}});
        statements(c.body);
        scopes_.pop_back();
    }

private:
    // Records the first error and aborts the whole check; nothing after it is examined.
    [[noreturn]] void fail(int line, std::string key, MessageArgs args = {}) {
        error_.line = line;
        error_.key = std::move(key);
        error_.args = std::move(args);
        throw CheckFailure{};
    }

    void push(Scope::Kind kind) { scopes_.push_back(Scope{kind, {}, {}, {}}); }
    void pop() { scopes_.pop_back(); }

    // At the top level a name may be defined again (it names the same code-object member).
    void define(const std::string& name, int line) {
        Scope& s = scopes_.back();
        bool added = s.names.insert(name).second;
        // Redefinition in any non-top scope is XCE1026; at the top level the duplicate insert is
        // ignored.
        if (!added && s.kind != Scope::Kind::Top) fail(line, "XCE1026", {{"name", name}});
    }

    // An assigned plain name must be a variable found statically; class members are read-only.
    void assignName(const std::string& name, int line) {
        // Walks from the innermost scope outward. Once a Function scope has been passed, top-level
        // names defined later and class members become relevant. For example, inside a method,
        // assigning a class member name fails with XCE1019. At the top level before its
        // definition, `x = 1` falls through to XCE1009.
        bool insideFunction = false;
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            switch (it->kind) {
            case Scope::Kind::Block:
                if (it->has(name)) return;
                break;
            case Scope::Kind::Function:
                if (it->has(name)) return;
                insideFunction = true;
                break;
            case Scope::Kind::Class:
                if (insideFunction && it->members.count(name)) fail(line, "XCE1019", {{"name", name}});
                break;
            case Scope::Kind::Top:
                if (it->has(name) || (insideFunction && allTopLevel_.count(name))) return;
                break;
            }
        }
        // Checked only after the scope walk fails, so a defined `arg` still resolves normally.
        if (name == "arg") return;   // the top level's arguments, defined by the compiler
        if (options_.isOuterVariable && options_.isOuterVariable(name)) return;
        fail(line, "XCE1009", {{"name", name}});
    }

    void ivar(const std::string& name, int line) {
        bool inClass = false;
        // Only the nearest Class scope is consulted. An undeclared ivar inside a class fails even
        // if `isInstanceVariable` would accept it, because that callback is used only when no
        // class encloses the point.
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            if (it->kind != Scope::Kind::Class) continue;
            if (it->ivars.count(name)) return;
            inClass = true;
            break;
        }
        if (!inClass && options_.isInstanceVariable && options_.isInstanceVariable(name)) return;
        // The message shows the name with its leading underscore restored.
        fail(line, "XCE1023", {{"name", "_" + name}});
    }

    // ------------------------------------------------------------ statements
    void statements(const StmtList& list) {
        for (const StmtPtr& s : list) statement(*s);
    }

    // Each branch or body gets its own block, so names it defines do not leak to siblings.
    void scoped(const Stmt* s) {
        if (!s) return;
        push(Scope::Kind::Block);
        statement(*s);
        pop();
    }

    // The loop's label is active only while the body is checked; `jump` searches this stack.
    void loopBody(const Loop& loop, const Stmt* body, const StmtList* list) {
        loops_.push_back(loop.label);
        push(Scope::Kind::Block);
        if (body) statement(*body);
        if (list) statements(*list);
        pop();
        loops_.pop_back();
    }

    void statement(const Stmt& s) {
        switch (s.kind) {
        case StmtKind::Expr: expr(s.as<ExprStmt>().expr.get()); break;
        case StmtKind::Block:
            push(Scope::Kind::Block);
            statements(s.as<Block>().body);
            pop();
            break;
        case StmtKind::If: {
            const auto& n = s.as<If>();
            push(Scope::Kind::Block);
            expr(n.cond.get());
            if (!n.condVar.empty()) define(n.condVar, s.line);
            scoped(n.then.get());
            scoped(n.otherwise.get());
            pop();
            break;
        }
        case StmtKind::While: {
            const auto& n = s.as<While>();
            push(Scope::Kind::Block);
            // The implicit `first_step` lives in the header scope, visible to the condition and
            // body but not to the tail body.
            define("first_step", s.line);
            expr(n.cond.get());
            loopBody(n, n.body.get(), nullptr);
            pop();
            // The tail body is checked after the header scope is popped, so it cannot see header
            // variables.
            scoped(n.tailBody.get());
            break;
        }
        case StmtKind::For: {
            const auto& n = s.as<For>();
            push(Scope::Kind::Block);
            define("first_step", s.line);
            if (n.init) statement(*n.init);
            expr(n.cond.get());
            // The next-step statement is checked with the loop's label active, so a break or
            // continue there is accepted.
            loops_.push_back(n.label);
            if (n.next) statement(*n.next);
            loops_.pop_back();
            loopBody(n, n.body.get(), nullptr);
            pop();
            scoped(n.tailBody.get());
            break;
        }
        case StmtKind::Iterate: {
            const auto& n = s.as<Iterate>();
            // The iterated expression is checked before the header scope, so it cannot see the
            // loop parameters.
            expr(n.target.get());
            push(Scope::Kind::Block);
            define("first_step", s.line);
            for (const std::string& p : n.params) define(p, s.line);
            loopBody(n, nullptr, &n.body);
            pop();
            scoped(n.tailBody.get());
            break;
        }
        case StmtKind::Switch: {
            const auto& n = s.as<Switch>();
            push(Scope::Kind::Block);
            expr(n.cond.get());
            // The condition variable is visible in every case value and body and in the default
            // body.
            if (!n.condVar.empty()) define(n.condVar, s.line);
            for (const SwitchCase& c : n.cases) {
                exprs(c.values);
                scoped(c.body.get());
            }
            scoped(n.defaultBody.get());
            pop();
            break;
        }
        case StmtKind::Try: {
            const auto& n = s.as<Try>();
            scoped(n.body.get());
            if (n.catchBody) {
                push(Scope::Kind::Block);
                // The catch variable sits in its own block around the body's block, so the body
                // may define the same name again.
                define(n.catchVar, s.line);
                scoped(n.catchBody.get());
                pop();
            }
            scoped(n.finallyBody.get());
            break;
        }
        case StmtKind::Throw: expr(s.as<Throw>().value.get()); break;
        case StmtKind::Assert:
            expr(s.as<Assert>().cond.get());
            expr(s.as<Assert>().message.get());
            break;
        case StmtKind::Return:
            // At most 255 return values are allowed; 256 fails.
            if (s.as<Return>().values.size() > 255) fail(s.line, "XCE1022");
            exprs(s.as<Return>().values);
            break;
        case StmtKind::Break: jump(s.as<Break>().label, s.line); break;
        case StmtKind::Continue: jump(s.as<Continue>().label, s.line); break;
        case StmtKind::Define: {
            const auto& n = s.as<Define>();
            // A function defined under one name sees that name (local recursion).
            const bool ownName = n.targets.size() == 1 && n.values.size() == 1 && n.targets[0]->is<Name>() &&
                                 n.values[0]->is<Fun>();
            // The name is defined before the function value is checked, so the body can assign it.
            // A single-name function definition then skips the duplicate checks below.
            if (ownName) define(n.targets[0]->as<Name>().name, n.targets[0]->line);
            exprs(n.values);
            if (ownName) break;
            std::set<std::string> seen;
            for (const ExprPtr& t : n.targets) {
                if (t->is<Name>()) {
                    const std::string& name = t->as<Name>().name;
                    // Repeating a name within one Define fails even at the top level. For example,
                    // `a, a = 1, 2` gives XCE1026.
                    if (!seen.insert(name).second) fail(t->line, "XCE1026", {{"name", name}});
                } else {
                    // Any target that is not a Name is treated as a Member.
                    memberTarget(t->as<Member>());
                }
            }
            // Targets are defined only after the values are checked, so a value cannot see the
            // names it defines.
            for (const ExprPtr& t : n.targets)
                if (t->is<Name>()) define(t->as<Name>().name, t->line);
            break;
        }
        case StmtKind::Assign: {
            const auto& n = s.as<Assign>();
            for (const ExprPtr& t : n.targets) target(*t);
            exprs(n.values);
            break;
        }
        case StmtKind::OpAssign:
            target(*s.as<OpAssign>().target);
            expr(s.as<OpAssign>().value.get());
            break;
        case StmtKind::IncDec: target(*s.as<IncDec>().target); break;
        }
    }

    void jump(const std::string& label, int line) {
        // An unlabeled jump needs any enclosing loop; a labeled one needs a loop with that label.
        // Both fail with XCE1006.
        if (label.empty() ? loops_.empty() : std::find(loops_.begin(), loops_.end(), label) == loops_.end())
            fail(line, "XCE1006");
    }

    void target(const Expr& t) {
        switch (t.kind) {
        case ExprKind::Name: assignName(t.as<Name>().name, t.line); break;
        case ExprKind::IVar: ivar(t.as<IVar>().name, t.line); break;
        case ExprKind::Member: memberTarget(t.as<Member>()); break;
        case ExprKind::Index:
            expr(t.as<Index>().object.get());
            expr(t.as<Index>().key.get());
            break;
        // Other target kinds are not checked.
        default: break;
        }
    }

    void memberTarget(const Member& m) {
        expr(m.object.get());
        memberName(m.member);
    }

    void memberName(const MemberName& n) {
        expr(n.computed.get());
        expr(n.secondaryKey.get());
    }

    // ----------------------------------------------------------- expressions
    void exprs(const ExprList& list) {
        for (const ExprPtr& e : list) expr(e.get());
    }

    void expr(const Expr* e) {
        if (!e) return;
        switch (e->kind) {
        case ExprKind::IVar: ivar(e->as<IVar>().name, e->line); break;
        case ExprKind::Unary: expr(e->as<Unary>().operand.get()); break;
        case ExprKind::Binary:
            expr(e->as<Binary>().lhs.get());
            expr(e->as<Binary>().rhs.get());
            break;
        case ExprKind::Ternary:
            expr(e->as<Ternary>().cond.get());
            expr(e->as<Ternary>().then.get());
            expr(e->as<Ternary>().otherwise.get());
            break;
        case ExprKind::Catch:
            expr(e->as<Catch>().expr.get());
            push(Scope::Kind::Block);
            define(e->as<Catch>().var, e->line);
            expr(e->as<Catch>().alt.get());
            pop();
            break;
        case ExprKind::Once: expr(e->as<Once>().expr.get()); break;
        case ExprKind::Member: memberTarget(e->as<Member>()); break;
        case ExprKind::Call: {
            const auto& c = e->as<Call>();
            expr(c.callee.get());
            for (const Arg& a : c.args) expr(a.value.get());
            expr(c.spread.get());
            break;
        }
        case ExprKind::Index:
            expr(e->as<Index>().object.get());
            expr(e->as<Index>().key.get());
            break;
        case ExprKind::ToArray: expr(e->as<ToArray>().object.get()); break;
        case ExprKind::ToMap: expr(e->as<ToMap>().object.get()); break;
        case ExprKind::ArrayLit: exprs(e->as<ArrayLit>().elements); break;
        case ExprKind::MapLit:
            for (const MapEntry& m : e->as<MapLit>().entries) {
                expr(m.key.get());
                expr(m.value.get());
            }
            break;
        case ExprKind::Values: exprs(e->as<Values>().elements); break;
        case ExprKind::Fun: fun(e->as<Fun>()); break;
        case ExprKind::DoFun: fun(*e->as<DoFun>().fun); break;
        case ExprKind::Class: cls(e->as<Class>()); break;
        case ExprKind::Yield:
            exprs(e->as<Yield>().values);
            break;
        // Plain name reads land here unchecked; they resolve at run time.
        default: break;
        }
    }

    // Parameters are defined in order, each after its default is checked, so `b = a` in (a, b = a)
    // sees `a` but `a`'s default cannot see `b`. Duplicate parameters fail because this is not the
    // top scope. The body is a nested block, so locals may shadow parameters.
    void fun(const Fun& f) {
        std::vector<std::string> savedLoops;
        savedLoops.swap(loops_);   // break/continue never cross a function boundary
        push(Scope::Kind::Function);
        for (const Param& p : f.params) {
            expr(p.defaultValue.get());
            if (p.ivar) ivar(p.name, f.line);
            define(p.name, f.line);
        }
        if (f.varargs) define(*f.varargs, f.line);
        push(Scope::Kind::Block);
        statements(f.body);
        pop();
        pop();
        loops_.swap(savedLoops);
    }

    void cls(const Class& c) {
        // Bases are checked outside the class scope.
        exprs(c.bases);
        Scope scope{Scope::Kind::Class, {}, {}, {}};
        std::set<std::string> unkeyed;   // the same name with a secondary key is another member
        // The first pass collects ivars and members before any value is checked, so methods can
        // refer to items declared later. Only unkeyed duplicates fail; a secondary key makes a
        // separate member.
        for (const ClassItem& item : c.items) {
            if (item.kind == ClassItem::Kind::IVar) {
                scope.ivars.insert(item.name);
                continue;
            }
            if (!item.secondaryKey && !unkeyed.insert(item.name).second)
                fail(item.line, "XCE1026", {{"name", item.name}});
            scope.members.insert(item.name);
        }
        std::vector<std::string> savedLoops;
        // Loops outside the class body are hidden from its methods.
        savedLoops.swap(loops_);
        scopes_.push_back(std::move(scope));
        for (const ClassItem& item : c.items) {
            expr(item.secondaryKey.get());
            expr(item.value.get());
        }
        pop();
        loops_.swap(savedLoops);
    }

    const ParseOptions& options_;
    CompileError& error_;
    std::vector<Scope> scopes_;
    std::set<std::string> allTopLevel_;   // visible from inside any function, even if defined later
    std::vector<std::string> loops_;      // labels of the loops enclosing this point ("" if none)
};

} // namespace

bool checkChunk(const ast::Chunk& chunk, const ParseOptions& options, CompileError& error) {
    try {
        // Returns false with `error` filled by `fail`; returns true when the whole chunk passes.
        Checker(options, error).chunk(chunk);
    } catch (const CheckFailure&) {
        return false;
    }
    return true;
}

} // namespace xtal
