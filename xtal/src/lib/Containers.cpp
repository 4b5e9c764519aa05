// Containers: Array, Map, Set, multiple values (Values) and Arguments.
#include "lib/LibSupport.h"

namespace xtal::lib {

static Array* selfArray(NativeCall& c) { return asArray(c.self); }
static Map* selfMap(NativeCall& c) { return asMap(c.self); }

// Raises XRE1020 on the VM and returns undefined, so a native method can report a bad index and
// return in one statement while the error stays pending for its caller.
static Value outOfRange() {
    vm().raise("XRE1020");
    return Value::undefined();
}

// Index `i` of a container of `size` elements (negative counts from the end); false when
// outside [0, size).
static bool resolveIndex(std::int32_t i, std::size_t size, std::size_t& out) {
    // The sum is taken in 64 bits so size plus a negative index cannot wrap. For size 3, i = -1
    // gives k = 2, and i = -4 gives k = -1, which is rejected.
    std::int64_t k = i < 0 ? static_cast<std::int64_t>(size) + i : i;
    if (k < 0 || k >= static_cast<std::int64_t>(size)) return false;
    out = static_cast<std::size_t>(k);
    return true;
}

// The reserve only sizes the backing vector ahead of time; the array still starts with no
// elements.
static Array* newArray(std::size_t reserve = 0) {
    Array* a = vm().makeArray();
    a->items.reserve(reserve);
    return a;
}

// The step function for iterators made by makeIterOver. Each call appends the values of the next
// step of the iterator's walk to out and returns false once the walk is done.
static bool walkStep(NativeIter& it, std::vector<Value>& out) { return it.walk.next(out); }

// Yields elements from index it.i downward, decrementing it.i after each read. It returns false
// when it.a is no longer an array or the index has gone below zero.
static bool reverseStep(NativeIter& it, std::vector<Value>& out) {
    Array* a = asArray(it.a);
    if (!a || it.i < 0) return false;
    // If the array shrank after the iterator was made, the index is pulled back to the new last
    // element so it never reads past the end. For example, an array cleared mid-walk gives -1, and
    // the walk stops.
    if (static_cast<std::size_t>(it.i) >= a->items.size()) it.i = static_cast<std::int64_t>(a->items.size()) - 1;
    if (it.i < 0) return false;
    out.push_back(a->items[static_cast<std::size_t>(it.i--)]);
    return true;
}

// Elements of any iterable pushed onto `a` (values of one step packed into one).
static bool appendAll(Array* a, Value source) {
    // The WalkRoot drives the walk over the source. A step yielding several values, such as a key
    // and a value, becomes one packed element.
    WalkRoot walk(source);
    std::vector<Value> vals;
    while (walk.next(vals)) a->push(multi(vals.data(), vals.size()));
    // Returns false when an error is left pending after the walk. Elements pushed before the error
    // stay in a.
    return !vm().hasPending();
}

// (key, value) pairs of any iterable stored into `m`.
static bool storeAll(Map* m, Value source) {
    WalkRoot walk(source);
    std::vector<Value> vals;
    while (walk.next(vals)) {
        // A single packed multiple value is spread into its parts. This way an iterable of packed
        // pairs stores the same entries as one whose steps yield two values.
        if (vals.size() == 1 && asValues(vals[0])) {
            Value pair = vals[0];
            vals.clear();
            spread(pair, vals);
        }
        // One value stores the key with an undefined value, two store key and value, and more
        // store the key with the rest packed into one value. A step with no values stores nothing.
        if (vals.size() == 1) m->set(vals[0], Value::undefined());
        else if (vals.size() == 2) m->set(vals[0], vals[1]);
        else if (vals.size() > 2) m->set(vals[0], multi(vals.data() + 1, vals.size() - 1));
    }
    return !vm().hasPending();
}

// Builds a fresh map of class cls with the same set flag and default value, then copies only the
// live entries, in entry order.
static Map* copyMap(Map* from, Class* cls) {
    Map* m = vm().makeMap();
    m->cls = cls;
    m->isSet = from->isSet;
    m->defaultValue = from->defaultValue;
    for (const auto& e : from->entries)
        if (e.live) m->set(e.key, e.value);
    return m;
}

// i and the optional count n (named or second positional, default 1) of erase/slice/splice,
// checked against the array; false with XRE1020 pending when outside it.
static bool span(NativeCall& c, Array* a, std::size_t& from, std::size_t& count) {
    // The count is read from the second positional argument when there are at least two, otherwise
    // from the named argument n. A non-Int count raises a wrong-argument error.
    std::int32_t i, n = 1;
    if (!intArg(c, 0, i)) return false;
    Value nv = c.count > 1 ? c.args[1] : c.namedArg("n");
    if (!nv.isUndefined()) {
        if (!nv.isInt()) {
            wrongArgument(c, 1, "Int");
            return false;
        }
        n = nv.asInt();
    }
    // This is 64-bit arithmetic so start + n cannot overflow. For size 5, erase(-2) gives from 3
    // and count 1, while slice(1, 5) fails because 1 + 5 > 5. A zero count at start == size is
    // accepted.
    std::int64_t start = i < 0 ? static_cast<std::int64_t>(a->items.size()) + i : i;
    if (start < 0 || n < 0 || start + n > static_cast<std::int64_t>(a->items.size())) {
        outOfRange();
        return false;
    }
    from = static_cast<std::size_t>(start);
    count = static_cast<std::size_t>(n);
    return true;
}

// Removes `count` elements at `from`. The collector traces a large array in slices, front
// to back; the elements that follow move towards the front and may cross from the part not
// yet traced into the part already traced, with the size back where it was by the time the
// slicing ends (erase, then push). While marking, they go through the barrier again.
static void removeElements(Array* a, std::size_t from, std::size_t count) {
    a->items.erase(a->items.begin() + static_cast<std::ptrdiff_t>(from), a->items.begin() + static_cast<std::ptrdiff_t>(from + count));
    // Outside the Mark phase, no element needs to pass the barrier again. During Mark, the loop
    // covers every element that moved, from `from` to the new end.
    if (vm().gc.phase() != Gc::Phase::Mark) return;
    for (std::size_t i = from; i < a->items.size(); ++i) writeBarrier(a, a->items[i]);
}

// Negative targets clamp to zero and new slots are filled with undefined. For example,
// downsize(10) on three elements computes -7 and empties the array.
static void resizeTo(Array* a, std::int64_t n) {
    if (n < 0) n = 0;
    a->items.resize(static_cast<std::size_t>(n), Value::undefined());
}

static void installArray(Vm& m) {
    Class* cls = core(CoreClass::Array);
    registerTextClass(cls);
    // The size comes from the first positional argument or the named argument size and defaults to
    // 0. A negative size yields an empty array through resizeTo.
    cls->construct = [](NativeCall& c) -> Value {
        Value n = c.count > 0 ? c.args[0] : c.namedArg("size");
        if (n.isUndefined()) n = Value::integer(0);
        if (!n.isInt()) {
            wrongArgument(c, 0, "Int");
            return Value::undefined();
        }
        Array* a = newArray();
        resizeTo(a, n.asInt());
        return Value::object(a);
    };
    // The element count is narrowed to a 32-bit integer for the result.
    auto size = [](NativeCall& c) { return Value::integer(static_cast<std::int32_t>(selfArray(c)->items.size())); };
    def(cls, "size", size);
    def(cls, "length", size);
    auto empty = [](NativeCall& c) { return Value::boolean(selfArray(c)->items.empty()); };
    def(cls, "empty", empty);
    def(cls, "is_empty", empty);
    // Registered as op_at, op_call and at. Negative indexes count from the end, and an index
    // outside the array raises XRE1020 instead of returning undefined.
    auto at = [](NativeCall& c) -> Value {
        std::int32_t i;
        std::size_t k;
        if (!intArg(c, 0, i)) return Value::undefined();
        Array* a = selfArray(c);
        if (!resolveIndex(i, a->items.size(), k)) return outOfRange();
        return a->items[k];
    };
    def(cls, "op_at", at);
    def(cls, "op_call", at);
    def(cls, "at", at);
    // Stores into an existing slot only; an index equal to the size is out of range rather than
    // appending.
    auto setAt = [](NativeCall& c) -> Value {
        std::int32_t i;
        std::size_t k;
        if (!intArg(c, 0, i) || !needArgs(c, 2)) return Value::undefined();
        Array* a = selfArray(c);
        if (!resolveIndex(i, a->items.size(), k)) return outOfRange();
        a->set(k, c.args[1]);
        return Value::undefined();
    };
    def(cls, "op_set_at", setAt);
    def(cls, "set_at", setAt);
    def(cls, "push_back", [](NativeCall& c) -> Value {
        if (needArgs(c, 1)) selfArray(c)->push(c.args[0]);
        return Value::undefined();
    });
    def(cls, "push_front", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Array* a = selfArray(c);
        // The value goes through the write barrier before it is inserted directly into items,
        // since this path does not use push.
        writeBarrier(a, c.args[0]);
        a->items.insert(a->items.begin(), c.args[0]);
        return Value::undefined();
    });
    def(cls, "pop_back", [](NativeCall& c) -> Value {
        Array* a = selfArray(c);
        if (a->items.empty()) return outOfRange();
        // Removing the last element moves no other element, so unlike pop_front it needs no
        // removeElements call. Both pop methods return undefined, not the removed element.
        a->items.pop_back();
        return Value::undefined();
    });
    def(cls, "pop_front", [](NativeCall& c) -> Value {
        Array* a = selfArray(c);
        if (a->items.empty()) return outOfRange();
        removeElements(a, 0, 1);
        return Value::undefined();
    });
    def(cls, "front", [](NativeCall& c) -> Value {
        Array* a = selfArray(c);
        return a->items.empty() ? outOfRange() : a->items.front();
    });
    def(cls, "back", [](NativeCall& c) -> Value {
        Array* a = selfArray(c);
        return a->items.empty() ? outOfRange() : a->items.back();
    });
    def(cls, "insert", [](NativeCall& c) -> Value {
        std::int32_t i;
        if (!intArg(c, 0, i) || !needArgs(c, 2)) return Value::undefined();
        Array* a = selfArray(c);
        std::int64_t size = static_cast<std::int64_t>(a->items.size());
        // A negative position counts from one past the end, so the valid range is [0, size]. On
        // three elements, -1 gives 3 and appends, while 0 inserts at the front.
        std::int64_t k = i < 0 ? size + 1 + i : i;
        if (k < 0 || k > size) return outOfRange();
        writeBarrier(a, c.args[1]);
        a->items.insert(a->items.begin() + k, c.args[1]);
        return Value::undefined();
    });
    def(cls, "erase", [](NativeCall& c) -> Value {
        Array* a = selfArray(c);
        std::size_t from, n;
        // When span fails, XRE1020 or a wrong-argument error is pending and nothing is removed.
        if (span(c, a, from, n)) removeElements(a, from, n);
        return Value::undefined();
    });
    def(cls, "slice", [](NativeCall& c) -> Value {
        Array* a = selfArray(c);
        std::size_t from, n;
        if (!span(c, a, from, n)) return Value::undefined();
        Array* r = newArray(n);
        // slice copies the span and leaves self unchanged. splice below copies the same span and
        // then removes it, returning the removed elements.
        r->items.assign(a->items.begin() + from, a->items.begin() + from + n);
        return Value::object(r);
    });
    def(cls, "splice", [](NativeCall& c) -> Value {
        Array* a = selfArray(c);
        std::size_t from, n;
        if (!span(c, a, from, n)) return Value::undefined();
        Array* r = newArray(n);
        r->items.assign(a->items.begin() + from, a->items.begin() + from + n);
        removeElements(a, from, n);
        return Value::object(r);
    });
    def(cls, "resize", [](NativeCall& c) -> Value {
        std::int32_t n;
        if (intArg(c, 0, n)) resizeTo(selfArray(c), n);
        return Value::undefined();
    });
    def(cls, "upsize", [](NativeCall& c) -> Value {
        std::int32_t n;
        // The new length is computed in 64 bits before resizeTo clamps it at zero.
        if (intArg(c, 0, n)) resizeTo(selfArray(c), static_cast<std::int64_t>(selfArray(c)->items.size()) + n);
        return Value::undefined();
    });
    def(cls, "downsize", [](NativeCall& c) -> Value {
        std::int32_t n;
        if (intArg(c, 0, n)) resizeTo(selfArray(c), static_cast<std::int64_t>(selfArray(c)->items.size()) - n);
        return Value::undefined();
    });
    def(cls, "clear", [](NativeCall& c) -> Value {
        selfArray(c)->items.clear();
        return Value::undefined();
    });
    def(cls, "clone", [](NativeCall& c) -> Value {
        Array* r = newArray();
        // A shallow copy: the new array refers to the same element values.
        r->items = selfArray(c)->items;
        return Value::object(r);
    });
    def(cls, "assign", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        // Handles keep self and the staging array reachable while the source is walked. The walk
        // fills the staging array first, so a failed walk leaves self untouched and a.assign(a)
        // reads a before it changes.
        Handle keep(c.self);
        Array* fresh = newArray();
        Handle keepFresh(Value::object(fresh));
        if (appendAll(fresh, c.args[0])) {
            Array* a = selfArray(c);
            // Each value passes the barrier before the vector is replaced wholesale, since items
            // is assigned directly without push.
            for (Value v : fresh->items) writeBarrier(a, v);
            a->items = fresh->items;
        }
        return Value::undefined();
    });
    def(cls, "append", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Handle keep(c.self);
        // Self is copied before pushing so the loop does not read a vector that grows under it.
        // [1, 2].append itself gives [1, 2, 1, 2].
        if (c.args[0].identical(c.self)) {
            Array* a = selfArray(c);
            auto copy = a->items;
            for (Value v : copy) a->push(v);
        } else {
            // For any other source, elements are pushed as they are walked, so a walk that fails
            // part way leaves the elements already added.
            appendAll(selfArray(c), c.args[0]);
        }
        return Value::undefined();
    });
    def(cls, "each", [](NativeCall& c) { return Value::object(makeIterOver(c.self, walkStep)); });
    // Builds the same walking iterator as each and hands it to protocolStep rather than returning
    // it.
    def(cls, "block_first", [](NativeCall& c) { return protocolStep(makeIterOver(c.self, walkStep)); });
    def(cls, "reverse", [](NativeCall& c) -> Value {
        NativeIter* it = makeIter(reverseStep);
        it->set(it->a, c.self);
        // Starts at the last index. An empty array gives -1, so the first reverseStep call returns
        // false.
        it->i = static_cast<std::int64_t>(selfArray(c)->items.size()) - 1;
        return Value::object(it);
    });
    def(cls, "to_s", [](NativeCall& c) { return str(textOf(c.self)); });
    // Returns the array itself, not a copy.
    def(cls, "op_to_array", [](NativeCall& c) { return c.self; });
    // Registered as op_cat and cat. It returns a new array with self's elements followed by the
    // other array's, and a non-Array argument raises a wrong-argument error.
    auto cat = [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Array* other = asArray(c.args[0]);
        if (!other) {
            wrongArgument(c, 0, "Array");
            return Value::undefined();
        }
        Array* r = newArray();
        r->items = selfArray(c)->items;
        r->items.insert(r->items.end(), other->items.begin(), other->items.end());
        return Value::object(r);
    };
    def(cls, "op_cat", cat);
    def(cls, "cat", cat);
    def(cls, "op_cat_assign", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Array* other = asArray(c.args[0]);
        if (!other) {
            wrongArgument(c, 0, "Array");
            return Value::undefined();
        }
        Array* a = selfArray(c);
        // The other array's items are copied first, so a ~= a appends the original elements once.
        // The operator returns self.
        auto copy = other->items;
        for (Value v : copy) a->push(v);
        return c.self;
    });
    def(cls, "op_eq", [](NativeCall& c) { return Value::boolean(equals(c.self, c.arg(0))); });
    (void)m;
}

static void installMap(Vm& m) {
    Class* cls = core(CoreClass::Map);
    registerTextClass(cls);
    cls->construct = [](NativeCall&) { return Value::object(vm().makeMap()); };
    // Registered as op_at, op_call and at. A missing key returns the map's default value rather
    // than raising.
    auto at = [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Map* map = selfMap(c);
        const Value* v = map->find(c.args[0]);
        return v ? *v : map->defaultValue;
    };
    def(cls, "op_at", at);
    def(cls, "op_call", at);
    def(cls, "at", at);
    // insert shares this body, so inserting an existing key overwrites its value.
    auto setAt = [](NativeCall& c) -> Value {
        if (needArgs(c, 2)) selfMap(c)->set(c.args[0], c.args[1]);
        return Value::undefined();
    };
    def(cls, "op_set_at", setAt);
    def(cls, "set_at", setAt);
    def(cls, "insert", setAt);
    auto size = [](NativeCall& c) { return Value::integer(static_cast<std::int32_t>(selfMap(c)->size())); };
    def(cls, "size", size);
    def(cls, "length", size);
    auto empty = [](NativeCall& c) { return Value::boolean(selfMap(c)->size() == 0); };
    def(cls, "empty", empty);
    def(cls, "is_empty", empty);
    def(cls, "erase", [](NativeCall& c) -> Value {
        if (needArgs(c, 1)) selfMap(c)->erase(c.args[0]);
        return Value::undefined();
    });
    def(cls, "clear", [](NativeCall& c) -> Value {
        selfMap(c)->clear();
        return Value::undefined();
    });
    // The clone keeps self's class and set flag, so cloning a Set yields a Set.
    def(cls, "clone", [](NativeCall& c) { return Value::object(copyMap(selfMap(c), selfMap(c)->cls)); });
    auto each = [](NativeCall& c) { return Value::object(makeIterOver(c.self, walkStep)); };
    def(cls, "each", each);
    def(cls, "pairs", each);
    def(cls, "block_first", [](NativeCall& c) { return protocolStep(makeIterOver(c.self, walkStep)); });
    def(cls, "keys", [](NativeCall& c) -> Value {
        return Value::object(makeIterOver(c.self, [](NativeIter& it, std::vector<Value>& out) {
            if (!it.walk.next(out)) return false;
            // Each step is cut down to its first value, the key.
            out.resize(1);
            return true;
        }));
    });
    def(cls, "values", [](NativeCall& c) -> Value {
        return Value::object(makeIterOver(c.self, [](NativeIter& it, std::vector<Value>& out) {
            if (!it.walk.next(out)) return false;
            // Each step is replaced by its second value, or by undefined when the step yields only
            // one value.
            Value v = out.size() > 1 ? out[1] : Value::undefined();
            out.assign(1, v);
            return true;
        }));
    });
    def(cls, "assign", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        // As in Array.assign, entries are staged in a rooted fresh map. Self is cleared and
        // refilled only after the walk succeeds. The default value is kept.
        Handle keep(c.self);
        Map* fresh = vm().makeMap();
        Handle keepFresh(Value::object(fresh));
        if (storeAll(fresh, c.args[0])) {
            Map* map = selfMap(c);
            map->clear();
            for (const auto& e : fresh->entries)
                if (e.live) map->set(e.key, e.value);
        }
        return Value::undefined();
    });
    def(cls, "append", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Handle keep(c.self);
        // Stores straight into self, so entries stored before a failed walk remain.
        storeAll(selfMap(c), c.args[0]);
        return Value::undefined();
    });
    def(cls, "op_cat", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Map* other = asMap(c.args[0]);
        if (!other) {
            wrongArgument(c, 0, "Map");
            return Value::undefined();
        }
        // Starts from a copy of self, keeping its class, set flag and default value. The other
        // map's live entries then overwrite equal keys.
        Map* r = copyMap(selfMap(c), selfMap(c)->cls);
        for (const auto& e : other->entries)
            if (e.live) r->set(e.key, e.value);
        return Value::object(r);
    });
    def(cls, "op_cat_assign", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Map* other = asMap(c.args[0]);
        if (!other) {
            wrongArgument(c, 0, "Map");
            return Value::undefined();
        }
        Map* map = selfMap(c);
        // The entries are copied first so storing into map, even when other is map itself, does
        // not disturb the loop.
        auto copy = other->entries;
        for (const auto& e : copy)
            if (e.live) map->set(e.key, e.value);
        return c.self;
    });
    def(cls, "default_value", [](NativeCall& c) { return selfMap(c)->defaultValue; });
    def(cls, "set_default_value", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        // The new default passes the write barrier before it is stored in the map.
        writeBarrier(selfMap(c), c.args[0]);
        selfMap(c)->defaultValue = c.args[0];
        return Value::undefined();
    });
    def(cls, "to_s", [](NativeCall& c) { return str(textOf(c.self)); });
    def(cls, "op_to_map", [](NativeCall& c) { return c.self; });

    // Set is a subclass of Map. It is added to the VM's extra roots so the class object stays
    // reachable.
    Class* set = newBuiltinClass("Set", cls);
    registerTextClass(set);
    m.extraRoots.push_back(Value::object(set));
    // A set is a plain map flagged isSet, given the Set class looked up by name.
    set->construct = [](NativeCall&) -> Value {
        Map* s = vm().makeMap();
        s->isSet = true;
        s->cls = namedClass("Set");
        return Value::object(s);
    };
}

static void installValues() {
    Class* cls = core(CoreClass::Values);
    registerTextClass(cls);
    auto items = [](NativeCall& c) -> const std::vector<Value>& { return asValues(c.self)->items; };
    auto size = [items](NativeCall& c) { return Value::integer(static_cast<std::int32_t>(items(c).size())); };
    def(cls, "size", size);
    def(cls, "length", size);
    // Unlike Array, a negative index is rejected even though resolveIndex would accept it, and
    // nothing is raised. On (1, 2, 3), at(-1) and at(5) both give undefined.
    auto at = [items](NativeCall& c) -> Value {
        std::int32_t i;
        std::size_t k;
        if (!intArg(c, 0, i)) return Value::undefined();
        return resolveIndex(i, items(c).size(), k) && i >= 0 ? items(c)[k] : Value::undefined();
    };
    def(cls, "op_at", at);
    def(cls, "op_eq", [](NativeCall& c) { return Value::boolean(equals(c.self, c.arg(0))); });
    def(cls, "to_s", [](NativeCall& c) { return str(textOf(c.self)); });
    def(cls, "each", [](NativeCall& c) { return Value::object(makeIterOver(c.self, walkStep)); });
    def(cls, "block_first", [](NativeCall& c) { return protocolStep(makeIterOver(c.self, walkStep)); });
    // Copies the values into a new Array.
    def(cls, "op_to_array", [items](NativeCall& c) -> Value {
        Array* a = newArray();
        a->items = items(c);
        return Value::object(a);
    });
}

// it.i counts steps across both parts, positional first and then named, and it.n picks the mode.
// With ordered [a, b] and named {x: 1} in mode 0, steps yield (0, a), (1, b) and then (x, 1). Step
// 3 gives j = 1, which ends the walk.
static bool argumentsStep(NativeIter& it, std::vector<Value>& out) {
    Arguments* a = asArguments(it.a);
    if (!a) return false;
    std::size_t k = static_cast<std::size_t>(it.i++);
    bool positional = it.n != 2, named = it.n != 1;   // n: 0 both, 1 positional only, 2 named only
    if (positional && k < a->ordered.size()) {
        // Only mode 0 pairs each positional value with its index; mode 1 yields the bare value.
        if (it.n == 0) out.push_back(Value::integer(static_cast<std::int32_t>(k)));
        out.push_back(a->ordered[k]);
        return true;
    }
    if (!named) return false;
    // In named-only mode the step count indexes the named list directly. Otherwise, the positional
    // values already yielded are subtracted.
    std::size_t j = positional ? k - a->ordered.size() : k;
    if (j >= a->named.size()) return false;
    out.push_back(Value::object(a->named[j].first));
    out.push_back(a->named[j].second);
    return true;
}

// Wraps self in an argumentsStep iterator. which is 0 for both parts, 1 for positional only and 2
// for named only.
static Value argumentsIter(NativeCall& c, std::int64_t which) {
    NativeIter* it = makeIter(argumentsStep);
    it->set(it->a, c.self);
    it->n = which;
    return Value::object(it);
}

static void installArguments() {
    Class* cls = core(CoreClass::Arguments);
    registerTextClass(cls);
    cls->construct = [](NativeCall& c) -> Value {
        // Both parts come from positional arguments or from the named arguments ordered and named,
        // and each may be null or undefined.
        Value ordered = c.count > 0 ? c.args[0] : c.namedArg("ordered");
        Value named = c.count > 1 ? c.args[1] : c.namedArg("named");
        Arguments* a = vm().gc.make<Arguments>(core(CoreClass::Arguments));
        // The handle keeps the new object reachable while the ordered source is walked. Each step
        // is packed into one value as in appendAll.
        Handle keep(Value::object(a));
        if (!ordered.isNull() && !ordered.isUndefined()) {
            WalkRoot walk(ordered);
            std::vector<Value> vals;
            while (walk.next(vals)) {
                Value v = multi(vals.data(), vals.size());
                writeBarrier(a, v);
                a->ordered.push_back(v);
            }
        }
        // Named arguments must come from a Map whose live keys are all Strings. The first
        // non-String key raises a wrong-argument error and returns undefined.
        if (Map* m = asMap(named)) {
            for (const auto& e : m->entries) {
                if (!e.live) continue;
                String* name = asString(e.key);
                if (!name) {
                    wrongArgument(c, 1, "Map of String keys");
                    return Value::undefined();
                }
                writeBarrier(a, e.key);
                writeBarrier(a, e.value);
                a->named.emplace_back(name, e.value);
            }
        } else if (!named.isNull() && !named.isUndefined()) {
            wrongArgument(c, 1, "Map");
            return Value::undefined();
        }
        // If the ordered walk left an error pending, the half-built object is dropped.
        return vm().hasPending() ? Value::undefined() : Value::object(a);
    };
    // Counts positional arguments only.
    auto size = [](NativeCall& c) { return Value::integer(static_cast<std::int32_t>(asArguments(c.self)->ordered.size())); };
    def(cls, "size", size);
    def(cls, "length", size);
    def(cls, "op_at", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Arguments* a = asArguments(c.self);
        // An Int selects a positional argument, with no counting from the end, and an out-of-range
        // index gives undefined. A String looks up a named argument, and any other key gives
        // undefined.
        if (c.args[0].isInt()) {
            std::int32_t i = c.args[0].asInt();
            return i >= 0 && static_cast<std::size_t>(i) < a->ordered.size() ? a->ordered[static_cast<std::size_t>(i)] : Value::undefined();
        }
        if (String* s = asString(c.args[0])) return a->namedValue(s->view());
        return Value::undefined();
    });
    def(cls, "ordered_arguments", [](NativeCall& c) { return argumentsIter(c, 1); });
    def(cls, "named_arguments", [](NativeCall& c) { return argumentsIter(c, 2); });
    def(cls, "each", [](NativeCall& c) { return argumentsIter(c, 0); });
    def(cls, "pairs", [](NativeCall& c) { return argumentsIter(c, 0); });
    def(cls, "block_first", [](NativeCall& c) { return protocolStep(asNativeIter(argumentsIter(c, 0))); });
    def(cls, "to_s", [](NativeCall& c) { return str(textOf(c.self)); });
}

void installContainers(Vm& m) {
    installArray(m);
    installMap(m);
    installValues();
    installArguments();
}

} // namespace xtal::lib
