// CActorManager: owns the live actors: their pool, the list that orders updates and drawing, the hit groups.
#pragma once

#include "actor/Actor.h"
#include "script/ObjectPool.h"

#include <boost/intrusive/list.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

struct ActorManagerState;

// Where one actor's hit area met another's: the actor hit and the centre of the overlap.
struct Hit {
    CActor* actor;
    double x, y;
};

class CActorManager {
public:
    static CActorManager& instance(); // created on first use, destroyed at process exit

    CActorManager();
    ~CActorManager();
    CActorManager(const CActorManager&) = delete;
    CActorManager& operator=(const CActorManager&) = delete;

    // A new actor of definition `actorName` playing `motionName` from its first step, at the end
    // of the list; null (nothing created) when either name is unknown.
    CActor* add(std::string_view actorName, std::string_view motionName, std::int32_t priority);
    // Updates every awake actor in list order, actors added meanwhile included, and destroys
    // those that quit. Sleeping actors only count their sleep down.
    void update();
    // With `sort`, orders the list by priority, highest first, equal ones kept in their order
    // (also the update order from then on). Then draws, in list order, from the first actor at
    // or below maxPriority up to the first one below minPriority.
    void render(bool sort, std::int32_t maxPriority, std::int32_t minPriority);
    // Destroys every actor: references scripts kept to them turn stale.
    void init();
    std::vector<CActor*> allActors();

    // Hit-group membership, kept together with the actor's slot of the same index.
    void joinGroup(CActor& actor, int group);
    void leaveGroup(CActor& actor, int group);
    // The actors whose area of slot g (g = the target of `slot`) overlaps the tester's area of
    // `slot`, in creation order, never the tester itself; none when the slot is inactive.
    std::optional<std::vector<CActor*>> hitTest(const CActor& tester, int slot) const;
    std::optional<std::vector<Hit>> hitTestWithPosition(const CActor& tester, int slot) const;

    // Where the actors live: a removed actor's slot is reused by the next add (no allocation
    // once the pool has grown to the most actors alive at once), and script references carry
    // slot and generation, so they never reach the slot's next actor.
    ObjectPool<CActor>& pool() { return pool_; }

    // Snapshots of the simulation (actor/ActorSnapshot.cpp). Saving calls `keep` with every
    // script value the actors hold, which the snapshot must keep alive; restoring destroys the
    // actors made since, rebuilds those gone since, and puts every field, the list and the hit
    // groups back. Only between frames.
    void saveState(ActorManagerState& state, const std::function<void(xtal::Value)>& keep) const;
    void loadState(const ActorManagerState& state);

    std::int32_t count = 0;
    boost::intrusive::list<CActor> actors;
    // Members of each hit group, in no particular order (hits are sorted on the way out).
    std::array<std::vector<CActor*>, kHitGroupCount> groups;

private:
    void destroy(CActor& actor);
    template <class Found> void forEachHit(const CActor& tester, int slot, Found&& found) const;

    ObjectPool<CActor> pool_;
    std::uint64_t nextSerial_ = 0;
    CActor* updating_ = nullptr;             // the actor whose update is running
    bool updatingDropped_ = false;           // init ran during that update: destroy it afterwards
    std::uint64_t initCount_ = 0;
};
