// TestFramework: lib::test, the language's own small test framework.
//
// A test file starts with `inherit(lib::test);` so the markers Test, Before and After are
// visible, and defines classes whose methods carry a marker as secondary key
// (`sum#Test{ ... }`). run_file compiles and runs the file with assertions enabled, then,
// for each class at the file's top level that has tests, makes one instance and runs
// every test between the class's Before and After methods, printing
//   file <name>
//   <TAB>do <test> ok            (or " fail", the exception, a line break)
// Written natively so that it does not depend on the features it tests.
#include "lib/LibSupport.h"

#include <algorithm>

namespace xtal::lib {

namespace {
std::int32_t passedCount = 0;
std::int32_t failedCount = 0;
Class* testClass = nullptr;

Value marker(const char* name) {
    std::uint32_t slot = testClass->findOwn(vm().intern(name), Value::undefined());
    return slot == kNone ? Value::undefined() : testClass->members[slot].value;
}

bool isMarker(Value key, const char* name) {
    if (key.identical(marker(name))) return true;
    String* s = asString(key);
    return s && s->view() == name;
}

// `test_` + word characters + `.xtal`.
bool isTestFileName(std::string_view n) {
    if (n.size() <= 10 || n.substr(0, 5) != "test_" || n.substr(n.size() - 5) != ".xtal") return false;
    for (char ch : n.substr(5, n.size() - 10)) {
        bool word = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
        if (!word) return false;
    }
    return true;
}

// Runs one class's tests on one shared instance.
void runClass(Class* cls) {
    Vm& m = vm();
    std::vector<std::pair<std::string, Handle>> tests, befores, afters;
    for (const Member& mem : cls->members) {
        if (isMarker(mem.key, "Test")) tests.emplace_back(mem.name->bytes, Handle(mem.value));
        else if (isMarker(mem.key, "Before")) befores.emplace_back(mem.name->bytes, Handle(mem.value));
        else if (isMarker(mem.key, "After")) afters.emplace_back(mem.name->bytes, Handle(mem.value));
    }
    if (tests.empty()) return;
    Handle instance(m.call(Value::object(cls), nullptr, 0));
    Handle instanceError;
    if (m.hasPending()) instanceError.set(m.takePending());
    for (auto& [name, test] : tests) {
        Handle failure = instanceError;
        bool ok = !instanceError;
        auto run = [&](Handle& f) {
            if (!ok) return;
            m.callWithThis(f.get(), instance.get(), nullptr, 0);
            if (m.hasPending()) {
                failure.set(m.takePending());
                ok = false;
            }
        };
        for (auto& b : befores) run(b.second);
        writeOut("\tdo " + name);
        run(test);
        for (auto& a : afters) run(a.second);
        if (ok) {
            writeOut(" ok\n");
            ++passedCount;
        } else {
            std::string text = textOf(failure.get());
            if (m.hasPending()) m.takePending();
            writeOut(" fail\n" + text + "\n");
            ++failedCount;
        }
    }
}

// Runs a file's tests; false with a pending exception when the file itself fails.
bool runFile(std::string_view path) {
    Vm& m = vm();
    bool debugWas = m.debugEnabled;
    m.debugEnabled = true;
    writeOut("file " + std::string(path) + "\n");
    Handle code(compileFile(path));
    bool ok = !m.hasPending();
    if (ok) {
        m.call(code.get(), nullptr, 0);
        ok = !m.hasPending();
    }
    if (ok) {
        std::vector<Handle> classes;
        if (Class* codeClass = asClass(code.get()))
            for (const Member& mem : codeClass->members)
                if (asClass(mem.value)) classes.emplace_back(mem.value);
        for (Handle& h : classes) runClass(asClass(h.get()));
    }
    m.debugEnabled = debugWas;
    return ok;
}

void runFiles(const std::vector<std::string>& files) {
    Vm& m = vm();
    passedCount = failedCount = 0;
    for (const std::string& f : files) {
        writeOut(f + "\n");
        if (!runFile(f)) {
            Handle error(m.takePending());
            std::string text = textOf(error.get());
            if (m.hasPending()) m.takePending();
            writeOut("\tfail " + f + ":" + text + "\n");
            ++failedCount;
        }
    }
}

void printResult() { writeOut("ok=" + std::to_string(passedCount) + ", fail=" + std::to_string(failedCount) + "\n"); }
} // namespace

void installTestFramework(Vm& m) {
    passedCount = failedCount = 0;
    testClass = m.makeClass("test");
    testClass->singleton = true;
    m.extraRoots.push_back(Value::object(testClass));
    Value t = Value::object(testClass);
    defineMember(t, "Test", str("Test"));
    defineMember(t, "Before", str("Before"));
    defineMember(t, "After", str("After"));
    def(testClass, "run_file", [](NativeCall& c) -> Value {
        String* path;
        if (stringArg(c, 0, path)) runFile(path->view());
        return Value::undefined();
    });
    def(testClass, "run_files", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        std::vector<std::string> files;
        {
            WalkRoot walk(c.args[0]);
            std::vector<Value> vals;
            while (walk.next(vals)) {
                Handle name(multi(vals.data(), vals.size()));
                files.push_back(textOf(name.get()));
            }
        }
        if (vm().hasPending()) return Value::undefined();
        runFiles(files);
        printResult();
        return Value::undefined();
    });
    def(testClass, "run_dir", [](NativeCall& c) -> Value {
        String* dir;
        if (!stringArg(c, 0, dir)) return Value::undefined();
        std::vector<std::string> names;
        if (FileSystemAdapter* fs = vm().adapters.files) names = fs->listDirectory(dir->view());
        std::sort(names.begin(), names.end());
        std::vector<std::string> files;
        std::string prefix = dir->bytes;
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
        for (const auto& n : names)
            if (isTestFileName(n)) files.push_back(prefix + n);
        runFiles(files);
        printResult();
        return Value::undefined();
    });
    def(testClass, "print_result", [](NativeCall&) {
        printResult();
        return Value::undefined();
    });
    def(testClass, "ok_count", [](NativeCall&) { return Value::integer(passedCount); });
    def(testClass, "fail_count", [](NativeCall&) { return Value::integer(failedCount); });
    // The framework sits in a base of `lib`, not in `lib` itself: `lib::test` finds it there,
    // and a script that brings its own framework (`lib::test: singleton{...}`, as a test driver's
    // framework file does) defines a member of `lib` that hides it instead of raising XRE1011.
    // Every other member of `lib` can still be defined only once.
    Class* predefined = m.makeClass("lib");
    m.lib->bases.push_back(predefined);
    writeBarrier(m.lib, Value::object(predefined));
    defineMember(Value::object(predefined), "test", t);
}

} // namespace xtal::lib
