// Vm: environment set-up, core classes, member look-up, calls from C++, exceptions.
// The interpreter loop itself is in Interp.cpp; the core classes' methods in Core.cpp.
#include "Vm.h"

#include "Snapshot.h"

#include "lib/Library.h"

#include <cstdio>

namespace xtal {

// The environment that vm() returns. Each constructor sets it to the new Vm, and the destructor
// clears it only while it still points at that Vm.
Vm* g_vm = nullptr;

namespace {
// Counts environments across the process. Each Vm takes the next number, so the first gets 1, and
// values tagged with an earlier environment's generation no longer compare equal.
std::uint32_t g_generation = 0;
} // namespace

// Indexed by CoreClass value, so the order must follow the enum. The static_assert checks only
// that the counts agree, not the order.
static const char* const kCoreNames[] = {
    "Any", "Null", "Undefined", "Bool", "Int", "Float", "String", "Array", "Map", "Values", "Arguments",
    "Method", "Fun", "Lambda", "Fiber", "NativeMethod", "NativeFun", "Class", "Iterator", "Iterable",
    "Exception", "StandardError", "RuntimeError", "IOError", "EOSError", "LogicError", "CastError",
    "ArgumentError", "YieldError", "InstanceVariableError", "UnsupportedError", "RedefinedError",
    "AccessibilityError", "CompileError", "AssertionFailed",
};
static_assert(std::size(kCoreNames) == static_cast<std::size_t>(CoreClass::Count_));

// Set-up runs with collection off. It installs the collector hooks, builds the core classes, then
// the main fiber, the core bindings and the library, caches push_back, and only then turns
// collection on.
Vm::Vm(const Adapters& a) : adapters(a) {
    g_vm = this;
    generation = ++g_generation;
    gc.enable(false);   // nothing is reachable from the roots until set-up ends
    gc.setRootMarker([this](Gc& g) { markRoots(g); });
    // Any collection that invalidates caches bumps memberEpoch, so every inline cache holding the
    // old epoch misses on its next use.
    gc.setCacheInvalidator([this] { ++memberEpoch; });
    // The map key is a view into the dying String's own text. It erases the entry only when the
    // entry is this very String, so another String with the same text stays interned.
    gc.setInternRemover([this](String* s) {
        auto it = interned_.find(s->view());
        if (it != interned_.end() && it->second == s) interned_.erase(it);
    });
    makeCoreClasses();
    // The main fiber starts as the running, current fiber with 1024 stack slots. markRoots traces
    // it directly, like any fiber on the resumer chain.
    main_ = gc.make<Fiber>(coreOf(CoreClass::Fiber));
    main_->state = Fiber::State::Running;
    main_->stack.resize(1024);
    current_ = main_;
    bindCore();
    lib::installLibrary(*this);
    // Looks up push_back once through a throwaway Array. The Array is not kept, but the member
    // value is, in arrayPushBack.
    arrayPushBack = memberOf(Value::object(makeArray()), "push_back");
    gc.enable(true);
}

Vm::~Vm() {
    // When a newer Vm has already replaced g_vm, destroying this one leaves the newer environment
    // in place.
    if (g_vm == this) g_vm = nullptr;
}

// Registered as the collector's root marker. Besides the fixed classes and names, it marks host
// handles, library roots, every live snapshot's contents and the pending exception.
void Vm::markRoots(Gc& g) {
    for (Class* c : core) g.mark(c);
    g.mark(builtin);
    g.mark(global);
    g.mark(lib);
    for (Class* c : nativeClasses) g.mark(c);
    g.mark(arrayIteratorClass);
    g.mark(names.blockFirst);
    g.mark(names.blockNext);
    g.mark(names.initialize);
    g.mark(names.opCall);
    for (String* s : names.operators) g.mark(s);
    for (Value v : handles_) g.mark(v);
    for (Value v : extraRoots) g.mark(v);
    for (const StateBuffer* s : snapshots) s->trace(g);
    g.mark(pending_);
    // Running fibers change their stacks without barriers: trace them directly.
    g.mark(main_);
    if (main_) main_->trace(g);
    // Follows resumer links from the current fiber. Each fiber that resumed the one below it is
    // still mid-run, so its stack is traced the same way as the current one.
    for (Fiber* f = current_; f; f = f->resumer) {
        g.mark(f);
        f->trace(g);
    }
}

// ------------------------------------------------------------------ core classes

void Vm::makeCoreClasses() {
    // The metaclass is made with no class, then becomes its own class. It goes in the Class slot
    // first, so the loop below skips that slot and gives every other core class meta as its class.
    Class* meta = gc.make<Class>(nullptr);
    meta->cls = meta;
    core[static_cast<int>(CoreClass::Class)] = meta;
    for (int i = 0; i < static_cast<int>(CoreClass::Count_); ++i)
        if (!core[i]) core[i] = gc.make<Class>(meta);
    // Strings need their class before the first intern.
    for (int i = 0; i < static_cast<int>(CoreClass::Count_); ++i) core[i]->name = intern(kCoreNames[i]);
    // Bases are appended in call order. searchChain walks bases from last to first, so for Fiber,
    // Iterator's members are found before Fun's.
    auto base = [&](CoreClass c, CoreClass b) { coreOf(c)->bases.push_back(coreOf(b)); };
    base(CoreClass::Int, CoreClass::Float);
    base(CoreClass::Fun, CoreClass::Method);
    base(CoreClass::Lambda, CoreClass::Fun);
    base(CoreClass::Fiber, CoreClass::Fun);
    base(CoreClass::Fiber, CoreClass::Iterator);
    base(CoreClass::NativeFun, CoreClass::NativeMethod);
    for (CoreClass c : {CoreClass::String, CoreClass::Array, CoreClass::Map, CoreClass::Values, CoreClass::Arguments})
        base(c, CoreClass::Iterable);
    base(CoreClass::StandardError, CoreClass::Exception);
    base(CoreClass::AssertionFailed, CoreClass::Exception);
    for (CoreClass c : {CoreClass::RuntimeError, CoreClass::IOError, CoreClass::EOSError, CoreClass::LogicError,
                        CoreClass::CastError, CoreClass::ArgumentError, CoreClass::YieldError,
                        CoreClass::InstanceVariableError, CoreClass::UnsupportedError, CoreClass::RedefinedError,
                        CoreClass::AccessibilityError, CoreClass::CompileError})
        base(c, CoreClass::StandardError);
    Class* ex = coreOf(CoreClass::Exception);
    // Exception's own instance variables. makeException and exceptionBlock find them by adding
    // kExceptionMessageIvar or kExceptionBacktraceIvar to the offset of Exception's block.
    ex->ivarNames = {intern("message"), intern("backtrace")};
    // Each core class copies its bases' instance-variable blocks, then adds its own block. Classes
    // are handled in core index order.
    for (int i = 0; i < static_cast<int>(CoreClass::Count_); ++i) {
        Class* c = core[i];
        for (Class* b : c->bases) c->inheritIvarBlocks(b);
        c->addOwnIvarBlock();
    }
    // global, builtin and lib are singletons whose class is themselves. builtin takes global as
    // its base, so a member missing from builtin is looked up in global.
    global = gc.make<Class>(meta);
    global->name = intern("global");
    global->singleton = true;
    global->cls = global;
    builtin = gc.make<Class>(meta);
    builtin->name = intern("builtin");
    builtin->singleton = true;
    builtin->cls = builtin;
    builtin->bases.push_back(global);
    lib = gc.make<Class>(meta);
    lib->name = intern("lib");
    lib->singleton = true;
    lib->cls = lib;
    // Publishes every core class in builtin under its interned name, with an undefined key.
    for (int i = 0; i < static_cast<int>(CoreClass::Count_); ++i)
        builtin->define(core[i]->name, Value::undefined(), Value::object(core[i]), Access::Public);
    names.blockFirst = intern("block_first");
    names.blockNext = intern("block_next");
    names.initialize = intern("initialize");
    names.opCall = intern("op_call");
    static const char* const kOperators[] = {
        "op_add", "op_sub", "op_cat", "op_mul", "op_div", "op_mod", "op_and", "op_or", "op_xor",
        "op_shl", "op_shr", "op_ushr",
        "op_add_assign", "op_sub_assign", "op_cat_assign", "op_mul_assign", "op_div_assign", "op_mod_assign",
        "op_and_assign", "op_or_assign", "op_xor_assign", "op_shl_assign", "op_shr_assign", "op_ushr_assign",
    };
    static_assert(sizeof(kOperators) / sizeof(kOperators[0]) == sizeof(Names::operators) / sizeof(String*));
    for (std::size_t i = 0; i < std::size(kOperators); ++i) names.operators[i] = intern(kOperators[i]);
    // Made after the core names are interned. makeClass interns its name and needs the String
    // class.
    arrayIteratorClass = makeClass("ArrayIterator");
    builtin->define(intern("builtin"), Value::undefined(), Value::object(builtin), Access::Public);
    builtin->define(intern("global"), Value::undefined(), Value::object(global), Access::Public);
    builtin->define(intern("lib"), Value::undefined(), Value::object(lib), Access::Public);
}

// ------------------------------------------------------------------ values

String* Vm::intern(std::string_view s) {
    // The lookup is by text. A hit returns the existing String, even one that is unmarked during a
    // collection.
    auto it = interned_.find(s);
    if (it != interned_.end()) {
        // A dead string the sweep has not reached yet must not be handed out again.
        String* found = it->second;
        gc.keepAlive(found);
        return found;
    }
    String* str = gc.make<String>(coreOf(CoreClass::String), s);
    str->interned = true;
    // The key views the String's own characters, so it stays valid until the intern remover erases
    // the entry.
    interned_.emplace(str->view(), str);
    return str;
}

String* Vm::makeString(std::string_view s) { return gc.make<String>(coreOf(CoreClass::String), s); }
Array* Vm::makeArray() { return gc.make<Array>(coreOf(CoreClass::Array)); }
Map* Vm::makeMap() { return gc.make<Map>(coreOf(CoreClass::Map)); }

// Folds a result list into one value. For example, n=2 gives a Values holding both items, n=1
// gives the value itself, and n=0 gives undefined.
Value Vm::makeValues(const Value* v, std::size_t n) {
    if (n == 0) return Value::undefined();
    if (n == 1) return v[0];
    Values* mv = gc.make<Values>(coreOf(CoreClass::Values));
    mv->items.assign(v, v + n);
    return Value::object(mv);
}

// Copies the base's instance-variable layout so instances of the new class keep the base's slots.
// Unlike the core classes, it adds no block of its own here.
Class* Vm::makeClass(std::string_view name, Class* base) {
    Class* c = gc.make<Class>(coreOf(CoreClass::Class));
    if (!name.empty()) c->name = intern(name);
    if (base) {
        c->bases.push_back(base);
        c->ivarBlocks = base->ivarBlocks;
        c->totalIvars = base->totalIvars;
    }
    return c;
}

// Tagged immediates map to their core class. A native value whose id is past the table, or whose
// entry is still null, falls back to Any.
Class* Vm::classOfNonObject(Value v) const {
    switch (v.tag()) {
    case Tag::Null: return coreOf(CoreClass::Null);
    case Tag::Undefined: return coreOf(CoreClass::Undefined);
    case Tag::False:
    case Tag::True: return coreOf(CoreClass::Bool);
    case Tag::Int: return coreOf(CoreClass::Int);
    case Tag::Float: return coreOf(CoreClass::Float);
    case Tag::Object: return v.asObject()->cls;
    case Tag::Native: {
        std::uint16_t id = v.nativeClassId();
        return id < nativeClasses.size() && nativeClasses[id] ? nativeClasses[id] : coreOf(CoreClass::Any);
    }
    }
    return coreOf(CoreClass::Any);
}

bool Vm::inherits(Class* c, Class* base) const {
    // Every class inherits from Any, even though Any never appears in a bases list.
    if (c == base || base == coreOf(CoreClass::Any)) return true;
    for (Class* b : c->bases)
        if (inherits(b, base)) return true;
    return false;
}

bool Vm::isInstanceOf(Value v, Class* c) const { return inherits(classOf(v), c); }

// ------------------------------------------------------------------ members

static bool searchChain(Class* c, const String* name, Value key, Class*& owner, std::uint32_t& slot, int depth) {
    // The search is depth-first: the class's own members, then each base from the last to the
    // first. The first hit sets owner and slot.
    if (depth > 64) return false;   // guards against a class made to inherit itself
    std::uint32_t s = c->findOwn(name, key);
    if (s != kNone) {
        owner = c;
        slot = s;
        return true;
    }
    for (auto it = c->bases.rbegin(); it != c->bases.rend(); ++it)
        if (searchChain(*it, name, key, owner, slot, depth + 1)) return true;
    return false;
}

// Look-up for one exact (name, key) pair.
static bool findExact(Vm& v, Value obj, const String* name, Value key, Class*& owner, std::uint32_t& slot) {
    // A class used as a receiver searches its own chain, then builtin if it is a code object, then
    // the Class core class. Any other receiver searches its class's chain. Both end with Any.
    if (obj.isObject() && obj.asObject()->kind == Kind::Class) {
        Class* k = static_cast<Class*>(obj.asObject());
        if (searchChain(k, name, key, owner, slot, 0)) return true;
        if (k->isCode && searchChain(v.builtin, name, key, owner, slot, 0)) return true;
        if (searchChain(v.coreOf(CoreClass::Class), name, key, owner, slot, 0)) return true;
    } else if (searchChain(v.classOf(obj), name, key, owner, slot, 0)) {
        return true;
    }
    return searchChain(v.coreOf(CoreClass::Any), name, key, owner, slot, 0);
}

// Lists a class and its ancestors in pre-order, last base first, skipping classes already listed.
// The first entry is always c itself.
static void ancestorsOf(Class* c, std::vector<Class*>& out) {
    for (Class* x : out)
        if (x == c) return;
    out.push_back(c);
    for (auto it = c->bases.rbegin(); it != c->bases.rend(); ++it) ancestorsOf(*it, out);
}

// The exact key is tried first. When the key is a class, each of its ancestors is tried in turn,
// then Any. For example, key Int gives the chain [Int, Float, Any], and Float then Any are tried,
// since index 0 was the exact try.
bool Vm::findMember(Value obj, const String* name, Value key, Class*& owner, std::uint32_t& slot) {
    if (findExact(*this, obj, name, key, owner, slot)) return true;
    if (key.isObject() && key.asObject()->kind == Kind::Class) {
        std::vector<Class*> chain;
        ancestorsOf(static_cast<Class*>(key.asObject()), chain);
        chain.push_back(coreOf(CoreClass::Any));
        for (std::size_t i = 1; i < chain.size(); ++i)
            if (findExact(*this, obj, name, Value::object(chain[i]), owner, slot)) return true;
    }
    return false;
}

Value Vm::memberOf(Value obj, std::string_view name) {
    Class* owner;
    std::uint32_t slot;
    // Looks up with an undefined key, which is the plain member with no key.
    if (!findMember(obj, intern(name), Value::undefined(), owner, slot)) return Value::undefined();
    return owner->members[slot].value;
}

bool Vm::defineMember(Value obj, String* name, Value key, Value v, Access access, bool replace) {
    // Only Class objects can hold members. Any other receiver raises XRE1015 and defines nothing.
    if (!obj.isObject() || obj.asObject()->kind != Kind::Class) {
        raise("XRE1015", {{"object", toString(obj) + "::" + std::string(name->view())}});
        return false;
    }
    Class* c = static_cast<Class*>(obj.asObject());
    // A duplicate name and key fails with XRE1011 unless replace is passed or the target is
    // global, where define simply takes the new value.
    if (c != global && !replace && c->findOwn(name, key) != kNone) {
        raise("XRE1011", {{"object", c->name ? std::string(c->name->view()) : "?"}, {"name", std::string(name->view())}});
        return false;
    }
    c->define(name, key, v, access);
    // A function defined as a member takes the member's name when it has none.
    if (v.isObject() && v.asObject()->kind == Kind::Closure) {
        Proto* p = static_cast<Closure*>(v.asObject())->proto;
        if (p->name.empty()) p->name = std::string(name->view());
    }
    return true;
}

// ------------------------------------------------------------------ exceptions

static const char* classForKey(std::string_view key) {
    // Maps message keys to the name of a core exception class. Any key not listed maps to
    // RuntimeError.
    static const struct { const char* key; const char* cls; } kTable[] = {
        {"XRE1001", "ArgumentError"}, {"XRE1005", "ArgumentError"}, {"XRE1006", "ArgumentError"},
        {"XRE1007", "ArgumentError"}, {"XRE1036", "ArgumentError"}, {"XRE1015", "UnsupportedError"},
        {"XRE1021", "UnsupportedError"}, {"XRE1011", "RedefinedError"}, {"XRE1017", "AccessibilityError"},
        {"XRE1012", "YieldError"}, {"XRE1002", "CompileError"}, {"XRE1016", "CompileError"},
        {"XRE1009", "CompileError"}, {"XRE1032", "IOError"},
    };
    for (const auto& e : kTable)
        if (key == e.key) return e.cls;
    return "RuntimeError";
}

Value Vm::makeException(Class* cls, std::string_view msg) {
    // The instance gets room for every inherited instance variable. Only the Exception block is
    // filled, with the message String and an empty backtrace Array. A class without that block
    // gets neither.
    Instance* inst = gc.makeInstance(cls, cls->totalIvars);
    Class* ex = coreOf(CoreClass::Exception);
    for (auto& [c, off] : cls->ivarBlocks)
        if (c == ex) {
            inst->ivars()[off + kExceptionMessageIvar] = str(msg);
            inst->ivars()[off + kExceptionBacktraceIvar] = Value::object(makeArray());
        }
    return Value::object(inst);
}

// Points at the start of the Exception block inside an instance's variables. Non-instances and
// classes not laid out from Exception give null.
static Value* exceptionBlock(Vm& v, Value e) {
    if (!e.isObject() || e.asObject()->kind != Kind::Instance) return nullptr;
    auto* inst = static_cast<Instance*>(e.asObject());
    for (auto& [c, off] : inst->cls->ivarBlocks)
        if (c == v.coreOf(CoreClass::Exception)) return inst->ivars() + off;
    return nullptr;
}

std::string Vm::exceptionMessage(Value e) {
    Value* blk = exceptionBlock(*this, e);
    // A value that is not an Exception instance is reported through toString, which may call its
    // to_s.
    if (!blk) return toString(e);
    Value m = blk[kExceptionMessageIvar];
    return m.isObject() && m.asObject()->kind == Kind::String ? std::string(static_cast<String*>(m.asObject())->view()) : toString(m);
}

void Vm::raise(std::string_view key, const MessageArgs& args) {
    std::string text = message(key, args);
    // The key is prefixed only when the formatted text lacks it. For example, "x is defined"
    // becomes "XRE1011: x is defined".
    if (text.find(key) == std::string::npos) text = std::string(key) + ": " + text;
    Class* cls = coreOf(CoreClass::RuntimeError);
    const char* name = classForKey(key);
    // The class is found by comparing the name from classForKey with each core class name, and
    // RuntimeError is the default.
    for (int i = 0; i < static_cast<int>(CoreClass::Count_); ++i)
        if (core[i]->name->view() == name) cls = core[i];
    raiseValue(makeException(cls, text));
}

// A non-Exception is replaced by a RuntimeError carrying its text. Setting pending overwrites any
// exception still pending.
void Vm::raiseValue(Value e) {
    if (!isInstanceOf(e, coreOf(CoreClass::Exception))) {
        std::string text = toString(e);
        e = makeException(coreOf(CoreClass::RuntimeError), text);
    }
    pending_ = e;
    pendingSet_ = true;
}

// Hands over the pending exception and clears both the value and the flag, so hasPending() is
// false afterwards.
Value Vm::takePending() {
    Value e = pending_;
    pending_ = Value::null();
    pendingSet_ = false;
    return e;
}

// Adds one line for the fiber's top frame. It does nothing when the fiber has no frames or the
// backtrace slot holds no Array.
void Vm::appendBacktrace(Value e, Fiber* f) {
    Value* blk = exceptionBlock(*this, e);
    if (!blk || f->frames.empty()) return;
    Value bt = blk[kExceptionBacktraceIvar];
    if (!bt.isObject() || bt.asObject()->kind != Kind::Array) return;
    const Frame& fr = f->frames.back();
    Proto* p = fr.closure->proto;
    std::uint32_t pc = fr.pc() > 0 ? fr.pc() - 1 : 0;
    std::string line = p->file + ":" + std::to_string(p->lineAt(pc)) + ": in " + (p->name.empty() ? "<fun>" : p->name);
    static_cast<Array*>(bt.asObject())->push(str(line));
}

// ------------------------------------------------------------------ conversions

static std::string floatText(float f) {
    char buf[64];
    // %g prints six significant digits and drops trailing zeros, so 2.5f becomes "2.5".
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
    return buf;
}

// Immediates convert directly and Strings give their text. Anything else goes through its to_s
// method, and a result that is not a String is converted again.
std::string Vm::toString(Value v) {
    switch (v.tag()) {
    case Tag::Null: return "null";
    case Tag::Undefined: return "undefined";
    case Tag::False: return "false";
    case Tag::True: return "true";
    case Tag::Int: return std::to_string(v.asInt());
    case Tag::Float: return floatText(v.asFloat());
    default: break;
    }
    if (v.isObject() && v.asObject()->kind == Kind::String) return std::string(static_cast<String*>(v.asObject())->view());
    Value s = send(v, "to_s");
    // When to_s raised, the exception stays pending and the text is empty.
    if (hasPending()) return "";
    if (s.isObject() && s.asObject()->kind == Kind::String) return std::string(static_cast<String*>(s.asObject())->view());
    return toString(s);
}

Value Vm::toStringValue(Value v) {
    if (v.isObject() && v.asObject()->kind == Kind::String) return v;
    return str(toString(v));
}

// ------------------------------------------------------------------ collection

void Vm::lightStep() {
    // Does nothing while collection is off, for example during set-up.
    if (gc.enabled()) gc.step();
}

void Vm::fullCollect() {
    gc.fullCollect();
    // A full collection also moves memberEpoch, so every inline cache must look up again.
    ++memberEpoch;
}

// ------------------------------------------------------------------ handles

std::uint32_t Vm::newHandle(Value v) {
    gc.mark(v);   // a root added while marking must not be missed
    // Freed slots are reused last-freed first, so a slot number stays valid until it is freed.
    if (!freeHandles_.empty()) {
        std::uint32_t s = freeHandles_.back();
        freeHandles_.pop_back();
        handles_[s] = v;
        return s;
    }
    handles_.push_back(v);
    return static_cast<std::uint32_t>(handles_.size() - 1);
}

void Vm::freeHandle(std::uint32_t slot) {
    // Nulling the slot stops the old value being a root. The slot is then reused by the next
    // newHandle.
    handles_[slot] = Value::null();
    freeHandles_.push_back(slot);
}

void Vm::setHandle(std::uint32_t slot, Value v) {
    // Marked like newHandle's value, so a value stored during marking is not missed.
    gc.mark(v);
    handles_[slot] = v;
}

} // namespace xtal
