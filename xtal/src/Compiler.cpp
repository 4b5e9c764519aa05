// Compiler: syntax tree to bytecode (design in Compiler.h).
#include "Compiler.h"

#include "Opcodes.h"
#include "Vm.h"

#include <deque>
#include <map>
#include <set>
#include <unordered_map>

namespace xtal {

namespace {

using namespace ast;

// A variable slot in one function. The four position lists record where its instructions were
// emitted. When a nested closure captures the variable later in compilation, markCaptured uses
// them to rewrite that code to the boxed forms.
struct Local {
    std::string name;
    std::uint32_t slot;
    // When true, every access goes through a Box. It is set at declaration for named locals of a
    // function that uses eval, and otherwise later by markCaptured.
    bool captured = false;
    std::vector<std::uint32_t> loads, stores, decls, incs;   // positions of the opcode word
};

// Built once per class before any member is compiled. members drives LoadOuterMember resolution
// and the ban on assigning to members. The order of ivars gives the index used by LoadIvar and
// StoreIvar.
struct ClassState {
    std::set<std::string> members;
    std::vector<std::string> ivars;
    bool singleton = false;
};

// Each entry matches an open TryBegin, so runCleanups always emits TryEnd for it. Handler needs
// nothing more. Finally compiles the finally body inline. IterBreak sends block_break to the
// iterator held in iterSlot.
enum class CleanupKind { Handler, Finally, IterBreak };
struct Cleanup {
    CleanupKind kind;
    const Stmt* finallyBody = nullptr;
    std::uint32_t iterSlot = 0;
};

// One open loop of the current function. Break and continue jumps cannot cross into an enclosing
// function, because each FnState keeps its own loops.
struct LoopInfo {
    std::string label;
    std::vector<std::uint32_t> breaks, continues;   // operand positions to patch
    // A cleanup-stack size taken at loop entry. For an iterate loop the continue level is one
    // higher than the break level, so a continue leaves the loop's own IterBreak entry open while
    // a break runs it.
    std::size_t breakCleanups;      // cleanups to run (index down to) when breaking
    std::size_t continueCleanups;   // ... when continuing
};

// The compile state of one function. Enclosing functions are still being compiled while this one
// is, so parent pointers reach live state whose locals a capture can mark.
struct FnState {
    FnState* parent = nullptr;
    Proto* proto = nullptr;
    // scopes, captures and the eval setup hold Local* into this container. push_back on a deque
    // never relocates existing elements.
    std::deque<Local> locals;                       // stable addresses
    // Each inner list holds the named locals of one open block. Slots are never reused: nextSlot
    // only grows, so numLocals counts every local and temporary the function ever declared.
    std::vector<std::vector<Local*>> scopes;
    // Maps a name to its index in proto->captures, so a name is captured at most once per
    // function.
    std::unordered_map<std::string, std::uint32_t> captureIndex;
    std::uint32_t nextSlot = 0;
    // A simulated operand-stack height, updated by emit from each opcode's stack effect. Code that
    // merges control-flow paths (ternaries, handlers, &&, ||) corrects it by hand.
    int depth = 0;
    int maxDepth = 0;
    std::vector<LoopInfo> loops;
    std::vector<Cleanup> cleanups;
    ClassState* classBody = nullptr;   // set when this function is a class body
    ClassState* lexicalClass = nullptr;   // class whose ivars `_x` refers to
    bool toplevel = false;
    bool usesEval = false;             // calls eval: every named local lives in a Box
    // Keyed by the raw bits of the value, so deduplication is exact. For example, 0.0 and -0.0
    // keep separate constants.
    std::map<std::uint64_t, std::uint32_t> numberConsts;
    std::unordered_map<std::string, std::uint32_t> stringConsts;
    // Starts at -1 so the first positive line is always recorded.
    std::int32_t lastLine = -1;
};

// A single-pass compiler, one instance per chunk. Only the first error is kept, and after it stmt
// and expr emit nothing, so compilation unwinds without further checks.
class Compiler {
public:
    // eval is non-null only when compiling code for eval. It supplies the calling frame's instance
    // variables, boxed variables and frame locals.
    Compiler(Vm& vm, std::string file, CompileError& err, const EvalScope* eval)
        : vm_(vm), file_(std::move(file)), err_(err), eval_(eval) {}

    // The top-level names are gathered before any code is emitted. That way a function compiled
    // early can already reach a top-level name defined later in the chunk through LoadTop.
    Proto* compile(const Chunk& chunk) {
        FnState fs;
        fs.toplevel = true;
        fs.proto = newProto("<toplevel>", xtal::FunKind::Fun);
        fn_ = &fs;
        // evalClass and evalOuter live on this stack frame. fs points at them only for the
        // duration of this call.
        ClassState evalClass;
        // The caller's boxed variables, as the locals of an enclosing function.
        FnState evalOuter;
        // With eval, a fake enclosing function stands for the calling frame. Its locals are the
        // caller's boxed variables, so resolveCapture turns a use of one of them into an ordinary
        // capture.
        if (eval_) {
            evalClass.ivars = eval_->ivars;
            fs.lexicalClass = &evalClass;
            evalOuter.scopes.emplace_back();
            for (const auto& [name, index] : eval_->boxed) {
                // The locals start out captured, so markCaptured returns at once and never touches
                // evalOuter's proto, which is null.
                evalOuter.locals.push_back(Local{name, index, true, {}, {}, {}, {}});
                evalOuter.scopes.back().push_back(&evalOuter.locals.back());
            }
            fs.parent = &evalOuter;
        }
        // This has to be decided before the first declare, because declare reads usesEval to box
        // named locals from the start.
        for (const StmtPtr& s : chunk.body) fs.usesEval = fs.usesEval || mentionsEval(*s);
        pushScope();
        // Only direct Define statements of the chunk with a Name target get a top-level index, and
        // the first occurrence wins. For example, a := 1; b := 2; a := 3 gives a index 0 and b
        // index 1.
        for (const StmtPtr& s : chunk.body)
            if (s->is<Define>())
                for (const ExprPtr& t : s->as<Define>().targets)
                    if (t->is<Name>() && !topIndex_.count(t->as<Name>().name)) {
                        topIndex_[t->as<Name>().name] = static_cast<std::uint32_t>(topNames_.size());
                        topNames_.push_back(t->as<Name>().name);
                    }
        // toplevelNames lists string-constant indices in the same order as the indices in
        // topIndex_.
        for (const std::string& n : topNames_) fs.proto->toplevelNames.push_back(stringConst(n));
        for (const StmtPtr& s : chunk.body) {
            // Compilation stops at the first error and compile returns nullptr.
            if (failed()) return nullptr;
            stmt(*s);
        }
        // A chunk that runs off its end returns undefined.
        emit(Op::PushUndefined);
        emit(Op::Return);
        finish(fs);
        // finish can itself record an error (oversized code), so failure is checked again here.
        return failed() ? nullptr : fs.proto;
    }

private:
    Vm& vm_;
    std::string file_;
    CompileError& err_;
    FnState* fn_ = nullptr;
    const EvalScope* eval_;
    std::unordered_map<std::string, std::uint32_t> topIndex_;
    std::vector<std::string> topNames_;
    std::set<std::string> topDefined_;

    // A non-empty error key is the only failure flag, so every error must carry a non-empty key.
    bool failed() const { return !err_.key.empty(); }
    // Later errors are ignored, so the reported location is the first fault.
    void error(int line, const char* key, MessageArgs args = {}) {
        if (failed()) return;
        err_.file = file_;
        err_.line = line;
        err_.key = key;
        err_.args = std::move(args);
    }

    Proto* newProto(std::string name, xtal::FunKind kind) {
        // Each proto pushes one root here. endFunction pops one root when a nested proto is linked
        // into its parent, which relies on strict nesting order. compileChunk truncates the list
        // to drop the rest.
        Proto* p = vm_.gc.make<Proto>(vm_.coreOf(CoreClass::Any));
        p->name = std::move(name);
        p->file = file_;
        p->funKind = kind;
        // Keep it reachable until it is linked into its parent.
        vm_.extraRoots.push_back(Value::object(p));
        return p;
    }

    // Closes any visibility range still open at the end of the function. maxStack is the tracked
    // high-water mark plus four.
    void finish(FnState& fs) {
        for (auto& n : fs.proto->localNames)
            if (n.toPc == kNone) n.toPc = static_cast<std::uint32_t>(fs.proto->code.size());
        fs.proto->numLocals = fs.nextSlot;
        fs.proto->maxStack = static_cast<std::uint32_t>(fs.maxDepth) + 4;
        if (fs.proto->code.size() > 0xFFFFFF) error(0, "XCE1027");
    }

    // ---- emission
    std::vector<std::uint32_t>& code() { return fn_->proto->code; }
    std::uint32_t here() { return static_cast<std::uint32_t>(code().size()); }

    // Appends a (pc, line) pair only when the line changes, so a run of code on one line costs one
    // entry. Non-positive lines are ignored.
    void line(int l) {
        if (l > 0 && l != fn_->lastLine) {
            fn_->proto->lines.push_back({here(), l});
            fn_->lastLine = l;
        }
    }

    // Returns the position of the opcode word, and its operands follow it. stackEffect receives
    // the operands because some effects depend on them, such as argument counts.
    std::uint32_t emit(Op op, std::initializer_list<std::uint32_t> operands = {}) {
        std::uint32_t at = here();
        code().push_back(static_cast<std::uint32_t>(op));
        for (std::uint32_t o : operands) code().push_back(o);
        int eff = stackEffect(op, code().data() + at + 1);
        fn_->depth += eff;
        if (fn_->depth > fn_->maxDepth) fn_->maxDepth = fn_->depth;
        return at;
    }
    // Emits a jump; returns the position of its target operand.
    std::uint32_t jump(Op op) { return emit(op, {0}) + 1; }
    // Sets the jump target to the current end of the code, so the jump lands on the next
    // instruction emitted.
    void patch(std::uint32_t operandPos) { code()[operandPos] = here(); }
    void patchTo(std::uint32_t operandPos, std::uint32_t target) { code()[operandPos] = target; }

    // Every call allocates a fresh inline-cache index in the current function, so no two
    // instructions share a cache.
    std::uint32_t cache() { return fn_->proto->numCaches++; }

    // Always appends; deduplication happens only in stringConst and numberConst.
    std::uint32_t constant(Value v) {
        auto& consts = fn_->proto->constants;
        consts.push_back(v);
        return static_cast<std::uint32_t>(consts.size() - 1);
    }
    // Deduplicates per function, and the index refers to the constants of fn_'s proto. Callers
    // building data for another function must therefore switch fn_ first, as resolveCapture does.
    std::uint32_t stringConst(std::string_view s) {
        auto it = fn_->stringConsts.find(std::string(s));
        if (it != fn_->stringConsts.end()) return it->second;
        std::uint32_t k = constant(Value::object(vm_.intern(s)));
        fn_->stringConsts.emplace(std::string(s), k);
        return k;
    }
    std::uint32_t numberConst(Value v) {
        auto it = fn_->numberConsts.find(v.bits());
        if (it != fn_->numberConsts.end()) return it->second;
        std::uint32_t k = constant(v);
        fn_->numberConsts.emplace(v.bits(), k);
        return k;
    }

    // ---- scopes and locals
    void pushScope() { fn_->scopes.emplace_back(); }
    // Closes the name ranges of the block's locals at the current position before dropping the
    // block.
    void popScope() {
        for (Local* l : fn_->scopes.back()) closeName(l);
        fn_->scopes.pop_back();
    }
    // Ends the visibility range of a local in the name table eval uses.
    void closeName(Local* l) {
        // Slots are never reused, so the only entry matching this slot with an open range belongs
        // to this local.
        for (auto& n : fn_->proto->localNames)
            if (n.slot == l->slot && n.toPc == kNone) n.toPc = here();
    }

    // An empty name makes a temporary. It gets a slot but stays out of scopes and localNames, so
    // neither name lookup nor eval can see it. In an eval-using function, named locals start out
    // captured.
    Local* declare(const std::string& name) {
        fn_->locals.push_back(Local{name, fn_->nextSlot++, fn_->usesEval && !name.empty(), {}, {}, {}, {}});
        Local* l = &fn_->locals.back();
        if (!name.empty()) {
            fn_->scopes.back().push_back(l);
            fn_->proto->localNames.push_back({stringConst(name), l->slot, here(), kNone});
        }
        return l;
    }
    Local* temp() { return declare(""); }

    // Searches the innermost block first and, within a block, the newest declaration first, so a
    // redefinition shadows an earlier one. Only fs itself is searched; enclosing functions go
    // through resolveCapture.
    Local* findLocal(FnState* fs, const std::string& name) {
        for (auto s = fs->scopes.rbegin(); s != fs->scopes.rend(); ++s)
            for (auto l = s->rbegin(); l != s->rend(); ++l)
                if ((*l)->name == name) return *l;
        return nullptr;
    }

    // Rewrites code that has already been emitted, in place. This works because each boxed opcode
    // takes the same operand layout as its plain form. For example, in x := 1; f := fun() { x },
    // the StoreLocal that defined x becomes DefineBoxed once f's body resolves x.
    void markCaptured(FnState* fs, Local* l) {
        if (l->captured) return;
        l->captured = true;
        auto& c = fs->proto->code;
        for (std::uint32_t p : l->loads) c[p] = static_cast<std::uint32_t>(Op::LoadBoxed);
        for (std::uint32_t p : l->stores) c[p] = static_cast<std::uint32_t>(Op::StoreBoxed);
        for (std::uint32_t p : l->incs) c[p] = static_cast<std::uint32_t>(Op::IncBoxed);
        for (std::uint32_t p : l->decls) {
            // A parameter placeholder that is still Nop Nop becomes BoxParam with the slot. Every
            // other declaration is a StoreLocal whose operand is kept.
            if (c[p] == static_cast<std::uint32_t>(Op::Nop)) {
                c[p] = static_cast<std::uint32_t>(Op::BoxParam);
                c[p + 1] = l->slot;
            } else {
                c[p] = static_cast<std::uint32_t>(Op::DefineBoxed);
            }
        }
    }

    // Index of `name` among fs's captures, capturing through the parents; -1 if no local.
    int resolveCapture(FnState* fs, const std::string& name) {
        // The top-level function of a normal chunk has no parent, so it never captures.
        if (!fs->parent) return -1;
        if (fs->toplevel && topIndex_.count(name)) return -1;   // eval'd code's own top-level name
        auto it = fs->captureIndex.find(name);
        if (it != fs->captureIndex.end()) return static_cast<int>(it->second);
        CaptureDesc d;
        // {true, slot} captures a local of the parent. {false, i} reuses the parent's capture i.
        // For a in g with h inside f inside g, f gets {true, slot of a} at index 0, and h gets
        // {false, 0}.
        if (Local* l = findLocal(fs->parent, name)) {
            markCaptured(fs->parent, l);
            d = {true, l->slot};
        } else {
            int i = resolveCapture(fs->parent, name);
            if (i < 0) return -1;
            d = {false, static_cast<std::uint32_t>(i)};
        }
        fs->proto->captures.push_back(d);
        {
            // stringConst writes into fn_'s constants, but the name belongs to fs's proto, so fn_
            // is swapped for the call.
            FnState* saved = fn_;
            fn_ = fs;
            fs->proto->captureNames.push_back(stringConst(name));
            fn_ = saved;
        }
        std::uint32_t idx = static_cast<std::uint32_t>(fs->proto->captures.size() - 1);
        fs->captureIndex.emplace(name, idx);
        return static_cast<int>(idx);
    }

    void loadLocal(Local* l) {
        std::uint32_t at = emit(l->captured ? Op::LoadBoxed : Op::LoadLocal, {l->slot});
        l->loads.push_back(at);
    }
    void storeLocal(Local* l) {
        std::uint32_t at = emit(l->captured ? Op::StoreBoxed : Op::StoreLocal, {l->slot});
        l->stores.push_back(at);
    }
    // Pops the value into a new variable (a fresh Box when captured).
    void defineLocal(Local* l) {
        std::uint32_t at = emit(l->captured ? Op::DefineBoxed : Op::StoreLocal, {l->slot});
        l->decls.push_back(at);
    }

    // Is `name` a member of an enclosing class body? Gives the class depth.
    bool resolveClassMember(const std::string& name, std::uint32_t& depth) {
        std::uint32_t level = 0;
        for (FnState* fs = fn_; fs; fs = fs->parent) {
            if (fs->classBody) {
                if (fs != fn_ && fs->classBody->members.count(name)) {
                    depth = level;
                    return true;
                }
                ++level;
            }
        }
        return false;
    }

    // The order of resolution is: a local of this function, a capture from enclosing functions, a
    // member of an enclosing class, a local of eval's calling frame, a top-level index, and
    // finally a global looked up by name with a cache.
    void loadName(const std::string& name, int ln) {
        if (Local* l = findLocal(fn_, name)) return loadLocal(l);
        int c = resolveCapture(fn_, name);
        if (c >= 0) {
            emit(Op::LoadCaptured, {static_cast<std::uint32_t>(c)});
            return;
        }
        std::uint32_t depth;
        if (resolveClassMember(name, depth)) {
            emit(Op::LoadOuterMember, {depth, stringConst(name), cache()});
            return;
        }
        if (evalName(name, false)) return;
        auto top = topIndex_.find(name);
        if (top != topIndex_.end()) {
            // At the top level itself, a name whose definition has not run yet raises.
            emit(!fn_->toplevel || topDefined_.count(name) ? Op::LoadTop : Op::LoadTopChecked, {top->second});
            return;
        }
        (void)ln;
        emit(Op::LoadName, {stringConst(name), cache()});
    }

    // Follows the same order as loadName, except that members of an enclosing class cannot be
    // assigned and an unknown name is an error instead of a global.
    void storeName(const std::string& name, int ln) {
        if (Local* l = findLocal(fn_, name)) return storeLocal(l);
        int c = resolveCapture(fn_, name);
        if (c >= 0) {
            emit(Op::StoreCaptured, {static_cast<std::uint32_t>(c)});
            return;
        }
        std::uint32_t depth;
        if (resolveClassMember(name, depth)) return error(ln, "XCE1019", {{"name", name}});
        if (evalName(name, true)) return;
        auto top = topIndex_.find(name);
        if (top != topIndex_.end()) {
            emit(Op::StoreTop, {top->second});
            return;
        }
        error(ln, "XCE1009", {{"name", name}});
    }

    // A name of the frame that called eval (only from eval's own top level).
    bool evalName(const std::string& name, bool store) {
        // This only applies in the top-level function of eval'd code. Functions nested there reach
        // the caller's variables only through the boxed captures set up in compile.
        if (!eval_ || !fn_->toplevel || topIndex_.count(name)) return false;
        // Searches from the back, so the last entry with a given name wins.
        for (auto it = eval_->locals.rbegin(); it != eval_->locals.rend(); ++it)
            if (it->first == name) {
                emit(store ? Op::StoreFrameLocal : Op::LoadFrameLocal, {it->second});
                return true;
            }
        return false;
    }

    // The index is the position in the lexical class's ivar list. After an error it returns 0;
    // nothing more is emitted anyway, because stmt and expr check failed().
    std::uint32_t ivarIndex(const std::string& name, int ln) {
        ClassState* cs = fn_->lexicalClass;
        if (cs)
            for (std::uint32_t i = 0; i < cs->ivars.size(); ++i)
                if (cs->ivars[i] == name) return i;
        error(ln, "XCE1023", {{"name", "_" + name}});
        return 0;
    }

    // True only in the outermost block of the top-level function. A definition inside a nested
    // block at the top level becomes a local instead of a top-level slot.
    bool atTopLevelScope() const { return fn_->toplevel && fn_->scopes.size() == 1; }

    // ---- statements
    void stmt(const Stmt& s) {
        if (failed()) return;
        line(s.line);
        switch (s.kind) {
        case StmtKind::Expr:
            expr(*s.as<ExprStmt>().expr);
            // An expression statement discards its value, keeping the stack balanced per
            // statement.
            emit(Op::Pop);
            break;
        case StmtKind::Block:
            pushScope();
            for (const StmtPtr& b : s.as<Block>().body) stmt(*b);
            popScope();
            break;
        case StmtKind::If: ifStmt(s.as<If>()); break;
        case StmtKind::While: whileStmt(s.as<While>()); break;
        case StmtKind::For: forStmt(s.as<For>()); break;
        case StmtKind::Iterate: iterateStmt(s.as<Iterate>()); break;
        case StmtKind::Switch: switchStmt(s.as<Switch>()); break;
        case StmtKind::Try: tryStmt(s.as<Try>()); break;
        case StmtKind::Throw:
            expr(*s.as<Throw>().value);
            emit(Op::Throw);
            break;
        case StmtKind::Assert: assertStmt(s.as<Assert>()); break;
        case StmtKind::Return: returnStmt(s.as<Return>()); break;
        case StmtKind::Break: jumpStmt(s.line, s.as<Break>().label, true); break;
        case StmtKind::Continue: jumpStmt(s.line, s.as<Continue>().label, false); break;
        case StmtKind::Define: defineStmt(s.as<Define>()); break;
        case StmtKind::Assign: assignStmt(s.as<Assign>()); break;
        case StmtKind::OpAssign: {
            const auto& o = s.as<OpAssign>();
            // Fused form only when the value cannot run code that changes the target first.
            const bool simple = o.value->is<IntLit>() || o.value->is<FloatLit>() || o.value->is<StringLit>() ||
                                o.value->is<Name>() || o.value->is<Const>() || o.value->is<IVar>();
            // The fused forms apply when the target is a local of this function, or a top-level
            // slot that no capture or class member shadows. At the top level itself, the name must
            // also already be defined. Everything else takes the generic load, operate and store
            // path.
            if (simple && o.target->is<Name>()) {
                const std::string& n = o.target->as<Name>().name;
                std::uint32_t opcode = static_cast<std::uint32_t>(binaryOpcode(o.op));
                // src is set only when the value names a local of this function. The From forms
                // then read both slots without pushing anything.
                Local* src = o.value->is<Name>() ? findLocal(fn_, o.value->as<Name>().name) : nullptr;
                if (Local* l = findLocal(fn_, n)) {
                    if (src) {
                        emit(Op::OpAssignLocalFrom, {l->slot, opcode, src->slot});
                    } else {
                        expr(*o.value);
                        emit(Op::OpAssignLocal, {l->slot, opcode});
                    }
                    break;
                }
                std::uint32_t depth;
                auto top = topIndex_.find(n);
                if (top != topIndex_.end() && resolveCapture(fn_, n) < 0 && !resolveClassMember(n, depth) &&
                    (!fn_->toplevel || topDefined_.count(n))) {
                    if (src) {
                        emit(Op::OpAssignTopFrom, {top->second, opcode, src->slot});
                    } else {
                        expr(*o.value);
                        emit(Op::OpAssignTop, {top->second, opcode});
                    }
                    break;
                }
            }
            updateTarget(*o.target, [&] {
                expr(*o.value);
                emit(Op::OpAssign, {static_cast<std::uint32_t>(binaryOpcode(o.op))});
            });
            break;
        }
        case StmtKind::IncDec: {
            const auto& o = s.as<IncDec>();
            if (o.target->is<Name>()) {
                if (Local* l = findLocal(fn_, o.target->as<Name>().name)) {
                    // The step operand is 1 or -1 stored as a 32-bit word, so -1 is 0xFFFFFFFF.
                    // The position goes into incs so a later capture turns IncLocal into IncBoxed.
                    std::uint32_t at = emit(l->captured ? Op::IncBoxed : Op::IncLocal,
                                            {l->slot, static_cast<std::uint32_t>(o.increment ? 1 : -1)});
                    l->incs.push_back(at);
                    break;
                }
            }
            updateTarget(*o.target, [&] { emit(o.increment ? Op::Inc : Op::Dec); });
            break;
        }
        }
    }

    void ifStmt(const If& s) {
        // The scope keeps the condition variable visible in both branches and closes it after the
        // whole if.
        pushScope();
        if (!s.condVar.empty()) {
            expr(*s.cond);
            Local* l = declare(s.condVar);
            defineLocal(l);
            loadLocal(l);
        }
        std::vector<std::uint32_t> toElse;
        // Without a condition variable, condJumps can fuse comparisons and split && and ||. With
        // one, the value is stored, reloaded and tested by a plain JumpIfFalse.
        if (s.condVar.empty()) condJumps(*s.cond, false, toElse);
        else toElse.push_back(jump(Op::JumpIfFalse));
        stmt(*s.then);
        if (s.otherwise) {
            std::uint32_t toEnd = jump(Op::Jump);
            for (std::uint32_t at : toElse) patch(at);
            stmt(*s.otherwise);
            patch(toEnd);
        } else {
            for (std::uint32_t at : toElse) patch(at);
        }
        popScope();
    }

    // Emits tests of `cond` that each jump when its truth equals `when` and fall through
    // otherwise, adding the operands to patch to `out`. `||` and `&&` become chains of tests,
    // each operand's comparison fused with its jump, instead of a value kept on the stack.
    void condJumps(const Expr& cond, bool when, std::vector<std::uint32_t>& out) {
        // With when false, a && b makes both operands jump to the else part when false. With when
        // false, a || b makes the left operand jump when true to just after the right operand's
        // test (into the then part), and the right operand jump to else when false.
        if (cond.is<Binary>()) {
            const Binary& b = cond.as<Binary>();
            if (b.op == BinaryOp::OrOr || b.op == BinaryOp::AndAnd) {
                const bool decidingTruth = b.op == BinaryOp::OrOr;   // a left operand this true decides
                if (when == decidingTruth) {
                    condJumps(*b.lhs, when, out);
                    condJumps(*b.rhs, when, out);
                } else {
                    std::vector<std::uint32_t> decided;
                    condJumps(*b.lhs, decidingTruth, decided);
                    condJumps(*b.rhs, when, out);
                    for (std::uint32_t at : decided) patch(at);
                }
                return;
            }
        }
        out.push_back(condJump(cond, when));
    }

    // Emits a test of `cond` that jumps when its truth equals `when`; returns the operand
    // to patch. Comparisons fuse with the jump (and with an Int right operand).
    std::uint32_t condJump(const Expr& cond, bool when) {
        if (cond.is<Binary>()) {
            const Binary& b = cond.as<Binary>();
            Op cmp = Op::Nop;
            switch (b.op) {
            case BinaryOp::Lt: cmp = Op::Lt; break;
            case BinaryOp::Le: cmp = Op::Le; break;
            case BinaryOp::Gt: cmp = Op::Gt; break;
            case BinaryOp::Ge: cmp = Op::Ge; break;
            case BinaryOp::Eq: cmp = Op::Eq; break;
            case BinaryOp::Ne: cmp = Op::Ne; break;
            default: break;
            }
            if (cmp != Op::Nop) {
                // The low bits hold the comparison opcode, and bit 0x100 marks a jump taken when
                // the result is true.
                std::uint32_t code = static_cast<std::uint32_t>(cmp) | (when ? 0x100u : 0u);
                line(cond.line);
                // The returned position is that of the target operand, which is always last. For
                // example, LocalCmpIntJump has slot, code, immediate and target, so the target is
                // at opcode position plus 4. The integer literal is cast to a 32-bit operand word.
                if (b.lhs->is<Name>() && b.rhs->is<IntLit>())
                    if (Local* l = findLocal(fn_, b.lhs->as<Name>().name))
                        return emit(Op::LocalCmpIntJump, {l->slot, code, static_cast<std::uint32_t>(b.rhs->as<IntLit>().value), 0}) + 4;
                expr(*b.lhs);
                if (b.rhs->is<IntLit>())
                    return emit(Op::CmpIntJump, {code, static_cast<std::uint32_t>(b.rhs->as<IntLit>().value), 0}) + 3;
                expr(*b.rhs);
                return emit(Op::CmpJump, {code, 0}) + 2;
            }
        }
        expr(cond);
        return jump(when ? Op::JumpIfTrue : Op::JumpIfFalse);
    }

    // `++i` / `--i` followed by `i <cmp> Int` on the same local of this function: one
    // ForStep. The first test (reached by the jump from the top) stays separate.
    bool forStep(const Stmt& next, const Expr& cond, std::uint32_t top, std::uint32_t toCond) {
        // Fuses only when the step is ++ or -- on a name, and the condition compares that same
        // name, as a local of this function, with an integer literal using one of the six
        // comparisons. Any other shape returns false and the caller emits the step and test
        // separately.
        if (!next.is<IncDec>() || !cond.is<Binary>()) return false;
        const IncDec& inc = next.as<IncDec>();
        const Binary& b = cond.as<Binary>();
        if (!inc.target->is<Name>() || !b.lhs->is<Name>() || !b.rhs->is<IntLit>()) return false;
        if (inc.target->as<Name>().name != b.lhs->as<Name>().name) return false;
        Local* l = findLocal(fn_, b.lhs->as<Name>().name);
        Op cmp = Op::Nop;
        switch (b.op) {
        case BinaryOp::Lt: cmp = Op::Lt; break;
        case BinaryOp::Le: cmp = Op::Le; break;
        case BinaryOp::Gt: cmp = Op::Gt; break;
        case BinaryOp::Ge: cmp = Op::Ge; break;
        case BinaryOp::Eq: cmp = Op::Eq; break;
        case BinaryOp::Ne: cmp = Op::Ne; break;
        default: break;
        }
        if (!l || cmp == Op::Nop) return false;
        line(next.line);
        std::uint32_t imm = static_cast<std::uint32_t>(b.rhs->as<IntLit>().value);
        std::uint32_t code = static_cast<std::uint32_t>(cmp) | 0x100u;
        // The resulting layout is top: body; ForStep slot, ±1, code, imm, top; Jump exit; cond:
        // the first test jumping to top; exit. toCond from the loop entry lands on that first
        // test.
        emit(Op::ForStep, {l->slot, static_cast<std::uint32_t>(inc.increment ? 1 : -1), code, imm, top});
        std::uint32_t exit = jump(Op::Jump);
        patch(toCond);
        patchTo(condJump(cond, true), top);
        patch(exit);
        return true;
    }

    // Whether a loop body can read `first_step` (a textual check of the tree: a mention
    // anywhere, even in a string, keeps the variable, which is only ever safe).
    static bool mentionsFirstStep(const Stmt* s) { return s && dump(*s).find("first_step") != std::string::npos; }
    // Whether code can call eval (textual, like mentionsFirstStep: a false positive only
    // costs Boxes).
    static bool mentionsEval(const Stmt& s) { return dump(s).find("eval") != std::string::npos; }
    static bool mentionsEval(const Expr& e) { return dump(e).find("eval") != std::string::npos; }

    // A function that calls eval captures every variable visible where it is made, so the
    // eval'd code sees the whole lexical environment.
    void captureEverything(FnState* fs) {
        std::vector<std::string> names;
        for (FnState* p = fs->parent; p; p = p->parent)
            for (const auto& scope : p->scopes)
                for (const Local* l : scope)
                    if (!l->name.empty()) names.push_back(l->name);
        for (const std::string& n : names) resolveCapture(fs, n);
    }

    // Recording the cleanup-stack size at loop entry means a break or continue unwinds only the
    // try, finally and iterator entries opened inside the loop.
    void beginLoop(const std::string& label, bool ownCleanup) {
        LoopInfo li;
        li.label = label;
        li.breakCleanups = fn_->cleanups.size();
        li.continueCleanups = fn_->cleanups.size() + (ownCleanup ? 1 : 0);
        fn_->loops.push_back(std::move(li));
    }
    void endLoop(std::uint32_t continueTarget, std::uint32_t breakTarget) {
        // The LoopInfo is moved out and popped before patching, so nothing referring to the loop
        // stack is held across the patches.
        LoopInfo li = std::move(fn_->loops.back());
        fn_->loops.pop_back();
        for (std::uint32_t p : li.breaks) patchTo(p, breakTarget);
        for (std::uint32_t p : li.continues) patchTo(p, continueTarget);
    }

    // Loops test their condition at the bottom: one jump per pass instead of two.
    //   init; first_step; Jump cond; top: body; cont: first_step = false; next;
    //   cond: JumpIf(cond) top; tail
    void whileStmt(const While& s) {
        loopStmt(s, nullptr, s.cond.get(), nullptr, [&] { stmt(*s.body); }, mentionsFirstStep(s.body.get()));
    }

    template <class Body>
    void loopStmt(const Loop& loop, const Stmt* init, const Expr* cond, const Stmt* next, Body body, bool firstStepRead) {
        pushScope();
        if (init) stmt(*init);
        const bool keepFirst = firstStepRead || loop.tail == LoopTail::Else;
        Local* first = nullptr;
        if (keepFirst) {
            emit(Op::PushTrue);
            first = declare("first_step");
            defineLocal(first);
        }
        beginLoop(loop.label, false);
        // Control enters at the test at the bottom. With no condition, the test is an
        // unconditional Jump back to top.
        std::uint32_t toCond = jump(Op::Jump);
        std::uint32_t top = here();
        body();
        // The continue target sits before the reset of first_step and before the step, so a
        // continue still runs the for-loop's step.
        std::uint32_t cont = here();
        if (first) {
            emit(Op::PushFalse);
            storeLocal(first);
        }
        if (next && cond && forStep(*next, *cond, top, toCond)) {
            // fused: the increment and the test are one instruction
        } else {
            if (next) stmt(*next);
            patch(toCond);
            if (cond) patchTo(condJump(*cond, true), top);
            else emit(Op::Jump, {top});
        }
        // The Nobreak tail runs on normal exit. break jumps to the end passed to endLoop, past
        // both kinds of tail.
        if (loop.tail == LoopTail::Nobreak) {
            stmt(*loop.tailBody);
        } else if (loop.tail == LoopTail::Else) {
            // first_step is still true only when no pass of the body finished, so the Else tail
            // runs only for a loop whose body never completed.
            loadLocal(first);
            std::uint32_t skip = jump(Op::JumpIfFalse);
            stmt(*loop.tailBody);
            patch(skip);
        }
        endLoop(cont, here());
        popScope();
    }

    void forStmt(const For& s) {
        bool read = mentionsFirstStep(s.body.get()) || mentionsFirstStep(s.next.get()) ||
                    (s.cond && dump(*s.cond).find("first_step") != std::string::npos);
        loopStmt(s, s.init.get(), s.cond.get(), s.next.get(), [&] { stmt(*s.body); }, read);
    }

    // Expects the iterator state below the parameter values, with the last value on top. The
    // parameters are therefore popped in reverse, and the iterator last.
    void storeIterState(Local* iter, const std::vector<Local*>& params) {
        for (auto it = params.rbegin(); it != params.rend(); ++it) storeLocal(*it);
        storeLocal(iter);
    }

    void iterateStmt(const Iterate& s) {
        pushScope();
        std::vector<Local*> params;
        // Each parameter starts as undefined in its own slot, and the slots are declared back to
        // back.
        for (const std::string& p : s.params) {
            emit(Op::PushUndefined);
            Local* l = declare(p);
            defineLocal(l);
            params.push_back(l);
        }
        bool read = s.tail == LoopTail::Else;
        for (const StmtPtr& b : s.body) read = read || mentionsFirstStep(b.get());
        Local* first = nullptr;
        if (read) {
            emit(Op::PushTrue);
            first = declare("first_step");
            defineLocal(first);
        }
        // The iterator lives in a temporary, so nothing can name it, capture it or box it.
        // runCleanups relies on that when it emits LoadLocal for it.
        Local* iter = temp();
        emit(Op::PushUndefined);
        defineLocal(iter);
        expr(*s.target);
        // The iterable is on the stack. IterFirst leaves the new iterator and the first values for
        // storeIterState.
        emit(Op::IterFirst, {static_cast<std::uint32_t>(params.size()), cache()});
        storeIterState(iter, params);
        // The whole loop runs under a handler, so an exception from the body reaches the handler
        // code emitted below.
        std::uint32_t handler = jump(Op::TryBegin);
        int depthAtTry = fn_->depth;
        // ownCleanup makes continue keep the loop's IterBreak entry, while break runs it, sending
        // block_break and closing the try.
        beginLoop(s.label, true);
        fn_->cleanups.push_back({CleanupKind::IterBreak, nullptr, iter->slot});
        // Test at the top once; afterwards IterLoop steps, stores and jumps back in one.
        loadLocal(iter);
        // If the iterator is false right after IterFirst, the body is skipped entirely.
        std::uint32_t exit = jump(Op::JumpIfFalse);
        std::uint32_t top = here();
        pushScope();
        for (const StmtPtr& b : s.body) stmt(*b);
        popScope();
        std::uint32_t cont = here();
        if (first) {
            emit(Op::PushFalse);
            storeLocal(first);
        }
        bool consecutive = true;
        for (std::size_t i = 0; i < params.size(); ++i) consecutive = consecutive && params[i]->slot == params[0]->slot + i;
        // IterLoop stores the values straight into a run of consecutive slots. Otherwise, IterNext
        // with separate stores and a JumpIfTrue does the same work.
        if (consecutive && !params.empty()) {
            emit(Op::IterLoop, {iter->slot, params[0]->slot, static_cast<std::uint32_t>(params.size()), top, cache()});
        } else {
            loadLocal(iter);
            emit(Op::IterNext, {static_cast<std::uint32_t>(params.size()), cache()});
            storeIterState(iter, params);
            loadLocal(iter);
            patchTo(jump(Op::JumpIfTrue), top);
        }
        // Normal exhaustion lands here and leaves through TryEnd without sending block_break. Only
        // break paths and the handler send it.
        patch(exit);
        fn_->cleanups.pop_back();
        emit(Op::TryEnd);
        if (s.tail == LoopTail::Nobreak) {
            stmt(*s.tailBody);
        } else if (s.tail == LoopTail::Else) {
            loadLocal(first);
            std::uint32_t skip = jump(Op::JumpIfFalse);
            stmt(*s.tailBody);
            patch(skip);
        }
        std::uint32_t toEnd = jump(Op::Jump);
        // An exception escaped the body: the iterator may handle it; it is released either way.
        patch(handler);
        // At handler entry the exception is on the stack, one above the depth at TryBegin.
        fn_->depth = depthAtTry + 1;
        Local* ex = temp();
        defineLocal(ex);
        loadLocal(iter);
        loadLocal(ex);
        // block_catch is called with kCallMaybe. Its result decides whether the exception is
        // swallowed, and block_break is sent in either case.
        emit(Op::Send, {stringConst("block_catch"), 1, kCallMaybe, cache()});
        Local* caught = temp();
        defineLocal(caught);
        loadLocal(iter);
        emit(Op::Send, {stringConst("block_break"), 0, kCallMaybe, cache()});
        emit(Op::Pop);
        loadLocal(caught);
        // A true result from block_catch continues after the loop. Otherwise the exception is
        // rethrown.
        std::uint32_t handled = jump(Op::JumpIfTrue);
        loadLocal(ex);
        emit(Op::Throw);
        patch(handled);
        patch(toEnd);
        // Both the swallowed-exception path and toEnd land here, and break also targets this
        // point.
        endLoop(cont, here());
        popScope();
    }

    void switchStmt(const Switch& s) {
        pushScope();
        // The value is evaluated once and stored, either in the named condition variable or in a
        // temporary, and each case value is compared with it through KeyEq.
        expr(*s.cond);
        Local* v;
        if (!s.condVar.empty()) v = declare(s.condVar);
        else v = temp();
        defineLocal(v);
        std::vector<std::uint32_t> toBody;
        for (const SwitchCase& c : s.cases) {
            std::vector<std::uint32_t> hits;
            for (const ExprPtr& e : c.values) {
                loadLocal(v);
                // Each case value gets its own Once cell. The value is computed the first time
                // this point runs and cached for later runs of the same switch.
                std::uint32_t cell = fn_->proto->numOnce++;
                // The second operand is the skip target, set below to just after SetOnce. A cached
                // value skips the evaluation.
                std::uint32_t once = emit(Op::Once, {cell, 0});
                expr(*e);
                emit(Op::SetOnce, {cell});
                fn_->depth -= 1;   // Once pushed either the cached or the fresh value, not both
                code()[once + 2] = here();
                emit(Op::KeyEq);
                hits.push_back(jump(Op::JumpIfTrue));
            }
            toBody.insert(toBody.end(), hits.begin(), hits.end());
            // kNone marks the end of one case's hit list in this flat vector. The second loop
            // patches hits up to each marker, which relies on kNone never being a code position.
            toBody.push_back(kNone);   // separator
        }
        std::uint32_t toDefault = jump(Op::Jump);
        std::vector<std::uint32_t> toEnd;
        std::size_t i = 0;
        for (const SwitchCase& c : s.cases) {
            for (; toBody[i] != kNone; ++i) patch(toBody[i]);
            ++i;
            stmt(*c.body);
            // Each case body ends with a jump to the end, so cases never fall through. When no
            // value matches, the default runs if present; otherwise control goes to the end.
            toEnd.push_back(jump(Op::Jump));
        }
        patch(toDefault);
        if (s.defaultBody) stmt(*s.defaultBody);
        for (std::uint32_t p : toEnd) patch(p);
        popScope();
    }

    void tryStmt(const Try& s) {
        // The depth is reset to depth0 + 1 at each handler, because the runtime pushes the
        // exception there.
        int depth0 = fn_->depth;
        std::uint32_t handler = jump(Op::TryBegin);
        // The entry lets break, continue and return inside the body emit TryEnd, and a copy of the
        // finally body, before leaving.
        fn_->cleanups.push_back({s.finallyBody ? CleanupKind::Finally : CleanupKind::Handler, s.finallyBody.get(), 0});
        stmt(*s.body);
        fn_->cleanups.pop_back();
        emit(Op::TryEnd);
        // On normal completion, the finally body is compiled inline after TryEnd. The finally body
        // is copied into every exit path rather than shared.
        if (s.finallyBody) stmt(*s.finallyBody);
        std::vector<std::uint32_t> toEnd{jump(Op::Jump)};
        patch(handler);
        fn_->depth = depth0 + 1;
        if (!s.catchVar.empty()) {
            std::uint32_t handler2 = 0;
            // With both catch and finally, the exception is first parked in a temporary, then
            // moved into the catch variable inside the new try.
            if (s.finallyBody) {
                // The catch body runs under a handler of its own so that finally still runs.
                Local* holder = temp();
                defineLocal(holder);
                handler2 = jump(Op::TryBegin);
                fn_->cleanups.push_back({CleanupKind::Finally, s.finallyBody.get(), 0});
                pushScope();
                loadLocal(holder);
                defineLocal(declare(s.catchVar));
                stmt(*s.catchBody);
                popScope();
                fn_->cleanups.pop_back();
                emit(Op::TryEnd);
                stmt(*s.finallyBody);
                toEnd.push_back(jump(Op::Jump));
                patch(handler2);
                fn_->depth = depth0 + 1;
                // An exception thrown from the catch body lands here. The finally body runs, then
                // the new exception is rethrown.
                Local* ex = temp();
                defineLocal(ex);
                stmt(*s.finallyBody);
                loadLocal(ex);
                emit(Op::Throw);
            } else {
                pushScope();
                defineLocal(declare(s.catchVar));
                stmt(*s.catchBody);
                popScope();
                toEnd.push_back(jump(Op::Jump));
            }
        } else {
            // Without a catch variable, this path runs only for try/finally. The finally body runs
            // and the exception is rethrown.
            Local* ex = temp();
            defineLocal(ex);
            if (s.finallyBody) stmt(*s.finallyBody);
            loadLocal(ex);
            emit(Op::Throw);
        }
        for (std::uint32_t p : toEnd) patch(p);
        fn_->depth = depth0;
    }

    // Runs the cleanups from the innermost down to index `downTo` (exclusive of lower ones).
    void runCleanups(std::size_t downTo) {
        // The cleanup stack is truncated while each entry is compiled, so a finally body compiled
        // here sees only the outer entries, and a return inside it does not re-run itself. The
        // full stack is restored afterwards because compilation continues inside the try. For
        // return inside try { try {} finally {A} } finally {B}, this emits TryEnd, A, TryEnd, B,
        // and then the Return.
        std::vector<Cleanup> saved = fn_->cleanups;
        for (std::size_t i = saved.size(); i > downTo; --i) {
            const Cleanup c = saved[i - 1];
            fn_->cleanups.resize(i - 1);
            emit(Op::TryEnd);
            if (c.kind == CleanupKind::Finally) {
                stmt(*c.finallyBody);
            } else if (c.kind == CleanupKind::IterBreak) {
                emit(Op::LoadLocal, {c.iterSlot});   // the iterator temp is never captured
                emit(Op::Send, {stringConst("block_break"), 0, kCallMaybe, cache()});
                emit(Op::Pop);
            }
        }
        fn_->cleanups = saved;
    }
    void jumpStmt(int ln, const std::string& label, bool isBreak) {
        // A break or continue outside any loop of this function is an error, and so is a label
        // matching no open loop.
        if (fn_->loops.empty()) return error(ln, "XCE1006");
        std::size_t li = fn_->loops.size() - 1;
        // Without a label the innermost loop is used; with a label, the nearest enclosing loop
        // with that name.
        if (!label.empty()) {
            while (fn_->loops[li].label != label) {
                if (li == 0) return error(ln, "XCE1006");
                --li;
            }
        }
        // Index, not reference: a finally body compiled here may push loops of its own.
        runCleanups(isBreak ? fn_->loops[li].breakCleanups : fn_->loops[li].continueCleanups);
        std::uint32_t p = jump(Op::Jump);
        (isBreak ? fn_->loops[li].breaks : fn_->loops[li].continues).push_back(p);
    }

    void returnStmt(const Return& s) {
        // The return values are evaluated before the cleanups, so finally bodies run with the
        // result already on the stack. Every cleanup of the function is unwound.
        pushValues(s.values, s.line);
        runCleanups(0);
        emit(Op::Return);
    }

    // Pushes a list of expressions as one value (multiple values packed).
    void pushValues(const ExprList& values, int ln) {
        // More than 255 values is an error. Zero values give undefined, one value stays as it is,
        // and several are packed by MakeValues.
        if (values.size() > 255) return error(ln, "XCE1022");
        if (values.empty()) {
            emit(Op::PushUndefined);
            return;
        }
        for (const ExprPtr& e : values) expr(*e);
        if (values.size() > 1) emit(Op::MakeValues, {static_cast<std::uint32_t>(values.size())});
    }

    void assertStmt(const Assert& s) {
        // With debugging off, the condition and message are never evaluated. An assert without a
        // condition asserts false, and condText is the source text.
        std::uint32_t skip = jump(Op::JumpIfNoDebug);
        if (s.cond) expr(*s.cond);
        else emit(Op::PushFalse);
        if (s.message) expr(*s.message);
        emit(Op::Assert, {stringConst(s.condText), s.message ? 1u : 0u});
        patch(skip);
    }

    // ---- definitions and assignments

    // Values for `n` targets: one value stays as it is for one target; otherwise adjusted.
    void pushAdjusted(const ExprList& values, std::size_t n) {
        for (const ExprPtr& e : values) expr(*e);
        // For example, a, b := f() pushes one value and emits Adjust 1 2.
        if (values.size() != n)
            emit(Op::Adjust, {static_cast<std::uint32_t>(values.size()), static_cast<std::uint32_t>(n)});
    }

    void nameFun(const Expr& value, const std::string& name) {
        // An anonymous function or class takes the name it is defined under. The pending name is
        // consumed, and cleared, by the next funExpr or classExpr, so the value must be compiled
        // immediately after this call.
        if (value.is<ast::Fun>() && value.as<ast::Fun>().name.empty()) pendingFunName_ = name;
        if (value.is<ast::Class>() && value.as<ast::Class>().name.empty()) pendingClassName_ = name;
    }
    std::string pendingFunName_, pendingClassName_;

    void defineStmt(const Define& s) {
        const std::size_t n = s.targets.size();
        if (n == 1 && s.values.size() == 1) {
            const Expr& t = *s.targets[0];
            if (t.is<Name>()) {
                if (s.values[0]->is<ast::Class>()) {
                    // The class's own name is bound before its body runs, so members
                    // keyed or typed by the class (`op_mul#M`) can refer to it.
                    classExpr(s.values[0]->as<ast::Class>(), &t.as<Name>());
                    return;
                }
                const std::string& name = t.as<Name>().name;
                nameFun(*s.values[0], name);
                // At the top level, a function with a top-level name refers to itself through its
                // top-level slot instead, so only other functions get a local declared first.
                if (s.values[0]->is<ast::Fun>() && !(atTopLevelScope() && topIndex_.count(name))) {
                    // A local function sees its own name (it can recur): the variable
                    // exists, undefined, before the function is made.
                    Local* l = declare(name);
                    emit(Op::PushUndefined);
                    defineLocal(l);
                    expr(*s.values[0]);
                    storeLocal(l);
                    return;
                }
                expr(*s.values[0]);
                defineName(name, t.line);
                return;
            }
            // Any other single target is treated as a member.
            memberParts(t.as<ast::Member>());
            nameFun(*s.values[0], t.as<ast::Member>().member.name);
            expr(*s.values[0]);
            defineMemberOp(t.as<ast::Member>());
            return;
        }
        // Multiple: target objects first, then the values, then the stores left to right.
        std::vector<std::vector<Local*>> parts(n);
        // Multiple definition: member target objects are evaluated and saved first, then the
        // values, then each target is stored in turn.
        for (std::size_t i = 0; i < n; ++i)
            if (s.targets[i]->is<ast::Member>()) parts[i] = saveMemberParts(s.targets[i]->as<ast::Member>());
        pushAdjusted(s.values, n);
        std::vector<Local*> vals(n);
        // The temporaries are filled from the last value back, because the last value is on top of
        // the stack.
        for (std::size_t i = n; i-- > 0;) {
            vals[i] = temp();
            defineLocal(vals[i]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Expr& t = *s.targets[i];
            if (t.is<Name>()) {
                loadLocal(vals[i]);
                defineName(t.as<Name>().name, t.line);
            } else {
                for (Local* p : parts[i]) loadLocal(p);
                loadLocal(vals[i]);
                defineMemberOp(t.as<ast::Member>());
            }
        }
    }

    void defineName(const std::string& name, int ln) {
        // A top-level name defined in the outermost block goes to its slot and is marked defined.
        // Anywhere else, each definition declares a new local, so a repeated definition shadows
        // the earlier one.
        if (atTopLevelScope() && topIndex_.count(name)) {
            emit(Op::StoreTop, {topIndex_[name]});
            topDefined_.insert(name);
            return;
        }
        (void)ln;
        defineLocal(declare(name));
    }

    // Pushes the object (and computed name, key) of a member target.
    void memberParts(const ast::Member& m) {
        expr(*m.object);
        if (m.member.computed) expr(*m.member.computed);
        if (m.member.secondaryKey) expr(*m.member.secondaryKey);
    }
    std::vector<Local*> saveMemberParts(const ast::Member& m) {
        // The count is the object plus the computed name and the secondary key when present, in
        // the order memberParts pushes them.
        std::size_t count = 1 + (m.member.computed ? 1 : 0) + (m.member.secondaryKey ? 1 : 0);
        memberParts(m);
        std::vector<Local*> out(count);
        // The temporaries are filled in reverse for the same reason as the values in defineStmt.
        for (std::size_t i = count; i-- > 0;) {
            out[i] = temp();
            defineLocal(out[i]);
        }
        return out;
    }
    void defineMemberOp(const ast::Member& m, xtal::Access access = xtal::Access::Public) {
        if (!m.member.computed && !m.member.secondaryKey) {
            emit(Op::DefineMember, {stringConst(m.member.name), static_cast<std::uint32_t>(access)});
            return;
        }
        std::uint32_t flags = (m.member.computed ? kMemberHasName : 0) | (m.member.secondaryKey ? kMemberHasKey : 0) |
                              (static_cast<std::uint32_t>(access) << 8);
        emit(Op::DefineMemberEx, {flags, m.member.computed ? 0u : stringConst(m.member.name)});
    }

    void assignStmt(const Assign& s) {
        const std::size_t n = s.targets.size();
        if (n == 1 && s.values.size() == 1) {
            const Expr& t = *s.targets[0];
            if (t.is<Name>()) {
                // A name or an instance variable takes the value directly, with no temporaries.
                expr(*s.values[0]);
                storeName(t.as<Name>().name, t.line);
                return;
            }
            if (t.is<IVar>()) {
                expr(*s.values[0]);
                emit(Op::StoreIvar, {ivarIndex(t.as<IVar>().name, t.line), cache()});
                return;
            }
            // For member and index targets, the object and key are evaluated and saved before the
            // value. Evaluation order is therefore object, key, value.
            std::vector<Local*> parts = saveTargetParts(t);
            expr(*s.values[0]);
            Local* v = temp();
            defineLocal(v);
            storeTarget(t, parts, v);
            return;
        }
        // Multiple assignment: every target's parts first, then all values, then the stores from
        // left to right.
        std::vector<std::vector<Local*>> parts(n);
        for (std::size_t i = 0; i < n; ++i) parts[i] = saveTargetParts(*s.targets[i]);
        pushAdjusted(s.values, n);
        std::vector<Local*> vals(n);
        for (std::size_t i = n; i-- > 0;) {
            vals[i] = temp();
            defineLocal(vals[i]);
        }
        for (std::size_t i = 0; i < n; ++i) storeTarget(*s.targets[i], parts[i], vals[i]);
    }

    // Name and instance-variable targets give an empty list. A member gives object, then computed
    // name, then secondary key. An index gives object, then key. parts.back() is the secondary key
    // when one is present.
    std::vector<Local*> saveTargetParts(const Expr& t) {
        std::vector<Local*> out;
        auto save = [&](const Expr& e) {
            expr(e);
            Local* l = temp();
            defineLocal(l);
            out.push_back(l);
        };
        if (t.is<ast::Member>()) {
            const ast::Member& m = t.as<ast::Member>();
            save(*m.object);
            if (m.member.computed) save(*m.member.computed);
            if (m.member.secondaryKey) save(*m.member.secondaryKey);
        } else if (t.is<Index>()) {
            save(*t.as<Index>().object);
            save(*t.as<Index>().key);
        }
        return out;
    }

    void storeTarget(const Expr& t, const std::vector<Local*>& parts, Local* v) {
        if (t.is<Name>()) {
            loadLocal(v);
            storeName(t.as<Name>().name, t.line);
        } else if (t.is<IVar>()) {
            loadLocal(v);
            emit(Op::StoreIvar, {ivarIndex(t.as<IVar>().name, t.line), cache()});
        } else if (t.is<Index>()) {
            loadLocal(parts[0]);
            loadLocal(parts[1]);
            loadLocal(v);
            emit(Op::SetAt);
        } else if (t.is<ast::Member>()) {
            const ast::Member& m = t.as<ast::Member>();
            loadLocal(parts[0]);
            // ?. adds kCallMaybe to the setter call.
            std::uint32_t maybe = m.access == MemberKind::DotQ ? kCallMaybe : 0;
            if (!m.member.computed && !m.member.secondaryKey) {
                loadLocal(v);
                // Assigning a member is a call of set_<name> with one argument, and the call's
                // result is dropped below.
                emit(Op::Send, {stringConst("set_" + m.member.name), 1, maybe, cache()});
            } else {
                std::uint32_t flags = maybe | kCallHasName;
                if (m.member.computed) {
                    // A computed name builds set_ plus the name at run time with Cat.
                    emit(Op::PushConst, {stringConst("set_")});
                    loadLocal(parts[1]);
                    emit(Op::Cat);
                } else {
                    emit(Op::PushConst, {stringConst("set_" + m.member.name)});
                }
                if (m.member.secondaryKey) {
                    flags |= kCallHasKey;
                    loadLocal(parts.back());
                }
                loadLocal(v);
                emit(Op::SendEx, {1, flags});
            }
            emit(Op::Pop);
        } else {
            // Any other target kind is rejected with an error.
            error(t.line, "XCE1012");
        }
    }

    // target = f(target): `produce` expects the current value on the stack and leaves the new one.
    template <class F> void updateTarget(const Expr& t, F produce) {
        if (t.is<Name>()) {
            loadName(t.as<Name>().name, t.line);
            produce();
            storeName(t.as<Name>().name, t.line);
        } else if (t.is<IVar>()) {
            std::uint32_t i = ivarIndex(t.as<IVar>().name, t.line);
            emit(Op::LoadIvar, {i, cache()});
            produce();
            emit(Op::StoreIvar, {i, cache()});
        } else if (t.is<Index>()) {
            expr(*t.as<Index>().object);
            expr(*t.as<Index>().key);
            // Dup2 copies the object and the key, so At consumes one pair and SetAt the other.
            // Each is evaluated only once.
            emit(Op::Dup2);
            emit(Op::At);
            produce();
            emit(Op::SetAt);
        } else if (t.is<ast::Member>()) {
            // Member targets are saved first. Both the getter and the setter then use the same
            // object and name, and each is evaluated once.
            std::vector<Local*> parts = saveTargetParts(t);
            const ast::Member& m = t.as<ast::Member>();
            loadLocal(parts[0]);
            readProperty(m, parts);
            produce();
            Local* v = temp();
            defineLocal(v);
            storeTarget(t, parts, v);
        } else {
            error(t.line, "XCE1012");
        }
    }

    // obj is on the stack; reads obj.name (a call with no arguments).
    void readProperty(const ast::Member& m, const std::vector<Local*>& parts) {
        std::uint32_t maybe = m.access == MemberKind::DotQ ? kCallMaybe : 0;
        if (!m.member.computed && !m.member.secondaryKey) {
            emit(Op::Send, {stringConst(m.member.name), 0, maybe, cache()});
            return;
        }
        std::uint32_t flags = maybe;
        if (m.member.computed) {
            flags |= kCallHasName;
            loadLocal(parts[1]);
        } else {
            flags |= kCallHasName;
            emit(Op::PushConst, {stringConst(m.member.name)});
        }
        if (m.member.secondaryKey) {
            flags |= kCallHasKey;
            loadLocal(parts.back());
        }
        emit(Op::SendEx, {0, flags});
    }

    // ---- expressions
    static Op binaryOpcode(BinaryOp op) {
        // Operators without a direct opcode map to Nop. binaryExpr handles &&, || and ranges
        // itself.
        switch (op) {
        case BinaryOp::Add: return Op::Add;
        case BinaryOp::Sub: return Op::Sub;
        case BinaryOp::Cat: return Op::Cat;
        case BinaryOp::Mul: return Op::Mul;
        case BinaryOp::Div: return Op::Div;
        case BinaryOp::Mod: return Op::Mod;
        case BinaryOp::Shl: return Op::Shl;
        case BinaryOp::Shr: return Op::Shr;
        case BinaryOp::Ushr: return Op::Ushr;
        case BinaryOp::And: return Op::And;
        case BinaryOp::Or: return Op::Or;
        case BinaryOp::Xor: return Op::Xor;
        case BinaryOp::Eq: return Op::Eq;
        case BinaryOp::Ne: return Op::Ne;
        case BinaryOp::Id: return Op::Id;
        case BinaryOp::NotId: return Op::NotId;
        case BinaryOp::Lt: return Op::Lt;
        case BinaryOp::Gt: return Op::Gt;
        case BinaryOp::Le: return Op::Le;
        case BinaryOp::Ge: return Op::Ge;
        case BinaryOp::Is: return Op::Is;
        case BinaryOp::NotIs: return Op::NotIs;
        case BinaryOp::In: return Op::In;
        case BinaryOp::NotIn: return Op::NotIn;
        default: return Op::Nop;
        }
    }

    void expr(const Expr& e) {
        // Each case leaves exactly one value on the stack.
        if (failed()) return;
        line(e.line);
        switch (e.kind) {
        case ExprKind::Int: emit(Op::PushInt, {static_cast<std::uint32_t>(e.as<IntLit>().value)}); break;
        case ExprKind::Float: emit(Op::PushConst, {numberConst(Value::real(e.as<FloatLit>().value))}); break;
        case ExprKind::String: emit(Op::PushConst, {stringConst(e.as<StringLit>().value)}); break;
        case ExprKind::Const:
            switch (e.as<Const>().value) {
            case ConstValue::Null: emit(Op::PushNull); break;
            case ConstValue::Undefined: emit(Op::PushUndefined); break;
            case ConstValue::True: emit(Op::PushTrue); break;
            case ConstValue::False: emit(Op::PushFalse); break;
            }
            break;
        case ExprKind::This: emit(Op::LoadThis); break;
        case ExprKind::Callee: emit(Op::LoadCallee); break;
        case ExprKind::Name: loadName(e.as<Name>().name, e.line); break;
        case ExprKind::IVar: emit(Op::LoadIvar, {ivarIndex(e.as<IVar>().name, e.line), cache()}); break;
        case ExprKind::Unary: {
            const auto& u = e.as<Unary>();
            expr(*u.operand);
            // Indexed by the unary operator's enum value, so the order must match Pos, Neg, Com,
            // Not.
            static const Op kOps[] = {Op::Pos, Op::Neg, Op::Com, Op::Not};
            emit(kOps[static_cast<int>(u.op)]);
            break;
        }
        case ExprKind::Binary: binaryExpr(e.as<Binary>()); break;
        case ExprKind::Ternary: {
            const auto& t = e.as<Ternary>();
            expr(*t.cond);
            std::uint32_t toElse = jump(Op::JumpIfFalse);
            expr(*t.then);
            std::uint32_t toEnd = jump(Op::Jump);
            // Both branches push into the same stack slot, but emit counted the then value, so one
            // is taken back.
            fn_->depth -= 1;
            patch(toElse);
            expr(*t.otherwise);
            patch(toEnd);
            break;
        }
        case ExprKind::Catch: {
            const auto& c = e.as<ast::Catch>();
            // expr catch(var) alt: an exception in expr is bound to var in a scope of its own, and
            // alt gives the result instead.
            int depth0 = fn_->depth;
            std::uint32_t handler = jump(Op::TryBegin);
            fn_->cleanups.push_back({CleanupKind::Handler, nullptr, 0});
            expr(*c.expr);
            fn_->cleanups.pop_back();
            emit(Op::TryEnd);
            std::uint32_t toEnd = jump(Op::Jump);
            patch(handler);
            fn_->depth = depth0 + 1;
            pushScope();
            defineLocal(declare(c.var));
            expr(*c.alt);
            popScope();
            patch(toEnd);
            break;
        }
        case ExprKind::Once: {
            std::uint32_t cell = fn_->proto->numOnce++;
            std::uint32_t at = emit(Op::Once, {cell, 0});
            // Once and the expression would otherwise both count as pushes of the one result.
            fn_->depth -= 1;
            expr(*e.as<ast::Once>().expr);
            emit(Op::SetOnce, {cell});
            // The skip operand points past SetOnce, so a cached value jumps straight to the code
            // that uses it.
            code()[at + 2] = here();
            break;
        }
        case ExprKind::Member: memberExpr(e.as<ast::Member>()); break;
        case ExprKind::Call: callExpr(e.as<ast::Call>()); break;
        case ExprKind::Index:
            expr(*e.as<Index>().object);
            expr(*e.as<Index>().key);
            emit(Op::At);
            break;
        case ExprKind::ToArray:
            expr(*e.as<ast::ToArray>().object);
            emit(Op::ToArray);
            break;
        case ExprKind::ToMap:
            expr(*e.as<ast::ToMap>().object);
            emit(Op::ToMap);
            break;
        case ExprKind::ArrayLit: {
            const auto& a = e.as<ArrayLit>();
            for (const ExprPtr& x : a.elements) expr(*x);
            emit(Op::MakeArray, {static_cast<std::uint32_t>(a.elements.size())});
            break;
        }
        case ExprKind::MapLit: {
            const auto& m = e.as<MapLit>();
            for (const MapEntry& x : m.entries) {
                expr(*x.key);
                expr(*x.value);
            }
            emit(Op::MakeMap, {static_cast<std::uint32_t>(m.entries.size())});
            break;
        }
        case ExprKind::Values: {
            const auto& v = e.as<ast::Values>();
            for (const ExprPtr& x : v.elements) expr(*x);
            emit(Op::MakeValues, {static_cast<std::uint32_t>(v.elements.size())});
            break;
        }
        case ExprKind::Fun: funExpr(e.as<ast::Fun>()); break;
        case ExprKind::DoFun:
            funExpr(*e.as<DoFun>().fun);
            emit(Op::Call, {0, 0});
            break;
        case ExprKind::Class: classExpr(e.as<ast::Class>()); break;
        case ExprKind::Yield:
            pushValues(e.as<ast::Yield>().values, e.line);
            emit(Op::Yield);
            break;
        }
    }

    void binaryExpr(const Binary& b) {
        switch (b.op) {
        case BinaryOp::AndAnd:
        case BinaryOp::OrOr: {
            expr(*b.lhs);
            // The Keep jumps leave the left value as the result when they jump. Otherwise the
            // value is dropped and the right side's value replaces it, so depth is corrected by
            // one.
            std::uint32_t j = jump(b.op == BinaryOp::AndAnd ? Op::JumpIfFalseKeep : Op::JumpIfTrueKeep);
            fn_->depth -= 1;
            expr(*b.rhs);
            patch(j);
            return;
        }
        case BinaryOp::RangeClosed:
        case BinaryOp::RangeRightOpen:
        case BinaryOp::RangeLeftOpen:
        case BinaryOp::RangeOpen:
            expr(*b.lhs);
            expr(*b.rhs);
            // The operand is the offset from RangeClosed, which relies on the four range operators
            // being consecutive in that order.
            emit(Op::Range, {static_cast<std::uint32_t>(b.op) - static_cast<std::uint32_t>(BinaryOp::RangeClosed)});
            return;
        default:
            expr(*b.lhs);
            // +, - and * with an integer literal on the right use ArithImm, and the literal is
            // never pushed.
            if ((b.op == BinaryOp::Add || b.op == BinaryOp::Sub || b.op == BinaryOp::Mul) && b.rhs->is<IntLit>()) {
                emit(Op::ArithImm, {static_cast<std::uint32_t>(binaryOpcode(b.op)), static_cast<std::uint32_t>(b.rhs->as<IntLit>().value)});
                return;
            }
            expr(*b.rhs);
            emit(binaryOpcode(b.op));
        }
    }

    void memberExpr(const ast::Member& m) {
        expr(*m.object);
        // A dot access is a call with no arguments. A :: access loads the member itself, and its ?
        // form sets maybe on LoadMember or kMemberMaybe on LoadMemberEx.
        if (m.access == MemberKind::Dot || m.access == MemberKind::DotQ) {
            std::uint32_t maybe = m.access == MemberKind::DotQ ? kCallMaybe : 0;
            if (!m.member.computed && !m.member.secondaryKey) {
                emit(Op::Send, {stringConst(m.member.name), 0, maybe, cache()});
                return;
            }
            pushMemberName(m);
            emit(Op::SendEx, {0, maybe | kCallHasName | (m.member.secondaryKey ? kCallHasKey : 0)});
            return;
        }
        std::uint32_t maybe = m.access == MemberKind::DoubleColonQ ? 1 : 0;
        if (!m.member.computed && !m.member.secondaryKey) {
            emit(Op::LoadMember, {stringConst(m.member.name), maybe, cache()});
            return;
        }
        if (m.member.computed) expr(*m.member.computed);
        if (m.member.secondaryKey) expr(*m.member.secondaryKey);
        std::uint32_t flags = (maybe ? kMemberMaybe : 0) | (m.member.computed ? kMemberHasName : 0) |
                              (m.member.secondaryKey ? kMemberHasKey : 0);
        emit(Op::LoadMemberEx, {flags, m.member.computed ? 0u : stringConst(m.member.name)});
    }

    // Pushes the name (constant or computed) and the secondary key when present.
    void pushMemberName(const ast::Member& m) {
        if (m.member.computed) expr(*m.member.computed);
        else emit(Op::PushConst, {stringConst(m.member.name)});
        if (m.member.secondaryKey) expr(*m.member.secondaryKey);
    }

    std::uint32_t pushArgs(const ast::Call& c, std::uint32_t& flags) {
        std::uint32_t argc = 0, named = 0;
        // Positional arguments come first, then the spread value as one more positional argument,
        // then name and value pairs. For example, f(1, x: 2, 3) evaluates 1, 3, "x", 2, with argc
        // 2 and 1 named count stored from bit 8 of flags.
        for (const Arg& a : c.args)
            if (a.name.empty()) {
                expr(*a.value);
                ++argc;
            }
        if (c.spread) {
            expr(*c.spread);
            ++argc;
            flags |= kCallSpread;
        }
        for (const Arg& a : c.args)
            if (!a.name.empty()) {
                emit(Op::PushConst, {stringConst(a.name)});
                expr(*a.value);
                ++named;
            }
        flags |= named << 8;
        return argc;
    }

    void callExpr(const ast::Call& c) {
        // A method call with . or ?. sends directly to the object. Any other callee is evaluated
        // to a value and called.
        if (c.callee->is<ast::Member>()) {
            const ast::Member& m = c.callee->as<ast::Member>();
            if (m.access == MemberKind::Dot || m.access == MemberKind::DotQ) {
                std::uint32_t flags = m.access == MemberKind::DotQ ? kCallMaybe : 0;
                expr(*m.object);
                if (!m.member.computed && !m.member.secondaryKey) {
                    // The name constant is taken before the arguments are pushed. It only adds a
                    // constant and emits no code.
                    std::uint32_t name = stringConst(m.member.name);
                    std::uint32_t argc = pushArgs(c, flags);
                    emit(Op::Send, {name, argc, flags, cache()});
                    return;
                }
                pushMemberName(m);
                flags |= kCallHasName | (m.member.secondaryKey ? kCallHasKey : 0);
                std::uint32_t argc = pushArgs(c, flags);
                emit(Op::SendEx, {argc, flags});
                return;
            }
        }
        expr(*c.callee);
        std::uint32_t flags = 0;
        std::uint32_t argc = pushArgs(c, flags);
        emit(Op::Call, {argc, flags});
    }

    // ---- functions and classes

    FnState* beginFunction(std::string name, xtal::FunKind kind) {
        // Allocated here and freed by endFunction. A function defined directly in a class body
        // gets that class for _x lookups; otherwise it inherits the enclosing function's class.
        auto* fs = new FnState;
        fs->parent = fn_;
        fs->proto = newProto(std::move(name), kind);
        fs->lexicalClass = fn_->classBody ? fn_->classBody : fn_->lexicalClass;
        fn_ = fs;
        pushScope();
        return fs;
    }
    // Ends the function and emits MakeClosure in the parent; returns the proto index.
    std::uint32_t endFunction(FnState* fs, bool makeClosure = true) {
        finish(*fs);
        fn_ = fs->parent;
        Proto* p = fs->proto;
        delete fs;
        fn_->proto->protos.push_back(p);
        vm_.extraRoots.pop_back();
        std::uint32_t idx = static_cast<std::uint32_t>(fn_->proto->protos.size() - 1);
        if (makeClosure) emit(Op::MakeClosure, {idx});
        return idx;
    }

    static xtal::FunKind funKind(ast::FunKind k) {
        switch (k) {
        case ast::FunKind::Fun: return xtal::FunKind::Fun;
        case ast::FunKind::Method: return xtal::FunKind::Method;
        case ast::FunKind::Fiber: return xtal::FunKind::Fiber;
        case ast::FunKind::Lambda: return xtal::FunKind::Lambda;
        }
        return xtal::FunKind::Fun;
    }

    void funExpr(const ast::Fun& f, xtal::FunKind forced = xtal::FunKind::Fun, bool force = false) {
        std::string name = f.name.empty() ? pendingFunName_ : f.name;
        pendingFunName_.clear();
        FnState* fs = beginFunction(name, force ? forced : funKind(f.funKind));
        // Whether the function uses eval is decided before its parameters are declared, so they
        // are boxed too, and everything visible is captured before any code is emitted.
        for (const StmtPtr& s : f.body) fs->usesEval = fs->usesEval || mentionsEval(*s);
        for (const ast::Param& pa : f.params)
            fs->usesEval = fs->usesEval || (pa.defaultValue && mentionsEval(*pa.defaultValue));
        if (fs->usesEval) captureEverything(fs);
        Proto* p = fs->proto;
        // numRequired counts only the parameters without a default.
        p->numParams = static_cast<std::uint32_t>(f.params.size());
        p->hasVarargs = f.varargs.has_value();
        std::vector<Local*> params;
        for (const ast::Param& pa : f.params) {
            params.push_back(declare(pa.name));
            p->paramNames.push_back(stringConst(pa.name));
            if (!pa.defaultValue) ++p->numRequired;
        }
        if (f.varargs) declare(*f.varargs);
        // Placeholders that become BoxParam if a closure captures the parameter.
        auto placeholder = [&](Local* l) {
            std::uint32_t at = here();
            code().push_back(static_cast<std::uint32_t>(l->captured ? Op::BoxParam : Op::Nop));
            code().push_back(l->captured ? l->slot : static_cast<std::uint32_t>(Op::Nop));
            l->decls.push_back(at);
        };
        for (Local* l : params) placeholder(l);
        if (f.varargs) placeholder(&fs->locals.back());
        for (std::size_t i = 0; i < f.params.size(); ++i) {
            const ast::Param& pa = f.params[i];
            // A default applies when the argument is identical to undefined, and the default
            // expression is evaluated on every such call.
            if (pa.defaultValue) {
                loadLocal(params[i]);
                emit(Op::PushUndefined);
                emit(Op::Id);
                std::uint32_t skip = jump(Op::JumpIfFalse);
                expr(*pa.defaultValue);
                storeLocal(params[i]);
                patch(skip);
            }
        }
        // Parameters flagged ivar are copied into the instance variable of the same name after the
        // defaults are applied.
        for (std::size_t i = 0; i < f.params.size(); ++i)
            if (f.params[i].ivar) {
                loadLocal(params[i]);
                emit(Op::StoreIvar, {ivarIndex(f.params[i].name, f.line), cache()});
            }
        // The body gets a scope separate from the parameters, so a body definition with a
        // parameter's name shadows the parameter.
        pushScope();
        for (const StmtPtr& s : f.body) stmt(*s);
        popScope();
        emit(Op::PushUndefined);
        emit(Op::Return);
        endFunction(fs);
    }

    // With `bindTo`, the class is defined under that name (and left off the stack) before
    // its body runs.
    void classExpr(const ast::Class& c, const Name* bindTo = nullptr) {
        // All item names and ivars are gathered before any member is compiled, so every member can
        // resolve any other member.
        std::string name = c.name.empty() ? (bindTo ? bindTo->name : pendingClassName_) : c.name;
        pendingClassName_.clear();
        Local* bound = nullptr;
        if (bindTo) {
            // A top-level class name is marked defined before the body runs. Anywhere else a local
            // is declared now and filled after MakeClass.
            if (atTopLevelScope() && topIndex_.count(bindTo->name)) topDefined_.insert(bindTo->name);
            else bound = declare(bindTo->name);
        }
        // The base classes are evaluated onto the stack, and MakeClass consumes their count.
        for (const ExprPtr& b : c.bases) expr(*b);
        ClassState cs;
        cs.singleton = c.singleton;
        for (const ClassItem& it : c.items) {
            if (it.kind == ClassItem::Kind::IVar) {
                cs.ivars.push_back(it.name);
                // An instance variable with an access level also becomes getter and setter
                // members.
                if (it.access != ast::Access::None) {
                    cs.members.insert(it.name);
                    cs.members.insert("set_" + it.name);
                }
            } else {
                cs.members.insert(it.name);
            }
        }
        ClassDesc d;
        d.singleton = c.singleton;
        d.nameConst = name.empty() ? kNone : stringConst(name);
        for (const std::string& iv : cs.ivars) d.ivarNames.push_back(stringConst(iv));

        // Instance-variable initialisers run with this = the new instance.
        d.ivarInitProto = kNone;
        // A separate method runs the initializers, with this being the new instance. Without any
        // initializer, no proto is made and ivarInitProto stays kNone.
        bool anyInit = false;
        for (const ClassItem& it : c.items) anyInit = anyInit || (it.kind == ClassItem::Kind::IVar && it.value);
        if (anyInit) {
            FnState* fs = beginFunction(name + "::<ivars>", xtal::FunKind::Method);
            fs->lexicalClass = &cs;
            for (std::uint32_t i = 0; i < c.items.size(); ++i) {
                const ClassItem& it = c.items[i];
                if (it.kind != ClassItem::Kind::IVar || !it.value) continue;
                line(it.line);
                expr(*it.value);
                emit(Op::StoreIvar, {ivarIndex(it.name, it.line), cache()});
            }
            emit(Op::PushUndefined);
            emit(Op::Return);
            d.ivarInitProto = endFunction(fs, false);
        }

        // The body defines the members with this = the class.
        FnState* body = beginFunction(name, xtal::FunKind::Method);
        // The body runs with this being the class itself. It defines each member through LoadThis,
        // a value and DefineMember.
        body->proto->classBody = true;
        body->classBody = &cs;
        body->lexicalClass = &cs;
        for (const ClassItem& it : c.items) {
            line(it.line);
            xtal::Access acc = it.access == ast::Access::Protected ? xtal::Access::Protected
                         : it.access == ast::Access::Private ? xtal::Access::Private
                                                             : xtal::Access::Public;
            if (it.kind == ClassItem::Kind::IVar) {
                if (it.access == ast::Access::None) continue;
                std::uint32_t idx = ivarIndex(it.name, it.line);
                // Accessors of a singleton class are Fun-kind closures; all others are methods.
                // Both read and write the ivar by its index.
                xtal::FunKind k = c.singleton ? xtal::FunKind::Fun : xtal::FunKind::Method;
                // The class is pushed before the closure is made, because DefineMember takes the
                // class and the closure from the stack.
                emit(Op::LoadThis);
                FnState* g = beginFunction(it.name, k);
                emit(Op::LoadIvar, {idx, cache()});
                emit(Op::Return);
                endFunction(g);
                emit(Op::DefineMember, {stringConst(it.name), static_cast<std::uint32_t>(acc)});
                emit(Op::LoadThis);
                FnState* s = beginFunction("set_" + it.name, k);
                s->proto->numParams = 1;
                s->proto->numRequired = 1;
                s->proto->paramNames.push_back(stringConst("value"));
                Local* v = declare("value");
                loadLocal(v);
                emit(Op::StoreIvar, {idx, cache()});
                emit(Op::PushUndefined);
                emit(Op::Return);
                endFunction(s);
                emit(Op::DefineMember, {stringConst("set_" + it.name), static_cast<std::uint32_t>(acc)});
                continue;
            }
            emit(Op::LoadThis);
            if (it.secondaryKey) expr(*it.secondaryKey);
            if (it.value) {
                nameFun(*it.value, it.name);
                expr(*it.value);
            } else {
                // An item without a value defines a member holding null.
                emit(Op::PushNull);
            }
            if (it.secondaryKey)
                emit(Op::DefineMemberEx, {kMemberHasKey | (static_cast<std::uint32_t>(acc) << 8), stringConst(it.name)});
            else
                emit(Op::DefineMember, {stringConst(it.name), static_cast<std::uint32_t>(acc)});
        }
        emit(Op::PushUndefined);
        emit(Op::Return);
        d.bodyProto = endFunction(body, false);
        fn_->proto->classes.push_back(std::move(d));
        std::uint32_t desc = static_cast<std::uint32_t>(fn_->proto->classes.size() - 1);
        emit(Op::MakeClass, {desc, static_cast<std::uint32_t>(c.bases.size())});
        if (bindTo) {
            // One copy of the class is bound to the name before InitClass. The other stays for the
            // expression's result, or is popped when bindTo was used.
            emit(Op::Dup);
            if (bound) defineLocal(bound);
            else emit(Op::StoreTop, {topIndex_[bindTo->name]});
        }
        emit(Op::InitClass, {desc});
        if (bindTo) emit(Op::Pop);
    }
};

} // namespace

Proto* compileChunk(Vm& vm, const ast::Chunk& chunk, CompileError& error, const EvalScope* eval) {
    Compiler c(vm, chunk.fileName, error, eval);
    std::size_t roots = vm.extraRoots.size();
    bool wasEnabled = vm.gc.enabled();
    // The existing comment applies. Collection stays off for the whole compile and is restored to
    // its previous state afterwards.
    vm.gc.enable(false);   // protos are reachable only from the compiler until it ends
    Proto* p = c.compile(chunk);
    vm.gc.enable(wasEnabled);
    // Truncating extraRoots drops every root pushed during this compile, including the top-level
    // proto's, whether it succeeded or failed.
    vm.extraRoots.resize(roots);
    return p;
}

} // namespace xtal
