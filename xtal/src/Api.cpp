// Api: the embedding interface (Xtal.h) on top of the Vm, and the standard adapters.
#include "Serialize.h"
#include "Vm.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace xtal {

namespace {

// Holds the single Vm. `initialize` creates it, `uninitialize` destroys it, and `isInitialized`
// reports whether it currently exists.
std::unique_ptr<Vm> g_env;

// ---- standard adapters (stdio, std::filesystem, std::thread, Shift-JIS)

class StdStreams final : public StreamAdapter {
public:
    std::size_t readInput(void* b, std::size_t n) override { return std::fread(b, 1, n, stdin); }
    void writeOutput(const void* d, std::size_t n) override { std::fwrite(d, 1, n, stdout); }
    // Flushing stdout first makes buffered normal output appear before the error text when both
    // streams share one terminal.
    void writeError(const void* d, std::size_t n) override {
        std::fflush(stdout);
        std::fwrite(d, 1, n, stderr);
    }
    void flushOutput() override { std::fflush(stdout); }
};

class StdThreads final : public ThreadAdapter {
public:
    // The thread is returned as an opaque heap pointer. `joinThread` only waits on it, so
    // `closeThread` must still be called to free it.
    void* startThread(void (*entry)(void*), void* arg) override { return new std::thread(entry, arg); }
    void joinThread(void* t) override { static_cast<std::thread*>(t)->join(); }
    // A still-joinable std::thread is detached before deletion, because destroying a joinable
    // std::thread calls std::terminate.
    void closeThread(void* t) override {
        auto* th = static_cast<std::thread*>(t);
        if (th->joinable()) th->detach();
        delete th;
    }
    void* createMutex() override { return new std::mutex; }
    void lockMutex(void* m) override { static_cast<std::mutex*>(m)->lock(); }
    void unlockMutex(void* m) override { static_cast<std::mutex*>(m)->unlock(); }
    void deleteMutex(void* m) override { delete static_cast<std::mutex*>(m); }
    // Auto-reset event. `set` stays true until one waiter consumes it, so a signal that arrives
    // before the wait is not lost.
    struct Event {
        std::mutex m;
        std::condition_variable cv;
        bool set = false;
    };
    void* createEvent() override { return new Event; }
    void signalEvent(void* e) override {
        auto* ev = static_cast<Event*>(e);
        std::lock_guard<std::mutex> l(ev->m);
        ev->set = true;
        ev->cv.notify_one();
    }
    void waitEvent(void* e) override {
        auto* ev = static_cast<Event*>(e);
        std::unique_lock<std::mutex> l(ev->m);
        // The predicate absorbs spurious wakeups. Clearing `set` afterwards means each signal
        // releases exactly one wait.
        ev->cv.wait(l, [ev] { return ev->set; });
        ev->set = false;
    }
    void closeEvent(void* e) override { delete static_cast<Event*>(e); }
    void yieldThread() override { std::this_thread::yield(); }
    // Converts to whole milliseconds and truncates, e.g. 0.0015 s becomes 1 ms.
    void sleepSeconds(float s) override { std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(s * 1000.0f))); }
};

class StdFile final : public FileStream {
public:
    explicit StdFile(std::FILE* f) : f_(f) {}
    // StdFile owns the FILE and closes it on destruction. `StdFiles::open` only constructs it with
    // a non-null FILE.
    ~StdFile() override { std::fclose(f_); }
    std::size_t read(void* b, std::size_t n) override { return std::fread(b, 1, n, f_); }
    std::size_t write(const void* d, std::size_t n) override { return std::fwrite(d, 1, n, f_); }
    void flush() override { std::fflush(f_); }
    void seek(std::uint64_t p) override { std::fseek(f_, static_cast<long>(p), SEEK_SET); }
    std::uint64_t position() override { return static_cast<std::uint64_t>(std::ftell(f_)); }
    // Saves the current position, seeks to the end to read its offset, then restores the position,
    // so callers see no movement.
    std::uint64_t size() override {
        long here = std::ftell(f_);
        std::fseek(f_, 0, SEEK_END);
        long end = std::ftell(f_);
        std::fseek(f_, here, SEEK_SET);
        return static_cast<std::uint64_t>(end);
    }
    // Peeks one byte and pushes it back. This detects end of file before any read has failed,
    // which feof alone would not.
    bool atEnd() override {
        int c = std::fgetc(f_);
        if (c == EOF) return true;
        std::ungetc(c, f_);
        return false;
    }

private:
    std::FILE* f_;
};

class StdFiles final : public FileSystemAdapter {
public:
    std::unique_ptr<FileStream> open(std::string_view path, std::string_view mode) override {
        std::string p(path), m(mode);
        // Rejects directories up front, so a directory path yields nullptr rather than a stream.
        if (std::filesystem::is_directory(p)) return nullptr;
        std::FILE* f = std::fopen(p.c_str(), m.c_str());
        return f ? std::make_unique<StdFile>(f) : nullptr;
    }
    std::vector<std::string> listDirectory(std::string_view path) override {
        std::vector<std::string> out;
        std::error_code ec;
        // The error_code overload turns a missing or unreadable directory into an empty list
        // instead of an exception. Entries are bare file names.
        for (const auto& e : std::filesystem::directory_iterator(std::string(path), ec)) out.push_back(e.path().filename().string());
        return out;
    }
    bool isDirectory(std::string_view path) override { return std::filesystem::is_directory(std::string(path)); }
    std::int64_t lastWriteTime(std::string_view path) override {
        struct stat st;
        // Returns -1 when stat fails; otherwise the modification time from st_mtime.
        if (::stat(std::string(path).c_str(), &st) != 0) return -1;
        return static_cast<std::int64_t>(st.st_mtime);
    }
};

class ShiftJis final : public CharCodeAdapter {
public:
    // Bytes 0x81–0x9F and 0xE0–0xFC start a two-byte character; every other byte stands alone. For
    // example, 0x82 gives 2 and 0x41 gives 1.
    int characterLength(unsigned char lead) override {
        return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
    }
};

// Turns each named argument into an (interned name object, value) pair, keeping the caller's
// order.
std::vector<std::pair<Value, Value>> namedPairs(const NamedArg* named, std::size_t n) {
    std::vector<std::pair<Value, Value>> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({Value::object(vm().intern(named[i].name)), named[i].value});
    return out;
}

bool isString(Value v) { return v.isObject() && v.asObject()->kind == Kind::String; }

} // namespace

// Function-local statics keep the returned pointers valid for the whole program and shared by
// every call.
Adapters defaultAdapters() {
    static StdStreams streams;
    static StdThreads threads;
    static StdFiles files;
    static ShiftJis chars;
    return Adapters{&streams, &threads, &files, &chars};
}

// A second call while the Vm exists does nothing, even with different adapters. Each null adapter
// field is filled from the defaults on its own.
void initialize(const Adapters& adapters) {
    if (g_env) return;
    Adapters a = adapters;
    Adapters d = defaultAdapters();
    if (!a.streams) a.streams = d.streams;
    if (!a.threads) a.threads = d.threads;
    if (!a.files) a.files = d.files;
    if (!a.chars) a.chars = d.chars;
    g_env = std::make_unique<Vm>(a);
}

void uninitialize() { g_env.reset(); }
bool isInitialized() { return g_env != nullptr; }

void installMessages(MessageLanguage language, MessageRecoder recode) {
    installCatalogue(language == MessageLanguage::Japanese ? Language::Japanese : Language::English, recode);
}

void setDebugEnabled(bool on) { vm().debugEnabled = on; }
bool isDebugEnabled() { return vm().debugEnabled; }

// If the file cannot be opened, raises XRE1032 with the path and returns null. Otherwise reads the
// whole file in 64 KiB chunks until read returns 0, then loads the bytes under the path as the
// source name.
Value compileFile(std::string_view path) {
    Vm& v = vm();
    auto file = v.adapters.files->open(path, "r");
    if (!file) {
        v.raise("XRE1032", {{"name", std::string(path)}});
        return Value::null();
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        std::size_t n = file->read(buf, sizeof buf);
        if (n == 0) break;
        bytes.append(buf, n);
    }
    return v.loadCode(bytes, path);
}

Value compileBytes(std::string_view bytes, std::string_view sourceName) { return vm().loadCode(bytes, sourceName); }

// Returns an empty string when compilation yields no prototype. If serialisation fails, it also
// raises XRE1008 naming the source before returning empty.
std::string compileToBytecode(std::string_view source, std::string_view sourceName) {
    Vm& v = vm();
    Proto* top = v.compileProto(source, sourceName);
    if (!top) return {};
    std::string out;
    if (!writeBytecode(*top, out)) {
        v.raise("XRE1008", {{"object", std::string(sourceName)}});
        return {};
    }
    return out;
}

// Runs compiled code by calling it with no arguments.
Value runToplevel(Value code) { return call(code); }

Value member(Value object, std::string_view name) { return vm().memberOf(object, name); }
// The cache is reused while memberEpoch, generation and the object's bits all match. A failed
// lookup is cached too (owner null), so repeated misses skip the search. The value is read from
// the owner's member table on every call.
Value member(Value object, std::string_view name, MemberCache& cache) {
    Vm& v = vm();
    if (cache.epoch != v.memberEpoch || cache.generation != v.generation || cache.object != object.bits()) {
        Class* owner = nullptr;
        std::uint32_t slot = 0;
        // Searches with an undefined secondary key, so only the plain name is looked up.
        if (!v.findMember(object, v.intern(name), Value::undefined(), owner, slot)) owner = nullptr;
        cache = MemberCache{v.memberEpoch, v.generation, object.bits(), owner, slot};
    }
    if (cache.owner == nullptr) return Value::undefined();
    return static_cast<Class*>(cache.owner)->members[cache.slot].value;
}

Value call(Value callee, std::initializer_list<Value> args, std::initializer_list<NamedArg> named) {
    return call(callee, args.begin(), args.size(), named.begin(), named.size());
}

// When the call leaves an exception pending, the result is replaced by undefined; callers detect
// the failure with hasException. Named arguments are converted to interned keys first.
Value call(Value callee, const Value* args, std::size_t count, const NamedArg* named, std::size_t namedCount) {
    Vm& v = vm();
    if (namedCount == 0) {
        Value r = v.call(callee, args, static_cast<std::uint32_t>(count));
        return v.hasPending() ? Value::undefined() : r;
    }
    auto nm = namedPairs(named, namedCount);
    Value r = v.call(callee, args, static_cast<std::uint32_t>(count), nm.data(), static_cast<std::uint32_t>(nm.size()));
    return v.hasPending() ? Value::undefined() : r;
}

Value callMethod(Value object, std::string_view name, std::initializer_list<Value> args, std::initializer_list<NamedArg> named) {
    Vm& v = vm();
    auto nm = namedPairs(named.begin(), named.size());
    Value r = v.send(object, name, args.begin(), static_cast<std::uint32_t>(args.size()), nm.data(), static_cast<std::uint32_t>(nm.size()));
    return v.hasPending() ? Value::undefined() : r;
}

// Defines the global with public access and no secondary key.
void defineGlobal(std::string_view name, Value value) {
    Vm& v = vm();
    v.global->define(v.intern(name), Value::undefined(), value, Access::Public);
}

Value globalNamespace() { return Value::object(vm().global); }
Value builtinNamespace() { return Value::object(vm().builtin); }
Value libNamespace() { return Value::object(vm().lib); }

bool hasException() { return vm().hasPending(); }
Value takeException() { return vm().takePending(); }

// Produces a single-line summary such as "a.xtal:12: Foo: msg". A null exception gives "", and a
// class without a name is reported as "Exception".
std::string exceptionText(Value e) {
    Vm& v = vm();
    if (e.isNull()) return "";
    std::string cls = v.classOf(e)->name ? std::string(v.classOf(e)->name->view()) : "Exception";
    std::string msg = v.exceptionMessage(e);
    std::string where;
    // The first backtrace entry is where it was raised: "file:line: in f".
    if (e.isObject() && e.asObject()->kind == Kind::Instance) {
        auto* inst = static_cast<Instance*>(e.asObject());
        // Finds the ivar block that belongs to the core Exception class, since the backtrace
        // slot's offset depends on where that block sits in this instance's layout.
        for (auto& [c, off] : inst->cls->ivarBlocks)
            if (c == v.coreOf(CoreClass::Exception)) {
                Value bt = inst->ivars()[off + kExceptionBacktraceIvar];
                if (bt.isObject() && bt.asObject()->kind == Kind::Array) {
                    auto& items = static_cast<Array*>(bt.asObject())->items;
                    if (!items.empty() && isString(items[0])) {
                        std::string first(static_cast<String*>(items[0].asObject())->view());
                        // Cuts at the last ": in ", e.g. "a.xtal:12: in f" becomes "a.xtal:12: ".
                        // A first entry without that marker is kept whole.
                        std::size_t in = first.rfind(": in ");
                        where = (in == std::string::npos ? first : first.substr(0, in)) + ": ";
                    }
                }
            }
    }
    std::string text = where + cls + ": " + msg;
    // Replaces line breaks with spaces so the text always fits on one line.
    for (char& ch : text)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return text;
}

void raise(std::string_view key, std::initializer_list<std::pair<std::string_view, std::string>> args) {
    MessageArgs ma;
    for (const auto& [n, val] : args) ma.push_back({std::string(n), val});
    vm().raise(key, ma);
}

void raiseValue(Value exception) { vm().raiseValue(exception); }

std::string toString(Value v) {
    Vm& m = vm();
    std::string s = m.toString(v);
    return s;
}

// Ints pass through; floats truncate toward zero. Strings take an optional sign and then leading
// digits only: "12ab" gives 12, "abc" gives 0, and "-5" gives -5. Digit accumulation wraps modulo
// 2^32. Every other kind gives 0.
std::int32_t toInt(Value v) {
    if (v.isInt()) return v.asInt();
    if (v.isFloat()) {
        float f = v.asFloat();
        // The negated test also catches NaN, which then maps to 0. Out-of-range values clamp, e.g.
        // 3e9f gives INT32_MAX.
        if (!(f > -2147483648.0f && f < 2147483648.0f)) return f > 0 ? INT32_MAX : (f < 0 ? INT32_MIN : 0);
        return static_cast<std::int32_t>(f);
    }
    if (isString(v)) {
        std::string_view s = static_cast<String*>(v.asObject())->view();
        std::size_t i = 0;
        bool neg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
        std::uint32_t r = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) r = r * 10 + static_cast<std::uint32_t>(s[i] - '0');
        return static_cast<std::int32_t>(neg ? 0u - r : r);
    }
    return 0;
}

float toFloat(Value v) {
    if (v.isNumber()) return v.toFloat();
    // strtof parses the leading numeric part of the string; when there is none the result is 0.
    if (isString(v)) return std::strtof(std::string(static_cast<String*>(v.asObject())->view()).c_str(), nullptr);
    return 0.0f;
}

Value makeString(std::string_view bytes) { return vm().str(bytes); }

// Only reserves capacity; the new array's size is 0.
Value makeArray(std::size_t reserve) {
    Array* a = vm().makeArray();
    a->items.reserve(reserve);
    return Value::object(a);
}

// A non-array target is silently ignored.
void arrayPush(Value array, Value element) {
    if (array.isObject() && array.asObject()->kind == Kind::Array) static_cast<Array*>(array.asObject())->push(element);
}

std::size_t arraySize(Value array) {
    return array.isObject() && array.asObject()->kind == Kind::Array ? static_cast<Array*>(array.asObject())->items.size() : 0;
}

Value arrayAt(Value array, std::size_t i) {
    if (!(array.isObject() && array.asObject()->kind == Kind::Array)) return Value::undefined();
    auto& items = static_cast<Array*>(array.asObject())->items;
    // Gives undefined for a non-array or an out-of-range index.
    return i < items.size() ? items[i] : Value::undefined();
}

Value classOfValue(Value v) { return Value::object(vm().classOf(v)); }

void collectLight() { vm().lightStep(); }
void collectFull() { vm().fullCollect(); }

// ---- Handle

Handle::Handle(Value v) {
    // Without a Vm nothing is registered.
    if (!hasVm()) return;
    slot_ = vm().newHandle(v);
    // Records the Vm generation. Every later access honours the slot only while the generation
    // still matches, so a handle never touches a newer Vm's slots.
    generation_ = vm().generation;
}

// A copy gets its own slot holding the same value rather than sharing the original's slot.
Handle::Handle(const Handle& o) : Handle(o.get()) {}

Handle& Handle::operator=(const Handle& o) {
    if (this != &o) set(o.get());
    return *this;
}

// Takes over the slot and marks the source kNoSlot, so the source's destructor frees nothing.
Handle::Handle(Handle&& o) noexcept : slot_(o.slot_), generation_(o.generation_) { o.slot_ = kNoSlot; }

Handle& Handle::operator=(Handle&& o) noexcept {
    if (this != &o) {
        // Runs this handle's own destructor to release its current slot before adopting the other
        // handle's slot.
        this->~Handle();
        slot_ = o.slot_;
        generation_ = o.generation_;
        o.slot_ = kNoSlot;
    }
    return *this;
}

Handle::~Handle() {
    // A handle that outlives its Vm, or belongs to an earlier generation, is simply dropped
    // without freeing.
    if (slot_ != kNoSlot && hasVm() && vm().generation == generation_) vm().freeHandle(slot_);
    slot_ = kNoSlot;
}

Value Handle::get() const {
    if (slot_ == kNoSlot || !hasVm() || vm().generation != generation_) return Value::null();
    return vm().handle(slot_);
}

// Reuses the slot when it is still valid for the current Vm; otherwise allocates a fresh slot in
// the current Vm and records its generation.
void Handle::set(Value v) {
    if (slot_ != kNoSlot && hasVm() && vm().generation == generation_) {
        vm().setHandle(slot_, v);
        return;
    }
    if (!hasVm()) return;
    slot_ = vm().newHandle(v);
    generation_ = vm().generation;
}

} // namespace xtal
