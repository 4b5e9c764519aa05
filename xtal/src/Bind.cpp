// Bind: the non-template half of native binding (Bind.h): the class registry, native
// function objects and argument errors.
#include "Vm.h"

#include "xtal/Bind.h"

namespace xtal {

namespace {

// One registry entry per registered native class name. `bind` fills in a freshly made class object
// once per environment. `codec` is optional: when it has `encode`/`decode`, pointers are packed
// into and recovered from the low 48 bits of a Value.
struct NativeClassInfo {
    std::string name;
    std::function<void(Value)> bind;
    RefCodec codec;
};

// Descriptors are process-wide static data; the class objects are per environment.
std::vector<NativeClassInfo>& registry() {
    // The function-local static is built on its first call, so `registerNativeClass` can run from
    // other static initializers without depending on initialization order. Ids handed out are
    // indices into this vector.
    static std::vector<NativeClassInfo> r;
    return r;
}

std::string className(Vm& v, Value x) {
    Class* c = v.classOf(x);
    // A class without a name is reported as "?".
    return c->name ? std::string(c->name->view()) : "?";
}

// The name of the native function being called, "?" when it has none.
std::string functionName(const NativeCall& c) {
    if (c.function.isObject() && c.function.asObject()->kind == Kind::NativeFunction) {
        auto* nf = static_cast<NativeFunction*>(c.function.asObject());
        if (nf->name) return std::string(nf->name->view());
    }
    return "?";
}

} // namespace

// Does a linear scan of the named arguments and returns the first match. Keys that are not objects
// are skipped. Returns undefined when the name is absent.
Value NativeCall::namedArg(std::string_view name) const {
    for (std::uint32_t i = 0; i < namedCount; ++i)
        if (named[i].first.isObject() && static_cast<String*>(named[i].first.asObject())->view() == name) return named[i].second;
    return Value::undefined();
}

Value coreClass(CoreClass c) { return Value::object(vm().coreOf(c)); }

Value makeClass(std::string_view name, std::initializer_list<Value> bases) {
    Vm& v = vm();
    Class* c = v.makeClass(name);
    // Values that are not class objects are skipped silently. Bases are appended in the order
    // given, and each base's ivar blocks are inherited at the same time.
    for (Value b : bases)
        if (b.isObject() && b.asObject()->kind == Kind::Class) {
            Class* bc = static_cast<Class*>(b.asObject());
            c->bases.push_back(bc);
            c->inheritIvarBlocks(bc);
        }
    return Value::object(c);
}

void defineMember(Value cls, std::string_view name, Value value, Value secondaryKey) {
    // Does nothing when `cls` is not a class object.
    if (!(cls.isObject() && cls.asObject()->kind == Kind::Class)) return;
    Vm& v = vm();
    static_cast<Class*>(cls.asObject())->define(v.intern(name), secondaryKey, value, Access::Public);
}

// This overload never sets `raw`, `isMethod` or params; it is always typed as a native method.
Value makeFunction(std::string_view name, NativeFn fn) {
    Vm& v = vm();
    auto* nf = v.gc.make<NativeFunction>(v.coreOf(CoreClass::NativeMethod), v.intern(name), std::move(fn));
    return Value::object(nf);
}

Value makeFunction(std::string_view name, NativeFn fn, std::vector<Param> params, bool isMethod) {
    Vm& v = vm();
    auto* nf = v.gc.make<NativeFunction>(v.coreOf(isMethod ? CoreClass::NativeMethod : CoreClass::NativeFun), v.intern(name), std::move(fn));
    nf->raw = false;
    nf->isMethod = isMethod;
    for (const Param& p : params) {
        NativeParam np;
        np.name = v.intern(p.name);
        np.hasDefault = p.kind != Param::DefaultKind::None;
        // A string default is interned into a string object; other defaults are stored as given.
        np.defaultValue = p.kind == Param::DefaultKind::String ? Value::object(v.intern(p.defaultString)) : p.defaultValue;
        nf->params.push_back(np);
    }
    nf->arity = static_cast<std::uint32_t>(nf->params.size());
    while (nf->required < nf->params.size() && !nf->params[nf->required].hasDefault) ++nf->required;
    return Value::object(nf);
}

namespace detail {

std::uint16_t registerNativeClass(const char* name, std::function<void(Value)> bind, RefCodec codec) {
    auto& r = registry();
    // Registering a name again replaces its bind and codec but keeps its old id, so existing ids
    // stay valid.
    for (std::size_t i = 0; i < r.size(); ++i)
        if (r[i].name == name) {
            r[i].bind = std::move(bind);
            r[i].codec = std::move(codec);
            return static_cast<std::uint16_t>(i);
        }
    r.push_back({name, std::move(bind), std::move(codec)});
    return static_cast<std::uint16_t>(r.size() - 1);
}

Value nativeRefTo(const void* object, std::uint16_t id) {
    const auto& r = registry();
    // The top 16 bits become `Tag::Native` plus the class id, and the encoded payload is masked to
    // 48 bits. Without an encoder, the raw pointer is stored instead.
    if (id < r.size() && r[id].codec.encode)
        return Value::fromBits((std::uint64_t(static_cast<std::uint16_t>(Tag::Native) + id) << 48) |
                               (r[id].codec.encode(object) & ((std::uint64_t(1) << 48) - 1)));
    return Value::nativeRef(const_cast<void*>(object), id);
}

void* nativeObject(Value v) {
    const auto& r = registry();
    const std::uint16_t id = v.nativeClassId();
    // Decodes the same low 48 bits that `nativeRefTo` produced.
    if (id < r.size() && r[id].codec.decode) return r[id].codec.decode(v.bits() & ((std::uint64_t(1) << 48) - 1));
    return v.asNativePtr();
}

Value nativeClass(std::uint16_t id) {
    Vm& v = vm();
    auto& r = registry();
    if (id >= r.size()) return Value::undefined();
    // Classes are created lazily per environment. The table grows with null slots up to `id`.
    if (v.nativeClasses.size() <= id) v.nativeClasses.resize(id + 1, nullptr);
    if (!v.nativeClasses[id]) {
        Class* c = v.makeClass(r[id].name);
        c->nativeId = id;
        // The class is stored before `bind` runs, so a call to `nativeClass(id)` from inside
        // `bind` returns this class instead of making a second one.
        v.nativeClasses[id] = c;
        r[id].bind(Value::object(c));
    }
    return Value::object(v.nativeClasses[id]);
}

void attachDirect(Value fn, DirectCall call, void* (*locate)(NativeFn&)) {
    auto* nf = static_cast<NativeFunction*>(fn.asObject());
    // If `locate` finds no callable, `direct` is cleared so the function falls back to the
    // ordinary call path.
    nf->directCallable = locate(nf->fn);
    nf->direct = nf->directCallable ? call : nullptr;
}

bool nativeIs(Value x, std::uint16_t id) {
    if (!x.isNative()) return false;
    // Exact id match is the fast path. Otherwise the inheritance check only works once the target
    // class exists in this environment.
    if (x.nativeClassId() == id) return true;
    Vm& v = vm();
    if (id >= v.nativeClasses.size() || !v.nativeClasses[id]) return false;
    return v.inherits(v.classOf(x), v.nativeClasses[id]);
}

void argumentError(NativeCall& c, std::uint32_t index, const char* required) {
    Vm& v = vm();
    // "no" is one-based. For the self check the index is uint32 -1, so `index + 1` wraps to 0.
    v.raise("XRE1001", {{"object", functionName(c)}, {"no", std::to_string(index + 1)}, {"required", required}, {"type", className(v, c.arg(index))}});
}

bool isFunLike(Value x) {
    if (!x.isObject()) return false;
    Object* o = x.asObject();
    if (o->kind == Kind::Fiber) return true;
    // Fibers and closures count as function-like unless the closure's prototype is a method.
    if (o->kind == Kind::Closure) return static_cast<Closure*>(o)->proto->funKind != FunKind::Method;
    return false;
}

bool stringArg(Value x, std::string& out) {
    if (!(x.isObject() && x.asObject()->kind == Kind::String)) return false;
    out = std::string(static_cast<String*>(x.asObject())->view());
    return true;
}

Value stringResult(std::string_view s) { return vm().str(s); }

void* selfPointer(NativeCall& c, std::uint16_t id) {
    if (!nativeIs(c.self, id)) {
        // Reports the receiver as argument number 0 (see the wrap in `argumentError`).
        argumentError(c, static_cast<std::uint32_t>(-1), "native object (this)");
        return nullptr;
    }
    void* self = nativeObject(c.self);
    // The receiver has the right class but decodes to a null pointer; the raise is followed by
    // returning that null.
    if (!self) {
        Vm& v = vm();
        v.raise("XRE1037", {{"class", className(v, c.self)}, {"object", functionName(c)}});
    }
    return self;
}

std::vector<Param> completeParams(std::string_view fn, std::initializer_list<Param> given, std::size_t arity) {
    std::vector<Param> out(given.begin(), given.end());
    // Unnamed positional parameters get placeholder names; names past the arity are ignored.
    for (std::size_t i = out.size(); i < arity; ++i) out.emplace_back("arg" + std::to_string(i));
    if (out.size() > arity) out.erase(out.begin() + static_cast<std::ptrdiff_t>(arity), out.end());
    (void)fn;
    return out;
}

} // namespace detail

} // namespace xtal
