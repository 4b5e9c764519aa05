// ActorManagerState: what a snapshot of the simulation keeps of the actors: every live actor's
// fields and script values, their slots and generations in the pool (so script references to
// them resolve as they did), the list order and the hit groups.
#pragma once

#include "actor/Actor.h"
#include "script/ObjectPool.h"

#include <array>
#include <cstdint>
#include <vector>

// One actor as saved: the manager's slot, the constant parts it is built from, and every field
// that changes (the same names as CActor's, so one copy routine serves both ways).
struct SavedActor {
    std::uint32_t slot = 0;
    const ActorDefinition* definition = nullptr;
    std::uint64_t serial = 0;
    const Motion* motion = nullptr;
    std::size_t step = 0;
    std::int32_t wait = 0;
    double x = 0, y = 0, pendingDx = 0, pendingDy = 0;
    std::int32_t priority = 0;
    bool turned = false, quitRequested = false;
    std::int32_t sleepFrames = 0;
    platform::GraphHandle sourceTexture;
    std::int32_t offsetX = 0, offsetY = 0, halfWidth = 0, height = 0, renderLimitWidth = -1, renderLimitHeight = -1;
    double vx = 0, vy = 0, ax = 0, ay = 0;
    bool limitXEnabled = false;
    double limitX = 0;
    bool limitYEnabled = false;
    double limitY = 0;
    double accVx = 0, accVy = 0, direction = 0, speed = 0, scaleX = 1, scaleY = 1, scaleVx = 0, scaleVy = 0,
           rotation = 0, rotationV = 0;
    std::array<HitArea, kHitGroupCount> hitAreas{};
    std::int32_t blendMode = 0, blendParam = 255, blendParamV = 0;
    // The filtered copy drawn is not saved but remade from the source and the filter that made it,
    // unless the copy alive at the save is still the actor's own.
    platform::GraphHandle filteredTexture;
    std::optional<HsbFilter> filter, shownFilter;
    const Motion* pendingMotion = nullptr;
    std::size_t pendingStep = 0;
    std::array<bool, kReactKinds> hitMapFlags{};
    std::array<std::int32_t, kHitGroupCount> groupPosition{};
    std::array<xtal::Value, kReactKinds> reactHandlers{};
    xtal::Value vars;
};

struct ActorManagerState {
    ObjectPool<CActor>::Layout layout;
    std::vector<SavedActor> actors;                                  // in list order
    std::array<std::vector<std::uint32_t>, kHitGroupCount> groups;  // members by slot, in order
    std::int32_t count = 0;
    std::uint64_t nextSerial = 0;
};
