// Xtal: the embedding interface of the script language, the only door the host uses.
//
// One environment per process: initialize() once with the host's adapters, then compile,
// run, call, read members. Failures never throw: a failing operation returns null or
// undefined and leaves a pending exception that the host takes with takeException().
//
// Values and collection: a Value in a C++ variable is safe until the next collection
// point (a call into script, collectLight(), collectFull()). Values kept longer (a code
// object, a callback) go in a Handle, which the collector treats as a root.
//
// Team note: Value is in xtal/Value.h (public, because Bind.h converts values inline).
// Core classes, functions and the VM are xtal-vm's (src/Vm.*, Object.*, Gc.*, Api.cpp,
// Bind.cpp); print/println/printf, String/Array/Map/... methods, math, ranges,
// iterators, Set, eval/compile are xtal-lib's (src/lib/), registered through Bind.h on
// the classes returned by coreClass().
#pragma once

#include "xtal/Value.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xtal {

// ------------------------------------------------------------------ adapters

// Script standard input, output and error (byte-exact).
class StreamAdapter {
public:
    virtual ~StreamAdapter() = default;
    virtual std::size_t readInput(void* buffer, std::size_t size) = 0;   // bytes read; 0 at end
    virtual void writeOutput(const void* data, std::size_t size) = 0;
    virtual void writeError(const void* data, std::size_t size) = 0;
    virtual void flushOutput() = 0;
};

// Operating-system threads and synchronisation for the language's own threads (the
// language starts none unless a script asks). Handles are opaque pointers.
class ThreadAdapter {
public:
    virtual ~ThreadAdapter() = default;
    virtual void* startThread(void (*entry)(void*), void* argument) = 0;
    virtual void joinThread(void* thread) = 0;
    virtual void closeThread(void* thread) = 0;
    virtual void* createMutex() = 0;
    virtual void lockMutex(void* mutex) = 0;
    virtual void unlockMutex(void* mutex) = 0;
    virtual void deleteMutex(void* mutex) = 0;
    virtual void* createEvent() = 0;          // auto-reset
    virtual void signalEvent(void* event) = 0;
    virtual void waitEvent(void* event) = 0;  // no time-out
    virtual void closeEvent(void* event) = 0;
    virtual void yieldThread() = 0;
    virtual void sleepSeconds(float seconds) = 0;
};

// One open file of the file-system adapter.
class FileStream {
public:
    virtual ~FileStream() = default;
    virtual std::size_t read(void* buffer, std::size_t size) = 0;
    virtual std::size_t write(const void* data, std::size_t size) = 0;
    virtual void flush() = 0;
    virtual void seek(std::uint64_t position) = 0;   // absolute
    virtual std::uint64_t position() = 0;
    virtual std::uint64_t size() = 0;
    virtual bool atEnd() = 0;
};

class FileSystemAdapter {
public:
    virtual ~FileSystemAdapter() = default;
    // Opens with a C mode string ("r", "rb", "w", ...); null when it cannot be opened.
    virtual std::unique_ptr<FileStream> open(std::string_view path, std::string_view mode) = 0;
    virtual std::vector<std::string> listDirectory(std::string_view path) = 0;   // entry names
    virtual bool isDirectory(std::string_view path) = 0;
    virtual std::int64_t lastWriteTime(std::string_view path) = 0;              // seconds since 1970; -1 if unknown
};

// Character code of script text: how many bytes the character starting with `lead` has.
class CharCodeAdapter {
public:
    virtual ~CharCodeAdapter() = default;
    virtual int characterLength(unsigned char lead) = 0;
};

struct Adapters {
    StreamAdapter* streams = nullptr;       // not owned; must outlive the environment
    ThreadAdapter* threads = nullptr;
    FileSystemAdapter* files = nullptr;
    CharCodeAdapter* chars = nullptr;
};

// Standard-library adapters (stdio, std::filesystem, std::thread, Shift-JIS), for tools and tests.
Adapters defaultAdapters();

// ------------------------------------------------------------------ environment

// Creates the process's environment. Calling it again after uninitialize() starts afresh.
void initialize(const Adapters& adapters);
// Frees every script object. Handles still alive become null.
void uninitialize();
bool isInitialized();

enum class MessageLanguage { Japanese, English };
// Turns a catalogue text (UTF-8) into the host's character code.
using MessageRecoder = std::string (*)(const std::string& utf8);
// Chooses the error-message catalogue. With `recode`, every catalogue text is given to it before
// its placeholders are filled, so messages come out in the same code as the names from scripts
// they quote (the engine's is Shift-JIS).
void installMessages(MessageLanguage language, MessageRecoder recode = nullptr);

// Turns assertions on or off (they run only when on); off by default.
void setDebugEnabled(bool on);
bool isDebugEnabled();

// ------------------------------------------------------------------ compiling and running

// Compiles the file at `path` (opened with mode "r"): source, or bytecode starting "xtal".
// Returns the code object, or null with a pending exception (CompileError, or XRE1032).
Value compileFile(std::string_view path);
// Compiles in-memory bytes (source or bytecode); `sourceName` names them in messages.
Value compileBytes(std::string_view bytes, std::string_view sourceName = "<memory>");
// Serialised bytecode of source bytes (the 4 bytes "xtal", version, code); empty + pending exception on error.
std::string compileToBytecode(std::string_view source, std::string_view sourceName);
// Runs a code object's top level: its top-level return value, or the code object itself.
Value runToplevel(Value code);

// ------------------------------------------------------------------ members and calls

struct NamedArg {
    std::string_view name;
    Value value;
};

// Member `name` of a class, code object or singleton (same look-up chain as scripts:
// own members, mixins, builtin, global). Absent: undefined, and no exception.
Value member(Value object, std::string_view name);
// Where a member look-up found its member, for looking the same name up again cheaply: while no
// class gains a member or a base, the member's current value is read from the same place.
struct MemberCache {
    std::uint32_t epoch = 0;     // the look-up's member epoch; 0 for never looked up
    std::uint32_t generation = 0; // and environment
    std::uint64_t object = 0;    // bits of the object looked in
    void* owner = nullptr;       // the class holding the member; null when there was none
    std::uint32_t slot = 0;
};
// member(object, name), through the cache.
Value member(Value object, std::string_view name, MemberCache& cache);
// Calls a value (function, class, code object, anything with op_call). On failure:
// undefined and a pending exception.
Value call(Value callee, std::initializer_list<Value> args = {}, std::initializer_list<NamedArg> named = {});
Value call(Value callee, const Value* args, std::size_t count, const NamedArg* named = nullptr, std::size_t namedCount = 0);
// obj.name(args) as a script would write it (property read when no arguments).
Value callMethod(Value object, std::string_view name, std::initializer_list<Value> args = {},
                 std::initializer_list<NamedArg> named = {});

// Defines `name` in the global namespace (visible to every script; replaces silently).
void defineGlobal(std::string_view name, Value value);
Value globalNamespace();
Value builtinNamespace();
Value libNamespace();

// ------------------------------------------------------------------ exceptions

bool hasException();
// The pending exception (null when none); clears it.
Value takeException();
// One line naming file and line: "file:line: ClassName: message".
std::string exceptionText(Value exception);
// Sets the pending exception to a new instance of the class that `key` ("XRE1020") belongs
// to, with the catalogue text; used by native functions to fail (then return anything).
void raise(std::string_view key, std::initializer_list<std::pair<std::string_view, std::string>> args = {});
// Sets the pending exception to `exception` (non-Exceptions are wrapped in RuntimeError).
void raiseValue(Value exception);

// ------------------------------------------------------------------ values

std::string toString(Value v);   // the text of §printing (to_s); null → "null"
std::int32_t toInt(Value v);     // Int, Float (truncated), String digits; null and others → 0
float toFloat(Value v);          // Int, Float, String; others → 0
Value makeString(std::string_view bytes);
Value makeArray(std::size_t reserve = 0);
void arrayPush(Value array, Value element);
std::size_t arraySize(Value array);          // 0 for a non-Array
Value arrayAt(Value array, std::size_t i);   // undefined when out of range or not an Array
// The class of any value.
Value classOfValue(Value v);

// ------------------------------------------------------------------ collection

void collectLight();   // one bounded incremental step; call once per frame
void collectFull();    // a whole collection; also empties every member-lookup cache

// A script value kept alive across collections (a root). Copyable; empty = null.
class Handle {
public:
    Handle() = default;
    explicit Handle(Value v);
    Handle(const Handle& other);
    Handle& operator=(const Handle& other);
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    ~Handle();

    Value get() const;
    void set(Value v);
    explicit operator bool() const { return slot_ != kNoSlot; }

private:
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
    std::uint32_t slot_ = kNoSlot;
    std::uint32_t generation_ = 0;   // environment generation the slot belongs to
};

// ------------------------------------------------------------------ snapshots

struct StateBuffer;

// The changeable state of every script object at one moment: restoring it puts every object
// that existed then back as it was (arrays, maps, instances, classes and the globals they hold,
// captured variables, `once` cells, fibers suspended in the middle of a function). Objects keep
// their identity: a snapshot keeps every object it saved alive while it lives, and objects made
// after the save are left to the collector. Values held outside the heap (Handles) are the
// host's to save. Save and restore only while no script runs.
class HeapSnapshot {
public:
    HeapSnapshot();
    ~HeapSnapshot();
    HeapSnapshot(const HeapSnapshot&) = delete;
    HeapSnapshot& operator=(const HeapSnapshot&) = delete;

    bool save();            // false (and nothing saved) while a script runs
    bool restore() const;   // false when nothing was saved in this environment
    // Keeps `v` alive with the saved objects until the next save or clear: a value the host
    // saved beside the snapshot (one of its Handles' values), which restoring will put back.
    void keep(Value v);
    void clear();           // lets the objects go
    std::size_t bytes() const;        // memory held
    std::size_t objectCount() const;  // objects saved

private:
    std::unique_ptr<StateBuffer> state_;
    bool saved_ = false;
};

// A hash of everything reachable from some roots that depends only on what the objects hold
// and how they refer to each other, never on where they are: two runs that built the same values
// (strings by content, functions by their code's name, file and line, objects by the order in
// which the walk first meets them) get the same number. Roots added later share the numbering,
// so an object met again counts as the same one. Only while no script runs.
class ValueDigest {
public:
    ValueDigest();
    ~ValueDigest();
    ValueDigest(const ValueDigest&) = delete;
    ValueDigest& operator=(const ValueDigest&) = delete;
    void add(Value root);       // walks what `root` reaches and was not met before
    std::uint64_t value() const;
    std::uint64_t take();       // the value, then starts a new hash (the numbering stays)

private:
    struct Walk;
    std::unique_ptr<Walk> walk_;
};

} // namespace xtal
