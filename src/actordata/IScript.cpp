// IScript.cpp: step allocation, recorded while a StepLoadScope is open on this thread.
#include "actordata/IScript.h"

#include "actordata/StepLoadScope.h"

#include <new>
#include <stdexcept>

namespace {
thread_local StepLoadScope* openScope = nullptr;
}

StepLoadScope::StepLoadScope() : outer_(openScope) { openScope = this; }

StepLoadScope::~StepLoadScope() {
    owners_.clear(); // steps owned by nothing else go now, still unrecorded through operator delete
    openScope = outer_;
    // Left: steps the reader built but never returned. Each was fully constructed before the
    // read failed, and nothing refers to it.
    for (void* step : unowned_) delete static_cast<IScript*>(step);
}

std::shared_ptr<IScript> StepLoadScope::adopt(IScript* step) {
    if (!openScope) throw std::logic_error("steps are read only inside a StepLoadScope");
    if (!step) return nullptr;
    auto [owner, created] = openScope->owners_.try_emplace(step);
    if (created) {
        owner->second.reset(step);
        openScope->unowned_.erase(step);
    }
    return owner->second;
}

void* IScript::operator new(std::size_t size) {
    void* step = ::operator new(size);
    if (!openScope) return step;
    try {
        openScope->unowned_.insert(step);
    } catch (...) {
        ::operator delete(step);
        throw;
    }
    return step;
}

// The unsized global form: the sized one is declared only where the compiler enables sized
// deallocation (GCC does by default, clang 14 does not), and the size buys nothing here.
void IScript::operator delete(void* step) noexcept {
    if (openScope) openScope->unowned_.erase(step);
    ::operator delete(step);
}
