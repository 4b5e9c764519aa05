// platform/Input.h: keyboard (256 keys by DirectInput scan code), pads 1 to 8 and the keyboard-to-pad table.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// Pad words: 1 down, 2 left, 4 right, 8 up, button n = 1 << (n + 3).
enum class PadSelect {
    KeyboardAndPad, // the pad's stick and buttons together with its keyboard keys
    PadOnly,        // stick and buttons only
    KeysOnly,       // keyboard keys of the pad's table only
};

void resetKeyTable();                                      // back to the built-in keyboard-to-pad defaults
// Assigns up to four keys (scan codes, -1 unused) to one bit of pad 1 or 2, replacing the bit's keys.
void setKeyToPad(int pad, std::uint32_t bit, int key1, int key2, int key3, int key4);
std::uint32_t readPad(int pad, PadSelect select = PadSelect::KeyboardAndPad); // pad 1 to 8; 0 when absent
std::array<bool, 256> readAllKeys();                      // indexed by scan code
bool isKeyDown(int scanCode);

} // namespace platform
