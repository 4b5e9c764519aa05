// MotionCheck.cpp: marks steps whose references cannot be followed at run time.
#include "actordata/MotionCheck.h"

#include "actordata/MotionSteps.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {

// A group is valid from 0 to 20, as kHitGroupCount is 21.
bool isHitGroup(std::int32_t group) { return group >= 0 && group < kHitGroupCount; }

// Why the step cannot run, or an empty string when it can.
std::string problemOf(const IScript& step, const MotionMap& motions) {
    // Only transitions and hit steps can fail; every other kind falls through to the empty answer.
    if (const auto* transition = dynamic_cast<const CScriptTransition*>(&step)) {
        const auto target = motions.find(std::string_view(transition->motion));
        if (target == motions.end()) return "transition to missing motion \"" + transition->motion + "\"";
        // The step may equal the target's length: a target of 4 steps accepts 0 to 4, and rejects
        // 5 and any negative step.
        if (transition->step < 0 || static_cast<std::size_t>(transition->step) > target->second.size())
            return "transition to step " + std::to_string(transition->step) + " of motion \"" + transition->motion +
                   "\", which has " + std::to_string(target->second.size()) + " steps";
    } else if (const auto* hit = dynamic_cast<const CScriptHit*>(&step)) {
        if (!isHitGroup(hit->group)) return "hit group " + std::to_string(hit->group) + " outside 0 to 20";
        // A disabled hit's target group is not checked, though its own group still is.
        if (!hit->disable && !isHitGroup(hit->target_group))
            return "hit target group " + std::to_string(hit->target_group) + " outside 0 to 20";
    }
    return {};
}

// Only called after problemOf found a fault, which it reports only for these two classes.
void markIgnored(IScript& step) {
    if (auto* transition = dynamic_cast<CScriptTransition*>(&step)) transition->ignored = true;
    if (auto* hit = dynamic_cast<CScriptHit*>(&step)) hit->ignored = true;
}

} // namespace

std::vector<std::string> checkMotions(actorPreset& preset, const std::string& fileName) {
    // Motions in name order, so the messages come out the same on every run.
    std::vector<const std::pair<const std::string, Motion>*> motions;
    // These pointers into map entries hold only while the function leaves motion_map's entries in
    // place.
    for (const auto& entry : preset.motion_map) motions.push_back(&entry);
    std::sort(motions.begin(), motions.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

    std::vector<std::string> messages;
    std::unordered_set<const IScript*> seen;
    for (const auto* motion : motions) {
        for (std::size_t index = 0; index < motion->second.size(); ++index) {
            IScript* step = motion->second[index].get();
            // Null steps are skipped; a step shared by several places is checked and reported
            // once, at its first place in name order.
            if (!step || !seen.insert(step).second) continue;
            std::string problem = problemOf(*step, preset.motion_map);
            if (problem.empty()) continue;
            markIgnored(*step);
            messages.push_back(fileName + ": motion \"" + motion->first + "\" step " + std::to_string(index) + ": " +
                               problem + "; the step is ignored");
        }
    }
    return messages;
}
