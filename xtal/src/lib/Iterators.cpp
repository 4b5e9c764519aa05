// Iterators: the helpers every Iterator and Iterable has (map, select, join, with_index,
// find, inject, zip, ...), the builtins range/zip/chain/forever, and fibers as iterators.
//
// Lazy helpers return a NativeIter whose walk is over the receiver; each step pulls the
// receiver's next values, so an endless source (forever, cycle) works with take/find.
// Callbacks receive one step's values as separate arguments (a Map step gives key, value).
#include "lib/LibSupport.h"

namespace xtal::lib {

// Calls f with one step's values as its arguments.
static Value callWith(Value f, const std::vector<Value>& vals) {
    // Every value of the step becomes a separate argument, so a Map step's key and value reach the
    // callback as two parameters.
    return vm().call(f, vals.data(), static_cast<std::uint32_t>(vals.size()));
}

// Creates the holder Array in field c on first use, storing it through set so that the write
// barrier sees it; later calls reuse the same array.
static Array* holderOf(NativeIter& it) {
    Array* h = asArray(it.c);
    if (!h) {
        h = vm().makeArray();
        it.set(it.c, Value::object(h));
    }
    return h;
}

// Keeps one step's values in an Array the iterator owns, so that they stay reachable
// while a callback runs and can be handed on afterwards.
static void hold(NativeIter& it, const std::vector<Value>& vals) {
    Array* h = holderOf(it);
    h->items.clear();
    for (Value v : vals) h->push(v);
}

// The step's values are replaced by the callback's single result, so map always yields one value
// per source step; a pending exception ends the iteration instead of yielding r.
static bool mapStep(NativeIter& it, std::vector<Value>& out) {
    if (!it.walk.next(out)) return false;
    Value r = callWith(it.a, out);
    if (vm().hasPending()) return false;
    out.assign(1, r);
    return true;
}

// One call may consume several source steps, because it loops until a step's values make the
// callback return a truthy result.
static bool selectStep(NativeIter& it, std::vector<Value>& out) {
    while (it.walk.next(out)) {
        // out is a plain vector the collector does not trace, so the values go into the traced
        // holder before the callback can run script.
        hold(it, out);
        Value r = callWith(it.a, out);
        if (vm().hasPending()) return false;
        // Takes the values back from the holder, which kept them reachable while the callback ran.
        out = holderOf(it)->items;
        if (r.truthy()) return true;
    }
    return false;
}

// The step whose values make the callback truthy is not yielded; that step, or an exception, stops
// the underlying walk so that it can release what it holds.
static bool breakIfStep(NativeIter& it, std::vector<Value>& out) {
    if (!it.walk.next(out)) return false;
    hold(it, out);
    Value r = callWith(it.a, out);
    if (vm().hasPending() || r.truthy()) {
        it.walk.stop();
        return false;
    }
    out = holderOf(it)->items;
    return true;
}

// i counts the steps already given and n is the limit set by take; with take(2), i goes 0 to 1,
// then 1 to 2, and the third call stops the walk. This is what lets take end an endless source.
static bool takeStep(NativeIter& it, std::vector<Value>& out) {
    if (it.i >= it.n) {
        it.walk.stop();
        return false;
    }
    ++it.i;
    return it.walk.next(out);
}

// it.a holds the start value, which is checked only here, at the first step; with_index(1) over
// [x, y] yields (1, x), then (2, y).
static bool withIndexStep(NativeIter& it, std::vector<Value>& out) {
    if (!it.a.isInt()) {
        vm().raise("XRE1001", {{"object", "with_index"}, {"no", "1"}, {"required", "Int"}, {"type", textOf(Value::object(vm().classOf(it.a)))}});
        return false;
    }
    if (!it.walk.next(out)) return false;
    out.insert(out.begin(), Value::integer(it.a.asInt() + static_cast<std::int32_t>(it.i++)));
    return true;
}

// it.a keeps the previous step packed as one value, so the step yields (prev, current values...);
// prev is undefined on the first step, because i is then 0.
static bool withPrevStep(NativeIter& it, std::vector<Value>& out) {
    if (!it.walk.next(out)) return false;
    Value cur = multi(out.data(), out.size());
    Value prev = it.i++ == 0 ? Value::undefined() : it.a;
    it.set(it.a, cur);
    out.clear();
    out.push_back(prev);
    spread(cur, out);
    return true;
}

// cycle: remembers the first pass in an Array (b), then repeats it.
static bool cycleStep(NativeIter& it, std::vector<Value>& out) {
    // The seen Array is made lazily in b; it is stored through set so that the collector keeps it
    // with the iterator.
    Array* seen = asArray(it.b);
    if (!seen) {
        seen = vm().makeArray();
        it.set(it.b, Value::object(seen));
    }
    // n serves as the phase: 0 while the first pass still reads the source and records each step,
    // 1 once it replays.
    if (it.n == 0) {
        if (it.walk.next(out)) {
            seen->push(multi(out.data(), out.size()));
            return true;
        }
        // An empty source, or one that failed, ends here, so the replay below never takes a modulo
        // by zero.
        if (vm().hasPending() || seen->items.empty()) return false;
        it.n = 1;
    }
    out.clear();
    // i is still 0 when the replay starts, because the first pass does not advance it; with 3 seen
    // steps, i = 4 replays index 1.
    spread(seen->items[static_cast<std::size_t>(it.i++ % static_cast<std::int64_t>(seen->items.size()))], out);
    return true;
}

// zip and chain walk several sources: `a` is an Array of NativeIters, one per source.
static bool walkOnly(NativeIter& it, std::vector<Value>& out) { return it.walk.next(out); }

// Each source is wrapped in its own NativeIter, which gives it the finished flag and a stop of its
// own; the outer iterator has no walk and reads the sources from the Array in a.
static Value sourcesIter(NativeIter::Step step, const Value* sources, std::size_t n) {
    NativeIter* it = makeIter(step);
    Array* list = vm().makeArray();
    it->set(it->a, Value::object(list));
    for (std::size_t k = 0; k < n; ++k) list->push(Value::object(makeIterOver(sources[k], walkOnly)));
    return Value::object(it);
}

// The values of the sources already stepped wait in the holder array: the next source's
// step may run script long enough for the collector to free what only `out` holds.
static bool zipStep(NativeIter& it, std::vector<Value>& out) {
    // A step takes one step from every source and packs each source's values into one element;
    // zip([1, 2, 3], [p, q]) yields (1, p), then (2, q), and ends on the third step. With no
    // sources, nothing is yielded.
    Array* list = asArray(it.a);
    if (!list || list->items.empty()) return false;
    Array* held = holderOf(it);
    held->items.clear();
    std::vector<Value> one;
    for (std::size_t k = 0; k < list->items.size(); ++k) {
        auto* sub = asNativeIter(list->items[k]);
        // When any source ends, every source not yet finished is stopped, so the sources that are
        // still live can let their iterators go.
        if (!sub->advance(one)) {
            for (Value w : list->items) {
                auto* other = asNativeIter(w);
                if (!other->finished) other->walk.stop();
            }
            return false;
        }
        held->push(multi(one.data(), one.size()));
    }
    out = held->items;
    return true;
}

// i indexes the current source; when a source ends without a pending exception, the step moves on
// to the next one within the same call.
static bool chainStep(NativeIter& it, std::vector<Value>& out) {
    Array* list = asArray(it.a);
    while (list && static_cast<std::size_t>(it.i) < list->items.size()) {
        if (asNativeIter(list->items[static_cast<std::size_t>(it.i)])->advance(out)) return true;
        if (vm().hasPending()) return false;
        ++it.i;
    }
    return false;
}

static bool rangeStep(NativeIter& it, std::vector<Value>& out) {
    // it.i: next value; it.n: end (exclusive); a: step (Int)
    std::int64_t step = it.a.isInt() ? it.a.asInt() : 1;
    // A step of 0 yields nothing, and a negative step counts down towards the end; range(5, 0, -2)
    // yields 5, 3, 1, and then i = -1 <= 0 ends it.
    if (step == 0 || (step > 0 ? it.i >= it.n : it.i <= it.n)) return false;
    out.push_back(Value::integer(static_cast<std::int32_t>(it.i)));
    it.i += step;
    return true;
}

// Counts 0, 1, 2, ... with no end condition; only take, break_if, find or zip with a shorter
// source ends it.
static bool foreverStep(NativeIter& it, std::vector<Value>& out) {
    out.push_back(Value::integer(static_cast<std::int32_t>(it.i++)));
    return true;
}

// The iterator walks the receiver, and field a carries the callback or the argument that the step
// function uses.
static NativeIter* lazy(NativeCall& c, NativeIter::Step step, Value a = Value::undefined()) {
    NativeIter* it = makeIterOver(c.self, step);
    it->set(it->a, a);
    return it;
}

// When the argument is missing, needArgs leaves an exception pending, which each caller checks
// before building anything.
static Value fnArg(NativeCall& c, std::uint32_t i) {
    if (!needArgs(c, i + 1)) return Value::undefined();
    return c.args[i];
}

// Elements as an Array (one step's values packed into one element).
static Value toArray(Value source) {
    Array* a = vm().makeArray();
    // The array is rooted while the walk may run script; WalkRoot roots the source and the walk's
    // state.
    Handle keep(Value::object(a));
    WalkRoot walk(source);
    std::vector<Value> vals;
    while (walk.next(vals)) a->push(multi(vals.data(), vals.size()));
    // On a pending exception, the partly filled array is dropped.
    return vm().hasPending() ? Value::undefined() : Value::object(a);
}

static Value toMap(Value source) {
    Map* m = vm().makeMap();
    Handle keep(Value::object(m));
    WalkRoot walk(source);
    std::vector<Value> vals;
    while (walk.next(vals)) {
        // A single step whose value is a Values object is split, so packed pairs fill both key and
        // value; a step (k, v1, v2) maps k to (v1, v2), and an empty step stores undefined under
        // undefined.
        if (vals.size() == 1 && asValues(vals[0])) {
            Value pair = vals[0];
            vals.clear();
            spread(pair, vals);
        }
        m->set(vals.empty() ? Value::undefined() : vals[0], vals.size() > 1 ? multi(vals.data() + 1, vals.size() - 1) : Value::undefined());
    }
    return vm().hasPending() ? Value::undefined() : Value::object(m);
}

// Helpers common to every iterable; `cls` is Iterator, Iterable or a class that
// iterates without inheriting them.
static void defineHelpers(Class* cls) {
    def(cls, "op_to_array", [](NativeCall& c) { return toArray(c.self); });
    def(cls, "op_to_map", [](NativeCall& c) { return toMap(c.self); });
    def(cls, "join", [](NativeCall& c) -> Value {
        // The separator is taken positionally or as the named argument sep; with neither, the
        // elements are joined with no separator, so [1, 2, 3].join(", ") gives "1, 2, 3".
        Value sepv = c.count > 0 ? c.args[0] : c.namedArg("sep");
        std::string sep;
        if (String* s = asString(sepv)) sep = s->bytes;
        else if (!sepv.isUndefined()) {
            wrongArgument(c, 0, "String");
            return Value::undefined();
        }
        std::string out;
        bool first = true;
        WalkRoot walk(c.self);
        std::vector<Value> vals;
        while (walk.next(vals)) {
            if (!first) out += sep;
            first = false;
            Handle element(multi(vals.data(), vals.size()));   // its to_s may run script
            appendText(out, element.get());
            if (vm().hasPending()) return Value::undefined();
        }
        return vm().hasPending() ? Value::undefined() : str(out);
    });
    auto map = [](NativeCall& c) -> Value {
        Value f = fnArg(c, 0);
        return vm().hasPending() ? Value::undefined() : Value::object(lazy(c, mapStep, f));
    };
    def(cls, "map", map);
    def(cls, "collect", map);
    auto select = [](NativeCall& c) -> Value {
        Value f = fnArg(c, 0);
        return vm().hasPending() ? Value::undefined() : Value::object(lazy(c, selectStep, f));
    };
    def(cls, "select", select);
    def(cls, "filter", select);
    def(cls, "break_if", [](NativeCall& c) -> Value {
        Value f = fnArg(c, 0);
        return vm().hasPending() ? Value::undefined() : Value::object(lazy(c, breakIfStep, f));
    });
    def(cls, "take", [](NativeCall& c) -> Value {
        std::int32_t n;
        if (!intArg(c, 0, n)) return Value::undefined();
        // A count of zero or less returns null, which iterates nothing because Null's block_first
        // returns null.
        if (n <= 0) return Value::null();
        NativeIter* it = lazy(c, takeStep);
        it->n = n;
        return Value::object(it);
    });
    def(cls, "with_index", [](NativeCall& c) -> Value {
        // start is passed through unchecked; a non-Int start is raised only when the first step
        // runs.
        Value start = c.count > 0 ? c.args[0] : c.namedArg("start");
        return Value::object(lazy(c, withIndexStep, start.isUndefined() ? Value::integer(0) : start));
    });
    def(cls, "with_prev", [](NativeCall& c) { return Value::object(lazy(c, withPrevStep)); });
    def(cls, "cycle", [](NativeCall& c) { return Value::object(lazy(c, cycleStep)); });
    def(cls, "find", [](NativeCall& c) -> Value {
        Value f = fnArg(c, 0);
        if (vm().hasPending()) return Value::undefined();
        // The holder keeps the step's values reachable while the callback runs; the match is
        // returned packed, and undefined means no step matched.
        Array* holder = vm().makeArray();
        Handle keep(Value::object(holder));
        WalkRoot walk(c.self);
        std::vector<Value> vals;
        while (walk.next(vals)) {
            holder->items.clear();
            for (Value v : vals) holder->push(v);
            Value r = callWith(f, vals);
            if (vm().hasPending()) return Value::undefined();
            if (r.truthy()) {
                // Stops the walk, so that a live iterator left midway can release what it holds.
                walk.stop();
                return multi(holder->items.data(), holder->items.size());
            }
        }
        return Value::undefined();
    });
    def(cls, "inject", [](NativeCall& c) -> Value {
        // The accumulator goes in front of each step's values; inject(0, |a, x| a + x) over [1, 2,
        // 3] gives 6, and an empty source returns the initial value.
        if (!needArgs(c, 2)) return Value::undefined();
        Handle acc(c.args[0]);
        Value f = c.args[1];
        WalkRoot walk(c.self);
        std::vector<Value> vals;
        while (walk.next(vals)) {
            vals.insert(vals.begin(), acc.get());
            acc.set(callWith(f, vals));
            if (vm().hasPending()) return Value::undefined();
        }
        return vm().hasPending() ? Value::undefined() : acc.get();
    });
    // The first element becomes best; a later v replaces it only when pred(v, best) is truthy or
    // the comparison is strict, so ties keep the earlier element. An empty source gives undefined.
    auto extremeBy = [](bool wantMax) {
        return [wantMax](NativeCall& c) -> Value {
            Value pred = c.count > 0 ? c.args[0] : c.namedArg("pred");
            Handle best;
            bool any = false;
            WalkRoot walk(c.self);
            std::vector<Value> vals;
            while (walk.next(vals)) {
                Handle current(multi(vals.data(), vals.size()));   // kept while pred or op_lt runs
                Value v = current.get();
                if (!any) {
                    best.set(v);
                    any = true;
                    continue;
                }
                Value b = best.get();
                bool better;
                if (pred.truthy()) {
                    Value args[2] = {v, b};
                    better = vm().call(pred, args, 2).truthy();
                } else if (v.isNumber() && b.isNumber()) {
                    better = wantMax ? v.toFloat() > b.toFloat() : v.toFloat() < b.toFloat();
                    // An Int pair is compared exactly, overriding the Float result, so Ints that
                    // round to the same float still order correctly.
                    if (v.isInt() && b.isInt()) better = wantMax ? v.asInt() > b.asInt() : v.asInt() < b.asInt();
                } else {
                    // a > b is b.op_lt(a)
                    Value recv = wantMax ? b : v, arg = wantMax ? v : b;
                    // b.op_lt(v) computes v > b for max; v.op_lt(b) computes v < b for min.
                    better = vm().send(recv, "op_lt", &arg, 1).truthy();
                }
                if (vm().hasPending()) return Value::undefined();
                if (better) best.set(v);
            }
            return any && !vm().hasPending() ? best.get() : Value::undefined();
        };
    };
    def(cls, "max_element", extremeBy(true));
    def(cls, "min_element", extremeBy(false));
    def(cls, "zip", [](NativeCall& c) -> Value {
        // The receiver is the first source, followed by the arguments in order.
        std::vector<Value> sources{c.self};
        sources.insert(sources.end(), c.args, c.args + c.count);
        return sourcesIter(zipStep, sources.data(), sources.size());
    });
    def(cls, "chain", [](NativeCall& c) -> Value {
        std::vector<Value> sources{c.self};
        sources.insert(sources.end(), c.args, c.args + c.count);
        return sourcesIter(chainStep, sources.data(), sources.size());
    });
}

// A fiber as an iterator: each step resumes it with no arguments; it ends when the
// fiber's body returns.
static Value fiberStep(Fiber* f) {
    // A step returns the protocol result (fiber, values...), with the fiber itself as the state.
    // When the body returns during this resume, its return value is not yielded, and the step
    // gives null.
    if (f->state == Fiber::State::Dead) return Value::null();
    Value r = fiberResume(f, nullptr, 0);
    if (vm().hasPending() || f->state == Fiber::State::Dead) return Value::null();
    std::vector<Value> vals{Value::object(f)};
    spread(r, vals);
    return multi(vals.data(), vals.size());
}

// defIfAbsent keeps any Fiber member the VM already defined.
static void installFiber() {
    Class* cls = core(CoreClass::Fiber);
    auto step = [](NativeCall& c) -> Value {
        Fiber* f = asFiber(c.self);
        return f ? fiberStep(f) : Value::null();
    };
    defIfAbsent(cls, "block_first", step);
    defIfAbsent(cls, "block_next", step);
    defIfAbsent(cls, "block_break", [](NativeCall& c) -> Value {
        // Only a suspended fiber is halted; a dead or running one is left as it is.
        if (Fiber* f = asFiber(c.self); f && f->state == Fiber::State::Suspended) fiberHalt(f);
        return Value::undefined();
    });
    defIfAbsent(cls, "each", [](NativeCall& c) { return c.self; });
    defIfAbsent(cls, "to_fiber", [](NativeCall& c) { return c.self; });
    defIfAbsent(cls, "is_alive", [](NativeCall& c) -> Value {
        Fiber* f = asFiber(c.self);
        return Value::boolean(f && f->state != Fiber::State::Dead);
    });
    defIfAbsent(cls, "halt", [](NativeCall& c) -> Value {
        Fiber* f = asFiber(c.self);
        if (!f) return Value::undefined();
        // A running fiber cannot be halted from here, so halt raises instead.
        if (f->state == Fiber::State::Running) {
            vm().raise("XRE1035");
            return Value::undefined();
        }
        fiberHalt(f);
        return Value::undefined();
    });
}

void installIterators(Vm& m) {
    Class* iterator = core(CoreClass::Iterator);
    Class* iterable = core(CoreClass::Iterable);
    // Iterator and Iterable get the helpers first; the loop then adds them only to core classes
    // that inherit neither, so no class defines them twice.
    defineHelpers(iterator);
    defineHelpers(iterable);
    for (CoreClass cc : {CoreClass::Array, CoreClass::Map, CoreClass::String, CoreClass::Values, CoreClass::Arguments, CoreClass::Fiber}) {
        Class* cls = core(cc);
        if (!m.inherits(cls, iterator) && !m.inherits(cls, iterable)) defineHelpers(cls);
    }
    def(iterator, "each", [](NativeCall& c) { return c.self; });
    def(iterator, "to_fiber", [](NativeCall& c) { return c.self; });
    // An Iterable iterates what its `each` returns.
    def(iterable, "block_first", [](NativeCall& c) -> Value {
        // The iterator comes from the receiver's each; its block_first supplies the first step.
        Value it = vm().send(c.self, "each");
        if (vm().hasPending()) return Value::undefined();
        return vm().send(it, "block_first");
    });
    installFiber();
    // null iterates nothing.
    def(core(CoreClass::Null), "block_first", [](NativeCall&) { return Value::null(); });

    defBuiltin("range", [](NativeCall& c) -> Value {
        std::int32_t first, last;
        // last is exclusive; the step comes positionally or as the named argument step, defaults
        // to 1, and must be an Int.
        if (!intArg(c, 0, first) || !intArg(c, 1, last)) return Value::undefined();
        Value step = c.count > 2 ? c.args[2] : c.namedArg("step");
        if (step.isUndefined()) step = Value::integer(1);
        if (!step.isInt()) {
            wrongArgument(c, 2, "Int");
            return Value::undefined();
        }
        NativeIter* it = makeIter(rangeStep);
        it->i = first;
        it->n = last;
        it->a = step;
        return Value::object(it);
    });
    // These take only their arguments as sources, so zip() and chain() with no arguments yield
    // nothing.
    defBuiltin("zip", [](NativeCall& c) { return sourcesIter(zipStep, c.args, c.count); });
    defBuiltin("chain", [](NativeCall& c) { return sourcesIter(chainStep, c.args, c.count); });
    // Every call makes a fresh iterator, which starts again at 0.
    defBuiltin("forever", [](NativeCall&) { return Value::object(makeIter(foreverStep)); });
}

} // namespace xtal::lib
