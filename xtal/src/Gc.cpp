// Gc: incremental mark and sweep (invariants in Gc.h).
#include "Gc.h"

#include <algorithm>
#include <new>

namespace xtal {

Gc::Gc() = default;

Gc::~Gc() {
    Object* o = objects_;
    while (o) {
        Object* next = o->gcNext;
        delete o;
        o = next;
    }
}

void Gc::link(Object* o, std::size_t size) {
    // Grey while marking (traced before the cycle ends, so the stores that fill a fresh
    // object need no barrier), current white otherwise; during the sweep the current
    // white is already the new one, so the sweep keeps it.
    if (phase_ == Phase::Mark) {
        o->gcColor = kGrey;
        grey_.push_back(o);
    } else {
        o->gcColor = white_;
    }
    o->gcNext = objects_;
    objects_ = o;
    bytes_ += size;
    ++objectCount_;
    debt_ += static_cast<std::ptrdiff_t>(size);
}

Instance* Gc::makeInstance(Class* cls, std::uint32_t n) {
    void* mem = ::operator new(sizeof(Instance) + n * sizeof(Value));
    auto* inst = new (mem) Instance(cls, n);
    Value* iv = inst->ivars();
    for (std::uint32_t i = 0; i < n; ++i) new (&iv[i]) Value();
    link(inst, sizeof(Instance) + n * sizeof(Value));
    return inst;
}

void Gc::touch(Object* o) {
    if (phase_ == Phase::Mark && o->gcColor == kBlack) {
        o->gcColor = kGrey;
        grey_.push_back(o);
    }
}

void Gc::startCycle() {
    phase_ = Phase::Mark;
    grey_.clear();
    slicing_.clear();
    sliced_.clear();
    if (rootMarker_) rootMarker_(*this);
}

std::size_t Gc::sliceLength(const Object* o) {
    return o->kind == Kind::Array ? static_cast<const Array*>(o)->items.size() : static_cast<const Map*>(o)->entries.size();
}

void Gc::markSlice(Slice& s, std::size_t end) {
    if (s.object->kind == Kind::Array) {
        const auto& items = static_cast<Array*>(s.object)->items;
        for (std::size_t i = s.next; i < end; ++i) mark(items[i]);
    } else {
        const auto& entries = static_cast<Map*>(s.object)->entries;
        for (std::size_t i = s.next; i < end; ++i) {
            mark(entries[i].key);   // an erased entry holds undefined
            mark(entries[i].value);
        }
    }
    s.next = end;
}

bool Gc::markSome(std::size_t& budget) {
    for (;;) {
        if (budget == 0) return grey_.empty() && slicing_.empty();
        if (!slicing_.empty()) {
            Slice& s = slicing_.back();
            // The object may have shrunk since the last slice: then it is done.
            const std::size_t size = sliceLength(s.object);
            const std::size_t end = std::max(s.next, std::min(size, s.next + std::min(kSlice, budget)));
            budget -= end - s.next;
            markSlice(s, end);
            if (end >= size) {
                if (s.object->kind == Kind::Array) sliced_.push_back(s);
                slicing_.pop_back();
            }
            continue;
        }
        if (grey_.empty()) return true;
        Object* o = grey_.back();
        grey_.pop_back();
        o->gcColor = kBlack;
        --budget;
        if ((o->kind == Kind::Array || o->kind == Kind::Map) && sliceLength(o) > kSlice) {
            if (o->kind == Kind::Map) mark(static_cast<Map*>(o)->defaultValue);
            slicing_.push_back(Slice{o, 0, sliceLength(o)});
            continue;
        }
        o->trace(*this);
    }
}

void Gc::finishMark() {
    // Stacks and other roots are not barriered: trace them again, then drain.
    if (rootMarker_) rootMarker_(*this);
    std::size_t unlimited = static_cast<std::size_t>(-1);
    markSome(unlimited);
    for (const Slice& s : sliced_)
        if (sliceLength(s.object) != s.sizeAtStart) s.object->trace(*this);
    sliced_.clear();
    markSome(unlimited);
    // Flip: objects still of the old white are garbage; new objects get the new white.
    white_ = static_cast<std::uint8_t>(1 - white_);
    phase_ = Phase::Sweep;
    sweepCursor_ = &objects_;
    freedCacheable_ = false;
}

void Gc::freeObject(Object* o) {
    if (o->kind == Kind::Class) freedCacheable_ = true;
    if (o->kind == Kind::String && static_cast<String*>(o)->interned && internRemover_) internRemover_(static_cast<String*>(o));
    bytes_ -= o->byteSize() < bytes_ ? o->byteSize() : bytes_;
    --objectCount_;
    delete o;
}

bool Gc::sweepSome(std::size_t& budget) {
    const std::uint8_t dead = static_cast<std::uint8_t>(1 - white_);
    while (*sweepCursor_) {
        if (budget == 0) return false;
        Object* o = *sweepCursor_;
        if (o->gcColor == dead) {
            *sweepCursor_ = o->gcNext;
            freeObject(o);
        } else {
            o->gcColor = white_;
            sweepCursor_ = &o->gcNext;
        }
        --budget;
    }
    phase_ = Phase::Pause;
    if (freedCacheable_ && invalidate_) invalidate_();
    liveAtLastCycle_ = objectCount_;
    // Next cycle after the heap grows by half again (at least 1 MB of allocation).
    std::ptrdiff_t threshold = static_cast<std::ptrdiff_t>(bytes_ / 2);
    if (threshold < (1 << 20)) threshold = 1 << 20;
    debt_ = -threshold;
    return true;
}

// Debt a step pays off while a cycle runs. A step runs whenever debt remains, so a big
// allocation (a large array's growth) buys a proportional number of steps, not one.
// The rate is one unit of work per 4 bytes allocated. The fastest a script can make work
// for the marker is filling a live array: one 8-byte element per unit, paid for only when
// the array grows. At this rate marking does two units of work for each element pushed,
// so a cycle ends even while a huge array grows; at one unit per 16 bytes it fell behind
// and no cycle ended, so no garbage was freed while an array was being filled.
static constexpr std::ptrdiff_t kStepPays = static_cast<std::ptrdiff_t>(Gc::kStepWork) * 4;

void Gc::step() {
    std::size_t budget = stressWork_ != 0 ? stressWork_ : kStepWork;
    auto pay = [this] { debt_ = debt_ > kStepPays ? debt_ - kStepPays : 0; };
    if (phase_ == Phase::Pause) {
        startCycle();
    }
    if (phase_ == Phase::Mark) {
        if (!markSome(budget)) {
            pay();
            return;
        }
        finishMark();
    }
    if (phase_ == Phase::Sweep) {
        if (budget == 0) budget = 1;
        if (!sweepSome(budget)) pay();
    }
}

void Gc::fullCollect() {
    std::size_t unlimited = static_cast<std::size_t>(-1);
    if (phase_ == Phase::Mark) finishMark();
    if (phase_ == Phase::Sweep) sweepSome(unlimited);
    startCycle();
    finishMark();
    sweepSome(unlimited);
    if (invalidate_) invalidate_();
}

} // namespace xtal
