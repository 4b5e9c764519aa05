/*
 * Checks that a game can be rolled back. check records each simulated frame's input words and
 * hashed state, then saves a snapshot after it. Once depth frames have been seen, it restores the
 * snapshot from depth frames back, reruns those frames with their recorded words and compares each
 * rerun's parts with the first run's. describe splits the state into named, hashed parts, so fail
 * can report which parts changed before it ends the process.
 */
#include "rollback/SyncTest.h"

#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "actor/StateHash.h"
#include "map/Camera.h"
#include "scene/SceneManager.h"
#include "util/Replay.h"

#include "xtal/Xtal.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

SyncTest::SyncTest(int depth, Simulate simulate) : depth_(depth), simulate_(std::move(simulate)) {}

SyncTest::Parts SyncTest::describe() {
    Parts parts;
    xtal::ValueDigest scripts;
    const CActorManager& actors = CActorManager::instance();
    std::uint64_t order = static_cast<std::uint64_t>(actors.count);
    // Each serial is folded in list order, so the order of the actors, and not only which actors
    // there are, enters the hash.
    for (const CActor& actor : actors.actors) order = order * 31 + actor.serial;
    parts.emplace_back("the actor list", order);
    for (const CActor& actor : actors.actors) {
        // Parts are named by definition and serial, so fail matches them across runs by name and
        // reports an actor present in only one run as gone or new.
        const std::string name = "actor " + std::string(actor.definition->name) + " #" + std::to_string(actor.serial);
        parts.emplace_back(name, actorStateHash(actor));
        scripts.add(actor.vars.get());
        for (const xtal::Handle& handler : actor.reactHandlers) scripts.add(handler.get());
        parts.emplace_back(name + " (its vars and handlers)", scripts.take());
    }
    parts.emplace_back("the random generator", randomStateHash());
    parts.emplace_back("the input histories", inputStateHash());
    const CCamera& camera = CCamera::instance();
    std::uint64_t view = 0;
    // Hashes the raw bits of the doubles, so even a sign-of-zero or last-bit difference counts.
    for (double v : {camera.x, camera.y, camera.proportion}) view = view * 1099511628211ull ^ std::bit_cast<std::uint64_t>(v);
    parts.emplace_back("the camera", view * 31 + static_cast<std::uint32_t>(camera.halfScreenWidth) * 7 +
                                         static_cast<std::uint32_t>(camera.halfScreenHeight));
    const CSceneManager& scenes = CSceneManager::instance();
    scripts.add(scenes.sceneCode.get());
    parts.emplace_back("the scene script", scripts.take());
    scripts.add(xtal::globalNamespace());
    parts.emplace_back("the script globals", scripts.take());
    return parts;
}

void SyncTest::check(std::int64_t frame) {
    // Counted here, not by the frame numbers: a frame in which the game did not run (held by
    // the debug keys) is no frame of the simulation.
    const std::int64_t index = ++checked_;
    // With depth 2 the ring has 3 entries. At index 5 the record goes to ran_[2] and snapshots_[0]
    // (saved at index 3) is restored. Indexes 4 and 5 then rerun from ran_[1] and ran_[2], and the
    // new save overwrites snapshots_[2].
    const int ring = depth_ + 1;
    Ran& now = ran_[static_cast<std::size_t>(index % ring)];
    now.frame = frame;
    const CInput& input = CInput::instance();
    now.words = {input.history(0, false)[0], input.history(1, false)[0]};
    now.parts = describe();
    // For the first depth frames nothing is far enough back to restore, so only the record and the
    // save happen.
    if (index > depth_) {
        const SimulationSnapshot& back = snapshots_[static_cast<std::size_t>((index - depth_) % ring)];
        if (!back.restore()) {
            std::fprintf(stderr, "sync-test: frame %lld: the state of %d frames before cannot be put back\n",
                         static_cast<long long>(frame), depth_);
            std::exit(kExitStatus);
        }
        replay::Scope quiet;
        replay::soundFrame(0); // no sound of the frames run again is heard
        for (std::int64_t again = index - depth_ + 1; again <= index; ++again) {
            const Ran& first = ran_[static_cast<std::size_t>(again % ring)];
            CInput::instance().replay(first.words);
            simulate_();
            const Parts parts = describe();
            // The loop stops at the first frame whose parts differ, since fail never returns.
            if (parts != first.parts) fail(first.frame, first.parts, parts);
        }
    }
    snapshots_[static_cast<std::size_t>(index % ring)].save();
}

// Prints at most ten parts in total: first those that differ or are missing in the rerun, then
// those only the rerun has.
void SyncTest::fail(std::int64_t frame, const Parts& first, const Parts& again) const {
    std::fprintf(stderr, "sync-test: frame %lld differs after re-running %d frames\n", static_cast<long long>(frame),
                 depth_);
    int shown = 0;
    for (const auto& part : first) {
        bool same = false, found = false;
        for (const auto& other : again)
            if (other.first == part.first) {
                found = true;
                same = other.second == part.second;
                break;
            }
        if (same) continue;
        std::fprintf(stderr, "sync-test:   %s %s\n", part.first.c_str(), found ? "differs" : "is gone");
        if (++shown == 10) break;
    }
    for (const auto& part : again) {
        bool found = false;
        for (const auto& other : first) found = found || other.first == part.first;
        if (!found && shown++ < 10) std::fprintf(stderr, "sync-test:   %s is new\n", part.first.c_str());
    }
    std::fflush(stderr);
    std::exit(kExitStatus);
}
