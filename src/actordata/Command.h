// CCommand: an actor's input-command table (command.dat): direction sequences plus buttons, by name.
#pragma once

#include "actordata/NameHash.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class InputHistory;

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

    // Whether command `name` has just been entered on pad 0 or 1, reading CInput's mirrored
    // history when `mirror` is true (a turned actor). On success the buttons it used are recorded
    // in CInput's consumed marks, so from the next input update on that press no longer counts as
    // fresh. An unknown name, an empty table or a pad other than 0 and 1 answers false.
    bool match(std::string_view name, int pad, bool mirror) const;

    // The matcher proper, over one read-only history (entry 0 the current frame). Answers the
    // history index from which the buttons count as consumed (the oldest frame a button was found
    // in, 0 without buttons) when `preset` has been entered, nothing otherwise. Windows reaching
    // past the kept frames are cut at the oldest one.
    static std::optional<int> matchPreset(const commandPreset& preset, const InputHistory& history);
    // Whether one frame's word satisfies one direction entry.
    static bool matchesDirection(commandType entry, std::uint32_t word);

    NameMap<commandPreset> command_map;
};
