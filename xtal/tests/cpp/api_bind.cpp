// Native binding tests: engine-style classes bound through Bind.h and used from scripts
// (typed parameters and their conversion errors, named defaults, properties, non-owning
// references, native functions).
#include "xtal/Bind.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A plain native type bound as CActor. Scripts reach the fixture's own instance through non-owning
// references, so field changes are visible to the test afterwards.
struct Actor {
    int x = 0, y = 0;
    float speed = 1.5f;
    std::string name = "hero";
    bool turned = false;
    int hits = 0;

    void setPosition(int px, int py) { x = px; y = py; }
    // True only for "hadoken" with pad 0, or with pad 1 once `turned` is set.
    bool getCommand(const std::string& command, int pad) { return command == "hadoken" && pad == (turned ? 1 : 0); }
    float getSpeed() const { return speed; }
    void setSpeed(float s) { speed = s; }
    std::string describe(const std::string& prefix, bool loud) const { return prefix + name + (loud ? "!" : ""); }
};

struct Manager {
    Actor* found = nullptr;
    // Returns the actor pointer only when the name matches, otherwise null, which scripts see as
    // null.
    Actor* find(const std::string& n) { return found && found->name == n ? found : nullptr; }
    int countHits(Actor& a) { return a.hits; }
};

// Each parameter list names the arguments for named calls, and `xtal::arg` adds a default for a
// trailing one. Lambdas take the bound object as their first parameter.
void bindActor(xtal::ClassBinder<Actor>& c) {
    c.method("setPos", &Actor::setPosition, {"x", "y"});
    c.method("getCommand", &Actor::getCommand, {"name", xtal::arg("pad", 0)});
    c.method("describe", &Actor::describe, {"prefix", xtal::arg("loud", false)});
    // Returns the running total, so repeated calls show accumulated hits.
    c.method("hit", [](Actor& a, int n) { a.hits += n; return a.hits; }, {"n"});
    c.method("apply", [](Actor& a, xtal::Fun f) { return xtal::call(f.value, {xtal::Value::integer(a.x)}); }, {"f"});
    c.method("echo", [](Actor&, xtal::Value v) { return v; }, {"v"});
    // A nonzero code throws a C++ exception, which tests expect to reach scripts as a catchable
    // error.
    c.method("boom", [](Actor&, int code) {
        if (code != 0) throw std::runtime_error("native failure " + std::to_string(code));
        return 5;
    }, {"code"});
    c.property("speed", &Actor::getSpeed, &Actor::setSpeed);
    // A getter with no setter, so `px` is readable only.
    c.property("px", [](Actor& a) { return a.x; });
}

void bindManager(xtal::ClassBinder<Manager>& c) {
    c.method("find", &Manager::find, {"name"});
    c.method("countHits", &Manager::countHits, {"actor"});
}

class ApiBind : public ::testing::Test {
protected:
    Actor actor;
    Manager manager;
    void SetUp() override {
        // Shuts the engine down before starting it again, so classes and globals from an earlier
        // test do not carry over.
        xtal::uninitialize();
        xtal::initialize(xtal::defaultAdapters());
        xtal::declareClass<Actor>("CActor", &bindActor);
        xtal::declareClass<Manager>("CManager", &bindManager);
        xtal::defineGlobal("CActor", xtal::classOf<Actor>());
        // Makes `getManager().find("hero")` return the very actor that `with` passes as `a`.
        manager.found = &actor;
        xtal::defineGlobal("getManager", xtal::function("getManager", [this]() { return &manager; }));
    }
    void TearDown() override { xtal::uninitialize(); }

    // Runs `body` as fun(a){ body } with the actor and returns the result as text.
    std::string with(const std::string& body) {
        xtal::Handle code(xtal::compileBytes("fun f(a){ " + body + " }", "bind.xtal"));
        // A null result means compilation failed and left an exception pending.
        if (code.get().isNull()) return "compile: " + xtal::exceptionText(xtal::takeException());
        // Running the top level defines `f` before it is read as a member.
        xtal::runToplevel(code.get());
        xtal::Value r = xtal::call(xtal::member(code.get(), "f"), {xtal::ref(&actor)});
        // Errors come back as "error: " plus the exception text, so tests search the returned
        // string for codes.
        if (xtal::hasException()) return "error: " + xtal::exceptionText(xtal::takeException());
        return xtal::toString(r);
    }
};

TEST_F(ApiBind, MethodsConvertTypedParameters) {
    EXPECT_EQ(with("a.setPos(3, 4); return a.px;"), "3");
    EXPECT_EQ(actor.y, 4);
    EXPECT_EQ(with("a.speed = 2; return a.speed;"), "2") << "Int accepted for Float";
    EXPECT_FLOAT_EQ(actor.speed, 2.0f);
    EXPECT_EQ(with("return a.describe(\"I am \", true);"), "I am hero!");
    EXPECT_EQ(with("return a.describe(\"x\", null);"), "xhero") << "Bool by truth";
    // `setPos(3, 4)` earlier in this test left x at 3, so the function returns 3 + 100 = 103.
    EXPECT_EQ(with("return a.apply(|v| v + 100);"), "103");
    EXPECT_EQ(with("return a.echo([1, 2]);"), "[1, 2]");
}

TEST_F(ApiBind, ConversionErrorsAreArgumentErrorsInTheCallingScript) {
    const struct {
        const char* why;
        const char* call;
    } cases[] = {
        {"Float for Int", "a.setPos(1.5, 2)"},
        {"String for Int", "a.hit(\"3\")"},
        {"null for Int", "a.hit(null)"},
        {"Int for String", "a.describe(5)"},
        {"String for Float", "a.speed = \"fast\""},
        {"method is not a Fun", "a.apply(method(x){ return x; })"},
        {"plain value for Fun", "a.apply(3)"},
    };
    for (const auto& c : cases) {
        // Each case is checked twice. Caught, it must be an ArgumentError. Uncaught, its text must
        // carry XRE1001 and the script position.
        std::string body = std::string("r: (dofun{ ") + c.call + "; return \"no error\"; }) catch(e) e is ArgumentError; return r;";
        EXPECT_EQ(with(body), "true") << c.why;
        std::string raw = with(std::string(c.call) + "; return 0;");
        EXPECT_NE(raw.find("XRE1001"), std::string::npos) << c.why << ": " << raw;
        EXPECT_NE(raw.find("bind.xtal:1"), std::string::npos) << c.why << ": " << raw;
    }
    // Every case was rejected before the native ran, so `hit` never added to the count.
    EXPECT_EQ(actor.hits, 0) << "a rejected call does not run the native";
}

// A call site that has called a bound method before calls it on a shorter path; results,
// defaults, errors and the line an error names are those of the first call.
TEST_F(ApiBind, WarmCallSitesBehaveAsTheFirstCall) {
    // Calls the same call site four times with `i` from 0 to 3, so an argument can change on the
    // last iterations only.
    const auto loop = [](const std::string& call) {
        return "r: []; for(i: 0; i < 4; ++i){ r.push_back(" + call + "); } return r;";
    };
    EXPECT_EQ(with(loop("a.getCommand(\"hadoken\")")), "[true, true, true, true]") << "default filled";
    // At i = 0 and 1, undefined falls back to pad 0 and gives true. At i = 2 and 3, pad 1 on an
    // unturned actor gives false.
    EXPECT_EQ(with(loop("a.getCommand(\"hadoken\", i < 2 ? undefined : 1)")), "[true, true, false, false]")
        << "undefined takes the default";
    EXPECT_EQ(with(loop("a.describe(i == 3 ? \"last \" : \"\", i == 2)")), "[hero, hero, hero!, last hero]");
    // The running totals are 0, 0+1, 1+2 and 3+3.
    EXPECT_EQ(with(loop("a.hit(i)")), "[0, 1, 3, 6]");
    const struct {
        const char* why;
        const char* call;
        const char* error;
    } cases[] = {
        {"String for Int", "a.hit(i < 3 ? 1 : \"3\")", "XRE1001"},
        {"Float for Int", "a.setPos(i < 3 ? 1 : 1.5, 2)", "XRE1001"},
        {"null for Int", "a.hit(i < 3 ? 1 : null)", "XRE1001"},
        {"C++ exception", "a.boom(i < 3 ? 0 : 7)", "native failure 7"},
    };
    // Each call is valid for three iterations and fails on the fourth, once the call site has been
    // used.
    for (const auto& c : cases) {
        const std::string out = with(loop(c.call));
        EXPECT_EQ(out.find("error: "), 0u) << c.why << ": " << out;
        EXPECT_NE(out.find(c.error), std::string::npos) << c.why << ": " << out;
        EXPECT_NE(out.find("bind.xtal:1"), std::string::npos) << c.why << ": " << out;
        // Only the last iteration's call fails and is caught, so `r` ends as 1.
        EXPECT_EQ(with(std::string("r: 0; for(i: 0; i < 4; ++i){ r = (dofun{ ") + c.call +
                       "; return 0; }) catch(e) 1; } return r;"),
                  "1")
            << c.why << ": catchable";
    }
    // A call site whose argument count the method does not take raises on every call.
    EXPECT_EQ(with("n: 0; for(i: 0; i < 4; ++i){ n += (dofun{ a.hit(i, i); return 0; }) catch(e) 1; } return n;"), "4");
    // A native that runs script deep enough to move the script stack: the result still lands
    // in the calling frame.
    EXPECT_EQ(with("deep: fun(n){ return n == 0 ? 0 : 1 + callee(n - 1); }\n"
                   "s: 0; for(i: 0; i < 3; ++i){ a.setPos(i, 0); s += a.apply(fun(x){ return x + deep(150); }); } return s;"),
              "453");
}

// Objects found by key, as a pool keeps them: key k names things[k - 1] while it is live.
struct Thing {
    int value = 0;
    bool live = true;
};
// A fixed pool; key k refers to `things[k - 1]`.
Thing things[2];
// Keys outside 1 to 2, or a slot no longer live, resolve to null.
void* findThing(std::uint64_t key) {
    return key >= 1 && key <= 2 && things[key - 1].live ? &things[key - 1] : nullptr;
}

TEST_F(ApiBind, WarmCallSitesFindKeyedObjectsAgainOnEveryCall) {
    for (const bool plain : {false, true}) {
        // Encodes a pointer as its pool index plus 1 and decodes with `findThing`. The outer loop
        // runs once with each setting of the third field.
        xtal::RefCodec codec{[](const void* p) { return static_cast<std::uint64_t>(static_cast<const Thing*>(p) - things) + 1; },
                             findThing, plain ? &findThing : nullptr};
        xtal::declareClass<Thing>("Thing", [](xtal::ClassBinder<Thing>& c) {
            // Taking `things[1]` marks it dead, so its key stops resolving after the first call.
            c.method("take", [](Thing& t) { t.live = &t != &things[1]; return ++t.value; });
        }, codec);
        // The pool is global, so each round resets it.
        things[0] = things[1] = Thing{};
        xtal::Handle code(xtal::compileBytes("fun f(list){ r: []; list{ r.push_back(it.take()); } return r; }", "keyed.xtal"));
        xtal::runToplevel(code.get());
        xtal::Handle list(xtal::makeArray());
        for (int i = 0; i < 3; ++i) xtal::arrayPush(list.get(), xtal::ref(&things[0]));
        xtal::arrayPush(list.get(), xtal::ref(&things[1]));
        // `things[0]` counts 1, 2, 3 and `things[1]` counts 1.
        EXPECT_EQ(xtal::toString(xtal::call(xtal::member(code.get(), "f"), {list.get()})), "[1, 2, 3, 1]") << plain;
        // things[1] went with its first call: the same call site now reports the stale reference.
        xtal::call(xtal::member(code.get(), "f"), {list.get()});
        ASSERT_TRUE(xtal::hasException()) << plain;
        const std::string error = xtal::exceptionText(xtal::takeException());
        EXPECT_NE(error.find("XRE1037"), std::string::npos) << plain << ": " << error;
        // The second run takes `things[0]` three more times (4, 5, 6) before the dead `things[1]`
        // raises XRE1037.
        EXPECT_EQ(things[0].value, 6) << plain;
    }
}

TEST_F(ApiBind, NamedAndDefaultTrailingParameters) {
    EXPECT_EQ(with("return a.getCommand(\"hadoken\");"), "true") << "pad defaults to 0";
    EXPECT_EQ(with("return a.getCommand(\"hadoken\", 1);"), "false");
    EXPECT_EQ(with("return a.getCommand(\"hadoken\", pad: 1);"), "false");
    actor.turned = true;
    EXPECT_EQ(with("return a.getCommand(\"hadoken\", pad: 1);"), "true");
    // Missing required arguments and surplus arguments both raise XRE1006. An unknown parameter
    // name raises XRE1036.
    EXPECT_NE(with("return a.getCommand();").find("XRE1006"), std::string::npos) << "required parameter missing";
    EXPECT_NE(with("return a.getCommand(\"x\", 0, 1);").find("XRE1006"), std::string::npos) << "too many";
    EXPECT_NE(with("return a.getCommand(\"x\", button: 1);").find("XRE1036"), std::string::npos) << "unknown name";
}

TEST_F(ApiBind, ReferencesAreNonOwningAndKeepTheirClass) {
    EXPECT_EQ(with("return a.class === CActor;"), "true");
    EXPECT_EQ(with("return a is CActor;"), "true");
    EXPECT_EQ(with("return getManager().find(\"hero\") === a;"), "true") << "same object, same reference";
    EXPECT_EQ(with("return getManager().find(\"nobody\");"), "null");
    EXPECT_EQ(with("a.hit(2); return getManager().countHits(a);"), "2");
    // A `T&` parameter rejects null, and a reference of another bound class is rejected too.
    EXPECT_NE(with("return getManager().countHits(null);").find("XRE1001"), std::string::npos) << "T& never null";
    EXPECT_NE(with("return getManager().countHits(getManager());").find("XRE1001"), std::string::npos) << "wrong class";
    // A full collection neither frees nor touches the native object.
    EXPECT_EQ(with("full_gc(); return a.hit(1);"), "3");
    EXPECT_EQ(actor.hits, 3);
}

TEST_F(ApiBind, CallsThroughCachesSurviveFullCollectionAndRedefinition) {
    xtal::Handle code(xtal::compileBytes("fun step(a){ s: 0; for(i: 0; i < 100; ++i){ s += a.hit(1); } return s; }", "loop.xtal"));
    xtal::runToplevel(code.get());
    xtal::Value step = xtal::member(code.get(), "step");
    // Each of the 100 calls returns the running total, so the sum is 1 + 2 + … + 100 = 5050. This
    // needs hits to start at 0, hence the reset before the second run.
    EXPECT_EQ(xtal::toInt(xtal::call(step, {xtal::ref(&actor)})), 5050);
    xtal::collectFull();
    actor.hits = 0;
    EXPECT_EQ(xtal::toInt(xtal::call(step, {xtal::ref(&actor)})), 5050);
    // Replacing the method is seen by the call site that cached the old one.
    xtal::defineMember(xtal::classOf<Actor>(), "hit", xtal::function("hit", [](int) { return 1; }, {"n"}));
    // The replacement returns 1 on each call, so the same loop now sums to 100.
    EXPECT_EQ(xtal::toInt(xtal::call(step, {xtal::ref(&actor)})), 100);
    EXPECT_FALSE(xtal::hasException());
}

TEST_F(ApiBind, NativeFunctionsAndTheirErrors) {
    xtal::defineGlobal("loadTexture", xtal::function("loadTexture", [](const std::string& name, int cols, int rows) {
        std::vector<int> handles;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) handles.push_back(static_cast<int>(name.size()) * 100 + r * 10 + c);
        return handles;
    }, {"name", "cols", "rows"}));
    // Each handle is the name length times 100, plus the row times 10, plus the column. For "ab"
    // on a 2 by 2 grid that gives 200, 201, 210 and 211.
    EXPECT_EQ(with("return loadTexture(\"ab\", 2, 2);"), "[200, 201, 210, 211]");
    EXPECT_EQ(with("return loadTexture(\"ab\", 0, 5).size;"), "0");
    EXPECT_NE(with("return loadTexture(\"ab\", 2);").find("XRE1006"), std::string::npos);
    // A native that raises: the script can catch it.
    xtal::defineGlobal("fails", xtal::function("fails", []() {
        // The native raises and then returns normally. The script sees the raised exception, whose
        // message starts with the code.
        xtal::raise("XRE1020");
        return 0;
    }));
    EXPECT_EQ(with("return fails() catch(e) e.message;").find("XRE1020"), 0u);
    // A C++ exception in a native becomes a script exception, not a crash.
    xtal::defineGlobal("throwsCxx", xtal::function("throwsCxx", []() -> int { throw std::runtime_error("map not found"); }));
    // The C++ exception's message becomes the script exception's message, and the error names the
    // calling script line.
    EXPECT_EQ(with("return throwsCxx() catch(e) e.message;"), "map not found");
    EXPECT_NE(with("throwsCxx(); return 0;").find("bind.xtal:1"), std::string::npos);
}

} // namespace

// Each script call to `apply` re-enters script from C++ through `callee`, with no end. The test
// expects the recursion to end in a stack-overflow script error at the script line.
TEST_F(ApiBind, ScriptRecursionThroughABoundNativeIsAnErrorNotACrash) {
    // apply calls back into script from C++; the script calls apply again without end.
    std::string deep = with("return a.apply(fun(x){ return a.apply(callee); });");
    EXPECT_NE(deep.find("error: "), std::string::npos) << deep;
    EXPECT_NE(deep.find("stack overflow"), std::string::npos) << deep;
    EXPECT_NE(deep.find("bind.xtal:1"), std::string::npos) << deep;
    // After the overflow the same engine still works: x is 4, so the function returns 40.
    EXPECT_EQ(with("a.setPos(4, 5); return a.apply(fun(x){ return x * 10; });"), "40") << "the environment still works";
}
