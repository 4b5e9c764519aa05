// LibSupport: what the builtin library's files share: defining natives, argument checks,
// the text and equality of values, and walking any iterable from C++.
#pragma once

#include "Vm.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xtal::lib {

Class* core(CoreClass c);
Class* namedClass(std::string_view name);   // a class the library made (Set, Range, ...)
Value str(std::string_view s);

// Defines a native method on `cls`, replacing what is there. Without params the native
// receives its arguments unchecked.
void def(Class* cls, std::string_view name, NativeFn fn);
void def(Class* cls, std::string_view name, NativeFn fn, std::vector<Param> params);
// As def, but leaves a member the VM already defined in place.
void defIfAbsent(Class* cls, std::string_view name, NativeFn fn);
// A function in `builtin` (the standard library namespace).
void defBuiltin(std::string_view name, NativeFn fn);
void defBuiltin(std::string_view name, NativeFn fn, std::vector<Param> params);
// A new class named `name` with base `base`, stored in `builtin` under that name.
Class* newBuiltinClass(std::string_view name, Class* base);

// Argument checks: each raises XRE1001 (wrong class) or XRE1005 (too few) and returns false.
bool needArgs(NativeCall& c, std::uint32_t n);
bool intArg(NativeCall& c, std::uint32_t i, std::int32_t& out);
bool numberArg(NativeCall& c, std::uint32_t i, float& out);
bool stringArg(NativeCall& c, std::uint32_t i, String*& out);
void wrongArgument(NativeCall& c, std::uint32_t i, const char* required);

template <class T> T* objectAs(Value v) {
    return v.isObject() ? dynamic_cast<T*>(v.asObject()) : nullptr;
}
inline String* asString(Value v) { return v.isObject() && v.asObject()->kind == Kind::String ? static_cast<String*>(v.asObject()) : nullptr; }
inline Array* asArray(Value v) { return v.isObject() && v.asObject()->kind == Kind::Array ? static_cast<Array*>(v.asObject()) : nullptr; }
inline Map* asMap(Value v) { return v.isObject() && v.asObject()->kind == Kind::Map ? static_cast<Map*>(v.asObject()) : nullptr; }
inline Values* asValues(Value v) { return v.isObject() && v.asObject()->kind == Kind::Values ? static_cast<Values*>(v.asObject()) : nullptr; }
inline Arguments* asArguments(Value v) { return v.isObject() && v.asObject()->kind == Kind::Arguments ? static_cast<Arguments*>(v.asObject()) : nullptr; }
inline Class* asClass(Value v) { return v.isObject() && v.asObject()->kind == Kind::Class ? static_cast<Class*>(v.asObject()) : nullptr; }
inline Fiber* asFiber(Value v) { return v.isObject() && v.asObject()->kind == Kind::Fiber ? static_cast<Fiber*>(v.asObject()) : nullptr; }

// Classes whose instances textOf() formats itself (Array, Map, Set, Values, Arguments)
// unless a subclass brings its own to_s.
void registerTextClass(Class* cls);
// Formats `format` with the call's arguments as calling a String does; false with a
// pending exception when an argument's text fails.
bool formatString(std::string_view format, const NativeCall& c, std::string& out);
// String to_i (sign and decimal digits) and Float to_i (truncation, saturating).
std::int32_t stringToInt(std::string_view s);
std::int32_t floatToInt(float f);
// Writes to the script's standard output.
void writeOut(std::string_view bytes);

// The text of a value as printing shows it (Float as %g, containers by their elements).
// On a failing to_s the exception is pending and the text is empty.
std::string textOf(Value v);
void appendText(std::string& out, Value v);
std::string floatText(float f);
// `a == b` as scripts see it (numbers by value, strings by content, containers by
// elements, op_eq on other objects). On a failing op_eq the exception is pending.
bool equals(Value a, Value b);

// Number of bytes of the character starting at s[i] (Shift-JIS lead bytes take two).
std::size_t charLength(std::string_view s, std::size_t i);

// The multiple value (v1, ..., vn): undefined for none, the value itself for one.
Value multi(const Value* v, std::size_t n);
// Spreads a result: a Values object gives its elements, anything else itself.
void spread(Value v, std::vector<Value>& out);

// Walk: the position of an iteration over any value, as an iteration block runs it.
// Arrays, Maps, Values, Strings and the library's own iterators are walked directly;
// everything else through its block_first/block_next. Holds no roots: a caller that calls back into script between
// steps keeps `state` reachable (NativeIter traces it; natives use a WalkRoot). A walk that
// lives inside a heap object names it as `owner`, so that each new state goes through the
// write barrier the moment it is stored.
struct Walk {
    enum class Mode : std::uint8_t { Fresh, Array, Map, Values, String, Native, Protocol, Done };
    Value source;
    Value state = Value::undefined();
    Object* owner = nullptr;
    std::uint64_t index = 0;
    Mode mode = Mode::Fresh;

    explicit Walk(Value src) : source(src) {}
    // The next element's values into `out`; false at the end or on a pending exception.
    bool next(std::vector<Value>& out);
    // Lets a live iterator release what it holds (iter.?block_break()).
    void stop();
    void trace(Gc& gc) const;

private:
    void setState(Value v);   // with the barrier on `owner`
};

// A Walk whose source and state are roots for as long as it lives (for eager natives).
class WalkRoot {
public:
    explicit WalkRoot(Value src) : walk_(src), source_(src), state_() {}
    bool next(std::vector<Value>& out) {
        bool more = walk_.next(out);
        if (walk_.mode == Walk::Mode::Protocol) state_.set(walk_.state);
        return more;
    }
    void stop() { walk_.stop(); }

private:
    Walk walk_;
    Handle source_, state_;
};

// An iterator made by the library (each, times, map, select, range, ...). `step` puts the
// next element's values into `out` and returns false when finished (or on a pending
// exception). Fields a..c hold whatever the step needs; all are traced.
struct NativeIter final : Object {
    using Step = bool (*)(NativeIter& self, std::vector<Value>& out);
    Step step;
    Walk walk{Value::undefined()};   // the walk over an underlying iterable, when there is one
    Value a, b, c;
    std::int64_t i = 0, n = 0;
    bool finished = false;
    std::vector<Value> scratch;   // reused by protocolStep so that a step allocates no vector

    NativeIter(Class* cls, Step s) : Object(Kind::Other, cls), step(s) {}
    void set(Value& field, Value v) { writeBarrier(this, v); field = v; }
    bool advance(std::vector<Value>& out);   // step, with the finished flag
    void stop();                             // left early: lets the underlying iterator go
    void trace(Gc& gc) override;
    bool saveState(StateWriter& w) const override;
    void loadState(StateReader& r) override;
};
NativeIter* asNativeIter(Value v);   // null when v is not one
NativeIter* makeIter(NativeIter::Step step);
NativeIter* makeIterOver(Value source, NativeIter::Step step);   // with walk over `source`
// The protocol result (iter, values...) of one step of a native iterator, or null at the end.
Value protocolStep(NativeIter* it);

void installSupport(Vm& vm);
void installPrinting(Vm& vm);
void installNumbers(Vm& vm);
void installStrings(Vm& vm);
void installContainers(Vm& vm);
void installIterators(Vm& vm);
void installRanges(Vm& vm);
void installExceptions(Vm& vm);
void installRuntime(Vm& vm);
void installTestFramework(Vm& vm);

} // namespace xtal::lib
