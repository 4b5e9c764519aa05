// Saving and restoring the actors for snapshots of the simulation (actor/ActorSnapshot.h).
#include "actor/ActorSnapshot.h"

#include "actor/ActorManager.h"
#include "platform/Graphics.h"

namespace {

// Every field that changes while an actor lives, between a CActor and a SavedActor either way.
template <class To, class From> void copyFields(To& to, const From& from) {
    to.motion = from.motion;
    to.step = from.step;
    to.wait = from.wait;
    to.x = from.x;
    to.y = from.y;
    to.pendingDx = from.pendingDx;
    to.pendingDy = from.pendingDy;
    to.priority = from.priority;
    to.turned = from.turned;
    to.quitRequested = from.quitRequested;
    to.sleepFrames = from.sleepFrames;
    to.sourceTexture = from.sourceTexture;
    to.offsetX = from.offsetX;
    to.offsetY = from.offsetY;
    to.halfWidth = from.halfWidth;
    to.height = from.height;
    to.renderLimitWidth = from.renderLimitWidth;
    to.renderLimitHeight = from.renderLimitHeight;
    to.vx = from.vx;
    to.vy = from.vy;
    to.ax = from.ax;
    to.ay = from.ay;
    to.limitXEnabled = from.limitXEnabled;
    to.limitX = from.limitX;
    to.limitYEnabled = from.limitYEnabled;
    to.limitY = from.limitY;
    to.accVx = from.accVx;
    to.accVy = from.accVy;
    to.direction = from.direction;
    to.speed = from.speed;
    to.scaleX = from.scaleX;
    to.scaleY = from.scaleY;
    to.scaleVx = from.scaleVx;
    to.scaleVy = from.scaleVy;
    to.rotation = from.rotation;
    to.rotationV = from.rotationV;
    to.hitAreas = from.hitAreas;
    to.blendMode = from.blendMode;
    to.blendParam = from.blendParam;
    to.blendParamV = from.blendParamV;
    to.filter = from.filter;
    to.shownFilter = from.shownFilter;
    to.pendingMotion = from.pendingMotion;
    to.pendingStep = from.pendingStep;
    to.hitMapFlags = from.hitMapFlags;
    to.groupPosition = from.groupPosition;
}

// The graphic drawn, as it was. A filtered copy is the actor's own graphic: one made since the
// save (or released since, with its actor or by a later filtering) is not the saved one, so the
// copy is made again from the same source and filter, which draws the same pixels.
void restoreTexture(CActor& actor, const SavedActor& saved) {
    if (actor.filteredTexture != saved.filteredTexture) {
        platform::unloadGraph(actor.filteredTexture);
        actor.filteredTexture = platform::noHandle;
        if (saved.shownFilter) {
            actor.showFilteredCopy(*saved.shownFilter);
            return;
        }
    }
    actor.texture = saved.shownFilter ? actor.filteredTexture : actor.sourceTexture;
}

void setValue(xtal::Handle& handle, xtal::Value value) {
    if (handle || !value.isNull()) handle.set(value);
}

} // namespace

void CActorManager::saveState(ActorManagerState& state, const std::function<void(xtal::Value)>& keep) const {
    pool_.saveLayout(state.layout);
    state.actors.resize(static_cast<std::size_t>(count));
    std::size_t i = 0;
    for (const CActor& actor : actors) {
        SavedActor& saved = state.actors[i++];
        saved.slot = pool_.indexOf(actor);
        saved.definition = actor.definition;
        saved.serial = actor.serial;
        copyFields(saved, actor);
        saved.filteredTexture = actor.filteredTexture;
        for (int k = 0; k < kReactKinds; ++k) keep(saved.reactHandlers[k] = actor.reactHandlers[k].get());
        keep(saved.vars = actor.vars.get());
    }
    state.actors.resize(i);
    for (int g = 0; g < kHitGroupCount; ++g) {
        state.groups[g].clear();
        for (const CActor* member : groups[g]) state.groups[g].push_back(pool_.indexOf(*member));
    }
    state.count = count;
    state.nextSerial = nextSerial_;
}

void CActorManager::loadState(const ActorManagerState& state) {
    // Unlinked and out of every group first: destroying an actor made since the save then
    // touches nothing that is being rebuilt.
    actors.clear();
    for (auto& group : groups) {
        for (CActor* member : group) member->groupPosition.fill(-1);
        group.clear();
    }
    std::vector<const SavedActor*> bySlot(state.layout.slots.size(), nullptr);
    for (const SavedActor& saved : state.actors) bySlot[saved.slot] = &saved;
    pool_.restoreLayout(state.layout, [&](std::uint32_t slot) {
        const SavedActor& saved = *bySlot[slot];
        pool_.emplaceAt(slot, *this, *saved.definition, saved.serial);
    });
    for (const SavedActor& saved : state.actors) {
        CActor& actor = *pool_.at(saved.slot);
        if (actor.serial != saved.serial) {
            // The slot's actor was replaced since the save: the saved one is built afresh.
            pool_.destroy(actor);
            pool_.emplaceAt(saved.slot, *this, *saved.definition, saved.serial);
        }
    }
    // Generations again: the replacements above counted as destructions.
    pool_.restoreLayout(state.layout, [](std::uint32_t) {});
    for (const SavedActor& saved : state.actors) {
        CActor& actor = *pool_.at(saved.slot);
        actor.definition = saved.definition;
        copyFields(actor, saved);
        restoreTexture(actor, saved);
        for (int k = 0; k < kReactKinds; ++k) setValue(actor.reactHandlers[k], saved.reactHandlers[k]);
        setValue(actor.vars, saved.vars);
        actors.push_back(actor);
    }
    for (int g = 0; g < kHitGroupCount; ++g)
        for (std::uint32_t slot : state.groups[g]) groups[g].push_back(pool_.at(slot));
    count = state.count;
    nextSerial_ = state.nextSerial;
}
