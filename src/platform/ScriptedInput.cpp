// platform/ScriptedInput.cpp: the parser of scripted input files.
#include "platform/internal/ScriptedInput.h"
#include "platform/internal/ScanCodes.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace platform::internal {
namespace {

// Succeeds only when the whole text is consumed, so "12a" fails because from_chars stops before
// the 'a'. Empty text and values out of int range also fail. A leading '-' still parses, so each
// caller checks the range itself.
bool parseInt(const std::string& text, int base, int& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// KEY: a key name, a scan code 0xNN, or PADn.UP|DOWN|LEFT|RIGHT|BUTTONk. Returns the reason on failure.
std::string parseKey(const std::string& key, ScriptedEvent& event) {
    // For "PAD2.BUTTON3" the dot is at index 4, so substr(3, 1) gives "2" and the input part is
    // "BUTTON3".
    if (key.rfind("PAD", 0) == 0) {
        std::size_t dot = key.find('.');
        int pad = 0;
        if (dot == std::string::npos || !parseInt(key.substr(3, dot - 3), 10, pad) || pad < 1 || pad > 8)
            return "pad input '" + key + "' must be PADn.INPUT with n from 1 to 8";
        std::string input = key.substr(dot + 1);
        event.pad = pad;
        // Directions take the low four bits and buttons start at bit 4: BUTTON1 is 1 << 4 = 16 and
        // BUTTON24 is 1 << 27.
        if (input == "DOWN") event.bit = 1;
        else if (input == "LEFT") event.bit = 2;
        else if (input == "RIGHT") event.bit = 4;
        else if (input == "UP") event.bit = 8;
        else if (int button = 0; input.rfind("BUTTON", 0) == 0 && parseInt(input.substr(6), 10, button)) {
            if (button < 1 || button > 24) return "button number in '" + key + "' must be 1 to 24";
            event.bit = 1u << (button + 3);
        } else {
            return "pad input '" + key + "' must end in UP, DOWN, LEFT, RIGHT or BUTTONk";
        }
        return {};
    }
    // A hex scan code is accepted in either "0x" or "0X" form.
    if (key.rfind("0x", 0) == 0 || key.rfind("0X", 0) == 0) {
        int code = 0;
        if (!parseInt(key.substr(2), 16, code) || code < 0 || code > 0xFF)
            return "scan code '" + key + "' must be 0x00 to 0xFF";
        event.scanCode = code;
        return {};
    }
    // A negative result from the name table means the name is not known.
    int code = scanCodeByName(key);
    if (code < 0) return "unknown key '" + key + "'";
    event.scanCode = code;
    return {};
}

} // namespace

// State is reset first, so a failed parse leaves no events and take() starts again from the first
// event. Every line counts towards the line number in messages, blank and comment-only lines
// included.
bool ScriptedInput::parse(const std::string& text, const std::string& name, std::string& error) {
    events_.clear();
    next_ = 0;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string frameText, action, extra;
        if (!(fields >> frameText)) continue;
        // The error reads "name:line: reason", and the events gathered so far are dropped.
        auto fail = [&](const std::string& reason) {
            error = name + ":" + std::to_string(number) + ": " + reason;
            events_.clear();
            return false;
        };
        ScriptedEvent event;
        if (!parseInt(frameText, 10, event.frame) || event.frame < 1)
            return fail("frame '" + frameText + "' must be a whole number from 1");
        if (!(fields >> action) || action.size() < 2 || (action[0] != '+' && action[0] != '-'))
            return fail("expected +KEY or -KEY after the frame number");
        // A line must have exactly two fields, the frame and the action.
        if (fields >> extra) return fail("unexpected '" + extra + "' after " + action);
        event.press = action[0] == '+';
        if (std::string reason = parseKey(action.substr(1), event); !reason.empty()) return fail(reason);
        events_.push_back(event);
    }
    // A stable sort keeps file order within a frame, so "+A" followed by "-A" on the same frame
    // are still delivered in that order.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
    return true;
}

// Returns each not-yet-taken event whose frame is at or before the given one, and next_ moves past
// them so none is returned twice. Frames skipped between calls are caught up. With events at
// frames 1, 3, 3 and 5, take(3) returns three events and take(4) returns none.
std::vector<ScriptedEvent> ScriptedInput::take(int frame) {
    std::vector<ScriptedEvent> due;
    while (next_ < events_.size() && events_[next_].frame <= frame) due.push_back(events_[next_++]);
    return due;
}

} // namespace platform::internal
