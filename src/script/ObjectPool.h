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

#include <cstddef>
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
            if (slot(i).live) object(slot(i)).~T();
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

    // Destroys an object of this pool; every key to it stops resolving.
    void destroy(T& object) {
        Slot& slot = slotOf(&object);
        object.~T();
        slot.live = false;
        slot.generation = slot.generation == kMaxGeneration ? 1 : slot.generation + 1;
        free_.push(slot.index);
        --live_;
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

private:
    static constexpr std::uint32_t kMaxGeneration = (1u << 24) - 1;
    // The object's storage comes first, so an object's address is its slot's address.
    struct Slot {
        alignas(T) std::byte storage[sizeof(T)];
        std::uint32_t index = 0;
        std::uint32_t generation = 1;
        bool live = false;
    };
    static constexpr std::uint32_t kChunkSlots = 64;
    static T& object(Slot& slot) { return *std::launder(reinterpret_cast<T*>(slot.storage)); }
    static Slot& slotOf(const T* object) { return *reinterpret_cast<Slot*>(const_cast<T*>(object)); }
    Slot& slot(std::uint32_t index) const { return chunks_[index / kChunkSlots][index % kChunkSlots]; }
    // Makes one more free slot. The slot is counted only once its chunk exists.
    void addSlot() {
        if (slotCount_ >= kMaxSlots) throw std::length_error("too many live objects");
        const std::uint32_t index = slotCount_;
        if (index / kChunkSlots >= chunks_.size()) chunks_.push_back(std::make_unique<Slot[]>(kChunkSlots));
        free_.push(index); // when this throws, the chunk stays for the next try
        slot(index).index = index;
        ++slotCount_;
    }

    std::vector<std::unique_ptr<Slot[]>> chunks_; // a chunk never moves, so neither do objects
    std::uint32_t slotCount_ = 0;                 // slots made so far, live or free
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> free_;
    std::size_t live_ = 0;
};
