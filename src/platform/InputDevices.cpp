// platform/InputDevices.cpp: keyboard, pads and scripted input behind the platform's input hooks.
#include "platform/Input.h"
#include "platform/Internal.h"

#include <SDL.h>

namespace platform {
namespace {
std::array<bool, 256> gKeys{};
} // namespace

void resetKeyTable() {}
void setKeyToPad(int, std::uint32_t, int, int, int, int) {}
std::uint32_t readPad(int, PadSelect) { return 0; }
std::array<bool, 256> readAllKeys() { return gKeys; }
bool isKeyDown(int scanCode) { return scanCode >= 0 && scanCode < 256 && gKeys[scanCode]; }

namespace internal {
bool inputConfigure(const std::string& scriptPath, std::string& error) {
    if (scriptPath.empty()) return true;
    error = scriptPath + ": scripted input is not available yet";
    return false;
}
void inputOpen(bool) {}
void inputHandleEvent(const SDL_Event&) {}
void inputBeginFrame(int) {}
void inputClose() {}
} // namespace internal
} // namespace platform
