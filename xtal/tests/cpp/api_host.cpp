// Host interface tests: what the engine does with a script through Xtal.h (compile, run,
// read members, call, take exceptions, convert, build arrays, hold values across
// collections).
#include "xtal/Xtal.h"

#include "Gc.h"
#include "Vm.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Captures script output so tests can compare it.
class CapturingStreams final : public xtal::StreamAdapter {
public:
    std::string out, err;
    std::size_t readInput(void*, std::size_t) override { return 0; }
    void writeOutput(const void* d, std::size_t n) override { out.append(static_cast<const char*>(d), n); }
    void writeError(const void* d, std::size_t n) override { err.append(static_cast<const char*>(d), n); }
    void flushOutput() override {}
};

class ApiHost : public ::testing::Test {
protected:
    CapturingStreams streams;
    void SetUp() override {
        xtal::uninitialize();
        xtal::Adapters a = xtal::defaultAdapters();
        a.streams = &streams;
        xtal::initialize(a);
    }
    void TearDown() override { xtal::uninitialize(); }

    // Compiles and runs `source`; fails the test on any exception.
    xtal::Value run(const std::string& source, const char* name = "host.xtal") {
        xtal::Value code = xtal::compileBytes(source, name);
        EXPECT_FALSE(code.isNull()) << pendingText();
        if (code.isNull()) return code;
        xtal::runToplevel(code);
        EXPECT_FALSE(xtal::hasException()) << pendingText();
        return code;
    }
    std::string pendingText() { return xtal::hasException() ? xtal::exceptionText(xtal::takeException()) : ""; }
};

TEST_F(ApiHost, TopLevelDefinitionsAreMembersReadByName) {
    xtal::Handle code(run("TITLE: \"My game\";\n"
                          "SCREEN_WIDTH: 640;\n"
                          "fun init(){ return TITLE ~ \"!\"; }\n"
                          "fun passive(a, b: 2){ return a * 10 + b; }\n"
                          "if(true){ hidden: 1; }\n"));
    EXPECT_EQ(xtal::toString(xtal::member(code.get(), "TITLE")), "My game");
    EXPECT_EQ(xtal::toInt(xtal::member(code.get(), "SCREEN_WIDTH")), 640);
    EXPECT_EQ(xtal::toString(xtal::call(xtal::member(code.get(), "init"))), "My game!");
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "passive"), {xtal::Value::integer(4)})), 42);
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "passive"), {xtal::Value::integer(4)},
                                     {{"b", xtal::Value::integer(7)}})),
              47);
    // Names defined inside a block are locals, and absent names are undefined without an exception.
    EXPECT_TRUE(xtal::member(code.get(), "hidden").isUndefined());
    EXPECT_TRUE(xtal::member(code.get(), "no_such_member").isUndefined());
    EXPECT_FALSE(xtal::hasException());
}

// A cached look-up reads the member where it found it: a reassigned member gives its new value,
// and a name defined later (here in the global namespace) is found once it exists.
TEST_F(ApiHost, CachedMemberLookUpsSeeReassignedAndNewMembers) {
    xtal::Handle code(run("fun first(){ return 1; }\n"
                          "fun second(){ return 2; }\n"
                          "passive: first;\n"
                          "fun swap(){ passive = second; }\n"));
    xtal::MemberCache passive, later;
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "passive", passive))), 1);
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "passive", passive))), 1);
    xtal::call(xtal::member(code.get(), "swap"));
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "passive", passive))), 2);
    EXPECT_TRUE(xtal::member(code.get(), "laterName", later).isUndefined());
    xtal::defineGlobal("laterName", xtal::Value::integer(5));
    EXPECT_EQ(xtal::toInt(xtal::member(code.get(), "laterName", later)), 5);
    EXPECT_FALSE(xtal::hasException()) << pendingText();
}

TEST_F(ApiHost, CompilingTwiceGivesIndependentCodeObjects) {
    const char* src = "count: 0; fun bump(){ count += 1; return count; }";
    xtal::Handle a(run(src)), b(run(src));
    xtal::call(xtal::member(a.get(), "bump"));
    xtal::call(xtal::member(a.get(), "bump"));
    EXPECT_EQ(xtal::toInt(xtal::member(a.get(), "count")), 2);
    EXPECT_EQ(xtal::toInt(xtal::member(b.get(), "count")), 0);
}

TEST_F(ApiHost, TopLevelReturnIsTheRunResult) {
    xtal::Value code = xtal::compileBytes("return 5, 6;", "r.xtal");
    xtal::Handle keep(code);
    EXPECT_EQ(xtal::toString(xtal::runToplevel(code)), "(5, 6)");
    xtal::Value plain = xtal::compileBytes("x: 1;", "p.xtal");
    EXPECT_TRUE(xtal::runToplevel(plain).identical(plain)) << "without return the code object itself";
}

TEST_F(ApiHost, GlobalsAreVisibleToEveryScript) {
    xtal::defineGlobal("HOST_VALUE", xtal::Value::integer(7));
    xtal::Handle code(run("fun read(){ return HOST_VALUE * 2; }"));
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "read"))), 14);
    // A script may add to global too; other files then see it.
    run("global::shared: \"from a\";");
    xtal::Handle other(run("fun get(){ return shared; }"));
    EXPECT_EQ(xtal::toString(xtal::call(xtal::member(other.get(), "get"))), "from a");
}

TEST_F(ApiHost, CompileErrorIsPendingAndNamesFileAndLine) {
    xtal::Value code = xtal::compileBytes("x: 1;\ny: (2;\n", "broken.xtal");
    EXPECT_TRUE(code.isNull());
    ASSERT_TRUE(xtal::hasException());
    std::string text = xtal::exceptionText(xtal::takeException());
    EXPECT_FALSE(xtal::hasException()) << "taking the exception clears it";
    EXPECT_NE(text.find("CompileError"), std::string::npos) << text;
    EXPECT_NE(text.find("broken.xtal:2"), std::string::npos) << text;
    EXPECT_NE(text.find("XCE"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
}

TEST_F(ApiHost, MissingFileIsAnExceptionNotACrash) {
    EXPECT_TRUE(xtal::compileFile("/nonexistent/dir/script.xtal").isNull());
    ASSERT_TRUE(xtal::hasException());
    EXPECT_NE(xtal::exceptionText(xtal::takeException()).find("XRE1032"), std::string::npos);
}

TEST_F(ApiHost, RuntimeErrorLeavesPendingExceptionWithFileAndLine) {
    xtal::Handle code(run("fun ok(){ return 1; }\n"
                          "fun bad(n){\n"
                          "    return n / 0;\n"
                          "}\n",
                          "game.xtal"));
    xtal::Value r = xtal::call(xtal::member(code.get(), "bad"), {xtal::Value::integer(3)});
    EXPECT_TRUE(r.isUndefined());
    ASSERT_TRUE(xtal::hasException());
    std::string text = xtal::exceptionText(xtal::takeException());
    EXPECT_NE(text.find("game.xtal:3"), std::string::npos) << text;
    EXPECT_NE(text.find("XRE1024"), std::string::npos) << text;
    // The environment keeps working after a failed call.
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "ok"))), 1);
    EXPECT_FALSE(xtal::hasException());
}

TEST_F(ApiHost, ThrownValuesAndScriptExceptionClassesReachTheHost) {
    xtal::Handle code(run("class Oops(RuntimeError){}\n"
                          "fun a(){ throw \"plain text\"; }\n"
                          "fun b(){ throw Oops(\"typed\"); }\n"
                          "fun c(){ try { throw \"x\"; } catch(e){ return \"caught \" ~ e.message; } }\n"));
    xtal::call(xtal::member(code.get(), "a"));
    xtal::Value e = xtal::takeException();
    EXPECT_TRUE(xtal::classOfValue(e).identical(xtal::member(xtal::builtinNamespace(), "RuntimeError")));
    EXPECT_NE(xtal::exceptionText(e).find("plain text"), std::string::npos);
    xtal::call(xtal::member(code.get(), "b"));
    EXPECT_NE(xtal::exceptionText(xtal::takeException()).find("Oops: typed"), std::string::npos);
    EXPECT_EQ(xtal::toString(xtal::call(xtal::member(code.get(), "c"))), "caught x");
    EXPECT_FALSE(xtal::hasException());
}

TEST_F(ApiHost, ConversionsOfAnyValue) {
    xtal::Handle code(run("vals: [null, undefined, true, 42, -7.5, 2.0, \"12abc\", [1, \"a\"]];"));
    xtal::Value vals = xtal::member(code.get(), "vals");
    const struct {
        std::size_t index;
        const char* text;
        std::int32_t integer;
    } cases[] = {
        {0, "null", 0}, {1, "undefined", 0}, {2, "true", 0}, {3, "42", 42},
        {4, "-7.5", -7}, {5, "2", 2}, {6, "12abc", 12}, {7, "[1, a]", 0},
    };
    for (const auto& c : cases) {
        xtal::Value v = xtal::arrayAt(vals, c.index);
        EXPECT_EQ(xtal::toString(v), c.text) << c.index;
        EXPECT_EQ(xtal::toInt(v), c.integer) << c.index;
    }
}

TEST_F(ApiHost, ArraysBuiltByTheHostAreScriptArrays) {
    xtal::Handle code(run("fun total(a){ s: 0; a{ s += it; } return s, a.size; }"));
    xtal::Handle arr(xtal::makeArray());
    for (int i = 1; i <= 4; ++i) xtal::arrayPush(arr.get(), xtal::Value::integer(i));
    EXPECT_EQ(xtal::arraySize(arr.get()), 4u);
    EXPECT_EQ(xtal::toString(xtal::call(xtal::member(code.get(), "total"), {arr.get()})), "(10, 4)");
    EXPECT_EQ(xtal::arraySize(xtal::Value::integer(3)), 0u) << "not an Array";
}

TEST_F(ApiHost, CallMethodReadsPropertiesAndCallsMethods) {
    xtal::Handle code(run("class P { + _x: 3; twice(n){ return n * 2; } }\np: P();"));
    xtal::Value p = xtal::member(code.get(), "p");
    EXPECT_EQ(xtal::toInt(xtal::callMethod(p, "x")), 3);
    EXPECT_EQ(xtal::toInt(xtal::callMethod(p, "twice", {xtal::Value::integer(21)})), 42);
    xtal::callMethod(p, "missing");
    ASSERT_TRUE(xtal::hasException());
    EXPECT_NE(xtal::exceptionText(xtal::takeException()).find("XRE1015"), std::string::npos);
}

// Guards: handles are roots and captured variables outlive their frame, through a full
// collection run between making a value and using it.
TEST_F(ApiHost, ValuesSurviveFullCollectionBetweenCaptureAndUse) {
    xtal::Handle code(run("fun make(n){ parts: [n, \"x\" ~ n.to_s]; return fun(){ return parts[1] ~ \"!\"; }; }"));
    xtal::Handle closure(xtal::call(xtal::member(code.get(), "make"), {xtal::Value::integer(9)}));
    // Garbage in between, so freed memory would be reused.
    run("junk: []; for(i: 0; i < 20000; ++i){ junk.push_back([i, i.to_s]); } junk = null;");
    xtal::collectFull();
    xtal::collectFull();
    EXPECT_EQ(xtal::toString(xtal::call(closure.get())), "x9!");
    // Copies and moves keep the value; a dropped handle releases it.
    xtal::Handle copy = closure;
    xtal::Handle moved = std::move(closure);
    xtal::collectFull();
    EXPECT_EQ(xtal::toString(xtal::call(copy.get())), "x9!");
    EXPECT_EQ(xtal::toString(xtal::call(moved.get())), "x9!");
}

TEST_F(ApiHost, LightStepsFinishCycleAndFreeGarbage) {
    xtal::collectFull();   // settle the heap
    // Garbage made by the host: no collection point runs while it is made.
    for (int i = 0; i < 50000; ++i) xtal::makeArray();
    std::size_t before = xtal::vm().gc.liveObjects();
    // Each step is bounded, so a whole cycle takes many steps.
    for (int i = 0; i < 2000; ++i) xtal::collectLight();
    EXPECT_LE(xtal::vm().gc.liveObjects() + 50000, before) << "garbage freed by light steps alone";
}

TEST_F(ApiHost, CyclesFinishWhileAnArrayGrowsByPush) {
    // Array growth is the only allocation here, and the array being filled is live and
    // growing while it is traced in slices: marking must outpace the growth, or no cycle
    // ends and the earlier rounds' arrays are never freed.
    xtal::collectFull();
    const std::size_t settled = xtal::vm().gc.bytesAllocated();
    run("for(r: 0; r < 8; ++r){ a: []; for(i: 0; i < 300000; ++i){ a.push_back(i); } }");
    const std::size_t oneArray = (std::size_t{1} << 19) * sizeof(xtal::Value);   // 300,000 rounded up to a power of two
    EXPECT_LT(xtal::vm().gc.bytesAllocated() - settled, 3 * oneArray) << "the rounds' arrays were not freed";
}

TEST_F(ApiHost, ScriptsRunCorrectlyWhileTheCollectorRunsIncrementally) {
    // A few units of collector work at every safe point: marking and sweeping interleave
    // with the script, which builds and checks trees, closures, fibers and maps.
    xtal::vm().gc.setStress(5);
    xtal::Handle code(run("class Node { + _l; + _r; + _v; initialize(_v, _l, _r){ } }\n"
                          "fun build(d){ return d == 0 ? null : Node(d, build(d - 1), build(d - 1)); }\n"
                          "fun count(n){ return n ? 1 + count(n.l) + count(n.r) : 0; }\n"
                          "fun churn(){ keep: []; total: 0;\n"
                          "  for(i: 0; i < 60; ++i){ t: build(8); keep.push_back(t); if(keep.size > 4){ keep.pop_front(); }\n"
                          "    keep{ total += count(it); } }\n"
                          "  return total; }\n"
                          "fun mixed(){ fs: []; m: [:]; for(i: 0; i < 300; ++i){ n: i; fs.push_back(fun(){ return n; });\n"
                          "    m[i.to_s] = [i]; }\n"
                          "  g: fiber{ for(i: 0; i < 300; ++i){ yield [i]; } };\n"
                          "  s: 0; fs{ s += it(); } m{ |k, v| s += v[0]; } g{ s += it[0]; } return s; }\n"));
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "churn"))), 255 * (1 + 2 + 3 + 4 + 4 * 56));
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "mixed"))), 3 * (299 * 300 / 2));
    EXPECT_FALSE(xtal::hasException()) << pendingText();
}

// eval's service: source compiled against the running frame reads and assigns its
// variables (also in blocks, methods and fibers) and sees the file's top-level names.
TEST_F(ApiHost, CodeCompiledInCallerUsesTheCallingFrame) {
    xtal::defineGlobal("here", xtal::makeFunction("here", [](xtal::NativeCall& c) -> xtal::Value {
        xtal::Vm& v = xtal::vm();
        xtal::Value code = v.compileInCaller(v.toString(c.arg(0)), "<here>");
        if (code.isNull()) return xtal::Value::undefined();
        xtal::Handle keep(code);
        return v.call(code, nullptr, 0);
    }));
    xtal::Handle code(run("G: 10;\n"
                          "fun blocks(){ a: 1; { b: 2; r: here(\"return a + b;\"); here(\"a = 7;\"); return r, a; } }\n"
                          "class C { m(){ q: 2; return here(\"return q * G;\"); } }\n"
                          "fun inFiber(){ f: fiber{ x: 3; yield here(\"return x + 1;\"); }; return f(); }\n"
                          "fun captured(){ n: 5; g: fun(){ seen: n; return here(\"n += 1; return n;\"); }; g(); return n; }\n"));
    EXPECT_EQ(xtal::toString(xtal::call(xtal::member(code.get(), "blocks"))), "(3, 7)");
    EXPECT_EQ(xtal::toInt(xtal::callMethod(xtal::call(xtal::member(code.get(), "C")), "m")), 20);
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "inFiber"))), 4);
    EXPECT_EQ(xtal::toInt(xtal::call(xtal::member(code.get(), "captured"))), 6);
    EXPECT_FALSE(xtal::hasException()) << pendingText();
    // Unknown names still raise.
    xtal::Handle bad(run("fun f(){ return here(\"return nothing_here;\"); }"));
    xtal::call(xtal::member(bad.get(), "f"));
    ASSERT_TRUE(xtal::hasException());
    EXPECT_NE(xtal::exceptionText(xtal::takeException()).find("XRE1015"), std::string::npos);
}

TEST_F(ApiHost, DeepRecursionIsAnErrorNotACrash) {
    xtal::Handle code(run("fun down(n){ return down(n + 1); }"));
    xtal::call(xtal::member(code.get(), "down"), {xtal::Value::integer(0)});
    ASSERT_TRUE(xtal::hasException());
    EXPECT_NE(xtal::exceptionText(xtal::takeException()).find("stack overflow"), std::string::npos);
}

} // namespace
