// Vm: the process's script environment: core classes, namespaces, the interpreter, calls,
// member look-up with inline caches, exceptions and fibers.
//
// The builtin library (src/lib/) uses this interface directly: vm() gives the one
// environment; natives allocate with vm().gc.make / makeString, call back into script with
// call()/send() (which return undefined and leave hasPending() set on failure) and fail with
// raise(). A native returning after raise() has its result ignored.
#pragma once

#include "Gc.h"
#include "Messages.h"
#include "Object.h"
#include "Opcodes.h"
#include "xtal/Bind.h"
#include "xtal/Xtal.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xtal {

class Vm {
public:
    explicit Vm(const Adapters& adapters);
    ~Vm();

    Gc gc;
    Adapters adapters;
    std::uint32_t generation = 0;      // changes with each environment (Handle validity)
    std::uint32_t memberEpoch = 1;     // bumped by every member change; inline caches compare it
    bool debugEnabled = false;

    Class* core[static_cast<int>(CoreClass::Count_)] = {};
    Class* coreOf(CoreClass c) const { return core[static_cast<int>(c)]; }
    Class* builtin = nullptr;          // standard library namespace; its base is `global`
    Class* global = nullptr;
    Class* lib = nullptr;
    std::vector<Class*> nativeClasses; // by native class id; null until first use
    Class* arrayIteratorClass = nullptr;   // the VM's own iterator over Arrays (iteration blocks)
    Value arrayPushBack;               // Array::push_back, which sends do in place

    // Names the VM looks up often, interned once (and kept alive as roots).
    struct Names {
        String* blockFirst;
        String* blockNext;
        String* initialize;
        String* opCall;
        String* operators[24];   // op_add .. op_ushr, then op_add_assign .. op_ushr_assign
    } names{};

    // ---- values
    String* intern(std::string_view s);          // one String per distinct text (weak)
    String* makeString(std::string_view s);      // a fresh, not interned String
    Value str(std::string_view s) { return Value::object(makeString(s)); }
    Array* makeArray();
    Map* makeMap();
    Value makeValues(const Value* v, std::size_t n);   // 0 → undefined, 1 → v[0], else Values
    Class* makeClass(std::string_view name, Class* base = nullptr);
    Class* classOf(Value v) const { return v.isObject() ? v.asObject()->cls : classOfNonObject(v); }
    bool isInstanceOf(Value v, Class* c) const;  // `v is c`
    bool inherits(Class* c, Class* base) const;  // c == base or derives from it (Any: always)

    // ---- members
    // Member `name#key` as seen from `obj` (class chain, then Any; code objects: mixins,
    // builtin, global). False when absent. Does not check accessibility.
    bool findMember(Value obj, const String* name, Value key, Class*& owner, std::uint32_t& slot);
    Value memberOf(Value obj, std::string_view name);   // undefined when absent
    // `obj::name: v` (XRE1011 when it exists, except on global, where it is replaced).
    // A class body's own definitions pass `replace`: a later definition of the same
    // name and key replaces the earlier one.
    bool defineMember(Value obj, String* name, Value key, Value v, Access access, bool replace = false);

    // ---- calls (from natives and the host). Each returns undefined with hasPending() on failure.
    Value call(Value callee, const Value* args, std::uint32_t argc,
               const std::pair<Value, Value>* named = nullptr, std::uint32_t namedCount = 0) {
        // A script function, the host's usual callee (a passive, every frame, for every actor),
        // goes straight to its frame.
        if (callee.isObject() && callee.asObject()->kind == Kind::Closure) {
            auto* c = static_cast<Closure*>(callee.asObject());
            const Value self = c->proto->funKind == FunKind::Method ? Value::null() : c->self;
            return runClosureOn(current_, c, self, args, argc, named, namedCount);
        }
        return callWithThis(callee, Value::null(), args, argc, named, namedCount);
    }
    Value callWithThis(Value callee, Value self, const Value* args, std::uint32_t argc,
                       const std::pair<Value, Value>* named = nullptr, std::uint32_t namedCount = 0);
    // recv.name(args): look up name on recv's class and call it with this = recv.
    Value send(Value recv, std::string_view name, const Value* args = nullptr, std::uint32_t argc = 0,
               const std::pair<Value, Value>* named = nullptr, std::uint32_t namedCount = 0);
    // As send, but undefined without raising when the member is absent (`.?`).
    Value sendMaybe(Value recv, std::string_view name, const Value* args = nullptr, std::uint32_t argc = 0);

    // ---- exceptions
    bool hasPending() const { return pendingSet_; }
    Value takePending();
    void raiseValue(Value exception);            // non-Exceptions are wrapped in RuntimeError
    void raise(std::string_view key, const MessageArgs& args = {});
    Value makeException(Class* cls, std::string_view message);
    std::string exceptionMessage(Value exception);

    // ---- conversions (script semantics: to_s / to_i methods where not built in)
    std::string toString(Value v);               // raises and gives "" when to_s fails
    Value toStringValue(Value v);

    // ---- collection
    void lightStep();
    void fullCollect();

    // ---- host handles (roots)
    std::uint32_t newHandle(Value v);
    void freeHandle(std::uint32_t slot);
    Value& handle(std::uint32_t slot) { return handles_[slot]; }
    void setHandle(std::uint32_t slot, Value v);

    // ---- compilation (Compiler.cpp / Serialize.cpp); null + pending on error
    Value compileSource(std::string_view source, std::string_view fileName);
    Proto* compileProto(std::string_view source, std::string_view fileName);   // not rooted
    // For eval: code whose top level runs as part of the script frame that is calling the
    // native now (it reads and assigns that frame's variables, `this` and instance
    // variables). Run it at once, from that native, with call().
    Value compileInCaller(std::string_view source, std::string_view fileName);
    Value loadCode(std::string_view bytes, std::string_view fileName);   // source or bytecode
    Value makeCodeObject(Proto* toplevel);       // wraps a compiled top-level proto

    Fiber* mainFiber() const { return main_; }
    Fiber* currentFiber() const { return current_; }

    // Interpreter entry: runs `fiber` from its top frame until the frame marked
    // returnToNative returns (result) or the fiber yields.
    Value execute(Fiber* fiber);

    // ---- pieces of the interpreter, also used by the library
    Value resumeFiber(Fiber* fib, const Value* args, std::uint32_t argc,
                      const std::pair<Value, Value>* named, std::uint32_t namedCount);
    Value callNative(NativeFunction* nf, Value self, const Value* args, std::uint32_t argc,
                     const std::pair<Value, Value>* named, std::uint32_t namedCount);
    Value instantiate(Class* cls, const Value* args, std::uint32_t argc,
                      const std::pair<Value, Value>* named, std::uint32_t namedCount);
    Value binary(Op op, Value a, Value b);       // Add..NotIn with script semantics
    Value unary(Op op, Value a);                 // Pos, Neg, Com, Not, Inc, Dec
    Value opAssign(Op op, Value a, Value b);     // a op= b (op is Add..Ushr)
    Value index(Value a, Value key);             // a[key]
    void storeIndex(Value a, Value key, Value v);
    // An operator method (`name`, then `name#ClassOf(arg)`); found=false when neither exists.
    Value sendOperator(Value a, const char* name, const Value* args, std::uint32_t argc, bool& found);

private:
    Class* classOfNonObject(Value v) const;
    void makeCoreClasses();
    void bindCore();
    void markRoots(Gc& gc);
    bool enterClosure(Fiber* f, std::uint32_t calleeIdx, Closure* c, Value self, std::uint32_t argc,
                      std::uint32_t namedCount, bool returnToNative);
    // enterClosure's binding of named arguments and defaults (kept out of its fast path).
    bool enterClosureBinding(Fiber* f, std::uint32_t calleeIdx, Closure* c, Value self, std::uint32_t argc,
                             std::uint32_t namedCount, bool returnToNative);
    bool bindParams(Fiber* f, Proto* p, std::uint32_t base, std::uint32_t argc,
                    const std::pair<Value, Value>* named, std::uint32_t namedCount, Value callee, bool lenient);
    Value runClosureOn(Fiber* f, Closure* c, Value self, const Value* args, std::uint32_t argc,
                       const std::pair<Value, Value>* named, std::uint32_t namedCount);
    Value binarySlow(Op op, Value a, Value b);
    // The plain script method an instance runs for operator `index` (names.operators)
    // with argument b, through its class's cache; null when there is none.
    Closure* operatorMethod(Value a, std::uint32_t index, Value b);
    // `Cls(args)` makes a bare instance (a script class without initialisers to run).
    bool plainInstances(Class* cls) const;
    bool cachedFind(InlineCache& ic, Value recv, const String* name, Value key, Class*& owner, std::uint32_t& slot,
                    Value caller);
    void ensureStack(Fiber* f, std::size_t need) {   // on every call: the check stays inline
        if (f->stack.size() < need) growStack(f, need);
    }
    void growStack(Fiber* f, std::size_t need);
    bool nestedTooDeeply();   // raises the stack-overflow error when C++ re-entries hit the limit
    void appendBacktrace(Value exception, Fiber* f);

    std::unordered_map<std::string_view, String*> interned_;
    std::vector<Value> handles_;
    std::vector<std::uint32_t> freeHandles_;
    Fiber* main_ = nullptr;
    Fiber* current_ = nullptr;
    Value pending_;
    bool pendingSet_ = false;
    std::uint32_t nativeDepth_ = 0;   // C++ re-entries into the interpreter (depth guard)
    std::string directError_;         // what a C++ exception of a direct native call said
    static constexpr std::uint32_t kDirectArgs = 8;
    Value directArgs_[kDirectArgs];   // a direct native call's arguments with defaults filled in
public:
    std::vector<Value> extraRoots;    // values the library keeps for the environment's life
    std::vector<const struct StateBuffer*> snapshots;   // heap snapshots alive: roots (Snapshot.h)
};

// The process's environment (initialize() must have run). Inline: natives and the host
// interface ask for it on every call.
extern Vm* g_vm;
inline Vm& vm() { return *g_vm; }
inline bool hasVm() { return g_vm != nullptr; }

// Fiber state helpers used by the Fiber class methods.
Value fiberResume(Fiber* f, const Value* args, std::uint32_t argc);
void fiberHalt(Fiber* f);

} // namespace xtal
