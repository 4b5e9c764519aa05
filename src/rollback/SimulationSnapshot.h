// SimulationSnapshot: the whole simulation between two frames, saved and put back.
//
// What it holds (docs/rollback.md says why each piece is held the way it is): the script heap
// (xtal::HeapSnapshot: every changeable script object, fibers included, objects kept in place),
// every live actor with its slot and generation, the actor list and the hit groups, both input
// histories with their pending consumption marks and the key configuration, the random
// generator, the camera, the current scene and its numbered slots, the current map (held, not
// copied: maps never change once loaded) and the current music track and volume. Not in it:
// loaded resources (textures, sounds, definitions), the window, the network.
//
// A snapshot is reused: saving again overwrites it without allocating once it has grown to the
// size of the state. Restoring leaves the snapshot as it was, so one snapshot can be restored
// any number of times.
#pragma once

#include "actor/ActorSnapshot.h"
#include "audio/BGM.h"
#include "input/Input.h"
#include "map/Camera.h"
#include "map/MapManager.h"
#include "scene/SceneManager.h"

#include "xtal/Xtal.h"

#include <cstddef>
#include <cstdint>
#include <random>

class SimulationSnapshot {
public:
    SimulationSnapshot() = default;
    ~SimulationSnapshot();
    SimulationSnapshot(const SimulationSnapshot&) = delete;
    SimulationSnapshot& operator=(const SimulationSnapshot&) = delete;

    // Between frames only (no script running): false otherwise, and nothing is saved.
    bool save();
    // Puts the simulation back as it was at the save; false when nothing was saved.
    bool restore() const;
    // Lets go of what the snapshot keeps alive (script objects, a replaced map).
    void clear();
    bool saved() const { return saved_; }
    std::size_t bytes() const; // memory the snapshot holds

private:
    struct CameraState {
        double x = 0, y = 0, proportion = 1;
        std::int32_t halfScreenWidth = 0, halfScreenHeight = 0;
        Matrix3 translation{}, scale{}, viewMatrix{};
    };

    xtal::HeapSnapshot heap_;
    ActorManagerState actors_;
    CInput::State input_;
    std::mt19937 random_;
    CameraState camera_;
    CSceneManager::State scene_;
    CMapManager::State map_;
    bool holdsMap_ = false;
    CBGM::State music_;
    bool hasMusic_ = false;
    bool saved_ = false;
};
