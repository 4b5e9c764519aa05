// StepAllocations: frees the steps a failed archive read allocated but never handed to an owner.
//
// The archive reader allocates a step, fills it and only then gives it to a shared pointer; an
// error in between (a damaged end tag, say) leaves the step with no owner. While a scope is
// open on this thread, every step allocated through IScript's operator new is recorded until it
// is deleted. Closing the scope after a failed read, once everything the read produced is gone,
// deletes what is still recorded; after a successful read every step has its owner.
#pragma once

#include <unordered_set>

class StepAllocationScope {
public:
    StepAllocationScope();
    ~StepAllocationScope();
    StepAllocationScope(const StepAllocationScope&) = delete;
    StepAllocationScope& operator=(const StepAllocationScope&) = delete;

    void succeeded() { succeeded_ = true; }

private:
    std::unordered_set<void*> live_;
    StepAllocationScope* outer_;
    bool succeeded_ = false;

    friend class IScript;
};
