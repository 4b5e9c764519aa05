// The command matcher. A command is entered when every button is found within button_frame frames
// (for a trigger, freshly pressed: released somewhere older inside the window, one frame further
// back), and the directions lie in order, one frame each, from the oldest button frame back to
// command_frame + button_frame frames ago. Frames that match nothing are skipped.
#include "actordata/Command.h"

#include "input/Input.h"

#include <algorithm>

namespace {

constexpr int kKept = InputHistory::kFrames;

// A window of `frames` frames back from now, cut at the oldest kept frame. 64-bit so that data
// near the int limits cannot wrap.
int clampWindow(std::int64_t frames) { return static_cast<int>(std::clamp<std::int64_t>(frames, 0, kKept)); }

} // namespace

bool CCommand::matchesDirection(commandType entry, std::uint32_t word) {
    using namespace inputbits;
    const std::uint32_t bits = entry & ~static_cast<std::uint32_t>(COMMAND_LOOSE);
    if ((word & bits) != bits) return false;
    if (entry & COMMAND_LOOSE) return true;
    switch (bits) {
    case COMMAND_NEUTRAL: return (word & kDirections) == 0;
    case COMMAND_DOWN: return (word & (kLeft | kRight)) == 0;
    case COMMAND_UP: return (word & (kLeft | kRight)) == 0;
    case COMMAND_LEFT: return (word & (kDown | kUp)) == 0;
    case COMMAND_RIGHT: return (word & (kDown | kUp)) == 0;
    default: return true;
    }
}

std::optional<int> CCommand::matchPreset(const commandPreset& preset, const InputHistory& history) {
    int last = 0;
    for (const buttonType button : preset.button) {
        if (preset.button_frame <= 0) return std::nullopt;
        const int window = clampWindow(preset.button_frame);
        int found = 0;
        while (found < window && (history[found] & button) == 0) ++found;
        if (found == window) return std::nullopt;
        last = std::max(last, found);
        if (preset.trigger) {
            // Released somewhere between the frame before the press and one frame past the window.
            const int oldest = std::min(preset.button_frame, kKept - 1);
            bool released = false;
            for (int k = found + 1; k <= oldest && !released; ++k) released = (history[k] & button) == 0;
            if (!released) return std::nullopt;
        }
    }
    if (!preset.command.empty()) {
        const int limit = clampWindow(std::int64_t{preset.command_frame} + preset.button_frame);
        auto entry = preset.command.rbegin();
        for (int i = last; i < limit && entry != preset.command.rend(); ++i)
            if (matchesDirection(*entry, history[i])) ++entry;
        if (entry != preset.command.rend()) return std::nullopt;
    }
    return last;
}

bool CCommand::match(std::string_view name, int pad, bool mirror) const {
    if (pad < 0 || pad >= CInput::kPlayers) return false;
    const auto found = command_map.find(name);
    if (found == command_map.end()) return false;
    CInput& input = CInput::instance();
    const std::optional<int> last = matchPreset(found->second, input.history(pad, mirror));
    if (!last) return false;
    for (const buttonType button : found->second.button) input.consume(pad, button, *last);
    return true;
}
