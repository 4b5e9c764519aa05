// Runtime: compile/compile_file/load/eval, collection control, `debug`, `filesystem`,
// and the members of Class objects.
#include "lib/LibSupport.h"

#include <algorithm>

namespace xtal::lib {

// eval: runs in the calling frame (its variables, `this` and instance variables); an
// expression gives its value, anything else runs as statements.
static Value evalText(NativeCall& c) {
    String* src;
    if (!stringArg(c, 0, src)) return Value::undefined();
    Vm& m = vm();
    // The Handle keeps c.self rooted across both compiles and the call.
    Handle keep(c.self);
    // The text is first tried as an expression: "1 + 2" becomes "return (1 + 2\n);" and yields 3.
    // The newline keeps a trailing line comment in the source from swallowing the ")".
    Value code = m.compileInCaller("return (" + src->bytes + "\n);", "<eval>");
    if (m.hasPending()) {
        // If the expression form fails, its error is discarded and the text is compiled as
        // statements. Only an error from this second attempt reaches the caller.
        m.takePending();
        code = m.compileInCaller(src->view(), "<eval>");
        if (m.hasPending()) return Value::undefined();
    }
    Handle codeRoot(code);
    // The compiled code is called with no arguments.
    return m.call(code, nullptr, 0);
}

// debug::scope: iterating it runs the block once with assertions enabled, then restores
// the previous setting (also when the block is left by break, return or an exception).
static std::vector<bool> debugScopes;

static void installDebug(Vm& m) {
    Class* debug = m.makeClass("debug");
    debug->singleton = true;
    Value dv = Value::object(debug);
    def(debug, "enable", [](NativeCall&) {
        vm().debugEnabled = true;
        return Value::undefined();
    });
    def(debug, "disable", [](NativeCall&) {
        vm().debugEnabled = false;
        return Value::undefined();
    });
    def(debug, "is_enabled", [](NativeCall&) { return Value::boolean(vm().debugEnabled); });
    Class* scopeClass = m.makeClass("DebugScope");
    scopeClass->singleton = true;
    def(scopeClass, "block_first", [](NativeCall& c) -> Value {
        // The previous setting is pushed, so nested scopes form a stack and each exit restores its
        // own entry.
        debugScopes.push_back(vm().debugEnabled);
        vm().debugEnabled = true;
        return c.self;
    });
    auto leave = [](NativeCall&) -> Value {
        // Leaving with an empty stack keeps the current setting instead of popping.
        if (!debugScopes.empty()) {
            vm().debugEnabled = debugScopes.back();
            debugScopes.pop_back();
        }
        return Value::null();
    };
    def(scopeClass, "block_next", leave);
    def(scopeClass, "block_break", leave);
    // The stack is cleared on install, so a fresh install starts without stale entries.
    debugScopes.clear();
    defineMember(dv, "scope", Value::object(scopeClass));
    defineMember(Value::object(m.builtin), "debug", dv);
}

static void installFilesystem(Vm& m) {
    Class* fs = m.makeClass("filesystem");
    fs->singleton = true;
    def(fs, "entries", [](NativeCall& c) -> Value {
        String* path;
        if (!stringArg(c, 0, path)) return Value::undefined();
        std::vector<std::string> names;
        // Without a filesystem adapter the name list stays empty, and the iteration yields
        // nothing.
        if (FileSystemAdapter* files = vm().adapters.files) names = files->listDirectory(path->view());
        std::sort(names.begin(), names.end());   // the same order on every machine
        Array* a = vm().makeArray();
        for (const auto& n : names) a->push(str(n));
        // The array's each iterator is returned rather than the array itself.
        return vm().send(Value::object(a), "each");
    });
    def(fs, "is_directory", [](NativeCall& c) -> Value {
        String* path;
        if (!stringArg(c, 0, path)) return Value::undefined();
        FileSystemAdapter* files = vm().adapters.files;
        // This is false when no filesystem adapter is installed.
        return Value::boolean(files && files->isDirectory(path->view()));
    });
    defineMember(Value::object(m.builtin), "filesystem", Value::object(fs));
}

static bool membersStep(NativeIter& it, std::vector<Value>& out) {
    Class* cls = asClass(it.a);
    // it.a holds the class. Each step yields three values: the name, key and value of member it.i.
    // A receiver that is not a class yields nothing.
    if (!cls || static_cast<std::size_t>(it.i) >= cls->members.size()) return false;
    const Member& mem = cls->members[static_cast<std::size_t>(it.i++)];
    out.push_back(Value::object(mem.name));
    out.push_back(mem.key);
    out.push_back(mem.value);
    return true;
}

// it.walk carries the traversal over the array given to makeIterOver.
static bool listStep(NativeIter& it, std::vector<Value>& out) { return it.walk.next(out); }

static void collectAncestors(Class* c, std::vector<Class*>& out) {
    // Bases are walked last to first, depth-first, and each class is added once. Trace for C(A, B)
    // with B(A): B is added, then A through B, and A is skipped when C reaches it, giving [B, A].
    for (auto b = c->bases.rbegin(); b != c->bases.rend(); ++b) {
        if (std::find(out.begin(), out.end(), *b) != out.end()) continue;
        out.push_back(*b);
        collectAncestors(*b, out);
    }
}

static Value classList(const std::vector<Class*>& classes) {
    Array* a = vm().makeArray();
    for (Class* c : classes) a->push(Value::object(c));
    // The class list is copied into an Array and iterated through listStep.
    return Value::object(makeIterOver(Value::object(a), listStep));
}

static void installClassMembers() {
    Class* cls = core(CoreClass::Class);
    defIfAbsent(cls, "members", [](NativeCall& c) -> Value {
        NativeIter* it = makeIter(membersStep);
        it->set(it->a, c.self);
        return Value::object(it);
    });
    defIfAbsent(cls, "inherited_classes", [](NativeCall& c) -> Value {
        Class* self = asClass(c.self);
        // inherited_classes gives only the direct bases, while ancestors gives every class
        // reachable through them. A receiver that is not a class gives an empty list.
        return classList(self ? self->bases : std::vector<Class*>{});
    });
    defIfAbsent(cls, "ancestors", [](NativeCall& c) -> Value {
        std::vector<Class*> out;
        if (Class* self = asClass(c.self)) collectAncestors(self, out);
        return classList(out);
    });
    defIfAbsent(cls, "is_inherited", [](NativeCall& c) -> Value {
        Class* self = asClass(c.self);
        Class* base = asClass(c.arg(0));
        // This is false when the receiver or the argument is not a class.
        return Value::boolean(self && base && vm().inherits(self, base));
    });
}

void installRuntime(Vm& m) {
    defBuiltin("compile", [](NativeCall& c) -> Value {
        String* src;
        if (!stringArg(c, 0, src)) return Value::undefined();
        // The source name comes from the second positional argument, or else from the named
        // argument source_name. A name that is not a String, or is empty, becomes "<compile>".
        Value name = c.count > 1 ? c.args[1] : c.namedArg("source_name");
        std::string file = asString(name) ? asString(name)->bytes : std::string("<compile>");
        if (file.empty()) file = "<compile>";
        return vm().compileSource(src->view(), file);
    });
    defBuiltin("compile_file", [](NativeCall& c) -> Value {
        String* path;
        if (!stringArg(c, 0, path)) return Value::undefined();
        return compileFile(path->view());
    });
    defBuiltin("load", [](NativeCall& c) -> Value {
        String* path;
        if (!stringArg(c, 0, path)) return Value::undefined();
        Value code = compileFile(path->view());
        if (vm().hasPending()) return Value::undefined();
        Handle keep(code);
        // The remaining positional arguments and all named arguments go to the loaded code:
        // load("a.xtal", 1) calls it with 1.
        return vm().call(code, c.args + 1, c.count - 1, c.named, c.namedCount);
    });
    defBuiltin("eval", evalText);
    defBuiltin("gc", [](NativeCall&) {
        // gc runs only a light step, while full_gc below runs a full collection.
        vm().lightStep();
        return Value::undefined();
    });
    defBuiltin("full_gc", [](NativeCall&) {
        vm().fullCollect();
        return Value::undefined();
    });
    defBuiltin("enable_gc", [](NativeCall&) {
        vm().gc.enable(true);
        return Value::undefined();
    });
    defBuiltin("disable_gc", [](NativeCall&) {
        vm().gc.enable(false);
        return Value::undefined();
    });
    Value b = Value::object(m.builtin);
    auto defineOnce = [&](std::string_view name, Class* v) {
        // defineOnce never overwrites an existing own member of builtin, and it skips null class
        // pointers.
        if (v && m.builtin->findOwn(m.intern(name), Value::undefined()) == kNone) defineMember(b, name, Value::object(v));
    };
    defineOnce("builtin", m.builtin);
    defineOnce("global", m.global);
    defineOnce("lib", m.lib);
    installDebug(m);
    installFilesystem(m);
    installClassMembers();
}

} // namespace xtal::lib
