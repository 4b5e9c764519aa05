// Interp: the interpreter loop and the call machinery.
//
// Dispatch is a computed goto over the opcode table (one indirect jump per
// instruction). Script-to-script calls push a Frame on the running fiber and stay in
// the same loop; only natives, instantiation and fiber switches re-enter execute() from
// C++. Registers `base` and `sp` point into the fiber's stack vector, so every operation
// that can run script, grow the stack or collect goes through SAVE()/LOAD().
#include "Opcodes.h"
#include "Vm.h"
#include "Snapshot.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace xtal {

namespace {

// A few values on the C++ stack, more on the heap: argument copies for native calls.
class SmallValues {
public:
    void assign(const Value* v, std::size_t n) {
        resizeFor(n);
        for (std::size_t i = 0; i < n; ++i) data_[i] = v[i];
    }
    // Fills n slots with one value, as callNative does before it lays in the positional arguments.
    void assign(std::size_t n, Value v) {
        resizeFor(n);
        for (std::size_t i = 0; i < n; ++i) data_[i] = v;
    }
    // No bounds check: an index must be below the n of the last assign.
    Value& operator[](std::size_t i) { return data_[i]; }
    Value* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    // Chooses the storage for n values. More than 8 resizes heap_ and points data_ at it;
    // otherwise data_ goes back to the inline array. Example: assigning 12 values uses heap_, and
    // a later assign of 3 uses inline_ again while heap_ keeps its size.
    void resizeFor(std::size_t n) {
        if (n > 8) {
            heap_.resize(n);
            data_ = heap_.data();
        } else {
            data_ = inline_;
        }
        size_ = n;
    }
    // Room for eight values on the C++ stack, so most native calls need no heap allocation for
    // their arguments.
    Value inline_[8];
    std::vector<Value> heap_;
    Value* data_ = inline_;
    std::size_t size_ = 0;
};

// Iteration over an Array in an iteration block, without a multiple value per step.
struct ArrayIterator final : Object {
    Array* array;
    // Position of the current element. IterFirst starts it at the all-ones value, so the first
    // increment wraps it to 0.
    std::uint32_t index = 0;
    ArrayIterator(Class* c, Array* a) : Object(Kind::Other, c), array(a) {}
    // Marks the iterated array so it stays alive as long as the iterator does.
    void trace(Gc& gc) override { gc.mark(array); }
    // Writes the index as one word and reports success; the array reference is not written here.
    bool saveState(StateWriter& w) const override {
        w.word(index);
        return true;
    }
    // Reads back the word that saveState wrote.
    void loadState(StateReader& r) override { index = static_cast<std::uint32_t>(r.word()); }
};

// nestedTooDeeply compares nativeDepth_ with this; execute and callNative each add one while they
// run.
constexpr std::uint32_t kNativeDepthLimit = 200;   // C++ re-entries; each costs a few KB of C++ stack

// False for every value that is not a heap object, whatever k is.
inline bool isKind(Value v, Kind k) { return v.isObject() && v.asObject()->kind == k; }
// Unchecked cast: callers first test the kind or know the value is a name constant.
inline String* asString(Value v) { return static_cast<String*>(v.asObject()); }

// Ne shares op_eq and the four orderings share op_lt because binarySlow derives them from those
// two methods. The null entries sit at ops that binarySlow answers in its own switch before it
// reaches the table.
const char* const kOpMethod[] = {
    // indexed by Op - Op::Add, for Add..NotIn
    "op_add", "op_sub", "op_cat", "op_mul", "op_div", "op_mod", "op_and", "op_or", "op_xor",
    "op_shl", "op_shr", "op_ushr", "op_eq", "op_eq", "op_lt", "op_lt", "op_lt", "op_lt",
    nullptr, nullptr, nullptr, nullptr, "op_in", "op_in",
};
// Method names for op-assign on Add through Ushr, indexed like kOpMethod. opAssign reads this
// table only when the operands are not both numbers and are not a String Cat.
const char* const kOpAssignMethod[] = {
    "op_add_assign", "op_sub_assign", "op_cat_assign", "op_mul_assign", "op_div_assign", "op_mod_assign",
    "op_and_assign", "op_or_assign", "op_xor_assign", "op_shl_assign", "op_shr_assign", "op_ushr_assign",
};

} // namespace

// ------------------------------------------------------------------ stack and frames

void Vm::growStack(Fiber* f, std::size_t need) {
    // The new size starts from the current size, or 64 if that is smaller, and doubles until it
    // reaches need. Example: a 100-slot stack asked for 300 becomes 200, then 400. The resize may
    // move the storage, so every Value pointer into the stack is stale afterwards and callers must
    // reload base and sp.
    std::size_t n = f->stack.size() < 64 ? 64 : f->stack.size();
    while (n < need) n *= 2;
    f->stack.resize(n);
}

// Adjusts `v` to exactly `want` values by the multiple-value rule.
static void adjustValues(Vm& vm, std::vector<Value>& v, std::size_t want) {
    if (v.size() == want) return;
    // Too many values: everything from position want-1 on is packed into one Values in the last
    // slot. Example: [a, b, c, d] with want 2 becomes [a, Values(b, c, d)].
    if (v.size() > want) {
        // Wanting none drops every value and builds no Values.
        if (want == 0) {
            v.clear();
            return;
        }
        Value packed = vm.makeValues(v.data() + want - 1, v.size() - want + 1);
        v.resize(want);
        v[want - 1] = packed;
        return;
    }
    // Too few values, and the last one is a Values: it is opened and its items are adjusted,
    // recursively, to fill the remaining count. Example: [a, Values(x, y)] with want 4 becomes [a,
    // x, y, undefined].
    if (!v.empty() && isKind(v.back(), Kind::Values)) {
        Values* mv = static_cast<Values*>(v.back().asObject());
        v.pop_back();
        // The items are copied first, so the recursion changes its own vector and not the Values
        // object.
        std::vector<Value> rest(mv->items);
        std::size_t remaining = want - v.size();
        adjustValues(vm, rest, remaining);
        v.insert(v.end(), rest.begin(), rest.end());
        return;
    }
    // Otherwise the list is padded with undefined: [a] with want 3 becomes [a, undefined,
    // undefined].
    v.resize(want, Value::undefined());
}

// Binds the positional and named arguments already on the stack from base into the frame's locals.
// A lambda takes any count through adjustValues. Other functions have their count checked unless
// lenient. A varargs function collects extra positionals and unmatched names in an Arguments
// stored right after the parameters. Returns false, with an exception pending, when the call does
// not fit.
bool Vm::bindParams(Fiber* f, Proto* p, std::uint32_t base, std::uint32_t argc,
                    const std::pair<Value, Value>* named, std::uint32_t nn, Value callee, bool lenient) {
    Value* st = f->stack.data();
    const std::uint32_t np = p->numParams;
    // raise records the pending exception; the lambda returns false so each error path ends the
    // binding in one statement.
    auto fail = [&](const char* key, MessageArgs args) {
        raise(key, args);
        return false;
    };
    // Name used in error messages; an unnamed function reads as <fun>.
    auto fnName = [&] { return p->name.empty() ? std::string("<fun>") : p->name; };
    // Slots below filled keep what the caller put there; the slots from filled up to numParams get
    // undefined further down.
    std::uint32_t filled = argc;   // parameters that already hold their argument
    // A lambda never fails on count: its positionals are packed or spread to exactly numParams by
    // the multiple-value rule. Example: a single argument Values(1, 2) passed to a two-parameter
    // lambda binds 1 and 2.
    if (p->funKind == FunKind::Lambda) {
        if (argc != np) {
            // Copied out first, because the loop below writes over the very slots being read.
            std::vector<Value> v(st + base, st + base + argc);
            adjustValues(*this, v, np);
            for (std::uint32_t i = 0; i < np; ++i) st[base + i] = v[i];
            filled = np;
        }
    } else if (!lenient) {
        // Too few arguments for the required parameters, or too many without varargs. A function
        // with no parameters and no varargs gets XRE1007 with the count; any other gets XRE1006
        // with the minimum, the maximum and the given count.
        if (argc < p->numRequired || (argc > np && !p->hasVarargs)) {
            if (np == 0 && !p->hasVarargs)
                return fail("XRE1007", {{"object", fnName()}, {"value", std::to_string(argc)}});
            return fail("XRE1006", {{"object", fnName()}, {"min", std::to_string(p->numRequired)},
                                    {"max", std::to_string(np)}, {"value", std::to_string(argc)}});
        }
    }
    Arguments* rest = nullptr;
    // The rest object holds the positionals beyond numParams, in order; names that match no
    // parameter are added to it below.
    if (p->hasVarargs) {
        rest = gc.make<Arguments>(coreOf(CoreClass::Arguments));
        for (std::uint32_t i = np; i < argc; ++i) rest->ordered.push_back(st[base + i]);
    }
    // Parameters not given positionally start as undefined, so named arguments can fill them and
    // the rest read as undefined. When argc exceeds numParams, nothing is cleared here.
    for (std::uint32_t i = filled; i < np; ++i) st[base + i] = Value::undefined();
    // Each name is matched only against parameters from argc on. A parameter already filled
    // positionally cannot be named again, so such a name goes to the rest object or to the error
    // below.
    for (std::uint32_t k = 0; k < nn; ++k) {
        String* key = asString(named[k].first);
        bool matched = false;
        for (std::uint32_t i = argc; i < np; ++i) {
            String* pn = asString(p->constants[p->paramNames[i]]);
            // The hash is a cheap first filter; the bytes decide.
            if (pn->hash() == key->hash() && pn->bytes == key->bytes) {
                st[base + i] = named[k].second;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        // An unknown name goes into the rest object when there is one. Otherwise it is an error
        // only when a parameter was left open by the positionals, the call is strict and the
        // function is not a lambda; in every other case the name is dropped.
        if (rest) rest->named.push_back({key, named[k].second});
        else if (argc < np && !lenient && p->funKind != FunKind::Lambda)
            return fail("XRE1036", {{"object", fnName()}, {"name", std::string(key->view())}});
    }
    // Layout after binding: the parameters, then the rest object if there is one, then the
    // remaining locals cleared to undefined up to numLocals.
    std::uint32_t next = np;
    if (rest) st[base + next++] = Value::object(rest);
    for (std::uint32_t i = next; i < p->numLocals; ++i) st[base + i] = Value::undefined();
    (void)callee;
    return true;
}

// Pushes a frame for closure c whose callee value sits at stack index calleeIdx, followed by argc
// positionals and nn name/value pairs. Returns false with a pending exception when the frame array
// is full. The frame does not run here: the caller continues the loop, or calls execute, to run
// it.
bool Vm::enterClosure(Fiber* f, std::uint32_t calleeIdx, Closure* c, Value self, std::uint32_t argc,
                      std::uint32_t nn, bool returnToNative) {
    Proto* p = c->proto;
    // reserveOne makes room for one frame or reports the depth limit; pushUnchecked below relies
    // on that room.
    if (!f->frames.reserveOne()) {
        raiseValue(makeException(coreOf(CoreClass::RuntimeError), "stack overflow: calls nested too deeply"));
        return false;
    }
    std::uint32_t base = calleeIdx + 1;
    // Room for the locals, the arguments, the named pairs, the expression stack and a margin,
    // counted from the first local. This may move the stack, so st is read only afterwards.
    ensureStack(f, static_cast<std::size_t>(base) + p->numLocals + argc + 2 * nn + p->maxStack + 8);
    if (nn == 0 && argc == p->numParams && !p->hasVarargs) {
        // The common call: exactly the declared parameters, nothing named.
        Value* st = f->stack.data();
        // The arguments are already in place as the first locals; only the other locals need
        // clearing.
        for (std::uint32_t i = argc; i < p->numLocals; ++i) st[base + i] = Value::undefined();
        f->sp = base + p->numLocals;
        // returnToNative decides whether the frame's Return leaves execute or carries on in the
        // caller's frame within the loop.
        f->frames.pushUnchecked(Frame{c, self, p->entry, base, returnToNative, OnReturn::Value, false});
        return true;
    }
    // Any named argument, varargs or count mismatch takes the binding path.
    return enterClosureBinding(f, calleeIdx, c, self, argc, nn, returnToNative);
}

// Kept out of line so enterClosure stays small for the common call. The named pairs are copied off
// the stack before binding, because bindParams clears and fills the slots from argc upward, which
// are the slots the pairs occupy. The frame here starts at the beginning of the proto's code.
__attribute__((noinline)) bool Vm::enterClosureBinding(Fiber* f, std::uint32_t calleeIdx, Closure* c, Value self,
                                                       std::uint32_t argc, std::uint32_t nn, bool returnToNative) {
    Proto* p = c->proto;
    std::uint32_t base = calleeIdx + 1;
    // Up to eight pairs fit on the C++ stack; more go to the vector.
    std::pair<Value, Value> namedBuf[8];
    std::vector<std::pair<Value, Value>> namedVec;
    std::pair<Value, Value>* named = namedBuf;
    if (nn > 8) {
        namedVec.resize(nn);
        named = namedVec.data();
    }
    Value* st = f->stack.data();
    for (std::uint32_t k = 0; k < nn; ++k) named[k] = {st[base + argc + 2 * k], st[base + argc + 2 * k + 1]};
    // Strict binding: argument counts and unknown names are checked.
    if (!bindParams(f, p, base, argc, named, nn, Value::object(c), false)) return false;
    // The stack top moves to just past the locals; the old named pairs above it are no longer part
    // of the frame.
    f->sp = base + p->numLocals;
    f->frames.pushUnchecked(Frame{c, self, p->code.data(), base, returnToNative, OnReturn::Value, false});
    return true;
}

// Every way C++ re-enters the interpreter (natives, constructors and initialize, class
// bodies, operator methods, printing, iteration, fibers, host calls) passes through here,
// so one counter bounds the C++ stack that script recursion through natives can use.
bool Vm::nestedTooDeeply() {
    // At the limit the re-entry is refused with a RuntimeError instead of going deeper.
    if (nativeDepth_ < kNativeDepthLimit) return false;
    raiseValue(makeException(coreOf(CoreClass::RuntimeError), "stack overflow: calls nested too deeply"));
    return true;
}

// Runs closure c to completion on fiber f from C++, with self, positionals and named pairs, and
// returns its result, or undefined with the exception pending. The callee goes at the current
// stack top and its frame is marked returnToNative, so its Return ends this execute call.
// Afterwards the stack top is put back where it was.
Value Vm::runClosureOn(Fiber* f, Closure* c, Value self, const Value* args, std::uint32_t argc,
                       const std::pair<Value, Value>* named, std::uint32_t nn) {
    if (nestedTooDeeply()) return Value::undefined();
    std::uint32_t idx = f->sp;
    std::uint32_t total = argc + 2 * nn;
    const Value* stackBegin = f->stack.data();
    // Whether args point into f's own stack. std::less gives a total order even for pointers into
    // unrelated arrays, which the built-in comparison does not promise. With no arguments the
    // pointer is never read, so it counts as outside.
    const bool inStack = argc > 0 && !std::less<const Value*>()(args, stackBegin) &&
                         std::less<const Value*>()(args, stackBegin + f->stack.size());
    // Fast path: arguments from outside the stack, none named, exactly the plain arity, and a free
    // frame slot. plainFrameRoom covers the whole frame, so one ensureStack is enough and no
    // binding is needed.
    if (!inStack && nn == 0 && argc == c->proto->plainArity && f->frames.reserveOne()) {
        // The host's plain call: copy the arguments in and push the frame here.
        Proto* p = c->proto;
        // The stack is grown before st is taken, since growing may move it.
        ensureStack(f, static_cast<std::size_t>(idx) + 1 + p->plainFrameRoom);
        Value* st = f->stack.data();
        st[idx] = Value::object(c);
        for (std::uint32_t i = 0; i < argc; ++i) st[idx + 1 + i] = args[i];
        for (std::uint32_t i = argc; i < p->numLocals; ++i) st[idx + 1 + i] = Value::undefined();
        f->sp = idx + 1 + p->numLocals;
        f->frames.pushUnchecked(Frame{c, self, p->entry, idx + 1, true, OnReturn::Value, false});
        Value v = execute(f);
        // Drops the callee slot and everything above it, leaving the stack as the caller had it.
        f->sp = idx;
        return v;
    }
    // Arguments from outside the stack are read after ensureStack, which cannot move them.
    if (!inStack && nn == 0) {
        // Arguments from outside the stack (the host's): copy them straight in.
        ensureStack(f, static_cast<std::size_t>(idx) + 1 + total + 8);
        Value* st = f->stack.data();
        st[idx] = Value::object(c);
        for (std::uint32_t i = 0; i < argc; ++i) st[idx + 1 + i] = args[i];
    } else {
        // The arguments may point into this very stack, which ensureStack can move.
        std::vector<Value> copy(total);
        for (std::uint32_t i = 0; i < argc; ++i) copy[i] = args[i];
        for (std::uint32_t k = 0; k < nn; ++k) {
            copy[argc + 2 * k] = named[k].first;
            copy[argc + 2 * k + 1] = named[k].second;
        }
        ensureStack(f, static_cast<std::size_t>(idx) + 1 + total + 8);
        Value* st = f->stack.data();
        st[idx] = Value::object(c);
        for (std::uint32_t i = 0; i < total; ++i) st[idx + 1 + i] = copy[i];
    }
    // Layout enterClosure expects: callee, argc positionals, then nn name/value pairs.
    f->sp = idx + 1 + argc + 2 * nn;
    // returnToNative is set, so the closure's Return hands its value back to the execute call
    // below.
    if (!enterClosure(f, idx, c, self, argc, nn, true)) {
        f->sp = idx;
        return Value::undefined();
    }
    Value v = execute(f);
    f->sp = idx;
    return v;
}

// ------------------------------------------------------------------ calls from C++

Value Vm::callNative(NativeFunction* nf, Value self, const Value* args, std::uint32_t argc,
                     const std::pair<Value, Value>* named, std::uint32_t nn) {
    // Arguments are copied: the native may run script, which can move the fiber's stack.
    SmallValues vals;
    // The named pairs are copied as well; for a non-raw native they are used up by the binding and
    // the list is emptied.
    std::vector<std::pair<Value, Value>> namedCopy;
    if (nn) namedCopy.assign(named, named + nn);
    // A raw native gets the arguments and named pairs as given, with no count or name checks.
    if (nf->raw) {
        vals.assign(args, static_cast<std::size_t>(argc));
    } else {
        // Binding against the declared params. required counts the leading parameters that have no
        // default, so for params (a, b = 1, c = 2) it is 1.
        const std::uint32_t np = static_cast<std::uint32_t>(nf->params.size());
        std::uint32_t required = 0;
        while (required < np && !nf->params[required].hasDefault) ++required;
        auto fname = [&] { return std::string(nf->name ? nf->name->view() : "<native>"); };
        // More positionals than parameters is an error here, even though a raw native would accept
        // them.
        if (argc > np) {
            if (np == 0) raise("XRE1007", {{"object", fname()}, {"value", std::to_string(argc)}});
            else raise("XRE1006", {{"object", fname()}, {"min", std::to_string(required)}, {"max", std::to_string(np)}, {"value", std::to_string(argc)}});
            return Value::undefined();
        }
        // Every parameter slot starts as undefined, and the positionals fill the front.
        vals.assign(np, Value::undefined());
        for (std::uint32_t i = 0; i < argc; ++i) vals[i] = args[i];
        // A named argument can fill only a parameter after the positionals. Example: params (a, b
        // = 1, c = 2) called with one positional and c: 5 give [a, undefined, 5] before defaults.
        for (auto& [k, v] : namedCopy) {
            bool matched = false;
            for (std::uint32_t i = argc; i < np; ++i)
                if (nf->params[i].name && keyEquals(Value::object(nf->params[i].name), k)) {
                    vals[i] = v;
                    matched = true;
                    break;
                }
            // An unmatched name is an error only when some parameter was left to fill; when every
            // parameter came positionally, the name is ignored.
            if (!matched && argc < np) {
                raise("XRE1036", {{"object", fname()}, {"name", toString(k)}});
                return Value::undefined();
            }
        }
        // Any slot still undefined takes its default, including an undefined passed explicitly. A
        // slot past the positionals with no default is a missing required argument. Continuing the
        // example, b becomes 1, giving [a, 1, 5].
        for (std::uint32_t i = 0; i < np; ++i) {
            if (!vals[i].isUndefined()) continue;
            if (nf->params[i].hasDefault) vals[i] = nf->params[i].defaultValue;
            else if (i >= argc) {
                raise("XRE1006", {{"object", fname()}, {"min", std::to_string(required)}, {"max", std::to_string(np)}, {"value", std::to_string(argc)}});
                return Value::undefined();
            }
        }
        // Every name has been bound to a parameter, so none are passed on to the native.
        namedCopy.clear();
    }
    // Argument errors are raised before the depth check, so they are reported even at the limit.
    if (nestedTooDeeply()) return Value::undefined();
    NativeCall call;
    call.self = self;
    call.args = vals.data();
    call.count = static_cast<std::uint32_t>(vals.size());
    call.named = namedCopy.data();
    call.namedCount = static_cast<std::uint32_t>(namedCopy.size());
    call.function = Value::object(nf);
    // One count for the whole native call, including any script it runs.
    ++nativeDepth_;
    Value r;
    std::string thrown;
    bool threw = false;
    try {
        r = nf->fn(call);
    } catch (const std::exception& e) {
        // A C++ exception must not unwind through the interpreter: it becomes a script
        // exception in the calling script (raised after the catch block has ended).
        thrown = e.what();
        threw = true;
    }
    --nativeDepth_;
    if (threw) raiseValue(makeException(coreOf(CoreClass::RuntimeError), thrown));
    // When the native raised a script exception, its result is discarded, so callers see undefined
    // together with the pending exception.
    return hasPending() ? Value::undefined() : r;
}

// Creates an instance of cls from the arguments, taking the first case that applies: a native
// constructor, a code object, a singleton (through its op_call), a class with a native id (an
// error), or a script class. Returns undefined with the exception pending on failure.
Value Vm::instantiate(Class* cls, const Value* args, std::uint32_t argc,
                      const std::pair<Value, Value>* named, std::uint32_t nn) {
    // A native constructor gets copies of the arguments and the class as self. C++ exceptions
    // become a RuntimeError as in callNative; nativeDepth_ is not raised around this call.
    if (cls->construct) {
        std::vector<Value> vals(args, args + argc);
        std::vector<std::pair<Value, Value>> nm(named, named + nn);
        NativeCall call;
        call.self = Value::object(cls);
        call.args = vals.data();
        call.count = argc;
        call.named = nm.data();
        call.namedCount = nn;
        Value r;
        std::string thrown;
        bool threw = false;
        try {
            r = cls->construct(call);
        } catch (const std::exception& e) {
            thrown = e.what();
            threw = true;
        }
        if (threw) raiseValue(makeException(coreOf(CoreClass::RuntimeError), thrown));
        return hasPending() ? Value::undefined() : r;
    }
    // A code object: the arguments are published as its arg member, an Arguments with the
    // positional and named values. Then the top-level closure kept in ivars[0] runs, and its value
    // is the result, or the code object itself when that value is undefined.
    if (cls->isCode) {
        Arguments* a = gc.make<Arguments>(coreOf(CoreClass::Arguments));
        a->ordered.assign(args, args + argc);
        for (std::uint32_t k = 0; k < nn; ++k) a->named.push_back({asString(named[k].first), named[k].second});
        cls->define(intern("arg"), Value::undefined(), Value::object(a), Access::Public);
        Closure* top = static_cast<Closure*>(cls->ivars[0].asObject());
        Value r = runClosureOn(current_, top, top->self, nullptr, 0, nullptr, 0);
        if (hasPending()) return Value::undefined();
        return r.isUndefined() ? Value::object(cls) : r;
    }
    // A singleton is not instantiated: calling it calls its op_call with the class as self, or
    // raises XRE1013 when there is none.
    if (cls->singleton) {
        Class* owner;
        std::uint32_t slot;
        if (!findMember(Value::object(cls), intern("op_call"), Value::undefined(), owner, slot)) {
            raise("XRE1013", {{"object", cls->name ? std::string(cls->name->view()) : "<class>"}});
            return Value::undefined();
        }
        return callWithThis(owner->members[slot].value, Value::object(cls), args, argc, named, nn);
    }
    // A class with no constructor whose nativeId is anything but 0xFFFF raises XRE1013.
    if (cls->nativeId != 0xFFFF) {
        raise("XRE1013", {{"object", cls->name ? std::string(cls->name->view()) : "<class>"}});
        return Value::undefined();
    }
    // Arguments live in a Values so they stay reachable while initialisers run script.
    std::vector<Value> keep(args, args + argc);
    for (std::uint32_t k = 0; k < nn; ++k) {
        keep.push_back(named[k].first);
        keep.push_back(named[k].second);
    }
    // The holder and then the instance are pushed on extraRoots, so collections during
    // initialisers keep both alive; done pops exactly these two on every exit.
    Values* holder = gc.make<Values>(coreOf(CoreClass::Values));
    holder->items = keep;
    extraRoots.push_back(Value::object(holder));
    // totalIvars covers the ivar blocks of the class and of all its bases.
    Instance* inst = gc.makeInstance(cls, cls->totalIvars);
    Value self = Value::object(inst);
    extraRoots.push_back(self);
    auto done = [&](Value r) {
        extraRoots.pop_back();
        extraRoots.pop_back();
        return r;
    };
    // Each ivar block, at its offset, gets its first values in ivarBlocks order. The Exception
    // block gets an empty message and a fresh backtrace array. A block whose class has an
    // initialiser closure runs it with the new instance as self.
    for (auto& [c, off] : cls->ivarBlocks) {
        if (c == coreOf(CoreClass::Exception)) {
            inst->ivars()[off + kExceptionMessageIvar] = str("");
            inst->ivars()[off + kExceptionBacktraceIvar] = Value::object(makeArray());
        } else if (isKind(c->ivarInit, Kind::Closure)) {
            runClosureOn(current_, static_cast<Closure*>(c->ivarInit.asObject()), self, nullptr, 0, nullptr, 0);
            if (hasPending()) return done(Value::undefined());
        }
    }
    Class* owner;
    std::uint32_t slot;
    // initialize is optional. Its arguments come from the holder's copy, not from the caller's
    // pointers, which script run by the initialisers may have left stale.
    if (findMember(self, intern("initialize"), Value::undefined(), owner, slot)) {
        std::vector<std::pair<Value, Value>> nm;
        // The name/value pairs are rebuilt from the holder: the name at argc + 2k and its value
        // just after.
        for (std::uint32_t k = 0; k < nn; ++k) nm.push_back({holder->items[argc + 2 * k], holder->items[argc + 2 * k + 1]});
        callWithThis(owner->members[slot].value, self, holder->items.data(), argc, nm.data(), nn);
        if (hasPending()) return done(Value::undefined());
    }
    // The instance is the result whatever initialize returns.
    return done(self);
}

// Resumes fiber fib from C++ with the given values. A running fiber is an error (XRE1035); a dead
// fiber, or one with no function, gives undefined with nothing raised. The call returns when the
// fiber yields (with the yielded value) or stops.
Value Vm::resumeFiber(Fiber* fib, const Value* args, std::uint32_t argc,
                      const std::pair<Value, Value>* named, std::uint32_t nn) {
    if (fib->state == Fiber::State::Running) {
        raise("XRE1035");
        return Value::undefined();
    }
    if (fib->state == Fiber::State::Dead || !fib->function) return Value::undefined();
    if (nestedTooDeeply()) return Value::undefined();
    // First resume: reset the fiber and lay out its function call, with the closure at index 0,
    // the arguments from 1 and the named pairs after them. The binding is lenient: counts are not
    // checked, and an unknown name is dropped unless the function takes varargs.
    if (fib->state == Fiber::State::Fresh) {
        Closure* c = fib->function;
        fib->frames.clear();
        fib->handlers.clear();
        fib->sp = 0;
        ensureStack(fib, 1 + argc + 2 * nn + 8);
        Value* st = fib->stack.data();
        st[0] = Value::object(c);
        for (std::uint32_t i = 0; i < argc; ++i) st[1 + i] = args[i];
        for (std::uint32_t k = 0; k < nn; ++k) {
            st[1 + argc + 2 * k] = named[k].first;
            st[2 + argc + 2 * k] = named[k].second;
        }
        Proto* p = c->proto;
        // A second ensureStack once the frame size is known; the arguments are already in the
        // stack and move with it.
        ensureStack(fib, 1 + p->numLocals + argc + 2 * nn + p->maxStack + 8);
        // The named pairs are copied, so bindParams can overwrite their stack slots.
        std::vector<std::pair<Value, Value>> nm(named, named + nn);
        if (!bindParams(fib, p, 1, argc, nm.data(), nn, Value::object(c), true)) return Value::undefined();
        fib->sp = 1 + p->numLocals;
        // returnToNative is set, so the fiber's outermost Return ends the execute call below.
        fib->frames.push_back(Frame{c, c->self, p->code.data(), 1, true, OnReturn::Value, false});
    } else {
        // A suspended fiber gets the resume values as one Values pushed where the Yield left its
        // stack top; the code after the Yield finds it there.
        ensureStack(fib, fib->sp + 8);
        fib->stack[fib->sp++] = makeValues(args, argc);
    }
    fib->state = Fiber::State::Running;
    // resumer remembers the fiber that was current, so control goes back to it when this one
    // stops.
    fib->resumer = current_;
    current_ = fib;
    Value v = execute(fib);
    current_ = fib->resumer;
    fib->resumer = nullptr;
    gc.touch(fib);
    // In this code only a Yield sets Suspended. A fiber that is still Running here has returned
    // from its function, and one with a pending exception has failed. Either way it is halted, and
    // the caller gets undefined.
    if (hasPending() || fib->state == Fiber::State::Running) {
        fiberHalt(fib);
        return Value::undefined();
    }
    return v;
}

// Marks f dead and drops its frames, handlers and stack; shrink_to_fit gives back the storage
// itself, not just the contents.
void fiberHalt(Fiber* f) {
    f->state = Fiber::State::Dead;
    f->frames.clear();
    f->handlers.clear();
    f->sp = 0;
    f->stack.clear();
    f->stack.shrink_to_fit();
}

// Resumes with positional values only, through the current Vm.
Value fiberResume(Fiber* f, const Value* args, std::uint32_t argc) {
    return vm().resumeFiber(f, args, argc, nullptr, 0);
}

// Calls any callable value with self. Closures, natives, classes (instantiate) and fibers (resume)
// are called directly; anything else goes through its op_call member, with the callee as that
// call's self. Only methods and natives use the given self.
Value Vm::callWithThis(Value callee, Value self, const Value* args, std::uint32_t argc,
                       const std::pair<Value, Value>* named, std::uint32_t nn) {
    if (callee.isObject()) {
        Object* o = callee.asObject();
        switch (o->kind) {
        case Kind::Closure: {
            auto* c = static_cast<Closure*>(o);
            // Only a Method closure takes the caller's self; other closures keep the self captured
            // when they were made.
            Value s = c->proto->funKind == FunKind::Method ? self : c->self;
            return runClosureOn(current_, c, s, args, argc, named, nn);
        }
        case Kind::NativeFunction: return callNative(static_cast<NativeFunction*>(o), self, args, argc, named, nn);
        case Kind::Class: return instantiate(static_cast<Class*>(o), args, argc, named, nn);
        case Kind::Fiber: return resumeFiber(static_cast<Fiber*>(o), args, argc, named, nn);
        default: break;
        }
    }
    Class* owner;
    std::uint32_t slot;
    // op_call is looked up on the callee, and a missing one raises XRE1015 naming Class::op_call.
    // The recursion ends when op_call holds a closure or a native.
    if (!findMember(callee, intern("op_call"), Value::undefined(), owner, slot)) {
        raise("XRE1015", {{"object", classOf(callee)->name ? std::string(classOf(callee)->name->view()) + "::op_call" : "op_call"}});
        return Value::undefined();
    }
    return callWithThis(owner->members[slot].value, callee, args, argc, named, nn);
}

// Builds the Class::member text for messages; a class receiver is named by itself rather than by
// its own class.
static std::string memberDescription(Vm& vm, Value recv, std::string_view name) {
    Class* c = recv.isObject() && recv.asObject()->kind == Kind::Class ? static_cast<Class*>(recv.asObject()) : vm.classOf(recv);
    return (c->name ? std::string(c->name->view()) : std::string("<class>")) + "::" + std::string(name);
}

// Calls member name on recv with recv as self, without an inline cache; a missing member raises
// XRE1015.
Value Vm::send(Value recv, std::string_view name, const Value* args, std::uint32_t argc,
               const std::pair<Value, Value>* named, std::uint32_t nn) {
    Class* owner;
    std::uint32_t slot;
    if (!findMember(recv, intern(name), Value::undefined(), owner, slot)) {
        raise("XRE1015", {{"object", memberDescription(*this, recv, name)}});
        return Value::undefined();
    }
    return callWithThis(owner->members[slot].value, recv, args, argc, named, nn);
}

// Like send without named arguments, except that a missing member gives undefined and raises
// nothing.
Value Vm::sendMaybe(Value recv, std::string_view name, const Value* args, std::uint32_t argc) {
    Class* owner;
    std::uint32_t slot;
    if (!findMember(recv, intern(name), Value::undefined(), owner, slot)) return Value::undefined();
    return callWithThis(owner->members[slot].value, recv, args, argc, nullptr, 0);
}

// ------------------------------------------------------------------ operators

// Sends an operator to an object: `name` without a key first, then `name#ClassOf(b)`
// through b's superclasses (double dispatch). `found` is false when neither exists.
Value Vm::sendOperator(Value a, const char* name, const Value* args, std::uint32_t argc, bool& found) {
    Class* owner;
    std::uint32_t slot;
    String* n = intern(name);
    found = findMember(a, n, Value::undefined(), owner, slot);
    // The keyed look-up uses the class of the first argument; a unary operator has no argument and
    // so no keyed form.
    if (!found && argc > 0) found = findMember(a, n, Value::object(classOf(args[0])), owner, slot);
    if (!found) return Value::undefined();
    return callWithThis(owner->members[slot].value, a, args, argc, nullptr, 0);
}

// Handles every binary operator on any values: numbers, Strings, the generic rules for equality,
// ordering, is and identity, and otherwise the operator method on a. An Int pair comes here from
// the fast paths only when they give up, as on division by zero.
Value Vm::binarySlow(Op op, Value a, Value b) {
    const bool num = a.isNumber() && b.isNumber();
    if (num) {
        // Int pairs with bit operations are done by intArith, so here at least one operand is a
        // Float, and the message names the Float method.
        if (op >= Op::And && op <= Op::Ushr) {
            // Bit operations are Int only; Floats have no such methods.
            raise("XRE1015", {{"object", std::string("Float::") + kOpMethod[static_cast<int>(op) - static_cast<int>(Op::Add)]}});
            return Value::undefined();
        }
        // Comparisons use double, which holds every Int exactly. Int 16777217 against Float
        // 16777216.0 compares unequal, where float would round the Int to 16777216 and call them
        // equal.
        double x = a.isInt() ? a.asInt() : static_cast<double>(a.asFloat());
        double y = b.isInt() ? b.asInt() : static_cast<double>(b.asFloat());
        // Arithmetic uses single precision, so any mixed or Float arithmetic gives a Float.
        float fx = a.toFloat(), fy = b.toFloat();
        switch (op) {
        case Op::Add: return Value::real(fx + fy);
        case Op::Sub: return Value::real(fx - fy);
        case Op::Mul: return Value::real(fx * fy);
        case Op::Div:
            // Division or modulo by zero raises XRE1024, for Ints sent here by intArith as well as
            // for Floats.
            if (fy == 0.0f) { raise("XRE1024"); return Value::undefined(); }
            return Value::real(fx / fy);
        case Op::Mod:
            if (fy == 0.0f) { raise("XRE1024"); return Value::undefined(); }
            return Value::real(std::fmod(fx, fy));
        case Op::Eq: return Value::boolean(x == y);
        case Op::Ne: return Value::boolean(x != y);
        case Op::Lt: return Value::boolean(x < y);
        case Op::Gt: return Value::boolean(x > y);
        case Op::Le: return Value::boolean(x <= y);
        case Op::Ge: return Value::boolean(x >= y);
        default: break;
        }
    }
    // String pairs: Cat builds a new String from both, and comparisons go byte by byte through
    // string_view.
    const bool strs = isKind(a, Kind::String) && isKind(b, Kind::String);
    if (strs) {
        std::string_view x = asString(a)->view(), y = asString(b)->view();
        switch (op) {
        case Op::Cat: return Value::object(gc.make<String>(coreOf(CoreClass::String), x, y));
        case Op::Eq: return Value::boolean(x == y);
        case Op::Ne: return Value::boolean(x != y);
        case Op::Lt: return Value::boolean(x < y);
        case Op::Gt: return Value::boolean(x > y);
        case Op::Le: return Value::boolean(x <= y);
        case Op::Ge: return Value::boolean(x >= y);
        default: break;
        }
    }
    switch (op) {
    case Op::Eq:
    case Op::Ne: {
        bool eq;
        // Equality: identical values are equal. An object that is not one of two Strings asks its
        // op_eq, found unkeyed or keyed by b's class. A missing op_eq, or two different
        // non-objects, means not equal rather than an error.
        if (a.identical(b)) eq = true;
        else if (a.isObject() && !strs) {
            bool found;
            Value r = sendOperator(a, "op_eq", &b, 1, found);
            if (hasPending()) return Value::undefined();
            eq = found && r.truthy();
        } else eq = false;
        return Value::boolean(op == Op::Eq ? eq : !eq);
    }
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: {
        // All four orderings come from op_lt alone: a < b is a.op_lt(b), a > b is b.op_lt(a), a <=
        // b is the negation of b.op_lt(a), and a >= b is the negation of a.op_lt(b).
        Value recv = (op == Op::Lt || op == Op::Ge) ? a : b;
        Value arg = (op == Op::Lt || op == Op::Ge) ? b : a;
        bool found;
        Value r = sendOperator(recv, "op_lt", &arg, 1, found);
        if (hasPending()) return Value::undefined();
        // Unlike equality, a missing op_lt is an error.
        if (!found) {
            raise("XRE1015", {{"object", memberDescription(*this, recv, "op_lt")}});
            return Value::undefined();
        }
        bool lt = r.truthy();
        return Value::boolean((op == Op::Le || op == Op::Ge) ? !lt : lt);
    }
    case Op::Is:
    case Op::NotIs: {
        // The right side must be a Class; the message names is and argument 1.
        if (!isKind(b, Kind::Class)) {
            raise("XRE1001", {{"object", "is"}, {"no", "1"}, {"required", "Class"}, {"type", classOf(b)->name ? std::string(classOf(b)->name->view()) : "?"}});
            return Value::undefined();
        }
        bool r = isInstanceOf(a, static_cast<Class*>(b.asObject()));
        return Value::boolean(op == Op::Is ? r : !r);
    }
    case Op::Id: return Value::boolean(a.identical(b));
    case Op::NotId: return Value::boolean(!a.identical(b));
    default: break;
    }
    // Arithmetic, Cat, bit operations and in on other values call the kOpMethod method on a. Its
    // result is returned as given, except that in and not in are made Bool.
    const char* name = kOpMethod[static_cast<int>(op) - static_cast<int>(Op::Add)];
    bool found;
    Value r = sendOperator(a, name, &b, 1, found);
    if (hasPending()) return Value::undefined();
    if (!found) {
        raise("XRE1015", {{"object", memberDescription(*this, a, name)}});
        return Value::undefined();
    }
    if (op == Op::In) return Value::boolean(r.truthy());
    if (op == Op::NotIn) return Value::boolean(!r.truthy());
    return r;
}

// An if-chain rather than a switch: in a loop the branches predict, a jump table does not
// come for free.
// Operand of a fused compare-and-jump: `<`, jumping when the comparison holds.
constexpr std::uint32_t kLtJumpIfTrue = static_cast<std::uint32_t>(Op::Lt) | 0x100u;

// Ordering and equality tests for Ints or doubles; any op other than the five named ones is taken
// as Ne.
template <class Number>
static inline bool compareInts(Op op, Number x, Number y) {
    if (op == Op::Lt) return x < y;
    if (op == Op::Le) return x <= y;
    if (op == Op::Gt) return x > y;
    if (op == Op::Ge) return x >= y;
    if (op == Op::Eq) return x == y;
    return x != y;
}

// A number as binarySlow compares it.
static inline double numberValue(Value v) { return v.isInt() ? v.asInt() : static_cast<double>(v.asFloat()); }

// Int arithmetic with 32-bit wrap-around: sums, differences and products go through unsigned, so
// overflow wraps instead of being undefined. Example: 2147483647 + 1 gives -2147483648. Division
// or modulo by zero sets divZero and returns undefined; ops it does not handle give undefined.
static inline Value intArith(Op op, std::int32_t x, std::int32_t y, bool& divZero) {
    const std::uint32_t ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    // The usual ones first, by branches that predict in a loop.
    if (op == Op::Add) return Value::integer(static_cast<std::int32_t>(ux + uy));
    if (op == Op::Sub) return Value::integer(static_cast<std::int32_t>(ux - uy));
    switch (op) {
    case Op::Add: return Value::integer(static_cast<std::int32_t>(ux + uy));
    case Op::Sub: return Value::integer(static_cast<std::int32_t>(ux - uy));
    case Op::Mul: return Value::integer(static_cast<std::int32_t>(ux * uy));
    case Op::Div:
        if (y == 0) { divZero = true; return Value::undefined(); }
        // Division by -1 is done as negation, so -2147483648 / -1 wraps to -2147483648 instead of
        // trapping; modulo by -1 is 0 for the same reason.
        if (y == -1) return Value::integer(static_cast<std::int32_t>(0u - ux));
        // C++ division truncates toward zero: -7 / 2 is -3 and -7 % 2 is -1.
        return Value::integer(x / y);
    case Op::Mod:
        if (y == 0) { divZero = true; return Value::undefined(); }
        if (y == -1) return Value::integer(0);
        return Value::integer(x % y);
    case Op::And: return Value::integer(x & y);
    case Op::Or: return Value::integer(x | y);
    case Op::Xor: return Value::integer(x ^ y);
    // Shift counts use only their low five bits, so a shift by 33 shifts by 1. Shr keeps the sign;
    // Ushr shifts in zeros through unsigned.
    case Op::Shl: return Value::integer(static_cast<std::int32_t>(ux << (uy & 31)));
    case Op::Shr: return Value::integer(x >> (uy & 31));
    case Op::Ushr: return Value::integer(static_cast<std::int32_t>(ux >> (uy & 31)));
    case Op::Eq: return Value::boolean(x == y);
    case Op::Ne: return Value::boolean(x != y);
    case Op::Lt: return Value::boolean(x < y);
    case Op::Gt: return Value::boolean(x > y);
    case Op::Le: return Value::boolean(x <= y);
    case Op::Ge: return Value::boolean(x >= y);
    default: return Value::undefined();
    }
}

// Int pairs on the ops before Id, Cat excepted, are done by intArith, and division by zero is
// raised here; everything else goes to binarySlow.
Value Vm::binary(Op op, Value a, Value b) {
    if (a.isInt() && b.isInt() && op != Op::Cat && op < Op::Id) {
        bool divZero = false;
        Value r = intArith(op, a.asInt(), b.asInt(), divZero);
        if (divZero) {
            raise("XRE1024");
            return Value::undefined();
        }
        return r;
    }
    return binarySlow(op, a, b);
}

// Numbers, and a String Cat, combine as the plain operator and the caller stores the result. Other
// values call op_*_assign on a, with double dispatch on b's class, and the caller stores what it
// returns.
Value Vm::opAssign(Op op, Value a, Value b) {
    if ((a.isNumber() && b.isNumber()) || (op == Op::Cat && isKind(a, Kind::String) && isKind(b, Kind::String)))
        return binary(op, a, b);
    const char* name = kOpAssignMethod[static_cast<int>(op) - static_cast<int>(Op::Add)];
    bool found;
    Value r = sendOperator(a, name, &b, 1, found);
    if (hasPending()) return Value::undefined();
    if (!found) {
        raise("XRE1015", {{"object", memberDescription(*this, a, name)}});
        return Value::undefined();
    }
    return r;
}

// Not works on any value through truthiness. Int negation and steps wrap: -(-2147483648) is
// -2147483648. A Float has no Com; that case, and every other value, sends the op_* method, and a
// missing one raises XRE1015.
Value Vm::unary(Op op, Value a) {
    if (op == Op::Not) return Value::boolean(!a.truthy());
    if (a.isInt()) {
        std::uint32_t u = static_cast<std::uint32_t>(a.asInt());
        switch (op) {
        case Op::Pos: return a;
        case Op::Neg: return Value::integer(static_cast<std::int32_t>(0u - u));
        case Op::Com: return Value::integer(~a.asInt());
        case Op::Inc: return Value::integer(static_cast<std::int32_t>(u + 1));
        case Op::Dec: return Value::integer(static_cast<std::int32_t>(u - 1));
        default: break;
        }
    } else if (a.isFloat()) {
        switch (op) {
        case Op::Pos: return a;
        case Op::Neg: return Value::real(-a.asFloat());
        case Op::Inc: return Value::real(a.asFloat() + 1.0f);
        case Op::Dec: return Value::real(a.asFloat() - 1.0f);
        default: break;
        }
    }
    // Any op other than Pos, Neg, Com and Inc is taken as Dec here.
    const char* name = op == Op::Pos ? "op_pos" : op == Op::Neg ? "op_neg" : op == Op::Com ? "op_com" : op == Op::Inc ? "op_inc" : "op_dec";
    bool found;
    Value r = sendOperator(a, name, nullptr, 0, found);
    if (hasPending()) return Value::undefined();
    if (!found) {
        raise("XRE1015", {{"object", memberDescription(*this, a, name)}});
        return Value::undefined();
    }
    return r;
}

// Reads a[k]. Arrays take an Int, with negative indexes counting from the end (-1 is the last
// item) and out-of-range ones raising XRE1020. Maps take any key, and a missing key gives the
// map's default value. Values take an Int, and any negative or out-of-range index gives undefined.
// Anything else calls op_at.
Value Vm::index(Value a, Value k) {
    if (isKind(a, Kind::Array) && k.isInt()) {
        auto& items = static_cast<Array*>(a.asObject())->items;
        // Widened to 64 bits, so adding the size cannot overflow.
        std::int64_t i = k.asInt();
        if (i < 0) i += static_cast<std::int64_t>(items.size());
        if (i < 0 || i >= static_cast<std::int64_t>(items.size())) {
            raise("XRE1020");
            return Value::undefined();
        }
        return items[static_cast<std::size_t>(i)];
    }
    if (isKind(a, Kind::Map)) {
        Map* m = static_cast<Map*>(a.asObject());
        const Value* v = m->find(k);
        return v ? *v : m->defaultValue;
    }
    if (isKind(a, Kind::Values) && k.isInt()) {
        auto& items = static_cast<Values*>(a.asObject())->items;
        std::int32_t i = k.asInt();
        return i >= 0 && static_cast<std::size_t>(i) < items.size() ? items[static_cast<std::size_t>(i)] : Value::undefined();
    }
    return send(a, "op_at", &k, 1);
}

// Writes a[k] = v. Arrays follow the same index rule as index and never grow here; Maps store the
// key; anything else calls op_set_at with k and v.
void Vm::storeIndex(Value a, Value k, Value v) {
    if (isKind(a, Kind::Array) && k.isInt()) {
        Array* arr = static_cast<Array*>(a.asObject());
        std::int64_t i = k.asInt();
        if (i < 0) i += static_cast<std::int64_t>(arr->items.size());
        if (i < 0 || i >= static_cast<std::int64_t>(arr->items.size())) {
            raise("XRE1020");
            return;
        }
        arr->set(static_cast<std::size_t>(i), v);
        return;
    }
    if (isKind(a, Kind::Map)) {
        static_cast<Map*>(a.asObject())->set(k, v);
        return;
    }
    Value args[2] = {k, v};
    send(a, "op_set_at", args, 2);
}

// ------------------------------------------------------------------ member look-up with caches

bool Vm::cachedFind(InlineCache& ic, Value recv, const String* name, Value key, Class*& owner, std::uint32_t& slot,
                    Value caller) {
    // A class receiver dispatches on itself, so its class-side members are found.
    const bool isClass = isKind(recv, Kind::Class);
    Class* disp = isClass ? static_cast<Class*>(recv.asObject()) : classOf(recv);
    // A hit needs the same dispatch class, the current memberEpoch and the same class-or-instance
    // flag, since a class and its instances share the dispatch class but are different receivers.
    // An entry from an older epoch is stale.
    if (ic.receiverClass == disp && ic.epoch == memberEpoch && ic.receiverIsClass == isClass) {
        owner = ic.owner;
        slot = ic.slot;
        return true;
    }
    if (!findMember(recv, name, key, owner, slot)) return false;
    Access acc = owner->members[slot].access;
    // Non-public members are checked against the caller. Protected needs the caller's class to
    // inherit from the dispatch class, or the caller to be the receiver. Private needs the
    // caller's class to be the dispatch class or the member's owner, or the caller to be the
    // receiver.
    if (acc != Access::Public) {
        Class* callerClass = isKind(caller, Kind::Class) ? static_cast<Class*>(caller.asObject()) : classOf(caller);
        bool ok = acc == Access::Protected ? (inherits(callerClass, disp) || caller.identical(recv))
                                           : (callerClass == disp || caller.identical(recv) || callerClass == owner);
        if (!ok) {
            raise("XRE1017", {{"object", disp->name ? std::string(disp->name->view()) : std::string("<class>")},
                              {"primary_key", std::string(name->view())},
                              {"secondary_key", key.isUndefined() ? "" : toString(key)},
                              {"accessibility", acc == Access::Protected ? "protected" : "private"}});
            return false;
        }
        return true;   // not cached: the answer depends on the caller
    }
    // Filling the entry resets the specialisations (accessor, method, native) that call_generic
    // learns on top of it, so none of them outlive a change of class or epoch.
    ic.receiverClass = disp;
    ic.receiverIsClass = isClass;
    ic.epoch = memberEpoch;
    ic.owner = owner;
    ic.slot = slot;
    ic.accessor = 0;
    ic.method = nullptr;
    ic.native = nullptr;
    return true;
}

// Finds the script method for entry index of names.operators on a (which must be an object), with
// b as the argument: unkeyed first, then keyed by b's class. Only a Method with plain arity 1 is
// returned; otherwise the result is null and the caller takes the generic path. Results, null
// included, are cached per class and epoch.
Closure* Vm::operatorMethod(Value a, std::uint32_t index, Value b) {
    Class* cls = a.asObject()->cls;
    // The cache array is created on first use, one entry per operator name.
    if (cls->operatorCaches.empty()) cls->operatorCaches.resize(std::size(names.operators));
    Class::OperatorCache& e = cls->operatorCaches[index];
    Class* bc = classOf(b);
    // An unkeyed entry serves any argument class; a keyed one serves only the class it was found
    // for.
    if (e.epoch == memberEpoch && (!e.argClass || e.argClass == bc)) return e.method;
    Class* owner;
    std::uint32_t slot;
    String* name = names.operators[index];
    bool keyed = false;
    bool found = findMember(a, name, Value::undefined(), owner, slot);
    if (!found) {
        keyed = true;
        found = findMember(a, name, Value::object(bc), owner, slot);
    }
    Closure* m = nullptr;
    if (found && isKind(owner->members[slot].value, Kind::Closure)) {
        Closure* c = static_cast<Closure*>(owner->members[slot].value.asObject());
        if (c->proto->funKind == FunKind::Method && c->proto->plainArity == 1) m = c;
    }
    e = Class::OperatorCache{memberEpoch, keyed ? bc : nullptr, m};
    return m;
}

// True when instantiate would need no work before initialize: no native constructor, not a code
// object, not a singleton, no native id, and no block that needs an ivar initialiser or the
// Exception fields. The Call handler builds such instances inline.
bool Vm::plainInstances(Class* c) const {
    bool plain = !c->construct && !c->isCode && !c->singleton && c->nativeId == 0xFFFF;
    for (auto& blk : c->ivarBlocks)
        plain = plain && !isKind(blk.first->ivarInit, Kind::Closure) && blk.first != coreOf(CoreClass::Exception);
    return plain;
}

// ------------------------------------------------------------------ the loop

Value Vm::execute(Fiber* f) {
    // One label per opcode in XTAL_OPCODES order, so an opcode's value indexes its label.
    static void* const kLabels[] = {
#define XTAL_OP_LABEL(name, operands, effect, comment) &&L_##name,
        XTAL_OPCODES(XTAL_OP_LABEL)
#undef XTAL_OP_LABEL
    };

    // The lowest frame of this invocation: the nearest frame at or below the top that was pushed
    // with returnToNative, or 0 when there is none. Exceptions never unwind below it, and Return
    // from it leaves this function.
    std::uint32_t entryFrame = static_cast<std::uint32_t>(f->frames.size()) - 1;
    while (entryFrame > 0 && !f->frames[entryFrame].returnToNative) --entryFrame;

    // Interpreter registers. They are valid only from a LOAD or ENTER_AT until the next operation
    // that may move the stack or the frames.
    Frame* fr;
    Closure* cl;
    Proto* proto;
    const std::uint32_t* code;
    const std::uint32_t* ip;
    Value* base;
    Value* sp;
    // Constant pool of the running proto.
    Value* k;
    Member* topMembers;   // the code object's members (top-level names); refreshed by LOAD()
    // Set by ArithImm before it jumps to binary_op, where the op cannot be read from the opcode.
    Op binop;             // the operator binary_op runs

// Writes ip and sp back to the frame and fiber before anything that can run script, grow the
// stack, raise or collect. Callees and the collector then see the real stack top, and throw_ knows
// where the frame stopped.
#define SAVE()                                                                 \
    do {                                                                       \
        fr->ip = ip;                                                           \
        f->sp = static_cast<std::uint32_t>(sp - f->stack.data());             \
    } while (0)
// Rereads every register from the top frame and the fiber, after a call may have pushed or popped
// frames or moved the stack.
#define LOAD()                                                                 \
    do {                                                                       \
        fr = &f->frames.back();                                                \
        cl = fr->closure;                                                      \
        proto = cl->proto;                                                     \
        code = proto->code.data();                                             \
        ip = fr->ip;                                                           \
        base = f->stack.data() + fr->base;                                     \
        sp = f->stack.data() + f->sp;                                          \
        k = proto->constants.data();                                           \
        topMembers = proto->codeObject->members.data();                        \
    } while (0)
// Pushes a frame for script method `m` (plain arity, checked by the caller) whose callee
// slot is stack index `calleeIdx` with its arguments after it, and continues in it.
#define ENTER_METHOD(m, selfValue, calleeIdx, mode) ENTER_AT((m), (selfValue), f->stack.data() + (calleeIdx) + 1, (mode))
// Pushes a frame for script function `m` (plain arity, room checked by the caller) whose
// locals start at `newBase` (its arguments are there), and continues in it. The caller
// has saved its own ip.
#define ENTER_AT(m, selfValue, newBase, mode)                                            \
    do {                                                                               \
        Closure* c_ = (m);                                                             \
        Proto* p_ = c_->proto;                                                         \
        const Value self_ = (selfValue);                                               \
        Value* nb_ = (newBase);                                                        \
        for (std::uint32_t i_ = p_->numParams; i_ < p_->numLocals; ++i_) nb_[i_] = Value::undefined(); \
        ++fr;                                                                          \
        *fr = Frame{c_, self_, p_->entry, static_cast<std::uint32_t>(nb_ - f->stack.data()), false, (mode), false}; \
        f->frames.setTop(fr + 1);                                                      \
        cl = c_;                                                                       \
        proto = p_;                                                                    \
        code = p_->code.data();                                                        \
        ip = p_->entry;                                                                \
        base = nb_;                                                                    \
        sp = nb_ + p_->numLocals;                                                      \
        k = p_->constants.data();                                                      \
        topMembers = p_->codeObject->members.data();                                   \
    } while (0)
// Room for a frame of `p` whose callee slot is stack index `calleeIdx`, under the depth
// limit: fr is the top frame, so one compare with the frames' storage does both.
#define CAN_ENTER(p, calleeIdx) CAN_ENTER_AT((p), f->stack.data() + (calleeIdx))
// The stack is not grown here: a frame that does not fit the current size makes the caller take a
// generic path, which grows it.
#define CAN_ENTER_AT(p, calleeSlot) \
    (fr + 1 != f->frames.end_of_storage() && (calleeSlot) + 1 + (p)->plainFrameRoom <= std::to_address(f->stack.end()))
// A computed goto does not run destructors of the scopes it leaves: handlers keep locals
// with destructors in inner blocks that close before DISPATCH().
#define DISPATCH() goto* kLabels[*ip++]
// Used after each step that may raise: a pending exception goes to throw_.
#define CHECK()                                                                \
    do {                                                                       \
        if (hasPending()) goto throw_;                                         \
    } while (0)
// Lets the incremental collector take a step where the registers are saved. It is placed at
// generic calls and backward jumps, so a loop cannot run without giving the collector a chance.
#define SAFEPOINT()                                                            \
    do {                                                                       \
        if (gc.wantsStep()) {                                                  \
            SAVE();                                                            \
            gc.step();                                                         \
        }                                                                      \
    } while (0)

    // Counts this invocation; every way out of execute (a Return to native, a Yield, an exception
    // unwound past the entry frame) takes it back.
    ++nativeDepth_;
    LOAD();
    DISPATCH();

L_Nop:
    DISPATCH();
L_PushNull:
    *sp++ = Value::null();
    DISPATCH();
L_PushUndefined:
    *sp++ = Value::undefined();
    DISPATCH();
L_PushTrue:
    *sp++ = Value::boolean(true);
    DISPATCH();
L_PushFalse:
    *sp++ = Value::boolean(false);
    DISPATCH();
// The operand is the Int's bits, so a negative Int is encoded as its two's complement word.
L_PushInt:
    *sp++ = Value::integer(static_cast<std::int32_t>(*ip++));
    DISPATCH();
// The operand indexes the proto's constant pool.
L_PushConst:
    *sp++ = k[*ip++];
    DISPATCH();
L_Pop:
    --sp;
    DISPATCH();
L_Dup:
    sp[0] = sp[-1];
    ++sp;
    DISPATCH();
// Copies the top pair, keeping its order.
L_Dup2:
    sp[0] = sp[-2];
    sp[1] = sp[-1];
    sp += 2;
    DISPATCH();
L_Swap: {
    Value t = sp[-1];
    sp[-1] = sp[-2];
    sp[-2] = t;
    DISPATCH();
}
// The operand is the local's slot, counted from base.
L_LoadLocal:
    *sp++ = base[*ip++];
    DISPATCH();
L_StoreLocal:
    base[*ip++] = *--sp;
    DISPATCH();
// The local holds a Box shared with the closures that capture it; the value lives inside.
L_LoadBoxed:
    *sp++ = static_cast<Box*>(base[*ip++].asObject())->value;
    DISPATCH();
// Writes through the Box; the barrier tells the collector a heap object now refers to the value.
L_StoreBoxed: {
    Box* b = static_cast<Box*>(base[*ip++].asObject());
    b->value = *--sp;
    gc.barrier(b, b->value);
    DISPATCH();
}
// Creates the Box for a captured local, initialised from the stack top.
L_DefineBoxed: {
    Box* b = gc.make<Box>(coreOf(CoreClass::Any));
    b->value = *--sp;
    base[*ip++] = Value::object(b);
    DISPATCH();
}
// Wraps a parameter's value in a Box in place, so closures made later share it with this frame.
L_BoxParam: {
    Box* b = gc.make<Box>(coreOf(CoreClass::Any));
    std::uint32_t s = *ip++;
    b->value = base[s];
    base[s] = Value::object(b);
    DISPATCH();
}
// Captured variables are Boxes held by the running closure.
L_LoadCaptured:
    *sp++ = cl->captured[*ip++]->value;
    DISPATCH();
L_StoreCaptured: {
    Box* b = cl->captured[*ip++];
    b->value = *--sp;
    gc.barrier(b, b->value);
    DISPATCH();
}
L_LoadFrameLocal:
L_StoreFrameLocal:
L_LoadFrameCaptured:
L_StoreFrameCaptured: {
    // The four eval opcodes share one body; the opcode just fetched says which.
    const Op op = static_cast<Op>(ip[-1]);
    std::uint32_t i = *ip++;
    // Code compiled by eval runs one frame above the frame that called eval.
    std::size_t n = f->frames.size();
    // The caller frame is the one below this one; with none the access fails.
    Frame* caller = n >= 2 ? &f->frames[n - 2] : nullptr;
    Value* slotp = nullptr;
    Object* owner = nullptr;
    if (caller) {
        if (op == Op::LoadFrameLocal || op == Op::StoreFrameLocal) {
            // An index past the caller's locals fails; a boxed local is read and written through
            // its Box.
            if (i < caller->closure->proto->numLocals) {
                slotp = &f->stack[caller->base + i];
                if (isKind(*slotp, Kind::Box)) {
                    owner = slotp->asObject();
                    slotp = &static_cast<Box*>(owner)->value;
                }
            }
        } else if (i < caller->closure->captured.size()) {
            owner = caller->closure->captured[i];
            slotp = &static_cast<Box*>(owner)->value;
        }
    }
    // No such local or capture: XRE1015 naming eval.
    if (!slotp) {
        SAVE();
        raise("XRE1015", {{"object", "eval"}});
        goto throw_;
    }
    if (op == Op::LoadFrameLocal || op == Op::LoadFrameCaptured) {
        *sp++ = *slotp;
    } else {
        *slotp = *--sp;
        // Only a write into a Box needs the barrier; a plain stack slot is not a heap object.
        if (owner) gc.barrier(owner, *slotp);
    }
    DISPATCH();
}
L_LoadThis:
    *sp++ = fr->self;
    DISPATCH();
L_LoadCallee:
    *sp++ = Value::object(cl);
    DISPATCH();
// Top-level names are members of the code object; topMembers points at them and LOAD refreshes it.
L_LoadTop:
    *sp++ = topMembers[*ip++].value;
    DISPATCH();
// Like LoadTop, but an undefined value means the name is not defined yet and raises XRE1015 with
// its name.
L_LoadTopChecked: {
    std::uint32_t i = *ip++;
    Value v = proto->codeObject->members[i].value;
    if (v.isUndefined()) {
        SAVE();
        raise("XRE1015", {{"object", std::string(proto->codeObject->members[i].name->view())}});
        goto throw_;
    }
    *sp++ = v;
    DISPATCH();
}
// Barrier on the code object, which now holds v.
L_StoreTop: {
    Class* c = proto->codeObject;
    Value v = *--sp;
    c->members[*ip++].value = v;
    gc.barrier(c, v);
    DISPATCH();
}
// Looks a name up as a member of the code object through the inline cache, with the frame's self
// as caller for access checks. Operands: name constant, cache index.
L_LoadName: {
    String* name = asString(k[ip[0]]);
    InlineCache& ic = proto->caches[ip[1]];
    ip += 2;
    Class* owner;
    std::uint32_t slot;
    Value codeObj = Value::object(proto->codeObject);
    SAVE();
    if (!cachedFind(ic, codeObj, name, Value::undefined(), owner, slot, fr->self)) {
        // cachedFind may have raised an access error already; only a plain miss raises XRE1015
        // here.
        if (!hasPending()) raise("XRE1015", {{"object", std::string(name->view())}});
        goto throw_;
    }
    *sp++ = owner->members[slot].value;
    DISPATCH();
}
// Walks depth lexicalOuter steps out from the closure's lexical class and reads a member of that
// class. The class itself is passed as caller, so its private and protected members are visible.
// Example: depth 1 in a method of an inner class reaches the enclosing class.
L_LoadOuterMember: {
    std::uint32_t depth = ip[0];
    String* name = asString(k[ip[1]]);
    InlineCache& ic = proto->caches[ip[2]];
    ip += 3;
    Class* c = cl->lexicalClass;
    for (std::uint32_t i = 0; i < depth && c; ++i) c = c->lexicalOuter;
    Class* owner;
    std::uint32_t slot;
    SAVE();
    if (!c || !cachedFind(ic, Value::object(c), name, Value::undefined(), owner, slot, Value::object(c))) {
        if (!hasPending()) raise("XRE1015", {{"object", std::string(name->view())}});
        goto throw_;
    }
    *sp++ = owner->members[slot].value;
    DISPATCH();
}
// Reads or writes ivar i of the lexical class's block. For an instance, the inline cache keeps the
// instance's class, the lexical class and that block's offset in receiverClass, owner and slot;
// the epoch is not consulted. Example: a method of A run on an instance of B, where A is a base of
// B, finds A's block at its offset in B's ivars.
L_LoadIvar:
L_StoreIvar: {
    const bool store = ip[-1] == static_cast<std::uint32_t>(Op::StoreIvar);
    std::uint32_t i = ip[0];
    InlineCache& ic = proto->caches[ip[1]];
    ip += 2;
    Value self = fr->self;
    Class* lex = cl->lexicalClass;
    Value* slotp = nullptr;
    if (isKind(self, Kind::Instance)) {
        Instance* inst = static_cast<Instance*>(self.asObject());
        if (ic.receiverClass == inst->cls && ic.owner == lex) {
            slotp = inst->ivars() + ic.slot + i;
        } else {
            for (auto& [c, off] : inst->cls->ivarBlocks)
                if (c == lex) {
                    ic.receiverClass = inst->cls;
                    ic.owner = lex;
                    ic.slot = off;
                    slotp = inst->ivars() + off + i;
                    break;
                }
        }
    } else if (isKind(self, Kind::Class) && self.asObject() == lex && i < lex->ivars.size()) {
        slotp = &lex->ivars[i];
    }
    // No such block, or a self of another kind: XRE1003 names the variable as _name.
    if (!slotp) {
        SAVE();
        raise("XRE1003", {{"name", lex && i < lex->ivarNames.size() ? "_" + std::string(lex->ivarNames[i]->view()) : "_?"}});
        goto throw_;
    }
    if (store) {
        *slotp = *--sp;
        // Barrier on the instance or class that now holds the value.
        gc.barrier(self.asObject(), *slotp);
    } else {
        *sp++ = *slotp;
    }
    DISPATCH();
}
// Replaces the receiver on the stack with the member's value, without calling it. Operands: name,
// maybe flag, cache. With maybe set, a missing member gives undefined instead of an error.
L_LoadMember: {
    String* name = asString(k[ip[0]]);
    const bool maybe = ip[1] != 0;
    InlineCache& ic = proto->caches[ip[2]];
    ip += 3;
    Value obj = sp[-1];
    Class* owner;
    std::uint32_t slot;
    SAVE();
    if (!cachedFind(ic, obj, name, Value::undefined(), owner, slot, fr->self)) {
        if (hasPending()) goto throw_;
        if (!maybe) {
            raise("XRE1015", {{"object", memberDescription(*this, obj, name->view())}});
            goto throw_;
        }
        sp[-1] = Value::undefined();
        DISPATCH();
    }
    sp[-1] = owner->members[slot].value;
    DISPATCH();
}
// A member whose name and/or key are computed: flags say which are on the stack, the key above the
// name above the receiver. A non-String name is converted with toStringValue, which may run
// script. The look-up uses no inline cache.
L_LoadMemberEx: {
    std::uint32_t flags = ip[0];
    std::uint32_t nameConst = ip[1];
    ip += 2;
    Value key = (flags & kMemberHasKey) ? *--sp : Value::undefined();
    Value nameV = (flags & kMemberHasName) ? *--sp : k[nameConst];
    Value obj = sp[-1];
    SAVE();
    if (!isKind(nameV, Kind::String)) nameV = toStringValue(nameV);
    CHECK();
    // Interned so it compares equal to member names.
    String* name = intern(asString(nameV)->view());
    Class* owner;
    std::uint32_t slot;
    if (!findMember(obj, name, key, owner, slot)) {
        if (!(flags & kMemberMaybe)) {
            raise("XRE1015", {{"object", memberDescription(*this, obj, name->view())}});
            goto throw_;
        }
        sp[-1] = Value::undefined();
        DISPATCH();
    }
    sp[-1] = owner->members[slot].value;
    DISPATCH();
}
// Defines name on obj with the access given, popping both; a failed define has raised already.
L_DefineMember: {
    String* name = asString(k[ip[0]]);
    Access acc = static_cast<Access>(ip[1]);
    ip += 2;
    Value v = *--sp;
    Value obj = *--sp;
    SAVE();
    // A class body defines on its own class: a repeated member replaces the earlier one.
    if (!defineMember(obj, name, Value::undefined(), v, acc, proto->classBody)) goto throw_;
    // topMembers points into the code object's member table, which a define can change, so all
    // registers are reloaded.
    LOAD();
    DISPATCH();
}
// Like DefineMember with a computed name and/or key. The access is in bits 8 to 15 of flags, and
// the name constant in the low 24 bits of its operand.
L_DefineMemberEx: {
    std::uint32_t flags = ip[0];
    std::uint32_t nameConst = ip[1];
    ip += 2;
    Value v = *--sp;
    Value key = (flags & kMemberHasKey) ? *--sp : Value::undefined();
    Value nameV = (flags & kMemberHasName) ? *--sp : k[nameConst & 0xFFFFFF];
    Value obj = *--sp;
    Access acc = static_cast<Access>((flags >> 8) & 0xFF);
    SAVE();
    if (!isKind(nameV, Kind::String)) nameV = toStringValue(nameV);
    CHECK();
    if (!defineMember(obj, intern(asString(nameV)->view()), key, v, acc, proto->classBody)) goto throw_;
    LOAD();
    DISPATCH();
}
L_Call: {
    // Fast path: a script function with exactly its parameters, nothing named or spread.
    std::uint32_t argc = ip[0];
    // ip[1] holds the call flags; any flag (named arguments, spread) takes the generic path.
    if (ip[1] == 0) {
        Value* calleeSlot = sp - argc - 1;
        Value callee = *calleeSlot;
        if (isKind(callee, Kind::Closure)) {
            Closure* c = static_cast<Closure*>(callee.asObject());
            Proto* p = c->proto;
            // Needs the plain arity, room for the frame and no pending collector step; a wanted
            // step is taken at the generic path's safepoint.
            if (argc == p->plainArity && CAN_ENTER_AT(p, calleeSlot) && !gc.wantsStep()) {
                // Return address: past the two operands.
                fr->ip = ip + 2;
                // A Method called as a plain function keeps the caller's self; other closures use
                // the self they captured. The arguments already follow the callee slot and become
                // the first locals.
                ENTER_AT(c, p->funKind == FunKind::Method ? fr->self : c->self, calleeSlot + 1, OnReturn::Value);
                DISPATCH();
            }
        }
    }
    goto call_generic;
}
L_Send: {
    // A warm cache on a script method (a frame, entered here), on an accessor of an
    // instance variable (read or write it) or on an Array's push_back (no frame).
    const std::uint32_t argc = ip[1];
    // Operands: name constant, argc, flags, cache index. Only a call with no flags through a cache
    // of the current epoch is specialised.
    const InlineCache& ic = proto->caches[ip[3]];
    if (ip[2] == 0 && ic.epoch == memberEpoch) {
        Value* recvSlot = sp - argc - 1;
        Value recv = *recvSlot;
        if (recv.isObject() && recv.asObject()->cls == ic.receiverClass) {
            Object* o = recv.asObject();
            // Getter: with no arguments, the receiver slot takes the instance variable.
            if (ic.accessor == 1 && argc == 0 && o->kind == Kind::Instance) {
                sp[-1] = static_cast<Instance*>(o)->ivars()[ic.ivar];
                ip += 4;
                DISPATCH();
            }
            // Setter or Array push: the argument is stored or appended, and the call's value is
            // undefined, left in the receiver slot.
            if (argc == 1 && ((ic.accessor == 2 && o->kind == Kind::Instance) || (ic.accessor == 3 && o->kind == Kind::Array))) {
                Value v = sp[-1];
                if (ic.accessor == 2) {
                    static_cast<Instance*>(o)->ivars()[ic.ivar] = v;
                    gc.barrier(o, v);
                } else {
                    static_cast<Array*>(o)->push(v);
                }
                --sp;
                sp[-1] = Value::undefined();
                ip += 4;
                DISPATCH();
            }
            // A cached plain script method; class receivers are excluded.
            Closure* m = ic.method;
            if (m && o->kind != Kind::Class && argc == m->proto->plainArity && CAN_ENTER_AT(m->proto, recvSlot) &&
                !gc.wantsStep()) {
                fr->ip = ip + 4;
                ENTER_AT(m, recv, recvSlot + 1, OnReturn::Value);
                DISPATCH();
            }
        } else if (ic.native && recv.rawTag() == ic.nativeTag && !gc.wantsStep() && nativeDepth_ < kNativeDepthLimit) {
            // A bound method on a native reference: no argument copies, no NativeCall. The
            // cache holds it only for a call site whose argument count it takes.
            NativeFunction* nf = ic.native;
            const std::uint32_t np = nf->arity;
            {
                const Value* args = recvSlot + 1;
                bool plain = true;
                // An undefined argument would need default handling, so such a call goes the
                // generic way.
                for (std::uint32_t i = 0; i < argc; ++i) plain = plain && !args[i].isUndefined();
                if (plain) {
                    // directArgs_ is a buffer on the Vm; call_generic caches only natives whose
                    // arity fits kDirectArgs.
                    if (argc < np) {
                        // Defaults go after the arguments in a copy (the stack may have no room).
                        for (std::uint32_t i = 0; i < argc; ++i) directArgs_[i] = args[i];
                        for (std::uint32_t i = argc; i < np; ++i) directArgs_[i] = nf->params[i].defaultValue;
                        args = directArgs_;
                    }
                    ip += 4;
                    SAVE();
                    const Value* stackBefore = f->stack.data();
                    Value r;
                    bool called = false;
                    bool threw = false;
                    ++nativeDepth_;
                    try {
                        // direct returns false when it did not take the call; ip is then restored
                        // and the instruction runs through call_generic.
                        called = nf->direct(nf->directCallable, recv, args, r);
                    } catch (const std::exception& e) {
                        called = threw = true;
                        directError_ = e.what();
                    }
                    --nativeDepth_;
                    if (called) {
                        // The native may have run script that grew the stack. The registers are
                        // reloaded if it moved, and sp is rebuilt from the receiver's index, which
                        // pops the receiver and the arguments.
                        if (f->stack.data() != stackBefore) LOAD();
                        sp = f->stack.data() + (recvSlot - stackBefore);
                        // A C++ exception becomes a RuntimeError here, after the catch block has
                        // ended.
                        if (threw) raiseValue(makeException(coreOf(CoreClass::RuntimeError), directError_));
                        CHECK();
                        *sp++ = r;
                        DISPATCH();
                    }
                    ip -= 4;
                }
            }
        }
    }
    goto call_generic;
}
L_SendEx:
// Shared body of Call, Send and SendEx. Call and Send jump here without advancing ip, so ip[-1] is
// still their opcode and the operands are read here. Send has name, argc, flags and cache; Call
// and SendEx have argc and flags. The count of named pairs is in flags from bit 8 up.
call_generic: {
    const Op op = static_cast<Op>(ip[-1]);
    String* name = nullptr;
    Value key = Value::undefined();
    std::uint32_t argc, flags;
    InlineCache* ic = nullptr;
    if (op == Op::Send) {
        name = asString(k[ip[0]]);
        argc = ip[1];
        flags = ip[2];
        ic = &proto->caches[ip[3]];
        ip += 4;
    } else {
        argc = ip[0];
        flags = ip[1];
        ip += 2;
    }
    std::uint32_t nn = flags >> 8;
    // Every generic call is a safepoint, which is why the fast paths step aside when a collector
    // step is wanted.
    SAFEPOINT();
    if (flags & kCallSpread) {
        // positional..., spread, named pairs → positional..., spread's positional, named pairs, spread's named
        SAVE();
        Value* pairs = sp - 2 * nn;
        Value spread = pairs[-1];
        // The named pairs are copied out because the stack may grow below and the spread's items
        // go in front of them. Example: f(1, *a, x: 2), with a holding positionals 3, 4 and y: 5,
        // becomes callee, 1, 3, 4, x, 2, y, 5 with argc 3 and two named pairs.
        std::vector<Value> named(pairs, sp);
        sp = pairs - 1;
        // The spread was counted as a positional.
        --argc;
        std::size_t extra = 0;
        if (isKind(spread, Kind::Arguments)) {
            Arguments* a = static_cast<Arguments*>(spread.asObject());
            extra = a->ordered.size() + 2 * a->named.size();
        }
        std::uint32_t spIdx = static_cast<std::uint32_t>(sp - f->stack.data());
        ensureStack(f, spIdx + extra + named.size() + 8);
        LOAD();
        sp = f->stack.data() + spIdx;
        if (isKind(spread, Kind::Arguments)) {
            Arguments* a = static_cast<Arguments*>(spread.asObject());
            for (Value v : a->ordered) *sp++ = v;
            argc += static_cast<std::uint32_t>(a->ordered.size());
            for (Value v : named) *sp++ = v;
            for (auto& [n, v] : a->named) {
                *sp++ = Value::object(n);
                *sp++ = v;
            }
            nn += static_cast<std::uint32_t>(a->named.size());
        } else {
            for (Value v : named) *sp++ = v;
        }
    }
    // args is the first positional; the callee or receiver slot is just below it once SendEx has
    // closed its gap.
    Value* args = sp - argc - 2 * nn;
    Value* calleeSlot;
    Value callee, self;
    if (op == Op::Call) {
        calleeSlot = args - 1;
        callee = *calleeSlot;
        // A Call passes the caller's self, which a Method callee will use.
        self = fr->self;
        if (isKind(callee, Kind::Class)) {
            // Cls(args) for a plain script class: the new instance runs `initialize` as an
            // ordinary frame whose call gives the instance. The class caches what it finds.
            Class* c = static_cast<Class*>(callee.asObject());
            Class::ConstructorCache& cc = c->constructorCache;
            const bool warm = cc.epoch == memberEpoch;
            // A warm cache says both whether the class is plain and which initialize it has. A
            // cold one decides plainness now, and the cache is filled only when the class is
            // plain.
            if (warm ? cc.plain : plainInstances(c)) {
                Instance* inst = gc.makeInstance(c, c->totalIvars);
                *calleeSlot = Value::object(inst);
                if (!warm) {
                    Class* owner;
                    std::uint32_t slot;
                    Value found = findMember(*calleeSlot, names.initialize, Value::undefined(), owner, slot)
                                      ? owner->members[slot].value
                                      : Value::undefined();
                    cc = Class::ConstructorCache{memberEpoch, true, found};
                }
                Value init = cc.initialize;
                // No initialize: the arguments are dropped and the instance is the value.
                if (init.isUndefined()) {
                    sp = calleeSlot + 1;
                    DISPATCH();
                }
                // A script initialize runs as a frame with OnReturn::Self, so its Return gives the
                // instance rather than its own value.
                if (isKind(init, Kind::Closure) && static_cast<Closure*>(init.asObject())->proto->funKind == FunKind::Method) {
                    Closure* initFn = static_cast<Closure*>(init.asObject());
                    std::uint32_t calleeIdx = static_cast<std::uint32_t>(calleeSlot - f->stack.data());
                    fr->ip = ip;
                    if (nn == 0 && argc == initFn->proto->plainArity && CAN_ENTER(initFn->proto, calleeIdx)) {
                        ENTER_METHOD(initFn, *calleeSlot, calleeIdx, OnReturn::Self);
                        DISPATCH();
                    }
                    f->sp = static_cast<std::uint32_t>(sp - f->stack.data());
                    // With named arguments or another arity, enterClosure binds them; onReturn is
                    // then set on the frame it pushed.
                    if (!enterClosure(f, calleeIdx, initFn, *calleeSlot, argc, nn, false)) {
                        LOAD();
                        goto throw_;
                    }
                    f->frames.back().onReturn = OnReturn::Self;
                    LOAD();
                    DISPATCH();
                }
                // Named arguments to a non-Method initialize: the generic call below calls the
                // class, and instantiate builds the object.
                if (nn) goto construct_generic;
                // Any other initialize: an ordinary call, then the instance.
                std::uint32_t calleeIdx = static_cast<std::uint32_t>(calleeSlot - f->stack.data());
                SAVE();
                // Any other initialize (a native or a non-Method closure) is called with the
                // instance as self; then sp keeps only the callee slot, which holds the instance.
                callWithThis(init, *calleeSlot, args, argc, nullptr, 0);
                LOAD();
                CHECK();
                sp = f->stack.data() + calleeIdx + 1;
                DISPATCH();
            }
        }
    construct_generic:;
    } else {
        // Send and SendEx: p walks down from the arguments over the optional key and name that
        // SendEx pushed between the receiver and the arguments.
        Value* p = args - 1;
        if (op == Op::SendEx) {
            if (flags & kCallHasKey) key = *p--;
            if (flags & kCallHasName) {
                Value nv = *p--;
                SAVE();
                if (!isKind(nv, Kind::String)) nv = toStringValue(nv);
                CHECK();
                name = intern(asString(nv)->view());
            } else {
                name = nullptr;
            }
            // Close the gap left by the name and key so the arguments follow the receiver.
            std::size_t gap = static_cast<std::size_t>((args - 1) - p);
            if (gap) {
                std::memmove(p + 1, args, (argc + 2 * nn) * sizeof(Value));
                args -= gap;
                sp -= gap;
            }
        }
        calleeSlot = args - 1;
        Value recv = *calleeSlot;
        Class* owner;
        std::uint32_t slot;
        // SendEx has no cache of its own; scratch receives what cachedFind writes.
        InlineCache scratch;
        SAVE();
        // A SendEx without a name is treated as a missed member.
        if (!name || !cachedFind(ic ? *ic : scratch, recv, name, key, owner, slot, fr->self)) {
            if (hasPending()) goto throw_;
            // A maybe-call to a missing member gives undefined in place of the whole call.
            if (flags & kCallMaybe) {
                sp = calleeSlot;
                *sp++ = Value::undefined();
                DISPATCH();
            }
            raise("XRE1015", {{"object", memberDescription(*this, recv, name ? name->view() : "?")}});
            goto throw_;
        }
        callee = owner->members[slot].value;
        self = recv;
        // The specialisations below are learned only when the cache now holds this receiver's
        // class at the current epoch, which cachedFind ensures only for public members. Array
        // push_back becomes accessor 3.
        if (ic && isKind(recv, Kind::Array) && callee.bits() == arrayPushBack.bits() && ic->epoch == memberEpoch &&
            ic->receiverClass == recv.asObject()->cls)
            ic->accessor = 3;
        if (ic && isKind(callee, Kind::NativeFunction) && ic->epoch == memberEpoch && recv.isNative() &&
            ic->receiverClass == classOf(recv)) {
            // A bound method on a native reference: the next send through the cache calls it directly.
            NativeFunction* nf = static_cast<NativeFunction*>(callee.asObject());
            // Only for a non-raw native with a direct entry, a call with no flags, an argument
            // count from required to arity, and an arity that fits directArgs_.
            if (nf->direct && !nf->raw && flags == 0 && argc >= nf->required && argc <= nf->arity &&
                nf->arity <= kDirectArgs) {
                ic->native = nf;
                ic->nativeTag = recv.rawTag();
            }
        }
        if (ic && isKind(callee, Kind::Closure) && ic->epoch == memberEpoch && !ic->receiverIsClass &&
            recv.isObject() && ic->receiverClass == recv.asObject()->cls) {
            // A plain script method: the next send through the cache enters it directly.
            Closure* c = static_cast<Closure*>(callee.asObject());
            if (c->proto->funKind == FunKind::Method && c->proto->plainArity != Proto::kNoPlainArity) ic->method = c;
        }
        if (ic && isKind(recv, Kind::Instance) && isKind(callee, Kind::Closure) && ic->epoch == memberEpoch &&
            ic->receiverClass == recv.asObject()->cls) {
            // Note an accessor in the cache: the next send through it needs no frame.
            Closure* c = static_cast<Closure*>(callee.asObject());
            Instance* inst = static_cast<Instance*>(recv.asObject());
            // An accessor proto names one ivar in its lexical class's block. Its absolute index is
            // that block's offset plus the ivar, checked against the instance's size. accessorSets
            // marks a setter (2), otherwise a getter (1).
            if (c->proto->accessorIvar != Proto::kNoAccessor)
                for (auto& [blockClass, off] : inst->cls->ivarBlocks)
                    if (blockClass == c->lexicalClass && off + c->proto->accessorIvar < inst->numIvars) {
                        ic->accessor = c->proto->accessorSets ? 2 : 1;
                        ic->ivar = off + c->proto->accessorIvar;
                    }
        }
    }
    if (isKind(callee, Kind::Closure)) {
        Closure* c = static_cast<Closure*>(callee.asObject());
        Proto* p = c->proto;
        // Non-Method closures ignore the receiver and use their own self.
        if (p->funKind != FunKind::Method) self = c->self;
        std::uint32_t calleeIdx = static_cast<std::uint32_t>(calleeSlot - f->stack.data());
        // Return address, past the operands.
        fr->ip = ip;
        if (nn == 0 && argc == p->plainArity && CAN_ENTER(p, calleeIdx)) {
            // The common call, inline: exactly the declared parameters, room on the stack.
            ENTER_METHOD(c, self, calleeIdx, OnReturn::Value);
            DISPATCH();
        }
        // Binding path: enterClosure needs the stack top to know where the arguments end.
        f->sp = static_cast<std::uint32_t>(sp - f->stack.data());
        if (!enterClosure(f, calleeIdx, c, self, argc, nn, false)) {
            LOAD();
            goto throw_;
        }
        LOAD();
        DISPATCH();
    }
    // Locals with destructors stay in this inner block: a computed goto out of a scope
    // does not run them.
    std::uint32_t calleeIdx = static_cast<std::uint32_t>(calleeSlot - f->stack.data());
    Value r;
    if (nn == 0) {
        SAVE();
        // Natives, classes, fibers and op_call objects run from C++; their result replaces the
        // callee slot.
        r = callWithThis(callee, self, args, argc, nullptr, 0);
    } else {
        // The named pairs are gathered into a buffer, inline for up to eight.
        std::pair<Value, Value> namedBuf[8];
        std::vector<std::pair<Value, Value>> namedVec;
        std::pair<Value, Value>* named = namedBuf;
        if (nn > 8) {
            namedVec.resize(nn);
            named = namedVec.data();
        }
        for (std::uint32_t i = 0; i < nn; ++i) named[i] = {args[argc + 2 * i], args[argc + 2 * i + 1]};
        SAVE();
        // Callees copy the arguments before anything can move the stack.
        r = callWithThis(callee, self, args, argc, named, nn);
    }
    LOAD();
    // The result goes into the callee slot, and the arguments are dropped.
    sp = f->stack.data() + calleeIdx;
    CHECK();
    *sp++ = r;
    DISPATCH();
}
L_Return: {
    // The result is the value on top of the stack.
    Value v = sp[-1];
    if (fr->plainReturn()) {
        // The value goes into the callee slot, below the frame's locals; the caller's
        // frame is the one below (frames do not move while this loop runs).
        base[-1] = v;
        sp = base;
        // The frame is popped by moving the top; the fiber's stack top is updated by the next
        // SAVE.
        f->frames.setTop(fr);
        --fr;
        cl = fr->closure;
        proto = cl->proto;
        code = proto->code.data();
        ip = fr->ip;
        base = f->stack.data() + fr->base;
        k = proto->constants.data();
        topMembers = proto->codeObject->members.data();
        DISPATCH();
    }
    // The general return. A frame entered for initialize returns its self, the instance, instead
    // of v.
    const OnReturn mode = fr->onReturn;
    if (mode == OnReturn::Self) v = fr->self;
    // Handlers registered by this frame are dropped, so none can catch for a frame that is gone.
    if (fr->hasHandlers) {
        const std::uint32_t index = static_cast<std::uint32_t>(f->frames.size() - 1);
        while (!f->handlers.empty() && f->handlers.back().frame >= index) f->handlers.pop_back();
    }
    // The callee slot, one below the first local, receives the result.
    const std::uint32_t calleeIdx = fr->base - 1;
    const bool toNative = fr->returnToNative;
    f->frames.pop_back();
    f->sp = calleeIdx;
    // A frame pushed from C++ ends this execute call, and v goes back to the C++ code that called
    // it.
    if (toNative) {
        --nativeDepth_;
        return v;
    }
    f->stack[calleeIdx] = v;
    f->sp = calleeIdx + 1;
    LOAD();
    // A frame entered for an op-assign method: its value still has to be stored into the
    // instruction's target.
    if (mode == OnReturn::StoreOpAssign) goto opassign_store;
    DISPATCH();
}
// Targets are absolute offsets from the start of the proto's code. A target at or before the
// current position is a backward jump, a loop edge, where the collector may take a step. Example:
// at offset 10, a jump to 4 is backward.
L_Jump: {
    std::uint32_t t = *ip;
    if (t <= static_cast<std::uint32_t>(ip - code)) SAFEPOINT();
    ip = code + t;
    DISPATCH();
}
L_JumpIfFalse: {
    std::uint32_t t = *ip++;
    if (!(*--sp).truthy()) ip = code + t;
    DISPATCH();
}
L_JumpIfTrue: {
    std::uint32_t t = *ip++;
    if ((*--sp).truthy()) ip = code + t;
    DISPATCH();
}
// When the jump is taken the tested value stays as the result; otherwise it is popped and
// evaluation continues.
L_JumpIfFalseKeep: {
    std::uint32_t t = *ip++;
    if (!sp[-1].truthy()) ip = code + t;
    else --sp;
    DISPATCH();
}
L_JumpIfTrueKeep: {
    std::uint32_t t = *ip++;
    if (sp[-1].truthy()) ip = code + t;
    else --sp;
    DISPATCH();
}
// Fused compare and conditional jump. Operands: cmp, then for CmpIntJump an Int immediate as the
// right operand, then the target. The low byte of cmp is the comparison; any bit above it means
// jump when the comparison holds, otherwise jump when it fails.
L_CmpJump:
L_CmpIntJump: {
    const bool withInt = static_cast<Op>(ip[-1]) == Op::CmpIntJump;
    std::uint32_t cmp = ip[0];
    Value b, a;
    std::uint32_t target;
    if (withInt) {
        b = Value::integer(static_cast<std::int32_t>(ip[1]));
        target = ip[2];
        ip += 3;
        a = *--sp;
    } else {
        target = ip[1];
        ip += 2;
        b = *--sp;
        a = *--sp;
    }
    // Example: kLtJumpIfTrue is Lt with bit 8 set, so the jump is taken when a < b.
    const bool when = (cmp >> 8) != 0;
    const Op op = static_cast<Op>(cmp & 0xFF);
    bool result;
    if (a.isInt() && b.isInt()) {
        std::int32_t x = a.asInt(), y = b.asInt();
        result = compareInts(op, x, y);
    } else if (a.isNumber() && b.isNumber()) {
        result = compareInts(op, numberValue(a), numberValue(b)); // as binarySlow would
    } else {
        // Anything else runs the full operator, which may call op_lt or op_eq in script.
        SAVE();
        Value r = binarySlow(op, a, b);
        LOAD();
        CHECK();
        result = r.truthy();
    }
    if (result == when) {
        if (target <= static_cast<std::uint32_t>(ip - code)) SAFEPOINT();
        ip = code + target;
    }
    DISPATCH();
}
// Adds the signed delta operand to a local or a boxed local; an Int wraps on overflow.
L_IncLocal:
L_IncBoxed: {
    const bool boxed = static_cast<Op>(ip[-1]) == Op::IncBoxed;
    Value* slotp = boxed ? &static_cast<Box*>(base[ip[0]].asObject())->value : &base[ip[0]];
    std::int32_t d = static_cast<std::int32_t>(ip[1]);
    ip += 2;
    if (slotp->isInt()) {
        *slotp = Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(slotp->asInt()) + static_cast<std::uint32_t>(d)));
        DISPATCH();
    }
    SAVE();
    // Any other value goes through unary Inc or Dec, chosen by the sign of the delta.
    Value r = unary(d > 0 ? Op::Inc : Op::Dec, *slotp);
    LOAD();
    CHECK();
    // The stack may have moved: find the slot again.
    std::uint32_t s = ip[-2];
    if (boxed) {
        Box* bx = static_cast<Box*>(base[s].asObject());
        bx->value = r;
        gc.barrier(bx, r);
    } else {
        base[s] = r;
    }
    DISPATCH();
}
// Compares a local, unwrapped if boxed, with an Int immediate and jumps as CmpJump does. Operands:
// slot, cmp, immediate, target.
L_LocalCmpIntJump: {
    Value a = base[ip[0]];
    std::uint32_t cmp = ip[1];
    std::int32_t y = static_cast<std::int32_t>(ip[2]);
    std::uint32_t target = ip[3];
    ip += 4;
    const Op op = static_cast<Op>(cmp & 0xFF);
    bool result;
    if (isKind(a, Kind::Box)) a = static_cast<Box*>(a.asObject())->value;
    if (a.isInt()) {
        std::int32_t x = a.asInt();
        result = compareInts(op, x, y);
    } else if (a.isFloat()) {
        result = compareInts(op, static_cast<double>(a.asFloat()), static_cast<double>(y)); // as binarySlow would
    } else {
        SAVE();
        Value r = binarySlow(op, a, Value::integer(y));
        LOAD();
        CHECK();
        result = r.truthy();
    }
    if (result == ((cmp >> 8) != 0)) {
        if (target <= static_cast<std::uint32_t>(ip - code)) SAFEPOINT();
        ip = code + target;
    }
    DISPATCH();
}
L_ForStep: {
    // local += delta, then jump back while local <cmp> Int: the bottom of a counting loop.
    Value* slotp = &base[ip[0]];
    // Operands: slot, delta, cmp, bound, target. Example: i = 4, delta 1, bound 5: i becomes 5, 5
    // < 5 fails and the loop is left. A boxed slot never takes this path, since a Box is not an
    // Int.
    if (slotp->isInt() && ip[2] == kLtJumpIfTrue) {
        // The usual `for(i: a; i < n; ++i)`: an Int slot, not captured, counted up to a bound.
        std::int32_t x = static_cast<std::int32_t>(static_cast<std::uint32_t>(slotp->asInt()) + ip[1]);
        *slotp = Value::integer(x);
        const bool again = x < static_cast<std::int32_t>(ip[3]);
        const std::uint32_t target = ip[4];
        ip += 5;
        if (again) {
            SAFEPOINT();
            ip = code + target;
        }
        DISPATCH();
    }
    // A captured loop variable is stepped through its Box.
    if (isKind(*slotp, Kind::Box)) slotp = &static_cast<Box*>(slotp->asObject())->value;
    std::int32_t d = static_cast<std::int32_t>(ip[1]);
    std::uint32_t cmp = ip[2];
    std::int32_t y = static_cast<std::int32_t>(ip[3]);
    std::uint32_t target = ip[4];
    ip += 5;
    if (slotp->isInt()) {
        std::int32_t x = static_cast<std::int32_t>(static_cast<std::uint32_t>(slotp->asInt()) + static_cast<std::uint32_t>(d));
        *slotp = Value::integer(x);
        bool result;
        // With an Int after the step, any comparison from cmp is tested against the bound, and the
        // jump is taken when the result equals the flag bit.
        result = compareInts(static_cast<Op>(cmp & 0xFF), x, y);
        if (result == ((cmp >> 8) != 0)) {
            SAFEPOINT();
            ip = code + target;
        }
        DISPATCH();
    }
    {
        // A non-Int counter: stepped through unary and stored back, with the slot found again
        // since the call may have moved the stack, then compared through binarySlow. Both calls
        // may run script.
        SAVE();
        std::uint32_t slot = ip[-5];
        Value r = unary(d > 0 ? Op::Inc : Op::Dec, *slotp);
        LOAD();
        CHECK();
        if (isKind(base[slot], Kind::Box)) {
            Box* bx = static_cast<Box*>(base[slot].asObject());
            bx->value = r;
            gc.barrier(bx, r);
        } else {
            base[slot] = r;
        }
        Value c = binarySlow(static_cast<Op>(cmp & 0xFF), r, Value::integer(y));
        LOAD();
        CHECK();
        if (c.truthy() == ((cmp >> 8) != 0)) {
            SAFEPOINT();
            ip = code + target;
        }
    }
    DISPATCH();
}
L_OpAssignTopFrom: {
    // Fast path: Int += Int into a top-level name (the loop accumulator).
    Value b = base[ip[2]];
    Value* t = &topMembers[ip[0]].value;
    // Operands: target top slot, op, source local. A boxed source is not an Int and goes to the
    // generic path, which unwraps it.
    if (b.isInt() && t->isInt() && static_cast<Op>(ip[1]) == Op::Add) {
        *t = Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(t->asInt()) + static_cast<std::uint32_t>(b.asInt())));
        ip += 3;
        DISPATCH();
    }
    goto opassign_generic;
}
L_OpAssignLocalFrom: {
    Value b = base[ip[2]];
    Value* t = &base[ip[0]];
    // The same fast path for a local target; a boxed target or source goes to the generic path.
    if (b.isInt() && t->isInt() && static_cast<Op>(ip[1]) == Op::Add) {
        *t = Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(t->asInt()) + static_cast<std::uint32_t>(b.asInt())));
        ip += 3;
        DISPATCH();
    }
    goto opassign_generic;
}
L_OpAssignLocal:
L_OpAssignTop:
// One body for the four op-assign instructions. Operands: target slot, op, and for the From forms
// a source local; the others take the right side from the stack. Top-level targets are never
// unwrapped; local targets and sources are unwrapped when boxed.
opassign_generic: {
    const Op self_op = static_cast<Op>(ip[-1]);
    const bool toTop = self_op == Op::OpAssignTop || self_op == Op::OpAssignTopFrom;
    const bool fromLocal = self_op == Op::OpAssignLocalFrom || self_op == Op::OpAssignTopFrom;
    std::uint32_t slot = ip[0];
    Op op = static_cast<Op>(ip[1]);
    Value b;
    if (fromLocal) {
        b = base[ip[2]];
        if (isKind(b, Kind::Box)) b = static_cast<Box*>(b.asObject())->value;
        ip += 3;
    } else {
        b = *--sp;
        ip += 2;
    }
    Value* target = toTop ? &topMembers[slot].value : &base[slot];
    if (!toTop && isKind(*target, Kind::Box)) target = &static_cast<Box*>(target->asObject())->value;
    Value a = *target;
    // Int pairs go through intArith; division by zero falls through, so opAssign raises it.
    if (a.isInt() && b.isInt() && op != Op::Cat) {
        bool divZero = false;
        Value r = intArith(op, a.asInt(), b.asInt(), divZero);
        if (!divZero) {
            *target = r;
            DISPATCH();
        }
    }
    if (isKind(a, Kind::Instance)) {
        // op_*_assign of a script class: a frame of its own; its Return comes back to
        // opassign_store, which stores the result into this instruction's target.
        const std::uint32_t idx = 12 + static_cast<std::uint32_t>(op) - static_cast<std::uint32_t>(Op::Add);
        Closure* m = operatorMethod(a, idx, b);
        const std::uint32_t calleeIdx = static_cast<std::uint32_t>(sp - f->stack.data());
        if (m && CAN_ENTER(m->proto, calleeIdx + 1)) {
            // a goes in the callee slot at the stack top, and b becomes the single argument.
            sp[0] = a;
            sp[1] = b;
            // ip is rewound to just past the opcode, so opassign_store can read the operands again
            // when the method returns.
            fr->ip = ip - (fromLocal ? 3 : 2);
            ENTER_METHOD(m, a, calleeIdx, OnReturn::StoreOpAssign);
            DISPATCH();
        }
    }
    SAVE();
    Value r = opAssign(op, a, b);
    LOAD();
    CHECK();
    // Stored as an operator frame's result is: running script may have moved the stack.
    *sp++ = r;
    // Rewound the same way, so opassign_store finds the operands.
    ip -= fromLocal ? 3 : 2;
    goto opassign_store;
}
opassign_store: {
    // The op_*_assign method of an op-assign instruction returned (its value is on the
    // stack); ip is one past that instruction's opcode. Store into its target.
    Value r = *--sp;
    // ip points just past the op-assign opcode, so ip[-1] is that opcode and ip[0] its target
    // slot.
    const Op self_op = static_cast<Op>(ip[-1]);
    const std::uint32_t slot = ip[0];
    const bool fromLocal = self_op == Op::OpAssignLocalFrom || self_op == Op::OpAssignTopFrom;
    ip += fromLocal ? 3 : 2;
    if (self_op == Op::OpAssignTop || self_op == Op::OpAssignTopFrom) {
        topMembers[slot].value = r;
        gc.barrier(proto->codeObject, r);
    } else if (isKind(base[slot], Kind::Box)) {
        Box* bx = static_cast<Box*>(base[slot].asObject());
        bx->value = r;
        gc.barrier(bx, r);
    } else {
        base[slot] = r;
    }
    DISPATCH();
}
// Arithmetic with an Int immediate on the stack top. On an Int top, Add and Sub are done as such
// and any other op as Mul, all with wrap-around.
L_ArithImm: {
    Op op = static_cast<Op>(ip[0]);
    std::int32_t y = static_cast<std::int32_t>(ip[1]);
    ip += 2;
    Value a = sp[-1];
    if (a.isInt()) {
        std::uint32_t x = static_cast<std::uint32_t>(a.asInt()), uy = static_cast<std::uint32_t>(y);
        sp[-1] = Value::integer(static_cast<std::int32_t>(op == Op::Add ? x + uy : op == Op::Sub ? x - uy : x * uy));
        DISPATCH();
    }
    if (isKind(a, Kind::Instance)) {
        // An operator method: as a + y with y on the stack.
        *sp++ = Value::integer(y);
        // binop carries the op, which binary_op cannot read from ip[-1] on this path.
        binop = op;
        goto binary_op;
    }
    SAVE();
    Value r = binarySlow(op, a, Value::integer(y));
    LOAD();
    CHECK();
    sp[-1] = r;
    DISPATCH();
}
L_Add:
    // Int pairs are done inline for Add, Sub and Lt; other values fall to binary_.
    if (sp[-2].isInt() && sp[-1].isInt()) {
        sp[-2] = Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(sp[-2].asInt()) + static_cast<std::uint32_t>(sp[-1].asInt())));
        --sp;
        DISPATCH();
    }
    goto binary_;
L_Sub:
    if (sp[-2].isInt() && sp[-1].isInt()) {
        sp[-2] = Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(sp[-2].asInt()) - static_cast<std::uint32_t>(sp[-1].asInt())));
        --sp;
        DISPATCH();
    }
    goto binary_;
L_Lt:
    if (sp[-2].isInt() && sp[-1].isInt()) {
        sp[-2] = Value::boolean(sp[-2].asInt() < sp[-1].asInt());
        --sp;
        DISPATCH();
    }
    goto binary_;
L_Cat:
L_Mul:
L_Div:
L_Mod:
L_And:
L_Or:
L_Xor:
L_Shl:
L_Shr:
L_Ushr:
L_Eq:
L_Ne:
L_Gt:
L_Le:
L_Ge:
L_Id:
L_NotId:
L_Is:
L_NotIs:
L_In:
L_NotIn:
binary_:
    // The op is read from the opcode just fetched.
    binop = static_cast<Op>(ip[-1]);
binary_op: {
    const Op op = binop;
    Value b = sp[-1], a = sp[-2];
    // Division by zero leaves the fast path, and binarySlow raises it.
    if (a.isInt() && b.isInt() && op != Op::Cat && op < Op::Id) {
        bool divZero = false;
        Value r = intArith(op, a.asInt(), b.asInt(), divZero);
        if (!divZero) {
            sp[-2] = r;
            --sp;
            DISPATCH();
        }
    }
    // Number comparisons as doubles, as binarySlow does them.
    if (op >= Op::Eq && op <= Op::Ge && a.isNumber() && b.isNumber()) {
        sp[-2] = Value::boolean(compareInts(op, numberValue(a), numberValue(b))); // as binarySlow would
        --sp;
        DISPATCH();
    }
    if (op <= Op::Ushr && isKind(a, Kind::Instance)) {
        // An operator method of a script class runs as an ordinary frame in place of a.
        Closure* m = operatorMethod(a, static_cast<std::uint32_t>(op) - static_cast<std::uint32_t>(Op::Add), b);
        // a's slot becomes the callee slot and b the argument, so the frame's Return puts the
        // result where a was.
        const std::uint32_t calleeIdx = static_cast<std::uint32_t>(sp - 2 - f->stack.data());
        if (m && CAN_ENTER(m->proto, calleeIdx)) {
            fr->ip = ip;
            ENTER_METHOD(m, a, calleeIdx, OnReturn::Value);
            DISPATCH();
        }
    }
    // Anything else: both operands are popped and the result pushed.
    SAVE();
    Value r = binarySlow(op, a, b);
    LOAD();
    CHECK();
    sp -= 2;
    *sp++ = r;
    DISPATCH();
}
L_Inc:
    // Int steps wrap; other values go through unary.
    if (sp[-1].isInt()) {
        sp[-1] = Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(sp[-1].asInt()) + 1u));
        DISPATCH();
    }
    goto unary_;
L_Dec:
    if (sp[-1].isInt()) {
        sp[-1] = Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(sp[-1].asInt()) - 1u));
        DISPATCH();
    }
    goto unary_;
L_Not:
    // Not works through truthiness on any value and calls no method.
    sp[-1] = Value::boolean(!sp[-1].truthy());
    DISPATCH();
L_Pos:
L_Neg:
L_Com:
unary_: {
    // Pos, Neg, Com and non-Int steps; unary may call an op_* method.
    Op op = static_cast<Op>(ip[-1]);
    SAVE();
    Value r = unary(op, sp[-1]);
    LOAD();
    CHECK();
    sp[-1] = r;
    DISPATCH();
}
// Op-assign on two stack values, leaving the result for the store that follows. Operand: the op.
L_OpAssign: {
    Op op = static_cast<Op>(*ip++);
    if (sp[-2].isInt() && sp[-1].isInt() && op != Op::Cat) {
        bool divZero = false;
        Value r = intArith(op, sp[-2].asInt(), sp[-1].asInt(), divZero);
        if (!divZero) {
            sp[-2] = r;
            --sp;
            DISPATCH();
        }
    }
    // An instance's op_*_assign runs as a frame in place of the left value; its result is left on
    // the stack like the others.
    if (isKind(sp[-2], Kind::Instance)) {
        const std::uint32_t idx = 12 + static_cast<std::uint32_t>(op) - static_cast<std::uint32_t>(Op::Add);
        Closure* m = operatorMethod(sp[-2], idx, sp[-1]);
        const std::uint32_t calleeIdx = static_cast<std::uint32_t>(sp - 2 - f->stack.data());
        if (m && CAN_ENTER(m->proto, calleeIdx)) {
            fr->ip = ip;
            ENTER_METHOD(m, sp[-2], calleeIdx, OnReturn::Value);
            DISPATCH();
        }
    }
    SAVE();
    Value r = opAssign(op, sp[-2], sp[-1]);
    LOAD();
    CHECK();
    sp -= 2;
    *sp++ = r;
    DISPATCH();
}
L_Range: {
    // Calls op_range on the lower stack value with the top one and the kind operand as an Int; a
    // missing op_range raises through send.
    std::uint32_t kind = *ip++;
    Value args[2] = {sp[-1], Value::integer(static_cast<std::int32_t>(kind))};
    Value a = sp[-2];
    SAVE();
    Value r = send(a, "op_range", args, 2);
    LOAD();
    CHECK();
    sp -= 2;
    *sp++ = r;
    DISPATCH();
}
L_At: {
    SAVE();
    // a[k]; may call op_at.
    Value r = index(sp[-2], sp[-1]);
    LOAD();
    CHECK();
    sp -= 2;
    *sp++ = r;
    DISPATCH();
}
L_SetAt: {
    SAVE();
    // a[k] = v with all three popped; no value is left.
    storeIndex(sp[-3], sp[-2], sp[-1]);
    LOAD();
    CHECK();
    sp -= 3;
    DISPATCH();
}
L_ToArray:
L_ToMap: {
    // Converts the top value through op_to_array or op_to_map.
    const char* name = static_cast<Op>(ip[-1]) == Op::ToArray ? "op_to_array" : "op_to_map";
    SAVE();
    Value r = send(sp[-1], name);
    LOAD();
    CHECK();
    sp[-1] = r;
    DISPATCH();
}
L_MakeArray: {
    std::uint32_t n = *ip++;
    Array* a = makeArray();
    // The top n values become an Array, in stack order.
    a->items.assign(sp - n, sp);
    sp -= n;
    *sp++ = Value::object(a);
    DISPATCH();
}
L_MakeMap: {
    std::uint32_t n = *ip++;
    Map* m = makeMap();
    // The top 2n values are n key/value pairs, set in stack order.
    for (std::uint32_t i = 0; i < n; ++i) m->set(sp[-2 * static_cast<std::int64_t>(n) + 2 * i], sp[-2 * static_cast<std::int64_t>(n) + 2 * i + 1]);
    sp -= 2 * n;
    *sp++ = Value::object(m);
    DISPATCH();
}
L_MakeValues: {
    std::uint32_t n = *ip++;
    // The top n values become one Values.
    Value v = makeValues(sp - n, n);
    sp -= n;
    *sp++ = v;
    DISPATCH();
}
L_Adjust: {
    // Makes the top have values exactly want by the multiple-value rule. Example: have 1 holding
    // Values(1, 2) with want 2 leaves 1, 2 on the stack.
    std::uint32_t have = ip[0], want = ip[1];
    ip += 2;
    {
        std::vector<Value> v(sp - have, sp);
        adjustValues(*this, v, want);
        sp -= have;
        for (Value x : v) *sp++ = x;
    }
    DISPATCH();
}
L_IterFirst:
L_IterNext: {
    // Starts or advances an iteration block. The iterator is at the stack top, and n block
    // parameters are pushed after it.
    const bool first = static_cast<Op>(ip[-1]) == Op::IterFirst;
    std::uint32_t n = ip[0];
    InlineCache& ic = proto->caches[ip[1]];
    ip += 2;
    Value v = sp[-1];
    // A core Array of exactly the Array class, not a subclass, is iterated natively through an
    // ArrayIterator that replaces it on the stack.
    if (first && isKind(v, Kind::Array) && v.asObject()->cls == coreOf(CoreClass::Array)) {
        v = Value::object(gc.make<ArrayIterator>(arrayIteratorClass, static_cast<Array*>(v.asObject())));
        sp[-1] = v;
        static_cast<ArrayIterator*>(v.asObject())->index = static_cast<std::uint32_t>(-1);
    }
    if (v.isObject() && v.asObject()->cls == arrayIteratorClass) {
        auto* it = static_cast<ArrayIterator*>(v.asObject());
        ++it->index;
        // At the end the iterator slot becomes null and the parameters read undefined.
        if (it->index >= it->array->items.size()) {
            sp[-1] = Value::null();
            for (std::uint32_t i = 0; i < n; ++i) *sp++ = Value::undefined();
            DISPATCH();
        }
        Value e = it->array->items[it->index];
        // With one parameter, or a non-Values element, the element goes to the first parameter; a
        // Values element is spread over several parameters.
        if (n == 1 || !isKind(e, Kind::Values)) {
            *sp++ = e;
            for (std::uint32_t i = 1; i < n; ++i) *sp++ = Value::undefined();
            DISPATCH();
        }
        {
            std::vector<Value> w{e};
            adjustValues(*this, w, n);
            for (Value x : w) *sp++ = x;
        }
        DISPATCH();
    }
    // Any other iterator: block_first or block_next is called on it. Its result, by the
    // multiple-value rule, gives the next iterator value for the slot and then the n parameters.
    SAVE();
    Class* owner;
    std::uint32_t slot;
    String* name = first ? names.blockFirst : names.blockNext;
    if (!cachedFind(ic, v, name, Value::undefined(), owner, slot, fr->self)) {
        if (!hasPending()) raise("XRE1015", {{"object", memberDescription(*this, v, name->view())}});
        goto throw_;
    }
    Value r = callWithThis(owner->members[slot].value, v, nullptr, 0, nullptr, 0);
    LOAD();
    CHECK();
    {
        std::vector<Value> w{r};
        adjustValues(*this, w, n + 1);
        sp[-1] = w[0];
        for (std::uint32_t i = 1; i <= n; ++i) *sp++ = w[i];
    }
    DISPATCH();
}
L_IterLoop: {
    // Bottom of an iteration loop: advances the iterator held in a local, writes the parameters
    // into their locals, and jumps back to target while there are more. Operands: iterator slot,
    // first parameter slot, n, target, cache.
    std::uint32_t iterSlot = ip[0], firstParam = ip[1], n = ip[2], target = ip[3];
    InlineCache& ic = proto->caches[ip[4]];
    ip += 5;
    // Parameters may be captured, so a boxed local is written through its Box.
    auto store = [&](std::uint32_t slot, Value v) {
        if (isKind(base[slot], Kind::Box)) {
            Box* bx = static_cast<Box*>(base[slot].asObject());
            bx->value = v;
            gc.barrier(bx, v);
        } else {
            base[slot] = v;
        }
    };
    Value iter = base[iterSlot];
    if (iter.isObject() && iter.asObject()->cls == arrayIteratorClass) {
        auto* it = static_cast<ArrayIterator*>(iter.asObject());
        ++it->index;
        bool more = it->index < it->array->items.size();
        if (more) {
            Value e = it->array->items[it->index];
            if (n == 1 || !isKind(e, Kind::Values)) {
                store(firstParam, e);
                for (std::uint32_t i = 1; i < n; ++i) store(firstParam + i, Value::undefined());
            } else {
                std::vector<Value> w{e};
                adjustValues(*this, w, n);
                for (std::uint32_t i = 0; i < n; ++i) store(firstParam + i, w[i]);
            }
        } else {
            // Done: the iterator local is set to null, the parameters become undefined and the
            // loop falls through.
            base[iterSlot] = Value::null();
            for (std::uint32_t i = 0; i < n; ++i) store(firstParam + i, Value::undefined());
        }
        if (more) {
            SAFEPOINT();
            ip = code + target;
        }
        DISPATCH();
    }
    SAVE();
    {
        Class* owner;
        std::uint32_t slot;
        if (!cachedFind(ic, iter, names.blockNext, Value::undefined(), owner, slot, fr->self)) {
            if (!hasPending()) raise("XRE1015", {{"object", memberDescription(*this, iter, "block_next")}});
            goto throw_;
        }
        Value r = callWithThis(owner->members[slot].value, iter, nullptr, 0, nullptr, 0);
        LOAD();
        CHECK();
        bool more;
        {
            std::vector<Value> w{r};
            adjustValues(*this, w, n + 1);
            base[iterSlot] = w[0];
            for (std::uint32_t i = 0; i < n; ++i) store(firstParam + i, w[i + 1]);
            // There are more while the returned iterator value is truthy.
            more = w[0].truthy();
        }
        if (more) {
            SAFEPOINT();
            ip = code + target;
        }
    }
    DISPATCH();
}
L_MakeClosure: {
    // Creates a closure for a nested proto, with self and lexical class taken from the running
    // frame.
    Proto* p = proto->protos[*ip++];
    Closure* c = gc.make<Closure>(coreOf(p->funKind == FunKind::Method ? CoreClass::Method
                                          : p->funKind == FunKind::Lambda ? CoreClass::Lambda
                                                                          : CoreClass::Fun),
                                  p);
    c->self = fr->self;
    c->lexicalClass = cl->lexicalClass;
    c->captured.reserve(p->captures.size());
    // A capture from a local takes the Box in that slot, which must be boxed already; otherwise it
    // shares the running closure's captured Box.
    for (const CaptureDesc& d : p->captures)
        c->captured.push_back(d.fromLocal ? static_cast<Box*>(base[d.index].asObject()) : cl->captured[d.index]);
    // A fiber function is wrapped in a new Fiber that holds the closure.
    if (p->funKind == FunKind::Fiber) {
        Fiber* fib = gc.make<Fiber>(coreOf(CoreClass::Fiber));
        fib->function = c;
        *sp++ = Value::object(fib);
    } else {
        *sp++ = Value::object(c);
    }
    DISPATCH();
}
L_MakeClass: {
    // Builds a class from a ClassDesc with nb base classes from the stack, pops them and pushes
    // the class. Bases are checked in order: each must be a Class, must not be a singleton unless
    // this class is one, and must not be final.
    const ClassDesc& d = proto->classes[ip[0]];
    std::uint32_t nb = ip[1];
    ip += 2;
    SAVE();
    Class* c = makeClass(d.nameConst != kNone ? asString(k[d.nameConst])->view() : std::string_view());
    c->singleton = d.singleton;
    if (d.singleton) c->cls = c;
    c->lexicalOuter = cl->lexicalClass;
    for (std::uint32_t i = 0; i < nb; ++i) {
        Value b = sp[-static_cast<std::int64_t>(nb) + i];
        if (!isKind(b, Kind::Class)) {
            raise("XRE1001", {{"object", "class"}, {"no", std::to_string(i + 1)}, {"required", "Class"}, {"type", std::string(classOf(b)->name->view())}});
            goto throw_;
        }
        Class* bc = static_cast<Class*>(b.asObject());
        if (bc->singleton && !d.singleton) {
            raise("XRE1031");
            goto throw_;
        }
        if (bc->final) {
            raise("XRE1028", {{"name", bc->name ? std::string(bc->name->view()) : "?"}});
            goto throw_;
        }
        c->bases.push_back(bc);
        // Each base's ivar blocks are inherited in base order, and the class's own block is added
        // after them.
        c->inheritIvarBlocks(bc);
    }
    sp -= nb;
    for (std::uint32_t n : d.ivarNames) c->ivarNames.push_back(asString(k[n]));
    c->addOwnIvarBlock();
    // A singleton keeps its ivars on the class object itself, all starting as null.
    if (d.singleton) c->ivars.assign(c->ivarNames.size(), Value::null());
    *sp++ = Value::object(c);
    DISPATCH();
}
L_InitClass: {
    // Runs a class body. Methods made here take the class as self and as lexical class, and
    // capture as MakeClosure does. The body runs through runClosureOn with the class as self, as a
    // nested execute on this fiber.
    const ClassDesc& d = proto->classes[*ip++];
    Class* c = static_cast<Class*>(sp[-1].asObject());   // stays on the stack: reachable while the body runs
    SAVE();
    auto makeFn = [&](std::uint32_t protoIndex) {
        Proto* p = proto->protos[protoIndex];
        Closure* fn = gc.make<Closure>(coreOf(CoreClass::Method), p);
        fn->self = Value::object(c);
        fn->lexicalClass = c;
        for (const CaptureDesc& cd : p->captures)
            fn->captured.push_back(cd.fromLocal ? static_cast<Box*>(base[cd.index].asObject()) : cl->captured[cd.index]);
        return fn;
    };
    // The ivar initialiser is only stored here; instantiate runs it for each new instance.
    if (d.ivarInitProto != kNone) c->ivarInit = Value::object(makeFn(d.ivarInitProto));
    {
        Closure* body = makeFn(d.bodyProto);
        runClosureOn(f, body, Value::object(c), nullptr, 0, nullptr, 0);
        LOAD();
        CHECK();
    }
    // A singleton is never instantiated, so its ivar initialiser and then its own initialize run
    // now.
    if (d.singleton) {
        if (isKind(c->ivarInit, Kind::Closure)) {
            runClosureOn(f, static_cast<Closure*>(c->ivarInit.asObject()), Value::object(c), nullptr, 0, nullptr, 0);
            LOAD();
            CHECK();
        }
        std::uint32_t s = c->findOwn(intern("initialize"), Value::undefined());
        if (s != kNone) {
            callWithThis(c->members[s].value, Value::object(c), nullptr, 0, nullptr, 0);
            LOAD();
            CHECK();
        }
    }
    DISPATCH();
}
L_Yield: {
    Value v = *--sp;
    SAVE();
    // Yield is allowed only in a running fiber other than the main one, and only when this execute
    // call began at the fiber's first frame, so no C++ call sits between the fiber's frames.
    if (f == main_ || entryFrame != 0 || f->state != Fiber::State::Running) {
        raise("XRE1012");
        goto throw_;
    }
    // The frames stay. The next resumeFiber pushes the resume values and calls execute, which
    // carries on after this Yield.
    f->state = Fiber::State::Suspended;
    --nativeDepth_;
    return v;
}
L_Throw: {
    // Raises the popped value and unwinds.
    Value v = *--sp;
    SAVE();
    raiseValue(v);
    goto throw_;
}
L_TryBegin: {
    // Registers a handler with its frame index, the catch target and the stack top to restore.
    std::uint32_t target = *ip++;
    f->handlers.push_back(Handler{static_cast<std::uint32_t>(f->frames.size() - 1), target,
                                  static_cast<std::uint32_t>(sp - f->stack.data())});
    // Marks the frame, so its Return drops any handlers still registered.
    fr->hasHandlers = true;
    DISPATCH();
}
L_TryEnd:
    // Leaving the try block normally removes the innermost handler.
    f->handlers.pop_back();
    DISPATCH();
L_Once: {
    // Once cell: a value computed once per proto. A set cell pushes its stored value and jumps to
    // the target past the computation; an unset cell lets the computation run.
    std::uint32_t cell = ip[0], target = ip[1];
    ip += 2;
    if (cell < proto->onceSet.size() && proto->onceSet[cell]) {
        *sp++ = proto->onceValues[cell];
        ip = code + target;
    }
    DISPATCH();
}
L_SetOnce: {
    // Stores the value the computation left in the cell and keeps it on the stack; the vectors
    // grow on first use of a cell.
    std::uint32_t cell = *ip++;
    if (proto->onceSet.size() <= cell) {
        proto->onceSet.resize(cell + 1, false);
        proto->onceValues.resize(cell + 1);
    }
    proto->onceSet[cell] = true;
    proto->onceValues[cell] = sp[-1];
    // Barrier on the proto, which now holds the value.
    gc.barrier(proto, sp[-1]);
    DISPATCH();
}
L_KeyEq: {
    // Compares the top two values with keyEquals, the key rule that named native arguments use.
    Value b = *--sp;
    sp[-1] = Value::boolean(keyEquals(sp[-1], b));
    DISPATCH();
}
L_JumpIfNoDebug: {
    std::uint32_t t = *ip++;
    // With debugEnabled false, jumps past the guarded code.
    if (!debugEnabled) ip = code + t;
    DISPATCH();
}
L_Assert: {
    // Pops the condition, and a message when the flag says so. A false condition raises
    // AssertionFailed with the text constant and the message appended.
    std::uint32_t textConst = ip[0];
    bool hasMsg = ip[1] != 0;
    ip += 2;
    Value msg = hasMsg ? *--sp : Value::undefined();
    Value cond = *--sp;
    if (!cond.truthy()) {
        SAVE();
        std::string text = "assertion failed: " + std::string(asString(k[textConst])->view());
        if (hasMsg) {
            // toString may run script and raise; that exception is then thrown instead.
            std::string m = toString(msg);
            CHECK();
            text += ": " + m;
        }
        raiseValue(makeException(coreOf(CoreClass::AssertionFailed), text));
        goto throw_;
    }
    DISPATCH();
}

throw_: {
    // The pending exception unwinds to the innermost handler of this invocation's frames.
    Value ex = pending_;
    // Each frame the exception passes through adds to its backtrace.
    appendBacktrace(ex, f);
    for (;;) {
        std::uint32_t top = static_cast<std::uint32_t>(f->frames.size() - 1);
        // A handler catches only for the frame on top and only within this invocation; a handler
        // for a frame below entryFrame belongs to an outer execute.
        if (!f->handlers.empty() && f->handlers.back().frame == top && top >= entryFrame) {
            Handler h = f->handlers.back();
            f->handlers.pop_back();
            takePending();
            // The stack goes back to its height at TryBegin, and the exception is pushed for the
            // catch code.
            f->sp = h.sp;
            f->stack[f->sp++] = ex;
            Frame& top = f->frames.back();
            top.ip = top.closure->proto->code.data() + h.pc;
            LOAD();
            DISPATCH();
        }
        // Not handled in this frame: its handlers and the frame are dropped, and the stack goes
        // back to the callee slot.
        Frame done = f->frames.back();
        while (!f->handlers.empty() && f->handlers.back().frame >= top) f->handlers.pop_back();
        f->frames.pop_back();
        f->sp = done.base - 1;
        // The entry frame has unwound: execute leaves with the exception still pending, for the
        // C++ caller to see.
        if (top == entryFrame) {
            --nativeDepth_;
            return Value::undefined();
        }
        appendBacktrace(ex, f);
    }
}
#undef SAVE
#undef LOAD
#undef DISPATCH
#undef CHECK
#undef SAFEPOINT
#undef ENTER_METHOD
#undef ENTER_AT
#undef CAN_ENTER
#undef CAN_ENTER_AT
}

} // namespace xtal
