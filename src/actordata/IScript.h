// IScript: the polymorphic base of the ten motion-step records an actor's motions are made of.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// The ten kinds of step, one per record class. The step runner switches on the kind (see
// visitStep in actordata/MotionSteps.h) instead of calling a virtual per step.
enum class StepKind {
    Img,
    Move,
    Hit,
    Scaling,
    Rotation,
    Blend,
    Transition,
    SE,
    Xtal,
    Exit,
};

class IScript {
public:
    virtual ~IScript() = default;
    virtual StepKind kind() const = 0;

    // Steps created with new (the archive reader's way) are allocated here, so that a read that
    // fails half-way can free the steps it had allocated but not yet handed to an owner
    // (actordata/StepLoadScope.h). Steps made with make_shared do not pass through these.
    static void* operator new(std::size_t size);
    static void operator delete(void* step) noexcept;

protected:
    IScript() = default;
    IScript(const IScript&) = default;
    IScript& operator=(const IScript&) = default;
};

// A motion: its steps in playing order. One step object may stand in several places (and in
// several motions) when the archive shares it by object reference; steps are never copied.
using Motion = std::vector<std::shared_ptr<IScript>>;
