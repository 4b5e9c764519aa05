// DisplayPlan: window or full screen, caption and sizes, from the system script and the settings.
#pragma once

#include "app/Settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// What the game's system script says about its window; a member it does not define is absent.
struct SystemScriptValues {
    std::optional<std::string> title;
    std::optional<std::int32_t> width, height;
};

// Everything the platform is told before it starts, derived from the system script and settings.
struct DisplayPlan {
    using Rect = std::array<int, 4>; // left, top, right, bottom
    std::string caption;
    bool fullscreen = false;
    int modeWidth = 0, modeHeight = 0;      // graphics mode
    int screenWidth = 0, screenHeight = 0;  // what screenSize holds
    std::optional<Rect> displayRect;        // full screen: the back-buffer part shown on the display
    std::optional<Rect> drawArea;           // full screen: drawing is limited to the 800 x 450 picture
};

inline constexpr const char* kDefaultCaption = "Kestav Game Engine";

DisplayPlan planDisplay(const SystemScriptValues& system, const CSettings& settings);
