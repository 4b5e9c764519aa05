// platform/internal/ColourFilter.h: the HSB colour filter on one pixel, in integers so copies are identical everywhere.
// The filter itself is defined with filterHsb in Graphics.h; this file computes it.
#pragma once

#include <cstdint>

namespace platform {

struct HsbFilter {
    int hueMode = 0;   // 0 relative, 1 absolute
    int hue = 0;       // degrees
    int saturation = 0;
    int brightness = 0;
};

std::uint32_t applyHsbFilter(std::uint32_t argb, const HsbFilter& filter);

} // namespace platform
