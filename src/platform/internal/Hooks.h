// platform/internal/Hooks.h: hooks between the platform's own parts (window and events, input, audio).
// Everything under platform/internal/ is for the platform's own parts (and their tests) only.
#pragma once

#include <string>

union SDL_Event;

namespace platform::internal {

// Input devices (Input.cpp and friends).
bool inputConfigure(const std::string& scriptPath, std::string& error); // parse --input; empty path: none
void inputOpen(bool headless);                   // pads; scripted input if configured (key table kept)
void inputHandleEvent(const SDL_Event& event);   // keyboard and pad events from the event pump
void inputBeginFrame(int frame);                 // applies scripted input of this frame (counted from 1), records
bool inputRecordTo(const std::string& path, std::string& error); // --record; empty path: none
void inputClose();

// Audio (Sound.cpp and friends): opens the device, or the null sink when none opens or headless.
void audioOpen(bool headless);
void audioClose();

// Archives (File*.cpp): System.h's setArchiveExtension and setArchiveKey forward here.
void fileSetArchiveExtension(const std::string& extension); // without the dot, "dat" by default
void fileSetArchiveKey(const std::string& key);             // the build's KESTAV_ARCHIVE_KEY by default

} // namespace platform::internal
