// DebugFont: the engine's own 5 x 7 pixel font for the debug mode's overlays, embedded so it needs
// no file of the game. It has the printable ASCII characters; every other character (a Shift-JIS
// two-byte character counts as one) is shown as '?'.
#pragma once

#include <cstdint>
#include <string_view>

namespace debugfont {

inline constexpr int kAdvance = 6;    // pixels from one character to the next
inline constexpr int kLineHeight = 8; // pixels from one line to the next

// Draws `text` with its first character's top-left at (x, y) in colour 0xRRGGBB, on one line;
// characters that would start at or beyond `maxWidth` pixels from x are left out.
void drawText(int x, int y, std::string_view text, std::uint32_t colour, int maxWidth = 1 << 20);

} // namespace debugfont
