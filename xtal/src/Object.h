// Object: the heap objects of the language (header, strings, arrays, maps, classes,
// functions, fibers, instances) and the rules for Map keys.
//
// Every heap object derives from Object, is created with Gc::make<T>(...) (never `new`)
// and is freed only by the collector. An object reports the values it holds through
// trace(); a store of a value into an object already on the heap goes through one of the
// mutators below or calls writeBarrier() itself (see Gc.h for why).
//
// Who writes what: this file and the VM own the core (Object, Class, String, Array, Map,
// Values, Arguments, functions, Fiber, Instance, exceptions). The builtin library
// (xtal/src/lib/) adds methods to the core classes through Bind.h and may add its own
// object kinds (ranges, iterators, Set) by deriving from Object with Kind::Other.
#pragma once

#include "xtal/Bind.h"
#include "xtal/Value.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xtal {

class Gc;
class Vm;
class StateWriter;
class StateReader;
struct Class;
struct String;
struct Proto;
struct NativeCall;
struct NativeFunction;
struct Closure;

enum class Kind : std::uint8_t {
    String, Array, Map, Values, Arguments, Box, Proto, Closure, NativeFunction,
    Fiber, Class, Instance, Other,
};

struct Object {
    Object* gcNext = nullptr;   // the collector's list of all objects
    Class* cls;                 // the script class (never null once made)
    const Kind kind;
    std::uint8_t gcColor = 0;   // managed by Gc only

    Object(Kind k, Class* c) : cls(c), kind(k) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;
    // Marks every value and object this object holds (Gc::mark).
    virtual void trace(Gc&) {}
    // Approximate bytes owned, for pacing the collector.
    virtual std::size_t byteSize() const { return sizeof(Object); }
    // Heap snapshots (Snapshot.h): an object whose contents can change after it is made writes
    // them and answers true; loadState reads them back in the same order. Objects that never
    // change (strings, code, functions) write nothing.
    virtual bool saveState(StateWriter&) const { return false; }
    virtual void loadState(StateReader&) {}
};

// Restores the collector's invariant after storing `child` into `parent` (Gc.h).
void writeBarrier(Object* parent, Value child);

// --------------------------------------------------------------------- String

std::uint32_t hashBytes(std::string_view s);

// Immutable bytes (Shift-JIS text). The hash is FNV-1a of the bytes: fixed, seedless;
// computed on first use, because most strings (concatenation results) are never hashed.
struct String final : Object {
    std::string bytes;
    bool interned = false;

    String(Class* c, std::string_view s);
    String(Class* c, std::string_view a, std::string_view b);   // a ~ b, one copy
    std::string_view view() const { return bytes; }
    std::uint32_t hash() const {
        if (!hashed_) {
            hash_ = hashBytes(bytes);
            hashed_ = true;
        }
        return hash_;
    }
    std::size_t byteSize() const override { return sizeof(String) + bytes.capacity(); }

private:
    mutable std::uint32_t hash_ = 0;
    mutable bool hashed_ = false;
};

// --------------------------------------------------------------------- Array

struct Array final : Object {
    std::vector<Value> items;

    explicit Array(Class* c) : Object(Kind::Array, c) {}
    void push(Value v) {
        writeBarrier(this, v);
        if (items.size() == items.capacity()) pushGrowing(v);
        else items.push_back(v);
    }
    void set(std::size_t i, Value v) { writeBarrier(this, v); items[i] = v; }
    void trace(Gc& gc) override;
    bool saveState(StateWriter& w) const override;
    void loadState(StateReader& r) override;
    std::size_t byteSize() const override { return sizeof(Array) + items.capacity() * sizeof(Value); }

private:
    // A push that grows the storage: the growth counts as allocation for the collector's
    // pacing, so arrays built by pushing free their garbage like other allocation does.
    void pushGrowing(Value v);
};

// --------------------------------------------------------------------- Map

// Map keys: Int, Float, Bool, null and undefined by value and type (1 and 1.0 differ),
// Strings by content, everything else by identity.
bool keyEquals(Value a, Value b);
std::uint32_t keyHash(Value v);

// Hash map that iterates in insertion order: entries in a vector (erased ones are holes
// until the next compaction), an open-addressed index of entry positions beside it.
// Identity keys hash by address, which only changes the index layout, never the order.
struct Map final : Object {
    struct Entry {
        Value key, value;
        bool live;
    };
    std::vector<Entry> entries;      // iterate i = 0..entries.size(), skip !live
    Value defaultValue = Value::undefined();
    bool isSet = false;              // a Set: iteration yields keys only

    explicit Map(Class* c) : Object(Kind::Map, c) {}
    std::size_t size() const { return count_; }
    const Value* find(Value key) const;            // null when absent
    void set(Value key, Value value);
    bool erase(Value key);
    void clear();
    void trace(Gc& gc) override;
    std::size_t byteSize() const override { return sizeof(Map) + entries.capacity() * sizeof(Entry) + index_.capacity() * 4; }
    bool saveState(StateWriter& w) const override;
    void loadState(StateReader& r) override;

private:
    std::int64_t slotOf(Value key, std::uint32_t h) const;
    void rehash(std::size_t capacity);
    std::vector<std::uint32_t> index_;   // entry position + 1; 0 = empty slot
    std::size_t count_ = 0;
};

// --------------------------------------------------- multiple values, Arguments

// A multiple value `(a, b)` used as one value. Always two or more elements when made by
// the VM (one value is just that value, none is undefined).
struct Values final : Object {
    std::vector<Value> items;
    explicit Values(Class* c) : Object(Kind::Values, c) {}
    void trace(Gc& gc) override;
};

// The `...rest` object: surplus positional arguments and unmatched named ones.
struct Arguments final : Object {
    std::vector<Value> ordered;
    std::vector<std::pair<String*, Value>> named;   // in call order
    explicit Arguments(Class* c) : Object(Kind::Arguments, c) {}
    Value namedValue(std::string_view name) const;   // undefined when absent
    void trace(Gc& gc) override;
};

// --------------------------------------------------------------------- functions

// A captured variable: closures share the cell, so they see each other's stores.
struct Box final : Object {
    Value value;
    explicit Box(Class* c) : Object(Kind::Box, c) {}
    void trace(Gc& gc) override;
    bool saveState(StateWriter& w) const override;
    void loadState(StateReader& r) override;
};

enum class FunKind : std::uint8_t { Fun, Method, Fiber, Lambda };

enum class Access : std::uint8_t { Public, Protected, Private };

// How a nested function finds a captured variable when its closure is made.
struct CaptureDesc {
    bool fromLocal;      // true: the parent's local slot (holding a Box); false: the parent's capture
    std::uint32_t index;
};

// A class created by the code (class expression or statement).
struct ClassDesc {
    std::uint32_t nameConst;                 // constant index of the name String, or kNone
    bool singleton = false;
    std::vector<std::uint32_t> ivarNames;    // constant indices of own ivar names (no underscore)
    std::uint32_t bodyProto;                 // proto run with this = the class, defining members
    std::uint32_t ivarInitProto;             // proto run with this = a new instance, or kNone
};
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Per call site cache of a member look-up (not serialised; rebuilt on use).
struct InlineCache {
    Class* receiverClass = nullptr;   // the class dispatched on (the receiver itself for a class)
    bool receiverIsClass = false;     // a class receiver also sees the Class methods
    std::uint32_t epoch = 0;          // Vm::memberEpoch when filled
    Class* owner = nullptr;           // class holding the member
    std::uint32_t slot = 0;           // index into owner->members
    // Send only: the member is an accessor of an instance variable of the receiver, which
    // a call through the warm cache reads (1) or writes (2) directly, at index `ivar`; or
    // (3) the Array's own push_back, done in place.
    std::uint8_t accessor = 0;
    std::uint32_t ivar = 0;
    // Send only: the member is a script method of plain arity, which a send through the
    // warm cache enters directly.
    Closure* method = nullptr;
    // Send only: the member is a bound method with a direct entry, and the receiver a native
    // reference with tag `nativeTag`; a send through the warm cache calls it directly.
    NativeFunction* native = nullptr;
    std::uint16_t nativeTag = 0;
};

// Compiled code of one function (also of a file's top level and of a class body).
// Instructions are 32-bit words: an opcode followed by its operands (Opcodes.h fixes
// how many). Jump operands are absolute word offsets into `code`.
struct Proto final : Object {
    std::string name;                        // for messages; "<toplevel>" for a file
    std::string file;
    FunKind funKind = FunKind::Fun;
    std::uint32_t numParams = 0;             // declared parameters, excluding ...rest
    std::uint32_t numRequired = 0;           // parameters without default
    bool hasVarargs = false;                 // its slot follows the parameters
    std::vector<std::uint32_t> paramNames;   // constant indices (String), one per parameter
    std::uint32_t numLocals = 0;             // slots incl. parameters and ...rest
    std::uint32_t maxStack = 0;              // operand stack depth above the locals
    std::vector<std::uint32_t> code;
    std::vector<Value> constants;            // Int, Float, String, null, undefined, bool only
    std::vector<Proto*> protos;              // nested functions
    std::vector<ClassDesc> classes;
    std::vector<CaptureDesc> captures;
    std::vector<std::pair<std::uint32_t, std::int32_t>> lines;   // (first pc, line), ascending pc
    std::uint32_t numCaches = 0;             // inline caches used by member instructions
    std::uint32_t numOnce = 0;               // `once` and switch-case cells
    bool classBody = false;                  // runs with this = the class being defined
    struct LocalName {
        std::uint32_t nameConst;             // String constant
        std::uint32_t slot;
        std::uint32_t fromPc, toPc;          // visible for fromPc <= pc < toPc
    };
    // Serialised: eval inside code loaded from bytecode sees the frame's variables only
    // through these two.
    std::vector<LocalName> localNames;       // for eval in a running frame
    std::vector<std::uint32_t> captureNames; // String constant per capture
    std::vector<std::uint32_t> toplevelNames;   // file's top level only: constant indices of the
                                                // names that are the code object's first members

    // Run-time state, not serialised.
    Class* codeObject = nullptr;             // the code object this code belongs to
    std::vector<InlineCache> caches;
    std::vector<Value> onceValues;           // undefined-filled sentinel in onceSet
    std::vector<bool> onceSet;
    // For the interpreter's plain-call path, derived from the fields above when the code
    // object is made: the argument count a call may pass straight into the frame (none for
    // lambdas and ...rest), and the stack room such a frame needs.
    static constexpr std::uint32_t kNoPlainArity = ~0u;
    std::uint32_t plainArity = kNoPlainArity;
    std::uint32_t plainFrameRoom = 0;
    // A method whose whole work is returning instance variable `accessorIvar` of its class
    // (or, with accessorSets, storing its one argument there): generated accessors and
    // their hand-written twins. Sends through a warm cache skip its frame.
    static constexpr std::uint32_t kNoAccessor = ~0u;
    std::uint32_t accessorIvar = kNoAccessor;
    bool accessorSets = false;
    // Where a call starts: past the placeholders of parameters no closure captures.
    const std::uint32_t* entry = nullptr;

    explicit Proto(Class* c) : Object(Kind::Proto, c) {}
    int lineAt(std::uint32_t pc) const;
    void trace(Gc& gc) override;
    bool saveState(StateWriter& w) const override;   // the `once` cells
    void loadState(StateReader& r) override;
};

// A script function value: fun, method, lambda (a fiber function makes a Fiber instead).
struct Closure final : Object {
    Proto* proto;
    Value self;                      // captured `this` (unused by methods)
    Class* lexicalClass = nullptr;   // innermost class body the code was written in
    std::vector<Box*> captured;

    Closure(Class* c, Proto* p) : Object(Kind::Closure, c), proto(p) {}
    void trace(Gc& gc) override;
};

// Parameter list of a native function: names (positional order) and defaults for the
// trailing ones. An empty spec with `raw` set passes the arguments through unchecked.
struct NativeParam {
    String* name = nullptr;
    bool hasDefault = false;
    Value defaultValue;
};

using NativeFn = std::function<Value(NativeCall&)>;

struct NativeFunction final : Object {
    String* name;
    NativeFn fn;
    std::vector<NativeParam> params;
    bool raw = true;                 // true: no count check, no named binding
    bool isMethod = true;            // `Fun` parameters reject native methods
    // A bound method's entry for the interpreter's warm sends (Bind.h DirectCall), with the
    // C++ callable it is given; null when the function has none.
    detail::DirectCall direct = nullptr;
    void* directCallable = nullptr;
    std::uint32_t arity = 0;         // params.size()
    std::uint32_t required = 0;      // leading parameters without a default

    NativeFunction(Class* c, String* n, NativeFn f) : Object(Kind::NativeFunction, c), name(n), fn(std::move(f)) {}
    void trace(Gc& gc) override;
};

// --------------------------------------------------------------------- fibers

// What a returning frame's value becomes.
enum class OnReturn : std::uint8_t {
    Value,           // the call's result
    Self,            // an `initialize` run by `Cls(args)`: the call gives `self`
    StoreOpAssign,   // an operator method of `x op= y`: the caller's op-assign instruction
                     // (its pc is one past the opcode) stores the value into its target
};

// One activation record. `base` indexes the fiber's stack: slots [base, base+numLocals)
// are the locals, the operand stack follows. The bytes after `base` are all zero in a
// plain frame, so a return tests them at once (plainReturn).
struct Frame {
    Closure* closure;
    Value self;
    const std::uint32_t* ip;     // next instruction (points into closure->proto->code)
    std::uint32_t base;
    bool returnToNative;         // the interpreter loop that pushed it returns when it pops
    OnReturn onReturn;
    bool hasHandlers;            // a try of this frame installed a handler (Fiber::handlers)
    std::uint8_t unused = 0;
    std::uint32_t pc() const;    // ip as an index into the code
    // None of the three above: one load and compare of the four bytes.
    bool plainReturn() const {
        std::uint32_t special;
        std::memcpy(&special, reinterpret_cast<const char*>(this) + offsetof(Frame, returnToNative), sizeof special);
        return special == 0;
    }
};
static_assert(offsetof(Frame, unused) == offsetof(Frame, returnToNative) + 3 && sizeof(OnReturn) == 1 &&
              sizeof(bool) == 1);

// The frames of a fiber: a growable array whose push stays inline on the call paths.
// Its capacity never passes kLimit, so "room for one more frame" is one compare that
// also enforces the depth limit. A push may move the frames: take pointers to them
// again after it.
class FrameStack {
public:
    static constexpr std::uint32_t kLimit = 20000;   // script frames per fiber before a recursion error
    FrameStack() = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;
    ~FrameStack() { delete[] data_; }
    std::size_t size() const { return static_cast<std::size_t>(top_ - data_); }
    bool empty() const { return top_ == data_; }
    Frame& back() { return top_[-1]; }
    Frame& operator[](std::size_t i) { return data_[i]; }
    // One past the last frame that fits without growing.
    const Frame* end_of_storage() const { return end_; }
    // Makes room for one more frame; false at the depth limit.
    bool reserveOne() { return top_ != end_ || grow(); }
    // Pushes after reserveOne() (or a check of end_of_storage) said there is room.
    void pushUnchecked(const Frame& f) { *top_++ = f; }
    // The interpreter's push: `top` (one past the current frame) becomes the new top frame.
    void setTop(Frame* top) { top_ = top; }
    // False (nothing pushed) at the depth limit.
    bool push_back(const Frame& f) {
        if (!reserveOne()) return false;
        *top_++ = f;
        return true;
    }
    void pop_back() { --top_; }
    void clear() { top_ = data_; }
    const Frame* begin() const { return data_; }
    const Frame* end() const { return top_; }

private:
    bool grow();
    Frame* data_ = nullptr;
    Frame* top_ = nullptr;
    Frame* end_ = nullptr;
};

// An active try: where to go and how deep the stack is.
struct Handler {
    std::uint32_t frame;         // index in Fiber::frames (that frame has hasHandlers set)
    std::uint32_t pc;
    std::uint32_t sp;
};

// A thread of script execution with its own stack. The VM's main execution is a Fiber
// too; `fiber{}` values are Fibers whose first call binds the parameters.
struct Fiber final : Object {
    enum class State : std::uint8_t { Fresh, Suspended, Running, Dead };
    Closure* function = nullptr;     // the fiber's body (null for the main fiber)
    State state = State::Fresh;
    std::vector<Value> stack;
    std::uint32_t sp = 0;
    FrameStack frames;
    std::vector<Handler> handlers;
    Fiber* resumer = nullptr;        // fiber that resumed this one, while running

    explicit Fiber(Class* c) : Object(Kind::Fiber, c) {}
    void trace(Gc& gc) override;
    bool saveState(StateWriter& w) const override;
    void loadState(StateReader& r) override;
    std::size_t byteSize() const override { return sizeof(Fiber) + stack.capacity() * sizeof(Value); }
};

// --------------------------------------------------------------------- classes

struct Member {
    String* name;
    Value key;                       // secondary key; undefined when none
    Value value;
    Access access = Access::Public;
};

// A class, singleton, code object, `builtin`, `global`, `lib` or native class.
// Members live in `members` (stable indices, so caches can keep a slot); `index_`
// finds them by (name, secondary key).
struct Class final : Object {
    String* name = nullptr;
    std::vector<Class*> bases;       // declared order; look-up searches the last first
    std::vector<Member> members;
    bool singleton = false;          // its own only instance (code objects too)
    bool isCode = false;
    bool final = false;
    std::uint16_t nativeId = 0xFFFF; // native class id (Bind.h), 0xFFFF for script classes
    Class* lexicalOuter = nullptr;   // class body this class was written in

    // Instance layout: own ivar names, the function that initialises them, and the
    // flattened blocks of every class in the hierarchy (bases first).
    std::vector<String*> ivarNames;
    Value ivarInit;                  // Closure or undefined
    std::vector<std::pair<Class*, std::uint32_t>> ivarBlocks;
    std::uint32_t totalIvars = 0;
    // Instance layout: takes over the blocks of a base not already in this class's layout,
    // then (addOwnIvarBlock) appends this class's own block once its names are known.
    void inheritIvarBlocks(const Class* base);
    void addOwnIvarBlock();
    std::vector<Value> ivars;        // a singleton's own instance variables; for a code
                                     // object, ivars[0] is its top-level function

    // Native classes: constructor called by `Cls(args)`; empty when none.
    NativeFn construct;

    // The interpreter's caches on this class, valid while `epoch` equals Vm::memberEpoch
    // (every member change and every collection that frees a class bumps it; the pointers
    // are only compared or used while valid, so they need no tracing).
    // Operator methods on instances (op_add ... op_ushr_assign): the method found for
    // `a op b`, keyed by b's class when it came from double dispatch; null when the
    // operator is not a plain script method (the general path then runs).
    struct OperatorCache {
        std::uint32_t epoch = 0;
        Class* argClass = nullptr;   // null: the un-keyed method, any argument
        Closure* method = nullptr;
    };
    std::vector<OperatorCache> operatorCaches;   // by operator, made on first use
    // `Cls(args)`: whether instances are plain (no initialisers to run, script class) and
    // the `initialize` found (undefined when none).
    struct ConstructorCache {
        std::uint32_t epoch = 0;
        bool plain = false;
        Value initialize;
    };
    ConstructorCache constructorCache;

    explicit Class(Class* meta) : Object(Kind::Class, meta) {}
    // Own member only (exact name and key); kNone when absent.
    std::uint32_t findOwn(const String* name, Value key) const;
    // Adds or, when `replace` is set, overwrites; returns the slot. Bumps the member epoch.
    std::uint32_t define(String* name, Value key, Value value, Access access);
    void trace(Gc& gc) override;
    // Restoring notes a change of members, which the caller answers by emptying the caches.
    bool saveState(StateWriter& w) const override;
    void loadState(StateReader& r) override;
    std::size_t byteSize() const override { return sizeof(Class) + members.capacity() * sizeof(Member); }

private:
    struct IndexEntry {
        const String* name;
        std::uint64_t key;
        std::uint32_t slot;
    };
    std::vector<IndexEntry> index_;  // open-addressed on (name hash, key bits)
    void rebuildIndex();
};

// An instance of a script class; its instance variables follow the object.
struct Instance final : Object {
    std::uint32_t numIvars;
    Value* ivars() { return reinterpret_cast<Value*>(this + 1); }
    Instance(Class* c, std::uint32_t n) : Object(Kind::Instance, c), numIvars(n) {}
    // Made by Gc::makeInstance in one block with its variables.
    static void operator delete(void* p) { ::operator delete(p); }
    void trace(Gc& gc) override;
    bool saveState(StateWriter& w) const override;
    void loadState(StateReader& r) override;
    std::size_t byteSize() const override { return sizeof(Instance) + numIvars * sizeof(Value); }
};

// Exception instances are Instances of Exception (or a subclass) whose Exception block
// holds these two instance variables.
inline constexpr std::uint32_t kExceptionMessageIvar = 0;
inline constexpr std::uint32_t kExceptionBacktraceIvar = 1;   // an Array of "file:line: in f"

} // namespace xtal
