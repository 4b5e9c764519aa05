// Snapshot: where a heap snapshot keeps the changeable contents of script objects.
//
// Each object that can change after it is made writes its contents through a StateWriter
// (Object::saveState) and reads them back, in the same order, through a StateReader
// (Object::loadState). Objects stay where they are: a snapshot names them by address and keeps
// every object it saved, and every value it holds, alive (the collector marks them as roots), so
// restoring only ever writes contents back into objects that still exist. Values go to one
// array (traced), everything else to plain words.
#pragma once

#include "Object.h"

#include <cstdint>
#include <vector>

namespace xtal {

struct StateBuffer {
    std::vector<Object*> objects;     // the objects saved, in the order they wrote
    std::vector<Value> values;        // traced while the snapshot lives
    std::vector<std::uint64_t> words; // counts, flags, positions
    std::vector<Frame> frames;        // fibers' frames (their closures and selves are traced)
    std::vector<Value> kept;          // values the host saved beside the objects (traced)
    std::uint32_t generation = 0;     // the environment the objects belong to
    void clear();
    void trace(Gc& gc) const;
    std::size_t bytes() const;
};

class StateWriter {
public:
    explicit StateWriter(StateBuffer& b) : b_(b) {}
    void value(Value v) { b_.values.push_back(v); }
    void object(const Object* o) { b_.values.push_back(o ? Value::object(const_cast<Object*>(o)) : Value::null()); }
    void values(const Value* v, std::size_t n) { b_.values.insert(b_.values.end(), v, v + n); }
    void word(std::uint64_t w) { b_.words.push_back(w); }
    void frames(const FrameStack& f) {
        word(f.size());
        b_.frames.insert(b_.frames.end(), f.begin(), f.end());
    }

private:
    StateBuffer& b_;
};

class StateReader {
public:
    explicit StateReader(const StateBuffer& b) : b_(b) {}
    Value value() { return b_.values[v_++]; }
    template <class T> T* object() { return static_cast<T*>(value().asObject()); }
    // `n` values into `out`; notes a change when they differ from what `out` held.
    void values(Value* out, std::size_t n) {
        if (n == 0) return; // an empty store may have no buffer at all
        const Value* from = b_.values.data() + v_;
        if (!changed_ && std::memcmp(out, from, n * sizeof(Value)) != 0) changed_ = true;
        std::memcpy(static_cast<void*>(out), from, n * sizeof(Value));
        v_ += n;
    }
    std::uint64_t word() { return b_.words[w_++]; }
    void frames(FrameStack& out) {
        const std::size_t n = word();
        out.clear();
        for (std::size_t i = 0; i < n; ++i) out.push_back(b_.frames[f_++]);
    }
    // Whether what was read so far differed from what it replaced (where a reader compares).
    bool changed() const { return changed_; }
    void noteChange() { changed_ = true; }
    void resetChange() { changed_ = false; }

private:
    const StateBuffer& b_;
    std::size_t v_ = 0, w_ = 0, f_ = 0;
    bool changed_ = false;
};

} // namespace xtal
