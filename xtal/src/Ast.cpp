/*
 * Renders syntax trees as compact s-expression text for tests and debugging. A Dumper appends to
 * `out` as it goes: `expr` and `stmt` switch on the node kind and write each compound node as
 * "(head item item ...)" through open, item and close. Children are handled by recursion, and any
 * null child prints as "_". Each public dump overload starts a fresh Dumper and returns its text.
 */
#include "Ast.h"

#include <cstdio>

namespace xtal::ast {
namespace {

// The table is indexed by enum value, so its order must match BinaryOp exactly (Add is "+",
// RangeOpen is "<..<"). A new operator needs its spelling inserted at the same position.
const char* binarySpelling(BinaryOp op) {
    static const char* const kNames[] = {
        "+", "-", "~", "*", "/", "%", "<<", ">>", ">>>", "&", "|", "^",
        "==", "!=", "===", "!==", "<", ">", "<=", ">=", "is", "!is", "in", "!in",
        "&&", "||", "..", "..<", "<..", "<..<",
    };
    return kNames[static_cast<int>(op)];
}

// Order must match UnaryOp: Pos, Neg, Com, Not.
const char* unarySpelling(UnaryOp op) {
    static const char* const kNames[] = {"pos", "neg", "com", "not"};
    return kNames[static_cast<int>(op)];
}

// Order must match FunKind: Fun, Method, Fiber, Lambda.
const char* funSpelling(FunKind k) {
    static const char* const kNames[] = {"fun", "method", "fiber", "lambda"};
    return kNames[static_cast<int>(k)];
}

// None prints nothing. The other marks carry a trailing space so the name follows, e.g. "+ x".
const char* accessSpelling(Access a) {
    static const char* const kNames[] = {"", "+ ", "# ", "- "};
    return kNames[static_cast<int>(a)];
}

class Dumper {
public:
    std::string out;

    void expr(const Expr* e) {
        if (!e) {
            out += "_";
            return;
        }
        switch (e->kind) {
        case ExprKind::Int: out += std::to_string(e->as<IntLit>().value); break;
        case ExprKind::Float: {
            char buf[32];
            // Uses %g plus an "f" suffix, so 1.5 prints as "1.5f" and 1e20 as "1e+20f".
            std::snprintf(buf, sizeof buf, "%gf", static_cast<double>(e->as<FloatLit>().value));
            out += buf;
            break;
        }
        case ExprKind::String: {
            const auto& s = e->as<StringLit>();
            // The prefix keeps the string forms distinguishable in the output, e.g. a format
            // string prints as f"...".
            if (s.form == StringForm::Format) out += 'f';
            if (s.form == StringForm::Text) out += 't';
            quote(s.value);
            break;
        }
        case ExprKind::Const: {
            // Order must match ConstValue: Null, Undefined, True, False.
            static const char* const kNames[] = {"null", "undefined", "true", "false"};
            out += kNames[static_cast<int>(e->as<Const>().value)];
            break;
        }
        case ExprKind::This: out += "this"; break;
        case ExprKind::Callee: out += "callee"; break;
        case ExprKind::Name: out += e->as<Name>().name; break;
        // The tree stores ivar names without the underscore, so the underscore is added back here.
        case ExprKind::IVar: out += "_" + e->as<IVar>().name; break;
        case ExprKind::Unary:
            open(unarySpelling(e->as<Unary>().op));
            item(e->as<Unary>().operand.get());
            close();
            break;
        case ExprKind::Binary:
            open(binarySpelling(e->as<Binary>().op));
            item(e->as<Binary>().lhs.get());
            item(e->as<Binary>().rhs.get());
            close();
            break;
        case ExprKind::Ternary:
            open("?");
            item(e->as<Ternary>().cond.get());
            item(e->as<Ternary>().then.get());
            item(e->as<Ternary>().otherwise.get());
            close();
            break;
        case ExprKind::Catch:
            open("catch");
            item(e->as<Catch>().expr.get());
            out += " " + e->as<Catch>().var;
            item(e->as<Catch>().alt.get());
            close();
            break;
        case ExprKind::Once:
            open("once");
            item(e->as<Once>().expr.get());
            close();
            break;
        case ExprKind::Member: {
            const auto& m = e->as<Member>();
            // Order must match MemberKind: Dot, DotQ, DoubleColon, DoubleColonQ.
            static const char* const kNames[] = {".", ".?", "::", "::?"};
            open(kNames[static_cast<int>(m.access)]);
            item(m.object.get());
            memberName(m.member);
            close();
            break;
        }
        case ExprKind::Call: {
            const auto& c = e->as<Call>();
            open("call");
            item(c.callee.get());
            // Named arguments print as "(name: value)". For example, f(1, k: 2) traces to "(call f
            // 1 (k: 2))".
            for (const Arg& a : c.args) {
                if (a.name.empty()) {
                    item(a.value.get());
                } else {
                    out += " (" + a.name + ":";
                    item(a.value.get());
                    out += ")";
                }
            }
            // A spread prints as " (... x)" after all other arguments.
            if (c.spread) {
                out += " (...";
                item(c.spread.get());
                out += ")";
            }
            close();
            break;
        }
        case ExprKind::Index:
            // Index and ToArray share the "[]" head and differ only in item count: "([] a k)"
            // versus "([] a)".
            open("[]");
            item(e->as<Index>().object.get());
            item(e->as<Index>().key.get());
            close();
            break;
        case ExprKind::ToArray:
            open("[]");
            item(e->as<ToArray>().object.get());
            close();
            break;
        case ExprKind::ToMap:
            open("[:]");
            item(e->as<ToMap>().object.get());
            close();
            break;
        case ExprKind::ArrayLit:
            open("array");
            for (const ExprPtr& x : e->as<ArrayLit>().elements) item(x.get());
            close();
            break;
        case ExprKind::MapLit:
            open("map");
            // Each entry prints as "(key value)" with no space before the key, so [x: 1] becomes
            // "(map (x 1))".
            for (const MapEntry& m : e->as<MapLit>().entries) {
                out += " (";
                expr(m.key.get());
                item(m.value.get());
                out += ")";
            }
            close();
            break;
        case ExprKind::Values:
            open("values");
            for (const ExprPtr& x : e->as<Values>().elements) item(x.get());
            close();
            break;
        case ExprKind::Fun: fun(e->as<Fun>()); break;
        case ExprKind::DoFun:
            open("dofun");
            out += " ";
            fun(*e->as<DoFun>().fun);
            close();
            break;
        case ExprKind::Class: cls(e->as<Class>()); break;
        case ExprKind::Yield:
            open("yield");
            for (const ExprPtr& x : e->as<Yield>().values) item(x.get());
            close();
            break;
        }
    }

    void stmt(const Stmt* s) {
        if (!s) {
            out += "_";
            return;
        }
        switch (s->kind) {
        // An expression statement prints as its bare expression, with no wrapper.
        case StmtKind::Expr: expr(s->as<ExprStmt>().expr.get()); break;
        case StmtKind::Block:
            open("block");
            stmts(s->as<Block>().body);
            close();
            break;
        case StmtKind::If: {
            const auto& n = s->as<If>();
            open("if");
            out += " ";
            // A bound condition prints as "(if (v: c) S ...)": the name, a colon, then the
            // condition.
            if (!n.condVar.empty()) out += "(" + n.condVar + ": ";
            expr(n.cond.get());
            if (!n.condVar.empty()) out += ")";
            stmtItem(n.then.get());
            if (n.otherwise) stmtItem(n.otherwise.get());
            close();
            break;
        }
        case StmtKind::While: {
            const auto& n = s->as<While>();
            openLoop("while", n);
            item(n.cond.get());
            stmtItem(n.body.get());
            tail(n);
            close();
            break;
        }
        case StmtKind::For: {
            const auto& n = s->as<For>();
            openLoop("for", n);
            stmtItem(n.init.get());
            item(n.cond.get());
            stmtItem(n.next.get());
            stmtItem(n.body.get());
            tail(n);
            close();
            break;
        }
        case StmtKind::Iterate: {
            const auto& n = s->as<Iterate>();
            openLoop("iter", n);
            item(n.target.get());
            out += " (";
            // Parameter names are separated by spaces inside one group, e.g. "(a b)".
            for (std::size_t i = 0; i < n.params.size(); ++i) out += (i ? " " : "") + n.params[i];
            out += ")";
            stmts(n.body);
            tail(n);
            close();
            break;
        }
        case StmtKind::Switch: {
            const auto& n = s->as<Switch>();
            open("switch");
            out += " ";
            if (!n.condVar.empty()) out += "(" + n.condVar + ": ";
            expr(n.cond.get());
            if (!n.condVar.empty()) out += ")";
            for (const SwitchCase& c : n.cases) {
                out += " (case (";
                // Each case prints its values in a group followed by its body, e.g. "(case (1 2)
                // S)".
                for (std::size_t i = 0; i < c.values.size(); ++i) {
                    if (i) out += " ";
                    expr(c.values[i].get());
                }
                out += ")";
                stmtItem(c.body.get());
                out += ")";
            }
            if (n.defaultBody) {
                out += " (default";
                stmtItem(n.defaultBody.get());
                out += ")";
            }
            close();
            break;
        }
        case StmtKind::Try: {
            const auto& n = s->as<Try>();
            open("try");
            stmtItem(n.body.get());
            if (n.catchBody) {
                out += " (catch " + n.catchVar;
                stmtItem(n.catchBody.get());
                out += ")";
            }
            if (n.finallyBody) {
                out += " (finally";
                stmtItem(n.finallyBody.get());
                out += ")";
            }
            close();
            break;
        }
        case StmtKind::Throw:
            open("throw");
            item(s->as<Throw>().value.get());
            close();
            break;
        case StmtKind::Assert:
            open("assert");
            // Condition and message are both optional, so a bare assert prints as "(assert)".
            if (s->as<Assert>().cond) item(s->as<Assert>().cond.get());
            if (s->as<Assert>().message) item(s->as<Assert>().message.get());
            close();
            break;
        case StmtKind::Return:
            open("return");
            for (const ExprPtr& x : s->as<Return>().values) item(x.get());
            close();
            break;
        case StmtKind::Break:
            open("break");
            if (!s->as<Break>().label.empty()) out += " " + s->as<Break>().label;
            close();
            break;
        case StmtKind::Continue:
            open("continue");
            if (!s->as<Continue>().label.empty()) out += " " + s->as<Continue>().label;
            close();
            break;
        // Define and Assign share one layout and differ only in the head, "def" or "=".
        case StmtKind::Define: assignment("def", s->as<Define>().targets, s->as<Define>().values); break;
        case StmtKind::Assign: assignment("=", s->as<Assign>().targets, s->as<Assign>().values); break;
        case StmtKind::OpAssign:
            // The head is the operator followed by "=", e.g. Cat gives "~=".
            open((std::string(binarySpelling(s->as<OpAssign>().op)) + "=").c_str());
            item(s->as<OpAssign>().target.get());
            item(s->as<OpAssign>().value.get());
            close();
            break;
        case StmtKind::IncDec:
            // Prefix and postfix forms print identically, since the tree does not distinguish
            // them.
            open(s->as<IncDec>().increment ? "++" : "--");
            item(s->as<IncDec>().target.get());
            close();
            break;
        }
    }

    // Each statement is space-prefixed, so this is only used after an open head.
    void stmts(const StmtList& list) {
        for (const StmtPtr& s : list) stmtItem(s.get());
    }

private:
    // Every item begins with a space, so a node always reads "(head a b)" with no trailing space
    // before ")".
    void open(const char* head) { out += std::string("(") + head; }
    void close() { out += ")"; }
    void item(const Expr* e) {
        out += " ";
        expr(e);
    }
    void stmtItem(const Stmt* s) {
        out += " ";
        stmt(s);
    }

    void quote(const std::string& s) {
        out += '"';
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            auto u = static_cast<unsigned char>(c);
            // A lead byte in the last position has no trail byte and falls through to the escape
            // switch like any other byte.
            if (((u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC)) && i + 1 < s.size()) {
                out += c;   // a Shift-JIS pair; its trail byte may look like '\' or '"'
                out += s[++i];
                continue;
            }
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c; break;
            }
        }
        out += '"';
    }

    // A computed name prints as "(dyn e)" and a secondary key adds " #key", so a.b#k becomes "(. a
    // b #k)".
    void memberName(const MemberName& m) {
        out += " ";
        if (m.computed) {
            out += "(dyn ";
            expr(m.computed.get());
            out += ")";
        } else {
            out += m.name;
        }
        if (m.secondaryKey) {
            out += " #";
            expr(m.secondaryKey.get());
        }
    }

    void openLoop(const char* head, const Loop& loop) {
        open(head);
        // The label is attached with a colon and no space, e.g. "(while:outer".
        if (!loop.label.empty()) out += ":" + loop.label;
    }

    void tail(const Loop& loop) {
        if (loop.tail == LoopTail::None) return;
        // Prints the tail as " (else S)" or " (nobreak S)"; LoopTail::None prints nothing.
        out += loop.tail == LoopTail::Else ? " (else" : " (nobreak";
        stmtItem(loop.tailBody.get());
        out += ")";
    }

    // A single target prints bare and several are grouped. For example, a, b = b, a traces to "(=
    // (a b) b a)".
    void assignment(const char* head, const ExprList& targets, const ExprList& values) {
        open(head);
        if (targets.size() == 1) {
            item(targets[0].get());
        } else {
            out += " (";
            for (std::size_t i = 0; i < targets.size(); ++i) {
                if (i) out += " ";
                expr(targets[i].get());
            }
            out += ")";
        }
        for (const ExprPtr& v : values) item(v.get());
        close();
    }

    // Prints "(fun:name (params) body...)". Ivar parameters regain their "_" and defaulted ones
    // print as "(p d)", so fun f(a, b: 1, ...r) starts "(fun:f (a (b 1) ...r)".
    void fun(const Fun& f) {
        open(funSpelling(f.funKind));
        if (!f.name.empty()) out += ":" + f.name;
        out += " (";
        bool first = true;
        for (const Param& p : f.params) {
            if (!first) out += " ";
            first = false;
            std::string name = (p.ivar ? "_" : "") + p.name;
            if (p.defaultValue) {
                out += "(" + name;
                item(p.defaultValue.get());
                out += ")";
            } else {
                out += name;
            }
        }
        // A space goes before the varargs only when at least one parameter precedes it.
        if (f.varargs) out += std::string(first ? "" : " ") + "..." + *f.varargs;
        out += ")";
        stmts(f.body);
        close();
    }

    // Each item prints as "(member ...)" or "(ivar ...)" with its access mark, optional "#key" and
    // value. For example, a public `_x: 0` becomes " (ivar + _x 0)".
    void cls(const Class& c) {
        open(c.singleton ? "singleton" : "class");
        if (!c.name.empty()) out += ":" + c.name;
        out += " (";
        for (std::size_t i = 0; i < c.bases.size(); ++i) {
            if (i) out += " ";
            expr(c.bases[i].get());
        }
        out += ")";
        for (const ClassItem& item : c.items) {
            out += item.kind == ClassItem::Kind::IVar ? " (ivar " : " (member ";
            out += accessSpelling(item.access);
            out += (item.kind == ClassItem::Kind::IVar ? "_" : "") + item.name;
            if (item.secondaryKey) {
                out += " #";
                expr(item.secondaryKey.get());
            }
            if (item.value) {
                out += " ";
                expr(item.value.get());
            }
            out += ")";
        }
        close();
    }
};

} // namespace

std::string dump(const Expr& e) {
    Dumper d;
    d.expr(&e);
    return d.out;
}

std::string dump(const Stmt& s) {
    Dumper d;
    d.stmt(&s);
    return d.out;
}

// Top-level statements are joined by single spaces with no enclosing parentheses, and unlike
// `stmts` the first one gets no leading space.
std::string dump(const Chunk& c) {
    Dumper d;
    for (std::size_t i = 0; i < c.body.size(); ++i) {
        if (i) d.out += " ";
        d.stmt(c.body[i].get());
    }
    return d.out;
}

} // namespace xtal::ast
