// What each kind of motion step does to the actor that runs it. Steps keep no per-actor state:
// one step object serves every actor of its definition.
#include "actor/Actor.h"

#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "actordata/MotionSteps.h"
#include "util/Diagnostics.h"

#include <algorithm>

namespace {

struct StepRunner {
    CActor& actor;

    void operator()(const CScriptImg& s) {
        if (s.cachedTexture != platform::noHandle) {
            actor.showTexture(s.cachedTexture);
        } else {
            const auto& handles = actor.definition->preset.textureHandles;
            if (const auto found = handles.find(s.img_key); found != handles.end()) actor.showTexture(found->second);
        }
        actor.wait = s.img_wait;
        actor.offsetX = actor.turned ? negated(s.img_x) : s.img_x;
        actor.offsetY = s.img_y;
        actor.halfWidth = s.img_offset_x;
        actor.height = s.img_offset_y;
        actor.refilterTexture();
    }

    void operator()(const CScriptMove& s) {
        const double facing = actor.turned ? -1.0 : 1.0;
        if (!s.move_x_disable) actor.vx = facing * s.move_x;
        if (!s.move_y_disable) actor.vy = s.move_y;
        if (!s.grav_x_disable) {
            actor.ax = facing * s.grav_x;
            actor.limitX = facing * s.grav_x_limit;
            actor.accVx = 0;
            actor.limitXEnabled = !s.grav_x_limit_disable;
        }
        if (!s.grav_y_disable) {
            actor.ay = s.grav_y;
            actor.accVy = 0;
            actor.limitYEnabled = !s.grav_y_limit_disable;
            actor.limitY = s.grav_y_limit;
        }
    }

    void operator()(const CScriptHit& s) {
        if (s.ignored) return; // group outside the slots: reported when the file was read
        const int group = s.group;
        HitArea& area = actor.hitAreas[group];
        if (s.disable) {
            actor.owner.leaveGroup(actor, group);
            area.active = false;
            return;
        }
        // A member stays where it is in the group's list: hits are sorted on the way out, and
        // nothing else reads the list's order.
        actor.owner.joinGroup(actor, group);
        area.active = true;
        area.left = actor.turned ? negated(s.x2) : s.x1;
        area.right = actor.turned ? negated(s.x1) : s.x2;
        area.top = s.y1;
        area.bottom = s.y2;
        area.target = s.target_group;
    }

    void operator()(const CScriptScaling& s) {
        if (!s.x_disable) actor.scaleX = s.x;
        if (!s.y_disable) actor.scaleY = s.y;
        if (!s.dynamic_x_disable) actor.scaleVx = s.dynamic_x;
        if (!s.dynamic_y_disable) actor.scaleVy = s.dynamic_y;
    }

    void operator()(const CScriptRotation& s) {
        if (!s.z_disable) actor.rotation = s.z;
        if (!s.dynamic_z_disable) actor.rotationV = s.dynamic_z;
    }

    void operator()(const CScriptBlend& s) {
        actor.blendMode = s.type;
        actor.blendParam = s.factor;
        actor.blendParamV = s.dynamic_factor;
    }

    void operator()(const CScriptTransition& s) {
        // A missing motion or a step past its end was reported when the file was read; such a
        // step does nothing.
        if (s.ignored) return;
        if (s.cachedMotion) { // the step's own definition is the actor's
            actor.pendingMotion = s.cachedMotion;
            actor.pendingStep = std::min(static_cast<std::size_t>(s.step), s.cachedMotion->size());
            return;
        }
        const auto& motions = actor.definition->preset.motion_map;
        const auto found = motions.find(s.motion);
        if (found == motions.end()) {
            if (!actor.motionName().empty()) return;
            // The actor plays a motion of a definition that was reloaded since, and the new one
            // lacks the motion this step names: it starts over from the first.
            const auto first = std::min_element(motions.begin(), motions.end(),
                                                [](const auto& a, const auto& b) { return a.first < b.first; });
            if (first == motions.end()) return;
            diag::warn("data/actor/" + actor.definition->name + "/code/preset.act",
                       "motion \"{}\" is gone after the reload; the actor goes to its first motion \"{}\"",
                       {s.motion, first->first});
            actor.pendingMotion = &first->second;
            actor.pendingStep = 0;
            return;
        }
        actor.pendingMotion = &found->second;
        // A reloaded definition's motion may be shorter than the one the step was read with.
        actor.pendingStep = std::min(static_cast<std::size_t>(s.step), found->second.size());
    }

    void operator()(const CScriptSE& s) { CActorLibrary::instance().playSoundEffect(s.name); }

    void operator()(const CScriptXtal& s) {
        const ActorDefinition& definition = *actor.definition;
        const xtal::Value function = s.cachedFunction >= 0 && static_cast<std::size_t>(s.cachedFunction) <
                                                                   definition.functions.size()
                                         ? definition.functions[static_cast<std::size_t>(s.cachedFunction)].get()
                                         : definition.scriptMember(s.function_name);
        actor.callScript(function);
    }

    void operator()(const CScriptExit&) { actor.quitRequested = true; }
};

} // namespace

void CActor::executeStep(IScript& step) { visitStep(static_cast<const IScript&>(step), StepRunner{*this}); }
