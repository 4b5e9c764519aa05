// platform/ColourFilter.cpp: HSB filtering with a fixed-point hue fine enough to round-trip every colour.
#include "platform/internal/ColourFilter.h"

#include <algorithm>

namespace platform {

namespace {

// The hue circle is split into six sectors of kSector steps. kSector is above 2 * 255, so the
// position of the middle channel inside a sector round-trips exactly, and a multiple of 60 so
// that a degree is a whole number of steps.
constexpr int kDegree = 1092;
constexpr int kSector = 60 * kDegree;
constexpr int kCircle = 6 * kSector;

int roundDiv(int numerator, int denominator) { return (numerator + denominator / 2) / denominator; }

int wrap(long long value, long long modulus) { return static_cast<int>(((value % modulus) + modulus) % modulus); }

// Hue of a colour with chroma c > 0, in steps.
int hueOf(int r, int g, int b, int c)
{
    auto part = [c](int difference) { return roundDiv(difference * kSector, c); };
    if (r >= g && r >= b) {
        return g >= b ? part(g - b) : wrap(6 * kSector - part(b - g), kCircle);
    }
    if (g >= b) {
        return r >= b ? 2 * kSector - part(r - b) : 2 * kSector + part(b - r);
    }
    return g >= r ? 4 * kSector - part(g - r) : 4 * kSector + part(r - g);
}

} // namespace

std::uint32_t applyHsbFilter(std::uint32_t argb, const HsbFilter& filter)
{
    const int r = static_cast<int>((argb >> 16) & 0xFF);
    const int g = static_cast<int>((argb >> 8) & 0xFF);
    const int b = static_cast<int>(argb & 0xFF);
    const int value = std::max({r, g, b});
    const int chroma = value - std::min({r, g, b});
    int hue = chroma > 0 ? hueOf(r, g, b, chroma) : 0;

    // Beyond +-255 every change saturates alike; clamped first, no int from a script overflows.
    const int brightness = std::clamp(filter.brightness, -255, 255);
    const int saturationChange = std::clamp(filter.saturation, -255, 255);
    const int newValue = std::clamp(value + brightness, 0, 255);
    int newChroma = chroma;
    if (saturationChange != 0) {
        const int saturation = value > 0 ? roundDiv(chroma * 255, value) : 0;
        newChroma = roundDiv(std::clamp(saturation + saturationChange, 0, 255) * newValue, 255);
    } else if (newValue != value) {
        newChroma = value > 0 ? roundDiv(chroma * newValue, value) : 0;
    }
    newChroma = std::min(newChroma, newValue);

    if (filter.hueMode == 1) {
        hue = wrap(filter.hue, 360) * kDegree;
    } else {
        hue = wrap(static_cast<long long>(hue) + static_cast<long long>(filter.hue % 360) * kDegree, kCircle);
    }

    const int low = newValue - newChroma;
    const int sector = hue / kSector;
    const int within = hue % kSector;
    const int rising = low + roundDiv(within * newChroma, kSector);
    const int falling = low + roundDiv((kSector - within) * newChroma, kSector);
    int nr = 0, ng = 0, nb = 0;
    switch (sector) {
    case 0: nr = newValue; ng = rising; nb = low; break;
    case 1: nr = falling; ng = newValue; nb = low; break;
    case 2: nr = low; ng = newValue; nb = rising; break;
    case 3: nr = low; ng = falling; nb = newValue; break;
    case 4: nr = rising; ng = low; nb = newValue; break;
    default: nr = newValue; ng = low; nb = falling; break;
    }
    return (argb & 0xFF000000u) | (static_cast<std::uint32_t>(nr) << 16) | (static_cast<std::uint32_t>(ng) << 8) |
           static_cast<std::uint32_t>(nb);
}

} // namespace platform
