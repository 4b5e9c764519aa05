// platform/internal/ScanCodes.h: keyboard codes as the engine knows them (DirectInput scan codes) and their names.
#pragma once

#include <SDL_scancode.h>
#include <string>

namespace platform::internal {

// The DirectInput scan code of an SDL key, 0 for keys the table does not know.
int directInputCode(SDL_Scancode scancode);

// The scan code of a key name of scripted input (UP, Z, NUMPAD2, COLON, ...), or -1.
int scanCodeByName(const std::string& name);
// The other way round: the key's name, or its code as 0xNN when it has none.
std::string keyName(int scanCode);

} // namespace platform::internal
