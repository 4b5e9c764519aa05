// Bind: publishing native classes and functions to scripts, one short line per method.
//
//   struct CActor { void setPosition(int x, int y); bool getCommand(const std::string&, int); };
//   void bindActor(xtal::ClassBinder<CActor>& c) {
//       c.method("setPos", &CActor::setPosition, {"x", "y"});
//       c.method("getCommand", &CActor::getCommand, {"name", xtal::arg("pad", 0)});
//       c.property("hp", &CActor::hp, &CActor::setHp);     // obj.hp / obj.hp = v
//   }
//   xtal::declareClass<CActor>("CActor", &bindActor);      // descriptor; nothing built yet
//   xtal::defineGlobal("CActor", xtal::classOf<CActor>()); // builds and binds on first use
//   xtal::call(passive, {xtal::ref(actor)});                // non-owning reference
//
// A class whose objects a script can outlive is declared with a RefCodec: its references
// then carry a key instead of the address, and every use looks the object up again. A method
// called through a reference whose object is gone raises XRE1037 naming the class and the
// method; such a reference passed as an argument raises XRE1001.
//
// Parameter types: Int (int, int32_t, ...), Float (float, double), String (std::string,
// std::string_view), Bool (bool: any value, by truth), Fun (xtal::Fun: fun, lambda or
// fiber), any (xtal::Value), a declared native class (T* or T&). A value that does not
// convert raises XRE1001 in the calling script; an Int converts to Float, a Float is not
// accepted for Int. Trailing parameters may have defaults (xtal::arg) and all named ones
// may be passed by name. Native code raises with xtal::raise() and returns anything.
#pragma once

#include "xtal/Xtal.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace xtal {

// ------------------------------------------------------------------ native calls

// What a native function receives. With a parameter list, `args` holds exactly one value
// per declared parameter (defaults filled, named ones placed); without, the raw positional
// arguments and `named` the raw named ones.
struct NativeCall {
    Value self;                                  // receiver (`this`)
    const Value* args = nullptr;
    std::uint32_t count = 0;
    const std::pair<Value, Value>* named = nullptr;   // (name String, value)
    std::uint32_t namedCount = 0;
    Value function;                              // the NativeFunction being called

    Value arg(std::uint32_t i) const { return i < count ? args[i] : Value::undefined(); }
    Value namedArg(std::string_view name) const;  // undefined when absent
};
using NativeFn = std::function<Value(NativeCall&)>;

// A formal parameter of a native function: a name and an optional default.
struct Param {
    enum class DefaultKind : std::uint8_t { None, Value, String };
    std::string name;
    DefaultKind kind = DefaultKind::None;
    Value defaultValue;          // immediates (Int, Float, Bool, null, undefined)
    std::string defaultString;   // String defaults, made per environment

    Param(const char* n) : name(n) {}
    Param(std::string n) : name(std::move(n)) {}
};
inline Param arg(const char* name, int v) { Param p(name); p.kind = Param::DefaultKind::Value; p.defaultValue = Value::integer(v); return p; }
inline Param arg(const char* name, float v) { Param p(name); p.kind = Param::DefaultKind::Value; p.defaultValue = Value::real(v); return p; }
inline Param arg(const char* name, double v) { return arg(name, static_cast<float>(v)); }
inline Param arg(const char* name, bool v) { Param p(name); p.kind = Param::DefaultKind::Value; p.defaultValue = Value::boolean(v); return p; }
inline Param arg(const char* name, const char* v) { Param p(name); p.kind = Param::DefaultKind::String; p.defaultString = v; return p; }
inline Param arg(const char* name, Value v) { Param p(name); p.kind = Param::DefaultKind::Value; p.defaultValue = v; return p; }

// A callable script value made by fun, a lambda or fiber (the `Fun` parameter type).
struct Fun {
    Value value;
};

// ------------------------------------------------------------------ core classes

enum class CoreClass : std::uint8_t {
    Any, Null, Undefined, Bool, Int, Float, String, Array, Map, Values, Arguments,
    Method, Fun, Lambda, Fiber, NativeMethod, NativeFun, Class, Iterator, Iterable,
    Exception, StandardError, RuntimeError, IOError, EOSError, LogicError, CastError,
    ArgumentError, YieldError, InstanceVariableError, UnsupportedError, RedefinedError,
    AccessibilityError, CompileError, AssertionFailed, Count_
};
// The class object of a core class (for the builtin library to add methods to).
Value coreClass(CoreClass c);

// A new script-visible class named `name` inheriting `bases` (not yet defined anywhere).
Value makeClass(std::string_view name, std::initializer_list<Value> bases = {});
// Defines member `name` (optionally with a secondary key) on a class; replaces silently.
void defineMember(Value cls, std::string_view name, Value value, Value secondaryKey = Value::undefined());
// A native function value. Without `params` it receives its arguments raw (NativeCall::count).
Value makeFunction(std::string_view name, NativeFn fn);
Value makeFunction(std::string_view name, NativeFn fn, std::vector<Param> params, bool isMethod = true);

// How the references of one native class find their object. Without one (the default) a
// reference carries the object's address. With one, `encode` turns a live object into a
// non-zero 48-bit key and `decode` turns a key back into the object, or nullptr once it is gone.
// `findKey`, when given, is `decode` as a plain function, which the interpreter's direct calls
// of bound methods use instead (one indirect call fewer per call).
struct RefCodec {
    std::function<std::uint64_t(const void*)> encode;
    std::function<void*(std::uint64_t)> decode;
    void* (*findKey)(std::uint64_t) = nullptr;
};

namespace detail {
std::uint16_t registerNativeClass(const char* name, std::function<void(Value)> bind, RefCodec codec = {});
Value nativeRefTo(const void* object, std::uint16_t id); // through the class's codec
void* nativeObject(Value v);                             // the referenced object; nullptr when gone
Value nativeClass(std::uint16_t id);      // builds and binds on first use
bool nativeIs(Value v, std::uint16_t id); // a reference to a native object of that class
void argumentError(NativeCall& call, std::uint32_t index, const char* required);
bool isFunLike(Value v);                  // fun, lambda, fiber

template <class T> inline std::uint16_t classIdOf = 0xFFFF;
// How references of T find their object: by address, by a codec, or by a codec's findKey.
enum class RefKind : std::uint8_t { Address, Codec, FindKey };
template <class T> inline RefKind refKindOf = RefKind::Address;
template <class T> inline void* (*findKeyOf)(std::uint64_t) = nullptr;

// ---- argument conversion
template <class T, class = void> struct Arg;
template <class T> struct Arg<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    using Stored = T;
    static constexpr const char* kName = "Int";
    static bool from(Value v, Stored& out) {
        if (!v.isInt()) return false;
        out = static_cast<T>(v.asInt());
        return true;
    }
};
template <class T> struct Arg<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    using Stored = T;
    static constexpr const char* kName = "Float";
    static bool from(Value v, Stored& out) {
        if (!v.isNumber()) return false;
        out = static_cast<T>(v.toFloat());
        return true;
    }
};
template <> struct Arg<bool> {
    using Stored = bool;
    static constexpr const char* kName = "Bool";
    static bool from(Value v, Stored& out) { out = v.truthy(); return true; }
};
bool stringArg(Value v, std::string& out);
template <> struct Arg<std::string> {
    using Stored = std::string;
    static constexpr const char* kName = "String";
    static bool from(Value v, Stored& out) { return stringArg(v, out); }
};
template <> struct Arg<std::string_view> : Arg<std::string> {};
template <> struct Arg<Value> {
    using Stored = Value;
    static constexpr const char* kName = "Any";
    static bool from(Value v, Stored& out) { out = v; return true; }
};
template <> struct Arg<Fun> {
    using Stored = Fun;
    static constexpr const char* kName = "Fun";
    static bool from(Value v, Stored& out) { out.value = v; return isFunLike(v); }
};
template <class T> struct Arg<T*, std::enable_if_t<std::is_class_v<T>>> {
    using Stored = T*;
    static constexpr const char* kName = "native object";
    static bool from(Value v, Stored& out) {
        if (v.isNull()) { out = nullptr; return true; }
        if (!nativeIs(v, classIdOf<std::remove_cv_t<T>>)) return false;
        out = static_cast<T*>(nativeObject(v));
        return out != nullptr;
    }
};
template <class P> using ArgOf = Arg<std::remove_cv_t<std::remove_reference_t<P>>>;

// Reference parameters to native classes arrive as pointers; everything else by value.
template <class P> decltype(auto) pass(typename ArgOf<P>::Stored& s) {
    if constexpr (std::is_lvalue_reference_v<P> && std::is_class_v<std::remove_cv_t<std::remove_reference_t<P>>> &&
                  !std::is_same_v<std::remove_cv_t<std::remove_reference_t<P>>, std::string> &&
                  !std::is_same_v<std::remove_cv_t<std::remove_reference_t<P>>, std::string_view> &&
                  !std::is_same_v<std::remove_cv_t<std::remove_reference_t<P>>, Value> &&
                  !std::is_same_v<std::remove_cv_t<std::remove_reference_t<P>>, Fun>)
        return *s;
    else
        return (s);
}
template <class P> struct Stored { using type = typename ArgOf<P>::Stored; };
template <class T> struct Stored<T&> {
    using type = std::conditional_t<std::is_class_v<std::remove_cv_t<T>> && !std::is_same_v<std::remove_cv_t<T>, std::string> &&
                                        !std::is_same_v<std::remove_cv_t<T>, std::string_view> && !std::is_same_v<std::remove_cv_t<T>, Value> &&
                                        !std::is_same_v<std::remove_cv_t<T>, Fun>,
                                    std::remove_cv_t<T>*, std::remove_cv_t<T>>;
};

template <class P> bool convertArg(NativeCall& c, std::uint32_t i, typename Stored<P>::type& out) {
    using S = typename Stored<P>::type;
    using A = Arg<S>;
    if constexpr (std::is_pointer_v<S> && std::is_lvalue_reference_v<P>) {
        // T& must not be null
        if (!A::from(c.arg(i), out) || out == nullptr) { argumentError(c, i, A::kName); return false; }
        return true;
    } else {
        if (!A::from(c.arg(i), out)) { argumentError(c, i, A::kName); return false; }
        return true;
    }
}
template <class P> decltype(auto) unwrap(typename Stored<P>::type& s) {
    if constexpr (std::is_pointer_v<typename Stored<P>::type> && std::is_lvalue_reference_v<P>) return *s;
    else return (s);
}

// ---- result conversion
Value stringResult(std::string_view s);
template <class R> Value result(R&& r) {
    using D = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (std::is_same_v<D, Value>) return r;
    else if constexpr (std::is_same_v<D, bool>) return Value::boolean(r);
    else if constexpr (std::is_integral_v<D>) return Value::integer(static_cast<std::int32_t>(r));
    else if constexpr (std::is_floating_point_v<D>) return Value::real(static_cast<float>(r));
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> || std::is_same_v<D, const char*>)
        return stringResult(r);
    else if constexpr (std::is_same_v<D, Fun>) return r.value;
    else if constexpr (std::is_pointer_v<D>) {
        using T = std::remove_cv_t<std::remove_pointer_t<D>>;
        if (!r) return Value::null();
        nativeClass(classIdOf<T>);   // built and bound on first use
        return nativeRefTo(r, classIdOf<T>);
    } else if constexpr (std::is_class_v<D> && requires { r.begin(); r.end(); }) {
        Value a = makeArray(r.size());
        for (auto&& e : r) arrayPush(a, result(e));
        return a;
    } else {
        static_assert(sizeof(D) == 0, "unsupported native result type");
    }
}

// ---- callable traits
template <class F> struct Traits : Traits<decltype(&F::operator())> {};
template <class R, class... A> struct Traits<R (*)(A...)> { using Ret = R; using Args = std::tuple<A...>; };
template <class R, class C, class... A> struct Traits<R (C::*)(A...)> { using Ret = R; using Args = std::tuple<A...>; using Cls = C; };
template <class R, class C, class... A> struct Traits<R (C::*)(A...) const> { using Ret = R; using Args = std::tuple<A...>; using Cls = C; };

template <class F, class... A, std::size_t... I>
Value invokeFree(F& f, NativeCall& c, std::uint32_t first, std::index_sequence<I...>) {
    std::tuple<typename Stored<A>::type...> v{};
    if (!(convertArg<A>(c, first + static_cast<std::uint32_t>(I), std::get<I>(v)) && ...)) return Value::undefined();
    using R = std::invoke_result_t<F&, A...>;
    if constexpr (std::is_void_v<R>) {
        std::invoke(f, unwrap<A>(std::get<I>(v))...);
        return Value::undefined();
    } else {
        return result(std::invoke(f, unwrap<A>(std::get<I>(v))...));
    }
}
template <class F, class Tuple> struct FreeInvoker;
template <class F, class... A> struct FreeInvoker<F, std::tuple<A...>> {
    static Value run(F& f, NativeCall& c) { return invokeFree<F, A...>(f, c, 0, std::index_sequence_for<A...>{}); }
};

// self as T*, or raises (also when the object is gone); used for methods.
void* selfPointer(NativeCall& c, std::uint16_t id);

template <class T, class F, class... A, std::size_t... I>
Value invokeMethod(F& f, NativeCall& c, std::index_sequence<I...>) {
    T* self = static_cast<T*>(selfPointer(c, classIdOf<T>));
    if (!self) return Value::undefined();
    std::tuple<typename Stored<A>::type...> v{};
    if (!(convertArg<A>(c, static_cast<std::uint32_t>(I), std::get<I>(v)) && ...)) return Value::undefined();
    using R = std::invoke_result_t<F&, T&, A...>;
    if constexpr (std::is_void_v<R>) {
        std::invoke(f, *self, unwrap<A>(std::get<I>(v))...);
        return Value::undefined();
    } else {
        return result(std::invoke(f, *self, unwrap<A>(std::get<I>(v))...));
    }
}
// The interpreter's direct entry to a bound method: `self` and exactly one argument per
// parameter, positional, none undefined. False, with nothing called, when a value does not
// convert; the ordinary call then runs and raises the error.
using DirectCall = bool (*)(void* callable, Value self, const Value* args, Value& result);

template <class P> bool directArg(Value v, typename Stored<P>::type& out) {
    using S = typename Stored<P>::type;
    if (!Arg<S>::from(v, out)) return false;
    if constexpr (std::is_pointer_v<S> && std::is_lvalue_reference_v<P>) return out != nullptr;
    return true;
}
// The object a reference to T names (nullptr when gone); a reference of T's own tag is read
// here, anything else (a derived class, a wrong one) through nativeIs and nativeObject.
template <class T> T* directSelf(Value selfValue) {
    if (selfValue.rawTag() == static_cast<std::uint16_t>(static_cast<std::uint16_t>(Tag::Native) + classIdOf<T>)) {
        constexpr std::uint64_t kPayload = (std::uint64_t(1) << 48) - 1;
        if (refKindOf<T> == RefKind::Address) return static_cast<T*>(selfValue.asNativePtr());
        if (refKindOf<T> == RefKind::FindKey) return static_cast<T*>(findKeyOf<T>(selfValue.bits() & kPayload));
    }
    return nativeIs(selfValue, classIdOf<T>) ? static_cast<T*>(nativeObject(selfValue)) : nullptr;
}
template <class T, class F, class... A, std::size_t... I>
bool directMethod(F& f, Value selfValue, const Value* args, Value& out, std::index_sequence<I...>) {
    T* self = directSelf<T>(selfValue);
    if (!self) return false;
    std::tuple<typename Stored<A>::type...> v{};
    if (!(directArg<A>(args[I], std::get<I>(v)) && ...)) return false;
    (void)args;
    using R = std::invoke_result_t<F&, T&, A...>;
    if constexpr (std::is_void_v<R>) {
        std::invoke(f, *self, unwrap<A>(std::get<I>(v))...);
        out = Value::undefined();
    } else {
        out = result(std::invoke(f, *self, unwrap<A>(std::get<I>(v))...));
    }
    return true;
}
// What a bound method's NativeFunction holds: the C++ callable, called through NativeCall by
// the ordinary path and through `direct` by the interpreter's.
template <class T, class F, class Tuple> struct MethodThunk;
template <class T, class F, class... A> struct MethodThunk<T, F, std::tuple<A...>> {
    F f;
    Value operator()(NativeCall& c) { return invokeMethod<T, F, A...>(f, c, std::index_sequence_for<A...>{}); }
    static bool direct(void* callable, Value self, const Value* args, Value& out) {
        return directMethod<T, F, A...>(static_cast<MethodThunk*>(callable)->f, self, args, out,
                                        std::index_sequence_for<A...>{});
    }
};
// Gives native function `fn` its direct entry; `locate` finds the callable inside its NativeFn.
void attachDirect(Value fn, DirectCall call, void* (*locate)(NativeFn&));
template <class Tuple> struct DropFirst;
template <class H, class... A> struct DropFirst<std::tuple<H, A...>> { using type = std::tuple<A...>; };

template <class F> constexpr std::size_t arity() { return std::tuple_size_v<typename Traits<F>::Args>; }
std::vector<Param> completeParams(std::string_view fn, std::initializer_list<Param> given, std::size_t arity);
} // namespace detail

// ------------------------------------------------------------------ class binding

template <class T> class ClassBinder {
public:
    explicit ClassBinder(Value cls) : cls_(cls) {}
    Value classValue() const { return cls_; }

    // A method: `f` is a member function of T, or a callable taking T& first.
    template <class F> ClassBinder& method(std::string_view name, F f, std::initializer_list<Param> params = {}) {
        defineMember(cls_, name, makeMethod(name, std::move(f), params));
        return *this;
    }
    // Read-only property `name`, or read-write with `set_name`.
    template <class G> ClassBinder& property(std::string_view name, G getter) {
        return method(name, std::move(getter));
    }
    template <class G, class S> ClassBinder& property(std::string_view name, G getter, S setter) {
        method(name, std::move(getter));
        return method(std::string("set_") + std::string(name), std::move(setter));
    }
    // A class member that is a plain value (read as Cls::name).
    ClassBinder& constant(std::string_view name, Value v) {
        defineMember(cls_, name, v);
        return *this;
    }

private:
    template <class F> static Value makeMethod(std::string_view name, F f, std::initializer_list<Param> params) {
        using Tr = detail::Traits<F>;
        if constexpr (std::is_member_function_pointer_v<F>) {
            using Args = typename Tr::Args;
            return makeDirectMethod<Args>(name, std::move(f), params);
        } else {
            using Args = typename detail::DropFirst<typename Tr::Args>::type;
            return makeDirectMethod<Args>(name, std::move(f), params);
        }
    }
    template <class Args, class F> static Value makeDirectMethod(std::string_view name, F f, std::initializer_list<Param> params) {
        using Thunk = detail::MethodThunk<T, F, Args>;
        auto ps = detail::completeParams(name, params, std::tuple_size_v<Args>);
        Value fn = makeFunction(name, Thunk{std::move(f)}, std::move(ps));
        detail::attachDirect(fn, &Thunk::direct, [](NativeFn& held) { return static_cast<void*>(held.template target<Thunk>()); });
        return fn;
    }
    Value cls_;
};

// Declares the descriptor of native class T: its script name and the bind routine that
// runs once, the first time the class is asked for. Call before classOf<T>() / ref().
// `codec` is for classes whose objects a script can outlive (see RefCodec).
template <class T> void declareClass(const char* scriptName, void (*bind)(ClassBinder<T>&), RefCodec codec = {}) {
    detail::refKindOf<T> = codec.findKey ? detail::RefKind::FindKey
                           : codec.decode ? detail::RefKind::Codec
                                          : detail::RefKind::Address;
    detail::findKeyOf<T> = codec.findKey;
    detail::classIdOf<T> = detail::registerNativeClass(scriptName, [bind](Value cls) {
        ClassBinder<T> b(cls);
        bind(b);
    }, std::move(codec));
}
// The script class of T (built and bound on first use).
template <class T> Value classOf() { return detail::nativeClass(detail::classIdOf<T>); }
// A non-owning reference to a native object (null for nullptr). The script never frees it.
template <class T> Value ref(T* object) {
    if (!object) return Value::null();
    classOf<T>();
    return detail::nativeRefTo(object, detail::classIdOf<T>);
}

// The reference ref(object) gives for an object of class T, declared with a RefCodec, from the
// key its codec's encode gives for the object: for hot paths that have the key at hand. The
// class must have been built (classOf<T>()).
template <class T> Value keyedRef(std::uint64_t key) {
    constexpr std::uint64_t kPayload = (std::uint64_t(1) << 48) - 1;
    return Value::fromBits((std::uint64_t(static_cast<std::uint16_t>(Tag::Native) + detail::classIdOf<T>) << 48) |
                           (key & kPayload));
}

// A native function value from a free function or lambda, with typed parameters.
template <class F> Value function(std::string_view name, F f, std::initializer_list<Param> params = {}) {
    using Args = typename detail::Traits<F>::Args;
    auto ps = detail::completeParams(name, params, std::tuple_size_v<Args>);
    return makeFunction(name, [f](NativeCall& c) mutable { return detail::FreeInvoker<F, Args>::run(f, c); }, std::move(ps), false);
}

} // namespace xtal
