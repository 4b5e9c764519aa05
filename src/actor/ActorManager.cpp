#include "actor/ActorManager.h"

#include "actor/ActorLibrary.h"
#include "util/Replay.h"

#include <algorithm>

CActorManager& CActorManager::instance() {
    static CActorManager manager;
    return manager;
}

CActorManager::CActorManager() = default;

CActorManager::~CActorManager() {
    while (!actors.empty()) {
        CActor& actor = actors.front();
        actors.pop_front();
        destroy(actor);
    }
}

CActor* CActorManager::add(std::string_view actorName, std::string_view motionName, std::int32_t priority) {
    const ActorDefinition* definition = CActorLibrary::instance().find(actorName);
    if (!definition) return nullptr;
    const auto motion = definition->preset.motion_map.find(motionName);
    if (motion == definition->preset.motion_map.end()) return nullptr;
    CActor* actor = &pool_.create(*this, *definition, nextSerial_++);
    actor->startMotion(&motion->second, 0);
    actor->priority = priority;
    actors.push_back(*actor);
    ++count;
    return actor;
}

void CActorManager::destroy(CActor& actor) { pool_.destroy(actor); }

void CActorManager::update() {
    const std::uint64_t initsBefore = initCount_;
    for (auto it = actors.begin(); it != actors.end();) {
        CActor& actor = *it;
        if (actor.sleepFrames >= 1) {
            --actor.sleepFrames;
            ++it;
            continue;
        }
        updating_ = &actor;
        actor.update();
        updating_ = nullptr;
        if (initCount_ != initsBefore) {
            // init ran inside this update: the list is a new one, and the actor whose update
            // was running could only be destroyed now that it has returned.
            if (updatingDropped_) destroy(actor);
            updatingDropped_ = false;
            return;
        }
        if (actor.quitRequested) {
            it = actors.erase(it);
            --count;
            destroy(actor);
            continue;
        }
        ++it;
    }
}

void CActorManager::render(bool sort, std::int32_t maxPriority, std::int32_t minPriority) {
    // The list's merge sort is stable: equal priorities keep their order (creation, at first).
    // Most frames change no priority, and a stable sort leaves a sorted list as it is, so one
    // pass that finds the list sorted stands for the whole sort.
    const auto higher = [](const CActor& a, const CActor& b) { return a.priority > b.priority; };
    if (sort && !std::is_sorted(actors.begin(), actors.end(), higher)) actors.sort(higher);
    // A frame run again is not shown (the list order above is simulation, the pictures are not).
    if (replay::active()) return;
    auto it = actors.begin();
    while (it != actors.end() && it->priority > maxPriority) ++it;
    for (; it != actors.end() && it->priority >= minPriority; ++it) it->draw();
}

void CActorManager::init() {
    ++initCount_;
    while (!actors.empty()) {
        CActor& actor = actors.front();
        actors.pop_front();
        if (&actor == updating_)
            updatingDropped_ = true;
        else
            destroy(actor);
    }
    count = 0;
    // Destruction left every group already; an actor whose update is still running leaves its
    // groups when it is destroyed, but must not be found by hit tests meanwhile.
    for (auto& group : groups) {
        for (CActor* member : group) member->groupPosition.fill(-1);
        group.clear();
    }
    if (updating_) for (HitArea& area : updating_->hitAreas) area.active = false;
}

std::vector<CActor*> CActorManager::allActors() {
    std::vector<CActor*> all;
    all.reserve(static_cast<std::size_t>(count));
    for (CActor& actor : actors) all.push_back(&actor);
    return all;
}

void CActorManager::joinGroup(CActor& actor, int group) {
    std::int32_t& position = actor.groupPosition[static_cast<std::size_t>(group)];
    if (position >= 0) return;
    auto& members = groups[static_cast<std::size_t>(group)];
    position = static_cast<std::int32_t>(members.size());
    members.push_back(&actor);
}

void CActorManager::leaveGroup(CActor& actor, int group) {
    std::int32_t& position = actor.groupPosition[static_cast<std::size_t>(group)];
    if (position < 0) return;
    auto& members = groups[static_cast<std::size_t>(group)];
    CActor* last = members.back();
    members[static_cast<std::size_t>(position)] = last;
    last->groupPosition[static_cast<std::size_t>(group)] = position;
    members.pop_back();
    position = -1;
}

template <class Found> void CActorManager::forEachHit(const CActor& tester, int slot, Found&& found) const {
    const HitArea& area = tester.hitAreas[static_cast<std::size_t>(slot)];
    const double left = tester.x + area.left, top = tester.y + area.top;
    const double right = tester.x + area.right, bottom = tester.y + area.bottom;
    const int group = area.target;
    if (group < 0 || group >= kHitGroupCount) return;
    for (CActor* other : groups[static_cast<std::size_t>(group)]) {
        if (other == &tester) continue;
        const HitArea& theirs = other->hitAreas[static_cast<std::size_t>(group)];
        const double otherLeft = other->x + theirs.left, otherTop = other->y + theirs.top;
        const double otherRight = other->x + theirs.right, otherBottom = other->y + theirs.bottom;
        if (left < otherRight && right > otherLeft && bottom > otherTop && top < otherBottom)
            found(other, (std::max(left, otherLeft) + std::min(right, otherRight)) * 0.5,
                  (std::max(top, otherTop) + std::min(bottom, otherBottom)) * 0.5);
    }
}

std::optional<std::vector<CActor*>> CActorManager::hitTest(const CActor& tester, int slot) const {
    if (!tester.hitAreas[static_cast<std::size_t>(slot)].active) return std::nullopt;
    std::vector<CActor*> hits;
    forEachHit(tester, slot, [&](CActor* other, double, double) { hits.push_back(other); });
    // Group members are kept in an order that depends on the history of joins and leaves;
    // creation order is the same on every machine and every run.
    std::sort(hits.begin(), hits.end(), [](const CActor* a, const CActor* b) { return a->serial < b->serial; });
    return hits;
}

std::optional<std::vector<Hit>> CActorManager::hitTestWithPosition(const CActor& tester, int slot) const {
    if (!tester.hitAreas[static_cast<std::size_t>(slot)].active) return std::nullopt;
    std::vector<Hit> hits;
    forEachHit(tester, slot, [&](CActor* other, double x, double y) { hits.push_back({other, x, y}); });
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.actor->serial < b.actor->serial; });
    return hits;
}
