// ObjectPool: owner of engine objects that a script can outlive (actors; maps next). Each object
// lives in a numbered slot, and a slot gets a new generation each time its object is destroyed.
// A script reference to a pooled object carries slot and generation, never the address, and is
// looked up again on every use: a call through a reference whose object is gone is a script
// error naming the class and the method ("CActor::setPos was called through a reference to a
// CActor that no longer exists."), and the slot's next object is never reached through it.
// Managers that live for the whole process are published with plain references instead.
//
//   class CActorManager {
//       ObjectPool<CActor> actors_;                   // lives as long as scripts can run
//       CActor& add(...) { return actors_.create(...); }
//       void remove(CActor& actor) { actors_.destroy(actor); }
//   };
//   // in actor/ActorBinding.cpp, once the pool exists:
//   script::publishPooledClass<CActor>("CActor", &bindActor, manager.actors());
//   // from then on xtal::ref(&actor), and methods taking or returning CActor* / CActor&,
//   // go through slot and generation without further code.
//
// The lowest free slot is reused first, so the keys a game sees depend only on its own order
// of creation and destruction, never on addresses. Slots sit side by side in chunks, and taking
// the lowest keeps the live objects packed at the front in roughly creation order however many
// have come and gone, so walking them in that order stays a walk through nearby memory (with
// the most recently freed slot first, a game that creates and destroys actors all the time
// scattered them until every update and draw missed the cache).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <queue>
#include <stdexcept>
#include <utility>
#include <vector>

template <class T> class ObjectPool {
public:
    // Key of a live object: generation in bits 24-47 (never 0), slot in bits 0-23. It fits the
    // 48-bit payload of a script reference, and 0 is never a key.
    using Key = std::uint64_t;
    static constexpr std::uint32_t kMaxSlots = 1u << 24;

    ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;
    ~ObjectPool() {
        for (std::uint32_t i = 0; i < slotCount_; ++i)
            if (slot(i).live || slot(i).retired) object(slot(i)).~T();
    }

    // Builds an object in a free slot (the lowest one first). Its address stays fixed until
    // destroy(). When allocating or constructing throws, the pool is as it was before the call.
    template <class... A> T& create(A&&... args) {
        if (free_.empty()) addSlot();
        const std::uint32_t index = free_.top();
        Slot& slot = this->slot(index);
        T* made = ::new (static_cast<void*>(slot.storage)) T(std::forward<A>(args)...);
        free_.pop();
        slot.live = true;
        ++live_;
        return *made;
    }

    // Destroys an object of this pool; every key to it stops resolving. A held object (hold)
    // only retires: its keys stop resolving but it stays built, and its slot taken, until the
    // last hold is released.
    void destroy(T& object) {
        Slot& slot = slotOf(&object);
        slot.live = false;
        slot.generation = slot.generation == kMaxGeneration ? 1 : slot.generation + 1;
        --live_;
        if (slot.holds > 0) {
            slot.retired = true;
            return;
        }
        object.~T();
        free_.push(slot.index);
    }

    // Puts `with` in the place of a live object of this pool: its key now names the new object.
    void replace(T& object, T&& with) {
        object.~T();
        ::new (static_cast<void*>(&object)) T(std::move(with));
    }
    // The key of a live object of this pool.
    Key keyOf(const T& object) const {
        const Slot& slot = slotOf(&object);
        return (Key(slot.generation) << 24) | slot.index;
    }
    // The object a key names, or nullptr when it is gone (or the key was never one of ours).
    T* find(Key key) const {
        const std::uint64_t index = key & (kMaxSlots - 1);
        if (index >= slotCount_) return nullptr;
        Slot& slot = this->slot(static_cast<std::uint32_t>(index));
        if (!slot.live || slot.generation != (key >> 24)) return nullptr;
        return &object(slot);
    }

    std::size_t size() const { return live_; }

    // ---- Snapshots of the simulation: the slot table, and objects kept for them.

    // Which slots hold a live object, and every slot's generation: what each key resolves to.
    struct Layout {
        std::vector<std::uint32_t> slots; // per slot: generation, with kLiveBit when live
    };
    static constexpr std::uint32_t kLiveBit = 1u << 31;
    void saveLayout(Layout& out) const {
        out.slots.resize(slotCount_);
        for (std::uint32_t i = 0; i < slotCount_; ++i)
            out.slots[i] = slot(i).generation | (slot(i).live ? kLiveBit : 0);
    }
    // Makes the slot table what `saved` recorded. An object live now but not then is destroyed;
    // a slot live then but not now is brought back: a retired object as it was, otherwise by
    // `rebuild(index)`, which must build the object there with emplaceAt. Slots made since are
    // free again with their first generation, so the objects made next get the keys they got
    // the first time. The caller puts the contents of the objects back.
    template <class Rebuild> void restoreLayout(const Layout& saved, Rebuild&& rebuild) {
        const auto count = static_cast<std::uint32_t>(saved.slots.size());
        while (slotCount_ < count) addSlot();
        for (std::uint32_t i = 0; i < slotCount_; ++i) {
            Slot& s = slot(i);
            const bool wasLive = i < count && (saved.slots[i] & kLiveBit) != 0;
            if (s.live && !wasLive) destroy(object(s));
            if (!s.live && wasLive) {
                if (s.retired) {
                    s.retired = false;
                    s.live = true;
                    ++live_;
                } else {
                    rebuild(i);
                }
            }
            s.generation = i < count ? saved.slots[i] & ~kLiveBit : 1;
        }
        free_ = {};
        for (std::uint32_t i = 0; i < slotCount_; ++i)
            if (!slot(i).live && !slot(i).retired) free_.push(i);
    }
    // Builds an object in free slot `index` for restoreLayout's rebuild.
    template <class... A> T& emplaceAt(std::uint32_t index, A&&... args) {
        Slot& s = slot(index);
        T* made = ::new (static_cast<void*>(s.storage)) T(std::forward<A>(args)...);
        s.live = true;
        ++live_;
        return *made;
    }
    // The object of slot `index`, null when the slot is free (or not made).
    T* at(std::uint32_t index) const {
        if (index >= slotCount_ || !slot(index).live) return nullptr;
        return &object(slot(index));
    }
    std::uint32_t indexOf(const T& object) const { return slotOf(&object).index; }
    // Keeps the object of slot `index` built (retired, not live) if it is destroyed, until as
    // many releases as holds; a snapshot that may bring it back holds it.
    void hold(std::uint32_t index) { ++slot(index).holds; }
    void release(std::uint32_t index) {
        Slot& s = slot(index);
        if (--s.holds > 0 || !s.retired) return;
        s.retired = false;
        object(s).~T();
        free_.push(index);
    }

private:
    static constexpr std::uint32_t kMaxGeneration = (1u << 24) - 1;
    // The bookkeeping comes right before the object, in the cache line of the object's first
    // fields: a key's look-up reads both, and an object that puts the fields every frame uses
    // first has them in as few lines as they fill. Slots start on a cache line and span an odd
    // number of lines: chunks sit on huge pages, where a power-of-two stride would put the same
    // line of every slot in a sixteenth of the cache's sets.
    static constexpr std::size_t kHeader = alignof(T) > 16 ? alignof(T) : 16;
    static constexpr std::size_t kLines = (kHeader + sizeof(T) + 1 + 63) / 64; // at least one byte to spare
    static constexpr std::size_t kSpread = (kLines | 1) * 64 - kHeader - sizeof(T);
    struct alignas(64) Slot {
        std::uint32_t index = 0;
        std::uint32_t generation = 1;
        std::uint32_t holds = 0; // snapshots that may bring the object back
        bool live = false;
        bool retired = false;    // destroyed while held: built, keys stale, slot taken
        alignas(kHeader) std::byte storage[sizeof(T)];
        std::byte spread[kSpread];
    };
    static_assert(offsetof(Slot, storage) == kHeader && sizeof(Slot) % 128 == 64);

    // Chunks of 2 MB, aligned to 2 MB and offered to the kernel as one huge page each: thousands
    // of actors on small pages take more address translations than the processor keeps, and
    // every few actors an update or a hit test would wait for a page-table walk.
    static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
    static constexpr std::uint32_t kChunkSlots =
        sizeof(Slot) >= kChunkBytes ? 1 : static_cast<std::uint32_t>(kChunkBytes / sizeof(Slot));
    struct ChunkFree {
        void operator()(Slot* chunk) const { std::free(chunk); }
    };
    using Chunk = std::unique_ptr<Slot, ChunkFree>;
    static Chunk makeChunk() {
        const std::size_t bytes = (kChunkSlots * sizeof(Slot) + kChunkBytes - 1) / kChunkBytes * kChunkBytes;
        void* memory = std::aligned_alloc(kChunkBytes, bytes);
        if (!memory) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(memory, bytes, MADV_HUGEPAGE); // advice only: small pages work as well
#endif
        Slot* slots = static_cast<Slot*>(memory);
        for (std::uint32_t i = 0; i < kChunkSlots; ++i) ::new (static_cast<void*>(slots + i)) Slot();
        return Chunk(slots);
    }
    static T& object(Slot& slot) { return *std::launder(reinterpret_cast<T*>(slot.storage)); }
    static Slot& slotOf(const T* object) {
        return *reinterpret_cast<Slot*>(reinterpret_cast<std::byte*>(const_cast<T*>(object)) - offsetof(Slot, storage));
    }
    Slot& slot(std::uint32_t index) const { return chunks_[index / kChunkSlots].get()[index % kChunkSlots]; }
    // Makes one more free slot. The slot is counted only once its chunk exists.
    void addSlot() {
        if (slotCount_ >= kMaxSlots) throw std::length_error("too many live objects");
        const std::uint32_t index = slotCount_;
        if (index / kChunkSlots >= chunks_.size()) chunks_.push_back(makeChunk());
        free_.push(index); // when this throws, the chunk stays for the next try
        slot(index).index = index;
        ++slotCount_;
    }

    std::vector<Chunk> chunks_; // a chunk never moves, so neither do objects
    std::uint32_t slotCount_ = 0;                 // slots made so far, live or free
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> free_;
    std::size_t live_ = 0;
};
