// CSceneManager: the current scene script and the numbered slots that order each frame's work.
#pragma once

#include "xtal/Xtal.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The callback a numbered slot runs; shared by the slot and the snapshots that hold it.
struct SlotJob {
    std::function<void()> run;
};

class CSceneManager {
public:
    // Numbered slots run in ascending number; callbacks connected without a number (the one-shot
    // tasks other threads hand to the main thread) run after all of them. The signal has its own
    // lock and never holds it while a callback runs, so tasks may be queued from any thread and
    // slots changed while the signal is running.
    using Slots = boost::signals2::signal<void(), boost::signals2::optional_last_value<void>, std::int32_t>;

    static CSceneManager& instance(); // created on first use, destroyed at process exit

    // Switches to data/scene/<name>.xtal at once: the old scene is released and collected, the
    // file is loaded and its init(manager) runs before this returns. Slots are left as they are.
    // A name with no file leaves no current scene: nothing is called until the next change.
    void changeScene(const std::string& name);
    // One frame: the slots, then the queued tasks, then the scene's passive(manager). Script
    // errors are printed and the frame goes on.
    void runFrame();

    // Puts `callback` under `number`, replacing what the number held; it keeps the number's
    // place in the order. A callback added while the slots run first runs in the next frame.
    void addSlot(std::int32_t number, std::function<void()> callback);
    void removeSlot(std::int32_t number);      // nothing when the number is free
    void clearSlot();                          // every slot, and tasks not yet run
    // Queues `task` to run once, after the numbered slots of the next runFrame. Thread-safe.
    void queueTask(std::function<void()> task);

    // One frame: the slots connected now in ascending number, then the queued tasks in order of
    // arrival. A callback disconnected meanwhile does not run.
    void runSlots();

    // Snapshots of the simulation: the current scene and the numbered slots (the queued tasks are
    // the network's, not the simulation's). Restoring puts back the slots that changed since.
    struct State {
        xtal::Value sceneCode;
        std::string sceneName;
        std::vector<std::pair<std::int32_t, std::shared_ptr<const SlotJob>>> slots; // by number
    };
    void saveState(State& state) const;
    void loadState(const State& state);

    Slots slots;
    std::unordered_map<std::int32_t, boost::signals2::connection> slotConnections;
    xtal::Handle sceneCode; // code of the current scene file; empty before the first scene
    std::string sceneName;  // the name given to the last changeScene

private:
    void connectSlot(std::int32_t number, std::shared_ptr<const SlotJob> job);
    std::map<std::int32_t, std::shared_ptr<const SlotJob>> jobs_; // what each number runs
};
