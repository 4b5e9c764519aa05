/*
 * Runs the current scene. Numbered slots are callbacks on one signal, fired in ascending number
 * order each frame before the scene script's passive function. jobs_ keeps the shared job behind
 * each connection, so saveState can copy the slot set and loadState can reconnect only what
 * differs. changeScene drops the old script, runs a full collection, and loads the scene's file
 * from data/scene.
 */
#include "scene/SceneManager.h"

#include "script/XtalHost.h"
#include "platform/File.h"
#include "util/Diagnostics.h"
#include "util/FrameProfile.h"

#include "xtal/Bind.h"

#include <filesystem>

CSceneManager& CSceneManager::instance() {
    static CSceneManager manager;
    return manager;
}

void CSceneManager::addSlot(std::int32_t number, std::function<void()> callback) {
    // The callback goes into a shared immutable job, so a saved state and the live connection
    // share one object that loadState can compare by pointer.
    connectSlot(number, std::make_shared<const SlotJob>(SlotJob{std::move(callback)}));
}

void CSceneManager::connectSlot(std::int32_t number, std::shared_ptr<const SlotJob> job) {
    // Dropping the old connection first keeps one slot per number.
    removeSlot(number);
    slotConnections[number] = slots.connect(number, [job] { job->run(); }, boost::signals2::at_back);
    jobs_[number] = std::move(job);
}

void CSceneManager::removeSlot(std::int32_t number) {
    const auto found = slotConnections.find(number);
    if (found == slotConnections.end()) return;
    found->second.disconnect();
    slotConnections.erase(found);
    jobs_.erase(number);
}

void CSceneManager::clearSlot() {
    slots.disconnect_all_slots();
    slotConnections.clear();
    jobs_.clear();
}

void CSceneManager::saveState(State& state) const {
    state.sceneCode = sceneCode.get();
    state.sceneName = sceneName;
    state.slots.assign(jobs_.begin(), jobs_.end());
}

void CSceneManager::loadState(const State& state) {
    if (sceneCode || !state.sceneCode.isNull()) sceneCode.set(state.sceneCode);
    sceneName = state.sceneName;
    // Numbers are gathered during the walk and removed only afterwards, because removeSlot erases
    // from jobs_ while it is being iterated.
    std::vector<std::int32_t> gone;
    auto saved = state.slots.begin();
    for (const auto& [number, job] : jobs_) {
        while (saved != state.slots.end() && saved->first < number) ++saved;
        if (saved == state.slots.end() || saved->first != number) gone.push_back(number);
    }
    for (const std::int32_t number : gone) removeSlot(number);
    for (const auto& [number, job] : state.slots) {
        const auto now = jobs_.find(number);
        // Pointers are compared, so a slot still running the saved job keeps its connection, and
        // only changed or missing ones are reconnected.
        if (now == jobs_.end() || now->second != job) connectSlot(number, job);
    }
}

void CSceneManager::queueTask(std::function<void()> task) {
    // The task drops its own connection before it runs, so it runs exactly once.
    slots.connect_extended(
        [task = std::move(task)](const boost::signals2::connection& self) {
            self.disconnect();
            task();
        },
        boost::signals2::at_back);
}

void CSceneManager::runSlots() { slots(); }

void CSceneManager::changeScene(const std::string& name) {
    profile::Scope scope(profile::Part::Script);
    CXtalHost& host = CXtalHost::instance();
    // The old scene's handle and the last loaded value are let go before the full collection, so
    // the old scene's objects can be freed before the new file loads.
    sceneCode = xtal::Handle();
    sceneName = name;
    host.releaseLastLoaded();
    xtal::collectFull(); // objects of the old scene that nothing else holds go here
    const std::string file = "data/scene/" + name + ".xtal";
    host.loadFile(file);
    const xtal::Value code = host.lastLoaded();
    if (code.isNull()) {
        std::error_code error;
        // Warns only when neither check finds the file; a file that exists but loads to no code
        // gets no warning here.
        if (!std::filesystem::exists(file, error) && platform::getFileSize(file) < 0)
            diag::warn(file, "there is no such file, so the scene \"{}\" has no script to run", {name});
        return;
    }
    sceneCode = xtal::Handle(code);
    // A missing function is said once here, not as a failed call every frame.
    for (const char* function : {"init", "passive"})
        if (xtal::member(code, function).isUndefined())
            diag::warn(file, "the scene has no {} function; the engine skips it", {function});
    if (!xtal::member(code, "init").isUndefined()) CXtalHost::callMember(code, "init", {xtal::ref(this)});
}

void CSceneManager::runFrame() {
    runSlots();
    // A copy: passive may change the scene, which replaces sceneCode while the old code runs.
    const xtal::Handle code = sceneCode;
    // Nothing runs without scene code or a passive member, though the slots have already run
    // above.
    if (code.get().isNull() || xtal::member(code.get(), "passive").isUndefined()) return;
    profile::Scope scope(profile::Part::Script);
    CXtalHost::callMember(code.get(), "passive", {xtal::ref(this)});
}
