// kestav-bench-xtal: runs each workload in Xtal and in Lua 5.4 in one process and prints
// both times and the ratio Xtal / Lua (target: at most 1.0, never above 1.3), then the
// time of one light collection step with a million live objects in an array and in a map
// (target: at most 1 ms).
// Each figure is the best of several runs of processor time, the two languages taking turns,
// so a busy machine disturbs it less and disturbs both alike.
#include "xtal/Bind.h"
#include "xtal/Xtal.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace {

constexpr int kRuns = 5;

// Processor time of this process in ms: on a shared machine, time spent waiting for a
// core does not count against either language.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Best processor time of each side over kRuns turns. The sides take turns (Xtal, Lua,
// Xtal, ...) so that both meet the same machine load and the same warm-up.
struct Best {
    double xtal = 1e30, lua = 1e30;
};
Best bestOfTurns(const std::function<void()>& xtalWork, const std::function<void()>& luaWork) {
    Best best;
    for (int i = 0; i < kRuns; ++i) {
        double t0 = cpuMs();
        xtalWork();
        double t1 = cpuMs();
        luaWork();
        double t2 = cpuMs();
        best.xtal = std::min(best.xtal, t1 - t0);
        best.lua = std::min(best.lua, t2 - t1);
    }
    return best;
}

// A native object both languages call into.
struct Counter {
    std::int64_t total = 0;
    int add(int n) {
        total += n;
        return static_cast<int>(total);
    }
};

void bindCounter(xtal::ClassBinder<Counter>& c) { c.method("add", &Counter::add, {"n"}); }

// ------------------------------------------------------------------ Xtal side

bool xtalFailed() {
    if (!xtal::hasException()) return false;
    std::fprintf(stderr, "xtal: %s\n", xtal::exceptionText(xtal::takeException()).c_str());
    return true;
}

// ------------------------------------------------------------------ Lua side

bool luaCheck(lua_State* L, int status) {
    if (status == LUA_OK) return true;
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
}

int luaCounterAdd(lua_State* L) {
    auto* c = *static_cast<Counter**>(luaL_checkudata(L, 1, "Counter"));
    lua_pushinteger(L, c->add(static_cast<int>(luaL_checkinteger(L, 2))));
    return 1;
}

void pushLuaCounter(lua_State* L, Counter* c) {
    *static_cast<Counter**>(lua_newuserdatauv(L, sizeof(Counter*), 0)) = c;
    if (luaL_newmetatable(L, "Counter")) {
        lua_newtable(L);
        lua_pushcfunction(L, luaCounterAdd);
        lua_setfield(L, -2, "add");
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
}

// ------------------------------------------------------------------ workloads

struct Workload {
    const char* name;
    const char* xtal;
    const char* lua;
};

const Workload kWorkloads[] = {
    {"fib(30) recursive",
     "fib: fun(n){ if(n < 2) return n; return fib(n - 1) + fib(n - 2); } fib(30);",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end fib(30)"},
    {"nested loops, 10M additions",
     "sum: 0; for(i: 0; i < 10000; ++i){ for(j: 0; j < 1000; ++j){ sum += j; } }",
     "local sum = 0 for i = 0, 9999 do for j = 0, 999 do sum = sum + j end end"},
    {"1M method calls",
     "class P { _v: 0; add(n){ _v += n; return _v; } } p: P(); for(i: 0; i < 1000000; ++i){ p.add(1); }",
     "local P = {} P.__index = P function P.new() return setmetatable({v = 0}, P) end "
     "function P:add(n) self.v = self.v + n return self.v end "
     "local p = P.new() for i = 1, 1000000 do p:add(1) end"},
    {"array push + iterate 1M",
     "a: []; for(i: 0; i < 1000000; ++i){ a.push_back(i); } s: 0; a{ s += it; }",
     "local a = {} for i = 0, 999999 do a[#a + 1] = i end local s = 0 for _, v in ipairs(a) do s = s + v end"},
    {"string concatenation 20k",
     "s: \"\"; for(i: 0; i < 20000; ++i){ s ~= \"ab\"; }",
     "local s = \"\" for i = 1, 20000 do s = s .. \"ab\" end"},
    {"allocate 1M small objects",
     "class V { _x; _y; initialize(_x, _y){ } } for(i: 0; i < 1000000; ++i){ v: V(i, i); }",
     "for i = 1, 1000000 do local v = {x = i, y = i} end"},
    // Game-style vectors: public fields read through their accessors, a constructor with
    // named arguments and defaults, an in-place operator.
    {"vector v += u, 5M",
     "class Vec { + _x; + _y; initialize(_x: 0, _y: 0){ } "
     "op_add_assign(v){ _x += v.x; _y += v.y; return this; } } "
     "v: Vec(x: 0, y: 0); u: Vec(x: 1, y: 2); for(i: 0; i < 5000000; ++i){ v += u; }",
     "local Vec = {} Vec.__index = Vec "
     "function Vec.new(x, y) return setmetatable({x = x or 0, y = y or 0}, Vec) end "
     "Vec.__add = function(a, b) a.x = a.x + b.x a.y = a.y + b.y return a end "
     "local v = Vec.new(0, 0) local u = Vec.new(1, 2) for i = 1, 5000000 do v = v + u end"},
    // The same with an operator that returns a new object: allocation plus operator.
    {"Vec2D v = v + u (new object), 2M",
     "class Vec2D { + _x; + _y; initialize(_x, _y){ } op_add(v){ return Vec2D(_x + v.x, _y + v.y); } } "
     "v: Vec2D(0, 0); u: Vec2D(1, 2); for(i: 0; i < 2000000; ++i){ v = v + u; }",
     "local Vec2D = {} Vec2D.__index = Vec2D "
     "function Vec2D.new(x, y) return setmetatable({x = x, y = y}, Vec2D) end "
     "Vec2D.__add = function(a, b) return Vec2D.new(a.x + b.x, a.y + b.y) end "
     "local v = Vec2D.new(0, 0) local u = Vec2D.new(1, 2) for i = 1, 2000000 do v = v + u end"},
};

} // namespace

int main() {
    static xtal::Adapters adapters = xtal::defaultAdapters();
    xtal::initialize(adapters);
    xtal::declareClass<Counter>("Counter", &bindCounter);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);

    std::printf("%-36s %10s %10s %8s\n", "workload", "xtal ms", "lua ms", "ratio");
    auto row = [](const char* name, Best b) {
        std::printf("%-36s %10.2f %10.2f %8.2f\n", name, b.xtal, b.lua, b.xtal / b.lua);
        std::fflush(stdout);
    };
    // Each script is compiled once; each turn calls its top level.
    for (const Workload& w : kWorkloads) {
        xtal::Handle code(xtal::compileBytes(w.xtal, "<bench>"));
        bool ok = !xtalFailed() && luaCheck(L, luaL_loadstring(L, w.lua));
        if (!ok) {
            std::printf("%-36s failed\n", w.name);
            continue;
        }
        int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        row(w.name, bestOfTurns(
                        [&] {
                            xtal::call(code.get());
                            xtalFailed();
                        },
                        [&] {
                            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
                            luaCheck(L, lua_pcall(L, 0, 0, 0));
                        }));
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }

    Counter counter;
    constexpr int kCalls = 1000000;
    {
        // From C++: a script function called with a native object 1M times.
        xtal::Handle code(xtal::compileBytes("return fun(c){ return 1; };", "<bench>"));
        xtal::Handle fn(xtal::call(code.get()));
        xtalFailed();
        xtal::Value ref = xtal::ref(&counter);
        luaCheck(L, luaL_dostring(L, "function take(c) return 1 end"));
        lua_getglobal(L, "take");
        int fref = luaL_ref(L, LUA_REGISTRYINDEX);
        pushLuaCounter(L, &counter);
        int cref = luaL_ref(L, LUA_REGISTRYINDEX);
        row("C++ calls script fn(native) 1M", bestOfTurns(
                                                  [&] {
                                                      for (int i = 0; i < kCalls; ++i) xtal::call(fn.get(), {ref});
                                                      xtalFailed();
                                                  },
                                                  [&] {
                                                      for (int i = 0; i < kCalls; ++i) {
                                                          lua_rawgeti(L, LUA_REGISTRYINDEX, fref);
                                                          lua_rawgeti(L, LUA_REGISTRYINDEX, cref);
                                                          lua_call(L, 1, 1);
                                                          lua_pop(L, 1);
                                                      }
                                                  }));

        // From script: a native method called 1M times.
        xtal::Handle loop(xtal::compileBytes("return fun(c){ for(i: 0; i < 1000000; ++i){ c.add(1); } };", "<bench>"));
        xtal::Handle loopFn(xtal::call(loop.get()));
        xtalFailed();
        luaCheck(L, luaL_dostring(L, "function loop(c) for i = 1, 1000000 do c:add(1) end end"));
        row("script calls native method 1M", bestOfTurns(
                                                 [&] {
                                                     xtal::call(loopFn.get(), {xtal::ref(&counter)});
                                                     xtalFailed();
                                                 },
                                                 [&] {
                                                     lua_getglobal(L, "loop");
                                                     lua_rawgeti(L, LUA_REGISTRYINDEX, cref);
                                                     luaCheck(L, lua_pcall(L, 1, 0, 0));
                                                 }));
    }
    lua_close(L);

    // One light step with a million live objects, held by an array and by a map: the step's
    // work is bounded, so its time must not grow with the heap or with one container's size.
    const struct {
        const char* name;
        const char* script;
    } heaps[] = {
        {"in an Array", "class N { _a; initialize(_a){ } } live: []; "
                        "for(i: 0; i < 1000000; ++i){ live.push_back(N(i)); } return live;"},
        {"in a Map", "class N { _a; initialize(_a){ } } live: [:]; "
                     "for(i: 0; i < 1000000; ++i){ live[i] = N(i); } return live;"},
    };
    for (const auto& heap : heaps) {
        xtal::Handle code(xtal::compileBytes(heap.script, "<bench>"));
        xtal::Handle live(xtal::call(code.get()));
        if (xtalFailed()) continue;
        constexpr int kSteps = 200;
        double worst = 0, total = 0;
        for (int i = 0; i < kSteps; ++i) {
            double t0 = cpuMs();
            xtal::collectLight();
            double ms = cpuMs() - t0;
            worst = std::max(worst, ms);
            total += ms;
        }
        std::printf("light GC step, 1M live objects %s: %.3f ms mean, %.3f ms worst (target <= 1 ms)\n", heap.name,
                    total / kSteps, worst);
        live = xtal::Handle();
        xtal::collectFull();
    }
    xtal::uninitialize();
    return 0;
}
