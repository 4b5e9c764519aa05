// MotionCheck: load-time sanity check of a definition's motions, so frame code never meets bad references.
#pragma once

#include "actordata/ActorPreset.h"

#include <string>
#include <vector>

// Hit-area slots of an actor, and hit groups of the actor manager.
inline constexpr int kHitGroupCount = 21;

// Marks `ignored` every transition that names a missing motion or a step outside 0 to the
// target's length, and every hit step whose group or target group lies outside the hit groups.
// Returns one message per marked step object (a step shared by several places is reported
// once), naming `fileName` and the motion where the step is first found.
std::vector<std::string> checkMotions(actorPreset& preset, const std::string& fileName);
