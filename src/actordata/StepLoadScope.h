// StepLoadScope: ownership of the steps an archive read creates, while the read runs on this thread.
//
// The archive reader hands back raw step pointers, the same pointer for every place that refers
// to one step object. The scope gives each step its single shared owner and holds it until the
// read is over, so a step whose only place was dropped (a duplicate motion name) stays valid for
// later references. The reader allocates a step, fills it and only then returns it; an error in
// between leaves the step with no owner, so every step allocated through IScript's operator new
// while the scope is open is recorded until deleted, and what is still recorded when the scope
// closes is deleted then.
#pragma once

#include "actordata/IScript.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

class StepLoadScope {
public:
    StepLoadScope();
    ~StepLoadScope();
    StepLoadScope(const StepLoadScope&) = delete;
    StepLoadScope& operator=(const StepLoadScope&) = delete;

    // The owner of `step` (null for null) within the scope open on this thread; throws when none is open.
    static std::shared_ptr<IScript> adopt(IScript* step);

private:
    std::unordered_map<IScript*, std::shared_ptr<IScript>> owners_;
    std::unordered_set<void*> unowned_;
    StepLoadScope* outer_;

    friend class IScript;
};
