// Object: member tables, Map hashing and the trace() of every core object.
#include "Object.h"

#include "Gc.h"
#include "Vm.h"

#include <algorithm>

namespace xtal {

// Forwards to the collector's barrier only while a VM exists; with no VM the call does nothing.
void writeBarrier(Object* parent, Value child) {
    if (hasVm()) vm().gc.barrier(parent, child);
}

// Xors each byte into the running value and then multiplies. The empty string hashes to the
// starting value.
std::uint32_t hashBytes(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

String::String(Class* c, std::string_view s) : Object(Kind::String, c), bytes(s) {}

// Builds the concatenation of a and b, reserving the full size first so the buffer grows at most
// once.
String::String(Class* c, std::string_view a, std::string_view b) : Object(Kind::String, c) {
    bytes.reserve(a.size() + b.size());
    bytes.append(a).append(b);
}

// Reports only the growth in capacity to the collector, measured in bytes. A push that fits the
// current capacity reports zero; going from capacity 4 to 8 reports 4 * sizeof(Value).
void Array::pushGrowing(Value v) {
    const std::size_t before = items.capacity();
    items.push_back(v);
    if (hasVm()) vm().gc.grew((items.capacity() - before) * sizeof(Value));
}

void Array::trace(Gc& gc) {
    for (Value v : items) gc.mark(v);
}

// ------------------------------------------------------------------ Map

static std::uint32_t mix(std::uint64_t x) {
    // Folds the high half of the 64-bit pattern into the low half, multiplies, folds again, then
    // keeps the low 32 bits.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::uint32_t>(x);
}

// Identical bit patterns are always equal. Floats also compare by value, strings by their bytes,
// and any other pair of objects only by identity.
bool keyEquals(Value a, Value b) {
    if (a.bits() == b.bits()) return true;
    if (a.isFloat() && b.isFloat()) return a.asFloat() == b.asFloat();   // 0.0 and -0.0
    if (a.isObject() && b.isObject()) {
        Object* x = a.asObject();
        Object* y = b.asObject();
        if (x->kind == Kind::String && y->kind == Kind::String) {
            auto* s = static_cast<String*>(x);
            auto* t = static_cast<String*>(y);
            return s->bytes == t->bytes;
        }
    }
    return false;
}

// Kept consistent with keyEquals: strings hash by content, and every float that equals zero hashes
// as +0.0, so 0.0 and -0.0 fall in the same chain.
std::uint32_t keyHash(Value v) {
    if (v.isObject() && v.asObject()->kind == Kind::String) return static_cast<String*>(v.asObject())->hash();
    if (v.isFloat() && v.asFloat() == 0.0f) return mix(Value::real(0.0f).bits());
    return mix(v.bits());
}

// Linear probing over a power-of-two index whose cells hold entry number + 1, with 0 meaning free.
// A hit returns the cell index. A miss returns -(free cell) - 2: cell 0 gives -2 and cell 5 gives
// -7. An index with no cells gives -1. Erased entries keep their cells and are probed past, so
// chains stay unbroken.
std::int64_t Map::slotOf(Value key, std::uint32_t h) const {
    if (index_.empty()) return -1;
    std::size_t mask = index_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        std::uint32_t e = index_[i];
        if (e == 0) return -static_cast<std::int64_t>(i) - 2;   // free slot i
        if (entries[e - 1].live && keyEquals(entries[e - 1].key, key)) return static_cast<std::int64_t>(i);
    }
}

// Points into the entries vector, so the pointer can be invalidated by a later set that appends or
// rehashes.
const Value* Map::find(Value key) const {
    std::int64_t s = slotOf(key, keyHash(key));
    if (s < 0) return nullptr;
    return &entries[index_[static_cast<std::size_t>(s)] - 1].value;
}

// `capacity` must be a power of two, since the probe masks with capacity - 1.
void Map::rehash(std::size_t capacity) {
    // Compact out erased entries, keeping insertion order. A moved entry may land in the part
    // of a map the collector has already traced in slices: it passes the barrier again.
    std::size_t w = 0;
    for (std::size_t r = 0; r < entries.size(); ++r) {
        if (!entries[r].live) continue;
        if (w != r) {
            writeBarrier(this, entries[r].key);
            writeBarrier(this, entries[r].value);
            entries[w] = entries[r];
        }
        ++w;
    }
    // Removes the erased tail. From here every entry is live and entry e is stored in the index as
    // e + 1.
    entries.resize(w);
    index_.assign(capacity, 0);
    std::size_t mask = capacity - 1;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        std::size_t i = keyHash(entries[e].key) & mask;
        while (index_[i] != 0) i = (i + 1) & mask;
        index_[i] = static_cast<std::uint32_t>(e + 1);
    }
}

// The barriers run before any rehash, which moves entries and applies its own barriers.
void Map::set(Value key, Value value) {
    writeBarrier(this, key);
    writeBarrier(this, value);
    std::uint32_t h = keyHash(key);
    std::int64_t s = slotOf(key, h);
    // An existing key keeps its position in insertion order; only its value changes.
    if (s >= 0) {
        entries[index_[static_cast<std::size_t>(s)] - 1].value = value;
        return;
    }
    // Index holds erased entries too (they keep their slot), so size it by entries.
    if ((entries.size() + 1) * 4 >= index_.size() * 3) {
        // The new size depends on live entries only. With count_ 5, cap goes 8, then 16 (24 <=
        // 48), then 32 (48 <= 48), and stops because 96 > 48, so the result is 32.
        std::size_t cap = 8;
        while (cap * 3 <= (count_ + 1) * 4 * 2) cap *= 2;
        rehash(cap);
        // Rehashing moved every cell, so the free cell is found again. The key is still absent, so
        // s is negative.
        s = slotOf(key, h);
    }
    entries.push_back({key, value, true});
    // Decodes the free cell from s and stores the new entry's 1-based number in it.
    index_[static_cast<std::size_t>(-s - 2)] = static_cast<std::uint32_t>(entries.size());
    ++count_;
}

// Leaves a dead entry that still owns its index cell. Key and value are set to undefined so the
// map no longer holds them. The entry's storage is reclaimed only by the next rehash.
bool Map::erase(Value key) {
    std::int64_t s = slotOf(key, keyHash(key));
    if (s < 0) return false;
    Entry& e = entries[index_[static_cast<std::size_t>(s)] - 1];
    e.live = false;
    e.key = Value::undefined();
    e.value = Value::undefined();
    --count_;
    return true;
}

// With an empty index, slotOf returns -1, and the next set rebuilds at 8 cells.
void Map::clear() {
    entries.clear();
    index_.clear();
    count_ = 0;
}

void Map::trace(Gc& gc) {
    for (const Entry& e : entries) {
        gc.mark(e.key);
        gc.mark(e.value);
    }
    gc.mark(defaultValue);
}

void Values::trace(Gc& gc) {
    for (Value v : items) gc.mark(v);
}

// Linear search; the first match wins, and a missing name gives undefined.
Value Arguments::namedValue(std::string_view name) const {
    for (const auto& [k, v] : named)
        if (k->view() == name) return v;
    return Value::undefined();
}

void Arguments::trace(Gc& gc) {
    for (Value v : ordered) gc.mark(v);
    for (auto& [k, v] : named) {
        gc.mark(k);
        gc.mark(v);
    }
}

void Box::trace(Gc& gc) { gc.mark(value); }

// Assumes `lines` holds (pc, line) pairs in ascending pc order and returns the line of the last
// pair starting at or before pc. With {(0,1),(5,3)}, pc 4 gives 1 and pc 7 gives 3. A pc before
// the first pair gets the first pair's line, and an empty table gives 0.
int Proto::lineAt(std::uint32_t pc) const {
    int line = lines.empty() ? 0 : lines.front().second;
    for (const auto& [at, l] : lines) {
        if (at > pc) break;
        line = l;
    }
    return line;
}

void Proto::trace(Gc& gc) {
    for (Value v : constants) gc.mark(v);
    for (Proto* p : protos) gc.mark(p);
    for (Value v : onceValues) gc.mark(v);
    gc.mark(codeObject);
    // Inline caches hold classes weakly; the member epoch guards them.
}

void Closure::trace(Gc& gc) {
    gc.mark(proto);
    gc.mark(self);
    gc.mark(lexicalClass);
    for (Box* b : captured) gc.mark(b);
}

void NativeFunction::trace(Gc& gc) {
    gc.mark(name);
    for (const NativeParam& p : params) {
        gc.mark(p.name);
        gc.mark(p.defaultValue);
    }
}

// Capacity starts at 4, then doubles up to kLimit, where growth fails with false. Frames are
// copied into a new block, so any pointer into the old frames is no longer valid.
bool FrameStack::grow() {
    const std::size_t size = this->size(), capacity = static_cast<std::size_t>(end_ - data_);
    if (capacity >= kLimit) return false;
    // Small to begin with: most fibers (iterators, coroutines of actors) stay a few frames deep.
    const std::size_t grown = capacity ? std::min<std::size_t>(2 * capacity, kLimit) : 4;
    Frame* data = new Frame[grown];
    std::copy(data_, top_, data);
    delete[] data_;
    data_ = data;
    top_ = data + size;
    end_ = data + grown;
    return true;
}

// The instruction offset is ip's distance from the start of the proto's code.
std::uint32_t Frame::pc() const { return static_cast<std::uint32_t>(ip - closure->proto->code.data()); }

// Only stack slots below sp (and within the vector) are marked, so values above the top are not
// kept alive.
void Fiber::trace(Gc& gc) {
    gc.mark(function);
    for (std::uint32_t i = 0; i < sp && i < stack.size(); ++i) gc.mark(stack[i]);
    for (const Frame& f : frames) {
        gc.mark(f.closure);
        gc.mark(f.self);
    }
    gc.mark(resumer);
}

// ------------------------------------------------------------------ Class

static std::uint32_t memberHash(const String* name, std::uint64_t key) {
    return name->hash() ^ mix(key);
}

// Matches on both the name and the key's bit pattern. A cell whose name is the same String pointer
// is the fast path; otherwise the hashes are compared before the bytes, so equal names held in
// different String objects still match. Returns kNone for an empty index or an absent member.
std::uint32_t Class::findOwn(const String* n, Value key) const {
    if (index_.empty()) return kNone;
    std::size_t mask = index_.size() - 1;
    std::uint64_t k = key.bits();
    for (std::size_t i = memberHash(n, k) & mask;; i = (i + 1) & mask) {
        const IndexEntry& e = index_[i];
        if (!e.name) return kNone;
        if (e.name == n && e.key == k) return e.slot;
        if (e.key == k && e.name->hash() == n->hash() && e.name->bytes == n->bytes) return e.slot;
    }
}

// Picks the smallest power of two from 8 up with cap * 3 > size * 4 + 4. For 6 members, 24 <= 28
// gives 16, and 48 > 28 stops there.
void Class::rebuildIndex() {
    std::size_t cap = 8;
    while (cap * 3 <= members.size() * 4 + 4) cap *= 2;
    index_.assign(cap, IndexEntry{nullptr, 0, 0});
    std::size_t mask = cap - 1;
    for (std::uint32_t s = 0; s < members.size(); ++s) {
        std::uint64_t k = members[s].key.bits();
        std::size_t i = memberHash(members[s].name, k) & mask;
        while (index_[i].name) i = (i + 1) & mask;
        index_[i] = IndexEntry{members[s].name, k, s};
    }
}

// The barriers and the member-epoch bump happen even when an existing member is only updated, so
// cached lookups see a new epoch after every define.
std::uint32_t Class::define(String* n, Value key, Value value, Access access) {
    writeBarrier(this, Value::object(n));
    writeBarrier(this, key);
    writeBarrier(this, value);
    if (hasVm()) ++vm().memberEpoch;
    std::uint32_t s = findOwn(n, key);
    // Redefining the same name and key replaces the value and access in place; the slot number
    // does not change.
    if (s != kNone) {
        members[s].value = value;
        members[s].access = access;
        return s;
    }
    members.push_back(Member{n, key, value, access});
    // Rebuilds once the table is three-quarters full. The first define always rebuilds, because
    // the index starts empty.
    if ((members.size()) * 4 >= index_.size() * 3) {
        rebuildIndex();
    } else {
        std::size_t mask = index_.size() - 1;
        std::uint64_t k = key.bits();
        std::size_t i = memberHash(n, k) & mask;
        while (index_[i].name) i = (i + 1) & mask;
        index_[i] = IndexEntry{n, k, static_cast<std::uint32_t>(members.size() - 1)};
    }
    return static_cast<std::uint32_t>(members.size() - 1);
}

void Class::trace(Gc& gc) {
    gc.mark(name);
    for (Class* b : bases) gc.mark(b);
    for (const Member& m : members) {
        gc.mark(m.name);
        gc.mark(m.key);
        gc.mark(m.value);
    }
    gc.mark(lexicalOuter);
    for (String* s : ivarNames) gc.mark(s);
    gc.mark(ivarInit);
    for (auto& [c, off] : ivarBlocks) gc.mark(c);
    for (Value v : ivars) gc.mark(v);
}

void Instance::trace(Gc& gc) {
    Value* iv = ivars();
    for (std::uint32_t i = 0; i < numIvars; ++i) gc.mark(iv[i]);
}

// Each base block not yet present is appended at the current end of the instance variables. A
// class reached through two bases therefore gets one block, and offsets depend on the order bases
// are inherited.
void Class::inheritIvarBlocks(const Class* base) {
    for (auto& blk : base->ivarBlocks) {
        bool seen = false;
        for (auto& mine : ivarBlocks) seen = seen || mine.first == blk.first;
        if (!seen) {
            ivarBlocks.push_back({blk.first, totalIvars});
            totalIvars += static_cast<std::uint32_t>(blk.first->ivarNames.size());
        }
    }
}

// A class that declares no instance variables adds no block; otherwise its own block goes after
// every block inherited so far.
void Class::addOwnIvarBlock() {
    if (ivarNames.empty()) return;
    ivarBlocks.push_back({this, totalIvars});
    totalIvars += static_cast<std::uint32_t>(ivarNames.size());
}

} // namespace xtal
