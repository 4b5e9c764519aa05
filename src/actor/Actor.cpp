#include "actor/Actor.h"

#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "actor/MapCollision.h"
#include "actor/SineTable.h"
#include "platform/Graphics.h"
#include "script/XtalHost.h"
#include "util/FrameProfile.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <utility>

CActor::CActor(CActorManager& manager, const ActorDefinition& actorDefinition, std::uint64_t creation)
    : definition(&actorDefinition), owner(manager), serial(creation) {
    groupPosition.fill(-1);
}

CActor::~CActor() {
    platform::unloadGraph(filteredTexture);
    for (int slot = 0; slot < kHitGroupCount; ++slot)
        if (groupPosition[static_cast<std::size_t>(slot)] >= 0) owner.leaveGroup(*this, slot);
}

void CActor::update() {
    if (definition->preset.xtal_passive) callScript(definition->passive());
    if (pendingMotion) {
        startMotion(pendingMotion, pendingStep);
        pendingMotion = nullptr;
    }
    if (quitRequested) return;
    int stepsRun = 0;
    while (wait < 1) {
        if (step >= motion->size()) return; // frozen at the end of the motion
        if (++stepsRun > kStepsPerFrameLimit) {
            // A chain of steps that never waits would hold the frame for ever. Said once per
            // actor and motion, so a looping actor does not flood the output.
            static std::set<std::pair<std::string, std::string>> reported;
            if (reported.emplace(definition->name, std::string(motionName())).second)
                std::cout << "actor " << definition->name << ", motion " << motionName() << ": more than "
                          << kStepsPerFrameLimit << " steps in one frame without a wait; the frame ends there"
                          << std::endl;
            return;
        }
        executeStep(*(*motion)[step]);
        if (pendingMotion) {
            startMotion(pendingMotion, pendingStep);
            pendingMotion = nullptr;
        } else {
            ++step;
        }
        if (quitRequested) return;
    }
    move();
    scaleX = std::max(scaleX + scaleVx, 0.0);
    scaleY = std::max(scaleY + scaleVy, 0.0);
    rotation += rotationV;
    blendParam = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{blendParam} + blendParamV, 0, 255));
    wait -= 1;
}

void CActor::startMotion(const Motion* newMotion, std::size_t stepIndex) {
    motion = newMotion;
    step = stepIndex;
    wait = 0;
    // An area is active exactly while the actor is in its group: the positions (two cache
    // lines) say which areas to turn off, without a walk through all of them (eight).
    for (int slot = 0; slot < kHitGroupCount; ++slot) {
        if (groupPosition[static_cast<std::size_t>(slot)] < 0) continue;
        hitAreas[slot].active = false;
        owner.leaveGroup(*this, slot);
    }
}

void CActor::move() {
    accVx += ax;
    accVy += ay;
    if (limitXEnabled) accVx = limitX > 0 ? std::min(accVx, limitX) : std::max(accVx, limitX);
    if (limitYEnabled) accVy = limitY > 0 ? std::min(accVy, limitY) : std::max(accVy, limitY);
    double vecX = 0, vecY = 0;
    if (speed != 0) {
        const SineCosine angle = SineTable::lookup(direction);
        vecX = speed * angle.cosine;
        vecY = speed * angle.sine;
    }
    const double dx = ((vx + accVx) + pendingDx) + vecX;
    const double dy = ((vy + accVy) + pendingDy) + vecY;
    pendingDx = 0;
    pendingDy = 0;

    const MapCollision* map = mapCollision();
    if (!map || !hitAreas[0].active || !map->hasCurrentMap()) {
        x += dx;
        y += dy;
        hitMapFlags.fill(false);
        return;
    }
    moveThroughMap(*map, dx, dy);
}

void CActor::moveThroughMap(const MapCollision& collision, double dx, double dy) {
    const MapCollision* map = &collision;
    const HitArea& box = hitAreas[0];
    const double left = box.left, top = box.top, right = box.right, bottom = box.bottom;

    const double oldX = x, newX = x + dx;
    const std::optional<double> wall = dx >= 0 ? map->findWall(false, x + left, y + bottom, newX + right, y + top)
                                               : map->findWall(true, newX + left, y + bottom, x + right, y + top);
    auto& [floorFlag, wallFlag, ceilingFlag] = hitMapFlags;
    if (!wall) {
        x = newX;
        wallFlag = false;
    } else {
        // -1.0 is a slope met sideways: the actor stays where it is. Either stop is told to the
        // wall handler; dx = 0 is no stop.
        if (dx != 0) {
            if (*wall != -1.0) x = dx < 0 ? *wall - left : *wall - right;
            callReact(ReactKind::Wall);
        }
        wallFlag = true;
        accVx = 0;
    }

    const double newY = y + dy;
    const auto findSurface = [&] {
        return dy > 0 ? map->findSurface(false, x + left, newY + bottom, x + right, y + top, x)
                      : map->findSurface(true, x + left, y + bottom, x + right, newY + top, x);
    };
    std::optional<double> surface = findSurface();
    // A slope that would lift the actor's head into a ceiling stops the step like a wall.
    if (surface && dy > 0 && x != oldX) {
        const double lift = y - (*surface - bottom);
        if (lift > 0 && map->findSurface(true, x + left, y + bottom, x + right, y + top - lift, x)) {
            x = oldX;
            callReact(ReactKind::Wall);
            wallFlag = true;
            accVx = 0;
            surface = findSurface();
        }
    }
    if (!surface) {
        y = newY;
        floorFlag = false;
        ceilingFlag = false;
    } else if (dy > 0) {
        y = *surface - bottom;
        callReact(ReactKind::Floor);
        floorFlag = true;
        accVy = 0;
    } else {
        y = *surface - top;
        callReact(ReactKind::Ceiling);
        ceilingFlag = true;
        accVy = 0;
    }
}

void CActor::showTexture(platform::GraphHandle graph) {
    sourceTexture = texture = graph;
    shownFilter.reset();
}

void CActor::applyTexture(platform::GraphHandle graph, std::int32_t frames) {
    wait = frames;
    showTexture(graph);
    offsetX = 0;
    offsetY = 0;
    const platform::Size size = platform::getGraphSize(graph).value_or(platform::Size{});
    halfWidth = size.width / 2;
    height = size.height;
    refilterTexture();
}

void CActor::refilterTexture() {
    if (filter) showFilteredCopy(*filter);
}

void CActor::showFilteredCopy(const HsbFilter& with) {
    platform::unloadGraph(filteredTexture);
    // Sizes from files may be anything; makeGraph refuses what no graphic can be.
    filteredTexture = platform::makeGraph(static_cast<int>(std::clamp<std::int64_t>(2 * std::int64_t{halfWidth}, 0, INT32_MAX)), height);
    platform::filterHsb(sourceTexture, filteredTexture, with.hueMode, with.hue, with.saturation, with.brightness);
    texture = filteredTexture;
    shownFilter = with;
}

void CActor::turn() {
    constexpr double kFullTurn = 6.283185307179586;
    turned = !turned;
    vx = -vx;
    ax = -ax;
    accVx = -accVx;
    limitX = -limitX;
    offsetX = negated(offsetX);
    for (HitArea& area : hitAreas)
        if (area.active) area = {true, negated(area.right), area.top, negated(area.left), area.bottom, area.target};
    // A full turn leaves the vector move pointing the same way in the world; only the bits of
    // the angle change, which the table reads the same.
    direction += kFullTurn;
}

void CActor::callReact(ReactKind kind) {
    const xtal::Value handler = reactHandlers[static_cast<int>(kind)].get();
    if (handler.isNull()) return;
    callScript(handler);
}

void CActor::callScript(xtal::Value function) {
    profile::Scope scope(profile::Part::Script);
    // Taken right after the call: left pending, the error would be printed later, blamed on
    // whichever script runs next, and could disturb the calls in between.
    xtal::call(function, {scriptValue()});
    CXtalHost::reportPendingError();
}

std::string_view CActor::motionName(const Motion* of) const {
    if (!of) return {};
    for (const auto& [name, candidate] : definition->preset.motion_map)
        if (&candidate == of) return name;
    return {};
}
