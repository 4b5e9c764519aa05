// Shared helpers of the builtin library and its entry point.
#include "lib/Library.h"
#include "lib/LibSupport.h"

#include "Snapshot.h"

#include <charconv>

namespace xtal::lib {

// Fetches the core class through the current VM; every helper here works on `vm()` rather than
// taking a VM argument.
Class* core(CoreClass c) { return vm().coreOf(c); }

// Looks up an own member of the builtin class by name. It returns null when no such member exists,
// so callers must check before use.
Class* namedClass(std::string_view name) {
    Vm& v = vm();
    // The interned name is the first key and undefined is passed as the second. Only members
    // stored on `builtin` itself are found, not those of its bases.
    std::uint32_t slot = v.builtin->findOwn(v.intern(name), Value::undefined());
    return slot == kNone ? nullptr : asClass(v.builtin->members[slot].value);
}

Value str(std::string_view s) { return vm().str(s); }

// Wraps the native callback in a function object that carries `name`, which arity errors later
// report, and defines it on the class.
void def(Class* cls, std::string_view name, NativeFn fn) {
    defineMember(Value::object(cls), name, makeFunction(name, std::move(fn)));
}

void def(Class* cls, std::string_view name, NativeFn fn, std::vector<Param> params) {
    defineMember(Value::object(cls), name, makeFunction(name, std::move(fn), std::move(params)));
}

// Defines the member only when the class has no own member of that name yet. An earlier definition
// is kept, while an inherited one does not count.
void defIfAbsent(Class* cls, std::string_view name, NativeFn fn) {
    if (cls->findOwn(vm().intern(name), Value::undefined()) == kNone) def(cls, name, std::move(fn));
}

// Builtin functions become members of the `builtin` class, the same place `namedClass` searches.
void defBuiltin(std::string_view name, NativeFn fn) {
    defineMember(Value::object(vm().builtin), name, makeFunction(name, std::move(fn)));
}

void defBuiltin(std::string_view name, NativeFn fn, std::vector<Param> params) {
    defineMember(Value::object(vm().builtin), name, makeFunction(name, std::move(fn), std::move(params), false));
}

// Creates the class and also registers it as a member of `builtin` under the same name, so
// `namedClass(name)` returns it afterwards.
Class* newBuiltinClass(std::string_view name, Class* base) {
    Class* cls = vm().makeClass(name, base);
    defineMember(Value::object(vm().builtin), name, Value::object(cls));
    return cls;
}

// Gives the name shown in argument-count errors. It falls back to "<native>" when the callee is
// not a NativeFunction or has no name.
static std::string functionName(const NativeCall& c) {
    if (auto* nf = c.function.isObject() && c.function.asObject()->kind == Kind::NativeFunction
                       ? static_cast<NativeFunction*>(c.function.asObject())
                       : nullptr;
        nf && nf->name)
        return nf->name->bytes;
    return "<native>";
}

// Returns true when at least `n` arguments were passed. Otherwise it raises XRE1005 and returns
// false, and the caller must return at once. Example: `needArgs(c, 2)` with one argument raises
// with min "2" and value "1".
bool needArgs(NativeCall& c, std::uint32_t n) {
    if (c.count >= n) return true;
    vm().raise("XRE1005", {{"object", functionName(c)}, {"min", std::to_string(n)}, {"value", std::to_string(c.count)}});
    return false;
}

void wrongArgument(NativeCall& c, std::uint32_t i, const char* required) { detail::argumentError(c, i, required); }

// Argument `i` needs `i + 1` arguments, so `intArg(c, 1, x)` first demands two. Only values whose
// `isInt` holds are accepted. On failure `out` is left untouched and an exception is pending.
bool intArg(NativeCall& c, std::uint32_t i, std::int32_t& out) {
    if (!needArgs(c, i + 1)) return false;
    if (!c.args[i].isInt()) {
        wrongArgument(c, i, "Int");
        return false;
    }
    out = c.args[i].asInt();
    return true;
}

// Accepts Int and Float alike and converts through `toFloat`, so an argument 2 arrives as 2.0f.
// The error text still asks for "Float".
bool numberArg(NativeCall& c, std::uint32_t i, float& out) {
    if (!needArgs(c, i + 1)) return false;
    if (!c.args[i].isNumber()) {
        wrongArgument(c, i, "Float");
        return false;
    }
    out = c.args[i].toFloat();
    return true;
}

// On a type mismatch `out` is set to null before the error is raised. On too few arguments it is
// not written at all.
bool stringArg(NativeCall& c, std::uint32_t i, String*& out) {
    if (!needArgs(c, i + 1)) return false;
    out = asString(c.args[i]);
    if (!out) {
        wrongArgument(c, i, "String");
        return false;
    }
    return true;
}

// Returns the byte length of the character whose lead byte is at `i`; `i` must be below
// `s.size()`. A char-code adapter decides when present, with a floor of 1. Without one, the two
// listed lead-byte ranges count as two bytes. The result is clamped to the bytes left, so a
// two-byte lead at the last index gives 1.
std::size_t charLength(std::string_view s, std::size_t i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if (CharCodeAdapter* cc = vm().adapters.chars) n = static_cast<std::size_t>(std::max(1, cc->characterLength(b)));
    else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) n = 2;
    return std::min(n, s.size() - i);
}

Value multi(const Value* v, std::size_t n) { return vm().makeValues(v, n); }

// Flattens one level: the items of a Values are appended one by one, and any other value is
// appended as a single item.
void spread(Value v, std::vector<Value>& out) {
    if (Values* mv = asValues(v)) out.insert(out.end(), mv->items.begin(), mv->items.end());
    else out.push_back(v);
}

// ------------------------------------------------------------------ text

// %g (six significant digits, no trailing zeros) through to_chars, which ignores the C
// locale: a host that sets a locale with a decimal comma still prints "0.5".
std::string floatText(float f) {
    // Six significant digits in general form fit easily in 64 bytes, so `r.ptr` marks the end of
    // the text. Examples: 1/3 gives "0.333333" and 1e7 gives "1e+07".
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f), std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// Holds classes whose own `to_s` still counts as built-in printing. `installSupport` empties it,
// and other install steps fill it through `registerTextClass`.
static std::vector<Class*> textClasses;
void registerTextClass(Class* cls) { textClasses.push_back(cls); }

// Guards printing of containers that hold themselves.
static int textDepth = 0;
// Beyond 64 nested non-string objects, printing stops with "..." or raises, depending on
// `scriptTextDepth`.
static constexpr int kMaxTextDepth = 64;
// Script to_s methods on the current printing path. A to_s that prints its own object
// branches at every level, so cutting it off with "..." would still print forever; with a
// script to_s on the path, reaching the depth limit is an error instead.
static int scriptTextDepth = 0;

// Prints in a fixed order. Immediates go by tag, and strings appear raw without quotes. Next come
// the depth check, plain classes by name, and containers printed natively. Everything else goes
// through a `to_s` send. Example: an array holding 1, "a" and an array with 2.5 prints as "[1, a,
// [2.5]]".
void appendText(std::string& out, Value v) {
    switch (v.tag()) {
    case Tag::Null: out += "null"; return;
    case Tag::Undefined: out += "undefined"; return;
    case Tag::False: out += "false"; return;
    case Tag::True: out += "true"; return;
    case Tag::Int: out += std::to_string(v.asInt()); return;
    case Tag::Float: out += floatText(v.asFloat()); return;
    default: break;
    }
    if (String* s = asString(v)) {
        out += s->bytes;
        return;
    }
    // Immediates and strings return before this check, so they print at any depth. Only objects
    // count against the limit.
    if (textDepth >= kMaxTextDepth) {
        if (scriptTextDepth > 0)
            vm().raiseValue(vm().makeException(core(CoreClass::RuntimeError), "to_s nested too deeply"));
        else
            out += "...";
        return;
    }
    // The guard object undoes the increment on every return path, including the early ones inside
    // `list` and the map branch.
    struct Depth {
        Depth() { ++textDepth; }
        ~Depth() { --textDepth; }
    } depth;
    Vm& m = vm();
    // Stops at the first pending exception and leaves the text without its closing bracket,
    // because the caller discards it anyway.
    auto list = [&](const std::vector<Value>& items, const char* open, const char* close) {
        out += open;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            appendText(out, items[i]);
            if (m.hasPending()) return;
        }
        out += close;
    };
    // Singleton classes are excluded here, so they fall through to `to_s` like ordinary objects.
    if (Class* cls = asClass(v); cls && !cls->singleton) {
        // A plain class read as a value prints its name; its own members (an instance
        // method called to_s) describe its instances, not the class.
        out += "<";
        out += cls->name ? cls->name->bytes : std::string("(anonymous class)");
        out += ">";
        return;
    }
    if (v.isObject()) {
        Object* o = v.asObject();
        Class* owner = nullptr;
        std::uint32_t slot;
        // Native printing applies when no `to_s` is found at all, or when the one found lives on a
        // registered text class. A script class that defines `to_s` for an Array subclass
        // therefore gets its own method called.
        bool builtinText = !m.findMember(v, m.intern("to_s"), Value::undefined(), owner, slot);
        for (Class* c : textClasses) builtinText = builtinText || owner == c;
        if (builtinText) {
            switch (o->kind) {
            case Kind::Array: list(static_cast<Array*>(o)->items, "[", "]"); return;
            case Kind::Values: list(static_cast<Values*>(o)->items, "(", ")"); return;
            case Kind::Map: {
                Map* map = static_cast<Map*>(o);
                // An empty set prints "[]" and an empty map "[:]". Filled ones look like "[1, 2]"
                // and "[a:1, b:2]", with keys and values printed by this same function.
                if (map->size() == 0) {
                    out += map->isSet ? "[]" : "[:]";
                    return;
                }
                out += "[";
                bool first = true;
                // By position: an element's to_s may add to the map and move its entries.
                for (std::size_t i = 0; i < map->entries.size(); ++i) {
                    // Entries that are not live are skipped, so removed entries leave no gap in
                    // the text.
                    if (!map->entries[i].live) continue;
                    if (!first) out += ", ";
                    first = false;
                    appendText(out, map->entries[i].key);
                    if (m.hasPending()) return;
                    if (!map->isSet) {
                        out += ":";
                        // Re-checks the index in case the entries became shorter while the key
                        // printed. The value then shows as undefined.
                        appendText(out, i < map->entries.size() ? map->entries[i].value : Value::undefined());
                        if (m.hasPending()) return;
                    }
                }
                out += "]";
                return;
            }
            // Positional arguments print with their index and named ones with their name, for
            // example "(0:1, 1:2, x:3)".
            case Kind::Arguments: {
                Arguments* a = static_cast<Arguments*>(o);
                out += "(";
                bool first = true;
                for (std::size_t i = 0; i < a->ordered.size(); ++i) {
                    if (!first) out += ", ";
                    first = false;
                    out += std::to_string(i) + ":";
                    appendText(out, a->ordered[i]);
                }
                for (const auto& [name, value] : a->named) {
                    if (!first) out += ", ";
                    first = false;
                    out += name->bytes + ":";
                    appendText(out, value);
                }
                out += ")";
                return;
            }
            default: break;
            }
        }
    }
    // Counts the script `to_s` calls on the current path. A nested `appendText` reached from
    // inside that `to_s` then raises at the depth limit instead of printing "...".
    ++scriptTextDepth;
    Value r = m.send(v, "to_s");
    --scriptTextDepth;
    if (m.hasPending()) return;
    // A `to_s` that returns a non-string is printed again through `appendText`, still inside this
    // call's depth guard.
    if (String* s = asString(r)) out += s->bytes;
    else appendText(out, r);
}

std::string textOf(Value v) {
    std::string out;
    appendText(out, v);
    return out;
}

// ------------------------------------------------------------------ equality

bool equals(Value a, Value b) {
    // Identical values are equal without further work. Int pairs compare exactly, and mixed pairs
    // compare as floats, so 1 equals 1.0. Exact Int comparison matters because 16777217 and
    // 16777216 become the same float.
    if (a.identical(b)) return true;
    if (a.isNumber() && b.isNumber()) {
        if (a.isInt() && b.isInt()) return a.asInt() == b.asInt();
        return a.toFloat() == b.toFloat();
    }
    // Non-object, non-native values that were not identical are unequal. For example, true never
    // equals 1.
    if (!a.isObject() && !a.isNative()) return false;
    Vm& m = vm();
    // Compares element by element with `equals`. A pending exception raised by a nested `op_eq`
    // makes the result false.
    auto sameItems = [](const std::vector<Value>& x, const std::vector<Value>& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!equals(x[i], y[i]) || vm().hasPending()) return false;
        return true;
    };
    // Strings compare by their bytes, and a String against any non-String is false.
    if (String* s = asString(a)) {
        String* t = asString(b);
        return t && s->bytes == t->bytes;
    }
    if (Array* x = asArray(a)) {
        Array* y = asArray(b);
        return y && sameItems(x->items, y->items);
    }
    if (Values* x = asValues(a)) {
        Values* y = asValues(b);
        return y && sameItems(x->items, y->items);
    }
    Class* owner;
    std::uint32_t slot;
    // Only `a`'s `op_eq` is consulted, so the result depends on which side defines it. An
    // exception inside it yields false and stays pending.
    if (m.findMember(a, m.intern("op_eq"), Value::undefined(), owner, slot)) {
        Value arg = b;
        Value r = m.send(a, "op_eq", &arg, 1);
        return !m.hasPending() && r.truthy();
    }
    return false;
}

// ------------------------------------------------------------------ walking

bool Walk::next(std::vector<Value>& out) {
    // On the first call, picks a mode from the source. Null and undefined yield nothing. Array,
    // Map, Values, String and native iterators are read directly, and anything else goes through
    // the block_first/block_next protocol. Each true return leaves one step's values in `out`: a
    // map yields key and value, a set only the key. After any false return, `mode` is Done and
    // later calls return false.
    out.clear();
    Vm& m = vm();
    if (mode == Mode::Fresh) {
        if (source.isNull() || source.isUndefined()) {
            mode = Mode::Done;
            return false;
        }
        if (source.isObject()) {
            switch (source.asObject()->kind) {
            case Kind::Array: mode = Mode::Array; break;
            case Kind::Map: mode = Mode::Map; break;
            case Kind::Values: mode = Mode::Values; break;
            case Kind::String: mode = Mode::String; break;
            default: break;
            }
            // A native iterator is advanced directly instead of having `block_first` sent to it.
            if (mode == Mode::Fresh && asNativeIter(source)) mode = Mode::Native;
        }
        if (mode == Mode::Fresh) {
            // The first returned value becomes the state for `block_next` and the rest are the
            // items. For example, (it, 1, 2) gives state `it` and items [1, 2]. A falsy state ends
            // the walk at once.
            Value r = m.send(source, "block_first");
            if (m.hasPending()) {
                mode = Mode::Done;
                return false;
            }
            mode = Mode::Protocol;
            spread(r, out);
            setState(out.empty() ? Value::undefined() : out.front());
            if (!out.empty()) out.erase(out.begin());
            if (!state.truthy()) {
                mode = Mode::Done;
                out.clear();
                return false;
            }
            return true;
        }
    }
    switch (mode) {
    case Mode::Array: {
        auto& items = static_cast<Array*>(source.asObject())->items;
        // The size is read on each step, so items pushed onto the array during the walk are
        // visited too.
        if (index >= items.size()) break;
        out.push_back(items[index++]);
        return true;
    }
    case Mode::Values: {
        auto& items = static_cast<Values*>(source.asObject())->items;
        if (index >= items.size()) break;
        out.push_back(items[index++]);
        return true;
    }
    case Mode::Map: {
        Map* map = static_cast<Map*>(source.asObject());
        while (index < map->entries.size() && !map->entries[index].live) ++index;
        if (index >= map->entries.size()) break;
        const auto& e = map->entries[index++];
        out.push_back(e.key);
        if (!map->isSet) out.push_back(e.value);
        return true;
    }
    case Mode::String: {
        std::string_view s = static_cast<String*>(source.asObject())->view();
        if (index >= s.size()) break;
        // Yields one character per step as a new string. Its byte length comes from `charLength`.
        std::size_t n = charLength(s, index);
        out.push_back(m.str(s.substr(index, n)));
        index += n;
        return true;
    }
    case Mode::Native:
        if (static_cast<NativeIter*>(source.asObject())->advance(out)) return true;
        break;
    case Mode::Protocol: {
        // `block_next` goes to the state returned by the previous step, not to the source.
        Value r = m.send(state, "block_next");
        if (m.hasPending()) break;
        spread(r, out);
        setState(out.empty() ? Value::undefined() : out.front());
        if (!out.empty()) out.erase(out.begin());
        if (state.truthy()) return true;
        out.clear();
        break;
    }
    default: break;
    }
    mode = Mode::Done;
    return false;
}

// Only a protocol walk with a live, truthy state is sent `block_break`. A native walk stops its
// iterator instead. Either way, later `next` calls return false.
void Walk::stop() {
    if (mode == Mode::Protocol && state.truthy()) vm().sendMaybe(state, "block_break");
    else if (mode == Mode::Native) static_cast<NativeIter*>(source.asObject())->stop();
    mode = Mode::Done;
}

// When the walk is embedded in a heap object, the store is first reported to the collector with
// that object as owner.
void Walk::setState(Value v) {
    if (owner) writeBarrier(owner, v);
    state = v;
}

void Walk::trace(Gc& gc) const {
    gc.mark(source);
    gc.mark(state);
}

// Once finished, `step` is never called again. A failing step clears any partial output it wrote.
bool NativeIter::advance(std::vector<Value>& out) {
    out.clear();
    if (finished) return false;
    if (!step(*this, out)) {
        finished = true;
        out.clear();
        return false;
    }
    return true;
}

// The inner walk is stopped only while unfinished, so `block_break` is not sent again after the
// iterator has ended.
void NativeIter::stop() {
    if (!finished) walk.stop();
    finished = true;
}

void NativeIter::trace(Gc& gc) {
    walk.trace(gc);
    gc.mark(a);
    gc.mark(b);
    gc.mark(c);
}

// Writes the five values, then the index, then the mode in the low 8 bits with `finished` in bit
// 8, then `i` and `n`. For example, a mode value of 3 with `finished` set packs as 259.
// `loadState` must read the fields in exactly this order.
bool NativeIter::saveState(StateWriter& w) const {
    for (Value v : {walk.source, walk.state, a, b, c}) w.value(v);
    w.word(walk.index);
    w.word(static_cast<std::uint64_t>(walk.mode) | (static_cast<std::uint64_t>(finished) << 8));
    w.word(static_cast<std::uint64_t>(i));
    w.word(static_cast<std::uint64_t>(n));
    return true;
}

void NativeIter::loadState(StateReader& r) {
    for (Value* v : {&walk.source, &walk.state, &a, &b, &c}) *v = r.value();
    walk.index = r.word();
    const std::uint64_t modeAndFinished = r.word();
    walk.mode = static_cast<Walk::Mode>(modeAndFinished & 0xFF);
    finished = (modeAndFinished >> 8) != 0;
    // `i` and `n` pass through unsigned 64-bit words, so negative counters come back unchanged.
    i = static_cast<std::int64_t>(r.word());
    n = static_cast<std::int64_t>(r.word());
}

static Class* nativeIteratorClass = nullptr;

// Recognised by Kind::Other together with the exact class pointer. An object of any other class,
// including a subclass, returns null.
NativeIter* asNativeIter(Value v) {
    if (!v.isObject()) return nullptr;
    Object* o = v.asObject();
    return o->kind == Kind::Other && o->cls == nativeIteratorClass ? static_cast<NativeIter*>(o) : nullptr;
}

// The iterator has no source here. `makeIterOver` adds one and sets the owner, so later state
// changes go through the write barrier.
NativeIter* makeIter(NativeIter::Step step) { return vm().gc.make<NativeIter>(nativeIteratorClass, step); }

NativeIter* makeIterOver(Value source, NativeIter::Step step) {
    NativeIter* it = makeIter(step);
    it->walk = Walk(source);
    it->walk.owner = it;
    return it;
}

// Serves `block_first` and `block_next` for native iterators. It returns the iterator itself
// followed by the step's items, so a protocol walk takes the iterator back as its state. It
// returns null once exhausted, which ends that walk. Up to seven items are packed on the stack;
// eight or more use a vector.
Value protocolStep(NativeIter* it) {
    std::vector<Value>& out = it->scratch;
    if (!it->advance(out)) return Value::null();
    Value packed[8];
    if (out.size() < 8) {
        packed[0] = Value::object(it);
        std::copy(out.begin(), out.end(), packed + 1);
        return multi(packed, out.size() + 1);
    }
    std::vector<Value> all{Value::object(it)};
    all.insert(all.end(), out.begin(), out.end());
    return multi(all.data(), all.size());
}

void installSupport(Vm& m) {
    // Clearing here drops text classes registered by an earlier VM before this VM's install steps
    // add theirs.
    textClasses.clear();
    nativeIteratorClass = m.makeClass("NativeIterator", m.coreOf(CoreClass::Iterator));
    // The class is kept alive through the VM's extra roots; it is not made a member of `builtin`
    // here.
    m.extraRoots.push_back(Value::object(nativeIteratorClass));
    // A native iterator is its own protocol state, so both `block_first` and `block_next` step it
    // the same way.
    auto stepSelf = [](NativeCall& c) -> Value {
        NativeIter* it = asNativeIter(c.self);
        return it ? protocolStep(it) : Value::null();
    };
    def(nativeIteratorClass, "block_first", stepSelf);
    def(nativeIteratorClass, "block_next", stepSelf);
    def(nativeIteratorClass, "block_break", [](NativeCall& c) -> Value {
        if (NativeIter* it = asNativeIter(c.self)) it->stop();
        return Value::undefined();
    });
}

void installLibrary(Vm& m) {
    // Support comes first because it empties `textClasses`; anything a later step registers would
    // otherwise be lost.
    installSupport(m);
    installPrinting(m);
    installNumbers(m);
    installStrings(m);
    installContainers(m);
    installIterators(m);
    installRanges(m);
    installExceptions(m);
    installRuntime(m);
    installTestFramework(m);
}

} // namespace xtal::lib
