/*
 * Saves and restores the simulation between frames. save takes a snapshot of the script heap
 * first. Only if that succeeds does it copy the actors, input, random generator, camera, scene,
 * map and music state out of their singletons. restore writes them back in the same order after
 * restoring the heap. The map state is held through CMapManager rather than copied, so every hold
 * must be released once: by the next save, by clear or by the destructor.
 */
#include "rollback/SimulationSnapshot.h"

#include "actor/ActorManager.h"
#include "util/Random.h"

SimulationSnapshot::~SimulationSnapshot() { clear(); }

void SimulationSnapshot::clear() {
    // holdsMap_ guards the release, so calling clear twice releases the map only once.
    if (holdsMap_) CMapManager::instance().release(map_);
    holdsMap_ = false;
    heap_.clear();
    saved_ = false;
}

bool SimulationSnapshot::save() {
    if (!heap_.save()) return false;
    // Every value an engine object holds for scripts is kept alive with the heap's objects.
    auto keep = [this](xtal::Value v) { heap_.keep(v); };
    CActorManager::instance().saveState(actors_, keep);
    CInput::instance().saveState(input_);
    random_ = CRandom::instance().generator();
    const CCamera& camera = CCamera::instance();
    camera_ = CameraState{camera.x,           camera.y,           camera.proportion, camera.halfScreenWidth,
                          camera.halfScreenHeight, camera.translation, camera.scale,      camera.viewMatrix};
    CSceneManager::instance().saveState(scene_);
    keep(scene_.sceneCode);
    CMapManager& maps = CMapManager::instance();
    // The previous save's hold is dropped before the new one is taken, so a reused snapshot holds
    // one map at a time.
    if (holdsMap_) maps.release(map_);
    maps.saveState(map_);
    maps.hold(map_);
    holdsMap_ = true;
    // When no track existed at save time, restore leaves whatever music is playing alone.
    hasMusic_ = CBGM::exists();
    if (hasMusic_) CBGM::instance().saveState(music_);
    saved_ = true;
    return true;
}

bool SimulationSnapshot::restore() const {
    if (!saved_ || !heap_.restore()) return false;
    CActorManager::instance().loadState(actors_);
    CInput::instance().loadState(input_);
    CRandom::instance().setGenerator(random_);
    CCamera& camera = CCamera::instance();
    camera.x = camera_.x;
    camera.y = camera_.y;
    camera.proportion = camera_.proportion;
    camera.halfScreenWidth = camera_.halfScreenWidth;
    camera.halfScreenHeight = camera_.halfScreenHeight;
    camera.translation = camera_.translation;
    camera.scale = camera_.scale;
    camera.viewMatrix = camera_.viewMatrix;
    CSceneManager::instance().loadState(scene_);
    CMapManager::instance().loadState(map_);
    if (hasMusic_) CBGM::instance().loadState(music_);
    return true;
}

std::size_t SimulationSnapshot::bytes() const {
    return sizeof(*this) + heap_.bytes() + actors_.actors.capacity() * sizeof(SavedActor) +
           actors_.layout.slots.capacity() * sizeof(std::uint32_t) + map_.layout.slots.capacity() * sizeof(std::uint32_t) +
           scene_.slots.capacity() * sizeof(scene_.slots[0]);
}
