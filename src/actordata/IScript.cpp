// IScript.cpp: step allocation, recorded while a StepAllocationScope is open on this thread.
#include "actordata/IScript.h"

#include "actordata/StepAllocations.h"

#include <new>

namespace {
thread_local StepAllocationScope* openScope = nullptr;
}

StepAllocationScope::StepAllocationScope() : outer_(openScope) { openScope = this; }

StepAllocationScope::~StepAllocationScope() {
    openScope = outer_;
    if (succeeded_) return;
    // Every step left here was fully constructed by the reader before it failed, and nothing owns it.
    for (void* step : live_) delete static_cast<IScript*>(step);
}

void* IScript::operator new(std::size_t size) {
    void* step = ::operator new(size);
    if (openScope) openScope->live_.insert(step);
    return step;
}

void IScript::operator delete(void* step, std::size_t size) noexcept {
    if (openScope) openScope->live_.erase(step);
    ::operator delete(step, size);
}
