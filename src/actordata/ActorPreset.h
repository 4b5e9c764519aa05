// actorPreset: one actor definition: its motions, textures, command table and settings.
#pragma once

#include "actordata/Command.h"
#include "actordata/IScript.h"
#include "actordata/NameHash.h"
#include "platform/Handle.h"

#include <cstdint>
#include <string>
#include <vector>

using MotionMap = NameMap<Motion>;

struct actorPreset {
    MotionMap motion_map;                      // archived: motions by name
    NameMap<platform::GraphHandle> textureHandles; // texture_list entry -> graphic (none: failed to load)
    CCommand commands;                         // from command.dat; empty when the actor has none
    double tex_scale = 1.0;                    // archived: scale of every drawn image on top of the actor's
    bool xtal_passive = false;                 // archived from class version 2: call the script's passive each update
    std::vector<std::string> texture_list;     // archived: image files of the actor's tex/ folder
};
