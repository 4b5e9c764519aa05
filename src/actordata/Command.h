// CCommand: an actor's input-command table (command.dat): direction sequences plus buttons, by name.
#pragma once

#include "actordata/NameHash.h"

#include <cstdint>
#include <vector>

class CCommand {
public:
    // One direction entry: direction bits of the input word; the top bit relaxes the exact
    // values below to "these bits set". Archives store it as a signed 32-bit number.
    enum commandType : std::uint32_t {
        COMMAND_NEUTRAL = 0,
        COMMAND_DOWN = 1,
        COMMAND_LEFT = 2,
        COMMAND_DOWN_LEFT = 3,
        COMMAND_RIGHT = 4,
        COMMAND_DOWN_RIGHT = 5,
        COMMAND_UP = 8,
        COMMAND_UP_LEFT = 10,
        COMMAND_UP_RIGHT = 12,
        COMMAND_LOOSE = 0x80000000u,
    };

    // A button entry: a bit mask over the input word (pad button n is 1 << (n + 3)); found in a
    // frame whose word shares a bit with it. A type of its own so that archives number it apart
    // from commandType, as the files expect.
    enum buttonType : std::uint32_t {};

    struct commandPreset {
        std::vector<commandType> command;   // directions, oldest first
        std::vector<buttonType> button;     // all must be pressed
        std::int32_t command_frame = 0;     // frames for the directions, on top of button_frame
        std::int32_t button_frame = 0;      // frames back from now within which each button must be found
        bool trigger = true;                // a fresh press is needed; files before class version 2 mean true
    };

    NameMap<commandPreset> command_map;
};
