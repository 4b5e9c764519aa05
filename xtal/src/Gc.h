// Gc: incremental tri-colour mark and sweep collector for every heap Object.
//
// Invariants:
// - Colours: white (not yet reached this cycle), grey (reached, children not yet
//   traced; it sits on the grey stack), black (reached and traced). There are two
//   whites that swap at the start of each sweep, so objects allocated while sweeping
//   carry the new white and are not freed by the sweep in progress.
// - Strong tri-colour invariant during marking: no black object points to a white one.
//   Every store of a value into a heap object calls writeBarrier(parent, child), which
//   greys a white child of a black parent (Dijkstra, forward). Stores into fiber stacks
//   are not barriered; the stacks are traced again atomically when marking ends.
// - Objects allocated during marking are grey (traced before the cycle ends, so filling a
//   fresh object needs no barrier); during sweeping they get the new white.
// - A fiber's stack changes without barriers; a fiber that ran is touched (re-greyed) when
//   it suspends, and the running fibers are roots traced again when marking ends.
// - A collection step runs only at safe points: the VM's calls and loop back-edges,
//   gc()/full_gc() from scripts, and the host's light and full collection. Native code
//   therefore never sees a collection between two of its own allocations; a native that
//   calls back into script while holding a fresh object must keep it reachable (push it
//   into an object that is, or hold it in a Handle).
// - Interned strings are weak: the sweep removes dead ones from the intern table.
// - A full collection finishes the current cycle, runs a whole new one and bumps the
//   member epoch, which empties every inline cache and look-up cache.
// - A large Array is traced in slices over several steps. Its elements can only move
//   (insert/erase) by changing its size, so an array whose size changed while it was
//   being sliced is traced again, whole, when marking ends.
// - A large Map is traced in slices too. Its entries move only when it compacts, and a
//   compaction passes every entry it moves through the barrier, so nothing is traced again.
// Pacing: allocation (and an Array's growth by push) adds to a debt; when the debt
// passes the threshold the next safe point does a light step. A light step does at most
// kStepWork units of work (one unit traces or sweeps one object), so its time is bounded
// whatever the heap size.
#pragma once

#include "Object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

namespace xtal {

class Gc {
public:
    enum class Phase : std::uint8_t { Pause, Mark, Sweep };
    static constexpr std::size_t kStepWork = 4000;   // ~0.1-0.3 ms of tracing on the CI machine

    Gc();
    ~Gc();   // frees every object

    // Allocates and registers an object; never collects (see safe points above).
    template <class T, class... A> T* make(A&&... args) {
        T* o = new T(std::forward<A>(args)...);
        link(o, o->byteSize());
        return o;
    }
    // An object already made took `bytes` more memory (a container grew): it counts as
    // allocation for pacing.
    void grew(std::size_t bytes) {
        bytes_ += bytes;
        debt_ += static_cast<std::ptrdiff_t>(bytes);
    }
    // An Instance with `n` instance variables stored after it, all null.
    Instance* makeInstance(Class* cls, std::uint32_t n);

    // Called by trace() implementations and root markers; also safe to call as a barrier
    // for a new root (it does nothing outside the marking phase, where a grey object
    // would never be traced).
    void mark(Value v) { if (v.isObject()) mark(v.asObject()); }
    void mark(Object* o) {
        if (o && o->gcColor == white_ && phase_ == Phase::Mark) {
            o->gcColor = kGrey;
            grey_.push_back(o);
        }
    }

    // Barrier for a store of `child` into `parent` (see invariants).
    void barrier(Object* parent, Value child) {
        if (phase_ == Phase::Mark && parent->gcColor == kBlack && child.isObject()) mark(child.asObject());
    }

    // An object found again through a weak table (interned strings): greys it while
    // marking, saves it from the sweep in progress otherwise.
    void keepAlive(Object* o) {
        if (phase_ == Phase::Mark) mark(o);
        else if (phase_ == Phase::Sweep && o->gcColor == 1 - white_) o->gcColor = white_;
    }
    // Re-greys a black object whose contents changed without barriers (a fiber that ran).
    void touch(Object* o);

    // Root set: called at the start of a cycle and again (atomically) when marking ends.
    void setRootMarker(std::function<void(Gc&)> marker) { rootMarker_ = std::move(marker); }
    // Called when the sweep frees objects that caches may point at (classes, strings).
    void setCacheInvalidator(std::function<void()> f) { invalidate_ = std::move(f); }
    // Weak intern table: called with each string about to be freed that is interned.
    void setInternRemover(std::function<void(String*)> f) { internRemover_ = std::move(f); }

    // One compare: the limit folds in whether collection is on and the stress setting.
    bool wantsStep() const { return debt_ > stepLimit_; }
    // Tests: a step of `work` units at every safe point (0 turns it off), so that marking
    // and sweeping interleave with nearly every instruction that can reach a safe point.
    void setStress(std::size_t work) {
        stressWork_ = work;
        updateStepLimit();
    }
    void step();            // one light step (bounded work)
    void fullCollect();     // finish the cycle, run a whole one, empty caches
    void enable(bool on) {
        enabled_ = on;
        updateStepLimit();
    }
    bool enabled() const { return enabled_; }

    // Every object that is not garbage already condemned by the sweep in progress, newest first.
    template <class F> void forEachLive(F&& f) const {
        const std::uint8_t doomed = phase_ == Phase::Sweep ? static_cast<std::uint8_t>(1 - white_) : 0xFF;
        for (Object* o = objects_; o; o = o->gcNext)
            if (o->gcColor != doomed) f(o);
    }

    Phase phase() const { return phase_; }
    std::size_t liveObjects() const { return objectCount_; }
    std::size_t bytesAllocated() const { return bytes_; }

private:
    static constexpr std::uint8_t kGrey = 2, kBlack = 3;
    void link(Object* o, std::size_t size);
    void updateStepLimit() {
        stepLimit_ = !enabled_ ? PTRDIFF_MAX : stressWork_ != 0 ? PTRDIFF_MIN : 0;
    }
    void startCycle();
    bool markSome(std::size_t& budget);   // true when the grey stack is empty
    void finishMark();
    bool sweepSome(std::size_t& budget);  // true when the sweep is done
    void freeObject(Object* o);

    Object* objects_ = nullptr;           // all objects, newest first
    Object** sweepCursor_ = nullptr;
    std::vector<Object*> grey_;
    struct Slice {
        Object* object;          // an Array or a Map
        std::size_t next;        // first element (entry) not yet traced
        std::size_t sizeAtStart;
    };
    std::vector<Slice> slicing_;  // arrays and maps being traced in slices
    std::vector<Slice> sliced_;   // arrays finished in slices this cycle
    static constexpr std::size_t kSlice = 512;   // elements per slice; each element is one unit of work
    static std::size_t sliceLength(const Object* o);
    void markSlice(Slice& s, std::size_t end);   // traces elements s.next .. end - 1
    std::uint8_t white_ = 0;              // current white; the other white is 1 - white_
    Phase phase_ = Phase::Pause;
    bool enabled_ = true;
    bool freedCacheable_ = false;
    std::ptrdiff_t debt_ = 0;
    std::ptrdiff_t stepLimit_ = 0;        // a step is due when debt_ passes it
    std::size_t stressWork_ = 0;
    std::size_t bytes_ = 0;
    std::size_t objectCount_ = 0;
    std::size_t liveAtLastCycle_ = 0;
    std::function<void(Gc&)> rootMarker_;
    std::function<void()> invalidate_;
    std::function<void(String*)> internRemover_;
};

} // namespace xtal
