// platform/ColourFilter.h: the HSB colour filter on one pixel, in integers so copies are identical everywhere.
//
// A colour is split into brightness B = max(r, g, b), chroma C = max - min, saturation
// S = C * 255 / B and a hue on a circle of 360 degrees. The filter then
//   - hue: mode 0 turns the hue by `hue` degrees, mode 1 sets it to `hue` degrees (any integer,
//     taken modulo 360); a grey pixel has hue 0 before the change;
//   - saturation: S' = clamp(S + saturation, 0, 255) (-255 makes grey, 255 full colour);
//   - brightness: B' = clamp(B + brightness, 0, 255), keeping the saturation;
// and rebuilds the colour from (hue, S', B'). Alpha is kept. With hue mode 0 and all three values
// 0 the pixel comes out unchanged.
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
