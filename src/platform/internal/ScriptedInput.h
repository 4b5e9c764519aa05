// platform/internal/ScriptedInput.h: device input read from a file (--input), replacing the keyboard and pads.
// Lines "FRAME +KEY" / "FRAME -KEY" press or release KEY from the start of frame FRAME on; '#' comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::internal {

struct ScriptedEvent {
    int frame = 0;          // from 1
    bool press = false;     // '+' presses, '-' releases
    int pad = 0;            // 0: a keyboard key; 1 to 8: a pad input
    int scanCode = 0;       // the key, when pad is 0
    std::uint32_t bit = 0;  // the pad word bit, when pad is 1 to 8
};

class ScriptedInput {
public:
    // Parses a whole script; on failure returns false with "NAME:LINE: reason" in error.
    bool parse(const std::string& text, const std::string& name, std::string& error);
    // Events due at or before `frame` that were not handed out yet, in file order per frame.
    std::vector<ScriptedEvent> take(int frame);
    void rewind() { next_ = 0; }
    bool empty() const { return events_.empty(); }

private:
    std::vector<ScriptedEvent> events_; // sorted by frame, file order kept within a frame
    std::size_t next_ = 0;
};

} // namespace platform::internal
