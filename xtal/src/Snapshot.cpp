// Snapshot: heap snapshots (xtal::HeapSnapshot) and the saveState / loadState of the core objects.
#include "Snapshot.h"

#include "Vm.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace xtal {

// Empties every vector but leaves `generation` alone; HeapSnapshot::clear resets that separately.
// std::vector::clear keeps capacity, so bytes() still reports the earlier high-water mark.
void StateBuffer::clear() {
    kept.clear();
    objects.clear();
    values.clear();
    words.clear();
    frames.clear();
}

// Marks everything the saved state refers to, so objects named only by a snapshot stay alive while
// it exists; a frame contributes its closure and its self.
void StateBuffer::trace(Gc& gc) const {
    for (Object* o : objects) gc.mark(o);
    for (Value v : values) gc.mark(v);
    for (Value v : kept) gc.mark(v);
    for (const Frame& f : frames) {
        gc.mark(f.closure);
        gc.mark(f.self);
    }
}

// Counts capacity rather than size, so this is memory held by the buffer, not the bytes used by
// the last save.
std::size_t StateBuffer::bytes() const {
    return objects.capacity() * sizeof(Object*) + (values.capacity() + kept.capacity()) * sizeof(Value) +
           words.capacity() * sizeof(std::uint64_t) + frames.capacity() * sizeof(Frame);
}

// ------------------------------------------------------------------ core objects

bool Array::saveState(StateWriter& w) const {
    // Count first, then the elements; loadState reads them back in the same order.
    w.word(items.size());
    w.values(items.data(), items.size());
    return true;
}

// Resizing before the read makes the following read fill exactly the saved number of items.
void Array::loadState(StateReader& r) {
    items.resize(r.word());
    r.values(items.data(), items.size());
}

bool Map::saveState(StateWriter& w) const {
    w.word(entries.size());
    for (const Entry& e : entries) {
        w.value(e.key);
        w.value(e.value);
        w.word(e.live);
    }
    w.value(defaultValue);
    // isSet goes in bit 63 and count_ in the low 63 bits, e.g. a set holding 5 entries gives
    // 0x8000000000000005.
    w.word((static_cast<std::uint64_t>(isSet) << 63) | count_);
    // The index goes as it is: identity keys are placed by address, and the objects stay put.
    w.word(index_.size());
    // Two 32-bit index slots per word, the even slot in the low half; an odd size such as 5 gives
    // 3 words, the last with a zero high half.
    for (std::size_t i = 0; i < index_.size(); i += 2)
        w.word(index_[i] | (i + 1 < index_.size() ? static_cast<std::uint64_t>(index_[i + 1]) << 32 : 0));
    return true;
}

void Map::loadState(StateReader& r) {
    entries.resize(r.word());
    for (Entry& e : entries) {
        e.key = r.value();
        e.value = r.value();
        e.live = r.word() != 0;
    }
    defaultValue = r.value();
    const std::uint64_t setAndCount = r.word();
    isSet = (setAndCount >> 63) != 0;
    // Masking off bit 63 undoes the packing in saveState.
    count_ = static_cast<std::size_t>(setAndCount & ~(std::uint64_t(1) << 63));
    index_.resize(r.word());
    // Mirrors the pair packing in saveState; for an odd size the high half of the last word is
    // ignored.
    for (std::size_t i = 0; i < index_.size(); i += 2) {
        const std::uint64_t pair = r.word();
        index_[i] = static_cast<std::uint32_t>(pair);
        if (i + 1 < index_.size()) index_[i + 1] = static_cast<std::uint32_t>(pair >> 32);
    }
}

bool Box::saveState(StateWriter& w) const {
    w.value(value);
    return true;
}

void Box::loadState(StateReader& r) { value = r.value(); }

bool Proto::saveState(StateWriter& w) const {
    // A false return keeps this Proto out of the snapshot's object list, so restore never calls
    // its loadState.
    if (onceSet.empty()) return false; // no `once` cell ever filled: nothing that can change yet
    w.word(onceSet.size());
    for (std::size_t i = 0; i < onceSet.size(); ++i) w.word(onceSet[i]);
    w.values(onceValues.data(), onceValues.size());
    return true;
}

// Both vectors are sized to the saved count, so the flags and values stay index-aligned.
void Proto::loadState(StateReader& r) {
    const std::size_t n = r.word();
    onceSet.resize(n);
    onceValues.resize(n);
    for (std::size_t i = 0; i < n; ++i) onceSet[i] = r.word() != 0;
    r.values(onceValues.data(), n);
}

// The state shares a word with sp (state high, sp low), and only stack[0, sp) is written.
bool Fiber::saveState(StateWriter& w) const {
    w.object(function);
    w.object(resumer);
    w.word((static_cast<std::uint64_t>(state) << 32) | sp);
    w.values(stack.data(), sp);
    w.frames(frames);
    w.word(handlers.size());
    for (const Handler& h : handlers) {
        // A handler's frame and pc share one word (frame high); its sp takes a second word.
        w.word((static_cast<std::uint64_t>(h.frame) << 32) | h.pc);
        w.word(h.sp);
    }
    return true;
}

void Fiber::loadState(StateReader& r) {
    function = r.object<Closure>();
    resumer = r.object<Fiber>();
    const std::uint64_t stateAndSp = r.word();
    state = static_cast<State>(stateAndSp >> 32);
    // Slots above the top are written before they are read (a call sets its locals).
    sp = static_cast<std::uint32_t>(stateAndSp);
    // The stack only grows here; a larger existing stack keeps its slots above sp.
    if (stack.size() < sp) stack.resize(sp);
    r.values(stack.data(), sp);
    r.frames(frames);
    handlers.resize(r.word());
    for (Handler& h : handlers) {
        const std::uint64_t framePc = r.word();
        h.frame = static_cast<std::uint32_t>(framePc >> 32);
        h.pc = static_cast<std::uint32_t>(framePc);
        h.sp = static_cast<std::uint32_t>(r.word());
    }
}

// Members, the name index, bases and ivars are written in this order, each vector behind its
// count.
bool Class::saveState(StateWriter& w) const {
    w.word(members.size());
    for (const Member& m : members) {
        w.object(m.name);
        w.value(m.key);
        w.value(m.value);
        w.word(static_cast<std::uint64_t>(m.access));
    }
    w.word(index_.size());
    for (const IndexEntry& e : index_) {
        w.object(e.name);
        w.word(e.key);
        w.word(e.slot);
    }
    w.word(bases.size());
    for (const Class* b : bases) w.object(b);
    w.word(ivars.size());
    w.values(ivars.data(), ivars.size());
    w.value(ivarInit);
    return true;
}

// Calls noteChange when the member count, any member's name, key bits, value bits or access, the
// base count or any base pointer differs from the current class. The index and ivars are restored
// without comparison.
void Class::loadState(StateReader& r) {
    const std::size_t n = r.word();
    if (n != members.size()) r.noteChange();
    // New slots get a placeholder that is overwritten in the loop below; a count change has
    // already been noted above.
    members.resize(n, Member{nullptr, Value::undefined(), Value(), Access::Public});
    for (Member& m : members) {
        Member saved{r.object<String>(), r.value(), r.value(), static_cast<Access>(r.word())};
        if (saved.name != m.name || saved.key.bits() != m.key.bits() || saved.value.bits() != m.value.bits() ||
            saved.access != m.access)
            r.noteChange();
        m = saved;
    }
    index_.resize(r.word());
    for (IndexEntry& e : index_) {
        e.name = r.object<String>();
        e.key = r.word();
        e.slot = static_cast<std::uint32_t>(r.word());
    }
    const std::size_t baseCount = r.word();
    if (baseCount != bases.size()) r.noteChange();
    bases.resize(baseCount);
    for (Class*& b : bases) {
        Class* saved = r.object<Class>();
        if (saved != b) r.noteChange();
        b = saved;
    }
    ivars.resize(r.word());
    r.values(ivars.data(), ivars.size());
    ivarInit = r.value();
}

// No count is written; loadState reads numIvars values for the same object.
bool Instance::saveState(StateWriter& w) const {
    w.values(const_cast<Instance*>(this)->ivars(), numIvars);
    return true;
}

void Instance::loadState(StateReader& r) { r.values(ivars(), numIvars); }

// ------------------------------------------------------------------ HeapSnapshot

HeapSnapshot::HeapSnapshot() : state_(std::make_unique<StateBuffer>()) {}

// Going through clear takes this buffer out of the VM's snapshot list before the unique_ptr frees
// it.
HeapSnapshot::~HeapSnapshot() { clear(); }

// The VM list is touched only when this buffer belongs to the VM's current generation. Resetting
// generation to 0 makes the next save register the buffer again.
void HeapSnapshot::clear() {
    if (hasVm() && state_->generation == vm().generation) {
        auto& kept = vm().snapshots;
        kept.erase(std::remove(kept.begin(), kept.end(), state_.get()), kept.end());
    }
    state_->clear();
    state_->generation = 0;
    saved_ = false;
}

bool HeapSnapshot::save() {
    if (!hasVm()) return false;
    Vm& v = vm();
    Fiber* main = v.mainFiber();
    // Only between runs of script: a running fiber's stack is being written as we read.
    if (v.currentFiber() != main || !main->frames.empty() || v.hasPending()) return false;
    // On the first save, or after the VM's generation has changed, the old state is dropped and
    // the buffer is registered in v.snapshots.
    if (state_->generation != v.generation) {
        clear();
        state_->generation = v.generation;
        v.snapshots.push_back(state_.get());
    }
    StateBuffer& b = *state_;
    // This also empties `kept`, so values passed to keep() before this save are dropped.
    b.clear();
    StateWriter writer(b);
    // Every live object except the main fiber is offered in turn. Only those whose saveState
    // returns true are recorded, in the order written, which is the order restore reads them back.
    v.gc.forEachLive([&](Object* o) {
        if (o != main && o->saveState(writer)) b.objects.push_back(o);
    });
    saved_ = true;
    return true;
}

// The snapshot itself is not changed, so it can be restored more than once. Objects created after
// the save are left as they are.
bool HeapSnapshot::restore() const {
    if (!saved_ || !hasVm() || state_->generation != vm().generation) return false;
    Vm& v = vm();
    if (v.currentFiber() != v.mainFiber() || !v.mainFiber()->frames.empty()) return false;
    StateReader reader(*state_);
    bool membersChanged = false;
    for (Object* o : state_->objects) {
        // Only class loads are bracketed by resetChange and changed, so membersChanged reflects
        // classes alone.
        if (o->kind == Kind::Class) {
            reader.resetChange();
            o->loadState(reader);
            membersChanged = membersChanged || reader.changed();
        } else {
            o->loadState(reader);
        }
        // Contents written without barriers: an object the marker has finished is traced again.
        v.gc.touch(o);
    }
    // Member look-up caches may name members that the restored classes no longer have.
    if (membersChanged) ++v.memberEpoch;
    return true;
}

// Values that are not objects need no rooting and are dropped; kept objects are marked by
// StateBuffer::trace.
void HeapSnapshot::keep(Value v) {
    if (v.isObject()) state_->kept.push_back(v);
}

std::size_t HeapSnapshot::bytes() const { return state_->bytes(); }

// Counts only the objects whose saveState returned true at the last save.
std::size_t HeapSnapshot::objectCount() const { return state_->objects.size(); }

// ------------------------------------------------------------------ ValueDigest

struct ValueDigest::Walk {
    // The 64-bit FNV-1a offset basis; take() resets to it.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Numbers each non-string object in order of first sight, so the digest depends on the graph's
    // shape, not on addresses. An object is queued only once, which ends the walk on cycles.
    std::unordered_map<const Object*, std::uint64_t> numbers;
    std::vector<Object*> queue;
    // The index of the next queued object to expand. It persists across add() calls, so the
    // numbering is shared by all roots.
    std::size_t next = 0;

    // FNV-1a over each byte: xor, then multiply by the 64-bit prime.
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= p[i];
            hash *= 0x100000001b3ull;
        }
    }
    // Hashes the 8 bytes in host byte order.
    void word(std::uint64_t w) { bytes(&w, sizeof w); }
    // The length prefix keeps "ab" followed by "c" from hashing like "a" followed by "bc".
    void text(std::string_view s) {
        word(s.size());
        bytes(s.data(), s.size());
    }
    void name(const String* s) { text(s ? s->view() : std::string_view("?")); }
    // Code is identified by name, file and first line, not by its instructions.
    void code(const Proto* p) {
        text(p->name);
        text(p->file);
        word(static_cast<std::uint64_t>(p->lineAt(0)));
    }
    // Non-objects hash their raw bits, strings hash tag 1 and their text, and other objects hash
    // tag 2 and their number. The first object seen is 0, so a second reference to it hashes 2
    // then 0.
    void value(Value v) {
        if (!v.isObject()) {
            word(v.bits());
            return;
        }
        Object* o = v.asObject();
        if (o->kind == Kind::String) {
            word(1);
            text(static_cast<String*>(o)->view());
            return;
        }
        auto [found, fresh] = numbers.emplace(o, numbers.size());
        if (fresh) queue.push_back(o);
        word(2);
        word(found->second);
    }
    void drain() {
        // contents() may queue more objects, and the size is re-read on each pass.
        for (; next < queue.size(); ++next) contents(queue[next]);
    }
    void contents(Object* o) {
        // Kind first, then the class name; a Class hashes its own name in its case below.
        word(static_cast<std::uint64_t>(o->kind));
        if (o->kind != Kind::Class) name(o->cls ? o->cls->name : nullptr);
        switch (o->kind) {
        case Kind::Array:
            for (Value v : static_cast<Array*>(o)->items) value(v);
            break;
        case Kind::Map: {
            const auto* m = static_cast<Map*>(o);
            // Only live entries are hashed, in entries order.
            for (const Map::Entry& e : m->entries)
                if (e.live) {
                    value(e.key);
                    value(e.value);
                }
            value(m->defaultValue);
            break;
        }
        case Kind::Values:
            for (Value v : static_cast<Values*>(o)->items) value(v);
            break;
        case Kind::Arguments: {
            const auto* a = static_cast<Arguments*>(o);
            for (Value v : a->ordered) value(v);
            for (const auto& [n, v] : a->named) {
                name(n);
                value(v);
            }
            break;
        }
        case Kind::Box:
            value(static_cast<Box*>(o)->value);
            break;
        case Kind::Proto:
            code(static_cast<Proto*>(o));
            break;
        case Kind::Closure: {
            const auto* c = static_cast<Closure*>(o);
            code(c->proto);
            value(c->self);
            for (const Box* b : c->captured) value(Value::object(const_cast<Box*>(b)));
            break;
        }
        case Kind::NativeFunction:
            name(static_cast<NativeFunction*>(o)->name);
            break;
        case Kind::Fiber: {
            const auto* f = static_cast<Fiber*>(o);
            word(static_cast<std::uint64_t>(f->state));
            value(f->function ? Value::object(f->function) : Value::null());
            // Bounded by both sp and the stack's size.
            for (std::uint32_t i = 0; i < f->sp && i < f->stack.size(); ++i) value(f->stack[i]);
            for (const Frame& frame : f->frames) {
                code(frame.closure->proto);
                word(frame.pc());
                value(frame.self);
            }
            break;
        }
        case Kind::Class: {
            const auto* c = static_cast<Class*>(o);
            name(c->name);
            for (const Member& m : c->members) {
                name(m.name);
                value(m.key);
                value(m.value);
            }
            for (Value v : c->ivars) value(v);
            break;
        }
        case Kind::Instance: {
            auto* inst = static_cast<Instance*>(o);
            for (std::uint32_t i = 0; i < inst->numIvars; ++i) value(inst->ivars()[i]);
            break;
        }
        case Kind::String:
        case Kind::Other:
            break; // strings go by content; the library's iterators by their class
        }
    }
};

ValueDigest::ValueDigest() : walk_(std::make_unique<Walk>()) {}
ValueDigest::~ValueDigest() = default;

// Draining after each root hashes everything reachable from it before the next root is added.
void ValueDigest::add(Value root) {
    walk_->value(root);
    walk_->drain();
}

std::uint64_t ValueDigest::value() const { return walk_->hash; }

// Only the hash restarts. Objects numbered in earlier rounds still hash by their old numbers, not
// their contents.
std::uint64_t ValueDigest::take() {
    const std::uint64_t h = walk_->hash;
    walk_->hash = 0xcbf29ce484222325ull;
    return h;
}

} // namespace xtal
