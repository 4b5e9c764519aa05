// The HSB colour filter on known colours.
#include "platform/internal/ColourFilter.h"

#include <gtest/gtest.h>

using platform::applyHsbFilter;
using platform::HsbFilter;

TEST(GraphicsHsb, KnownColours)
{
    // Worked: absolute hue 60 on 0xC83232 keeps its highest channel C8 and lowest 32, and yellow
    // puts red and green at the highest, giving 0xC8C832.
    const struct {
        const char* why;
        std::uint32_t in;
        HsbFilter filter;
        std::uint32_t out;
    } kCases[] = {
        {"red turned 120 degrees is green", 0xFFFF0000u, {0, 120, 0, 0}, 0xFF00FF00u},
        {"red turned -120 degrees is blue", 0xFFFF0000u, {0, -120, 0, 0}, 0xFF0000FFu},
        {"turns wrap past 360", 0xFFFF0000u, {0, 480, 0, 0}, 0xFF00FF00u},
        {"absolute hue 60 makes yellow of the same strength", 0xFFC83232u, {1, 60, 0, 0}, 0xFFC8C832u},
        {"absolute hue ignores the old hue", 0xFF00FF00u, {1, 240, 0, 0}, 0xFF0000FFu},
        {"no saturation leaves the brightest channel", 0xFFFF0000u, {0, 0, -255, 0}, 0xFFFFFFFFu},
        {"saturation up moves the other channels away", 0xFF966464u, {0, 0, 100, 0}, 0xFF962929u},
        {"a grey pixel takes colour from saturation and absolute hue", 0xFF808080u, {1, 120, 255, 0}, 0xFF008000u},
        {"brightness down keeps the saturation", 0xFFC86400u, {0, 0, 0, -55}, 0xFF914900u},
        {"brightness -255 is black", 0xFF3C78C8u, {0, 0, 0, -255}, 0xFF000000u},
        {"brightness clamps at 255", 0xFF3C78C8u, {0, 0, 0, 200}, 0xFF4C99FFu},
        {"alpha is kept", 0x80FF0000u, {0, 120, 0, 0}, 0x8000FF00u},
        {"a relative turn leaves grey grey", 0x40777777u, {0, 77, 0, 0}, 0x40777777u},
    };
    // applyHsbFilter runs a second time only to print the value it got, in hex.
    for (const auto& c : kCases) {
        EXPECT_EQ(applyHsbFilter(c.in, c.filter), c.out) << c.why << std::hex << " got " << applyHsbFilter(c.in, c.filter);
    }
}

TEST(GraphicsHsb, NeutralFilterKeepsEveryColour)
{
    // Turns of 0, 360 and -720 are whole circles, so each must give back the input exactly.
    const HsbFilter neutral[] = {{0, 0, 0, 0}, {0, 360, 0, 0}, {0, -720, 0, 0}};
    for (const HsbFilter& f : neutral) {
        // Steps of 3, 5 and 1 give 86 x 52 x 256 colours per filter; ASSERT stops at the first
        // mismatch.
        for (std::uint32_t r = 0; r < 256; r += 3) {
            for (std::uint32_t g = 0; g < 256; g += 5) {
                for (std::uint32_t b = 0; b < 256; b += 1) {
                    const std::uint32_t c = 0xFF000000u | (r << 16) | (g << 8) | b;
                    ASSERT_EQ(applyHsbFilter(c, f), c) << std::hex << c;
                }
            }
        }
    }
}

TEST(GraphicsHsb, SixTurnsOfSixtyComeBack)
{
    // Six turns of 60 make 360, so each colour must come back exactly, with no rounding drift over
    // the six steps.
    for (std::uint32_t c : {0xFF123456u, 0xFFFA8000u, 0xFF01FE7Fu}) {
        std::uint32_t turned = c;
        for (int i = 0; i < 6; ++i) {
            turned = applyHsbFilter(turned, {0, 60, 0, 0});
        }
        EXPECT_EQ(turned, c) << std::hex << c;
    }
}
