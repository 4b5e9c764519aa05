// Where the 800 x 450 drawing area lands on the full-screen picture for each back-buffer display rectangle.
#include "platform/internal/Window.h"

#include <gtest/gtest.h>

using platform::fullScreenMapping;

// Each case gives a back-buffer display rectangle as left, top, right, bottom, and expects which
// part of the 800 x 450 drawing area is taken and where it lands on an 800 x 600 screen; a
// rectangle of all zeros means the whole picture stretched.
TEST(WindowMapping, DisplayRectangleFillsTheScreen)
{
    const struct {
        const char* why;
        int left, top, right, bottom;
        platform::Rect source, target;
    } kCases[] = {
        {"letterbox: 800 x 450 unscaled between 75-pixel bands", 0, -75, 800, 525, {0, 0, 800, 450}, {0, 75, 800, 450}},
        {"stretch: 800 x 450 over the whole screen", 0, 0, 800, 450, {0, 0, 800, 450}, {0, 0, 800, 600}},
        {"no rectangle: the whole picture", 0, 0, 0, 0, {0, 0, 800, 450}, {0, 0, 800, 600}},
        {"a rectangle past the right edge leaves a band", 400, 0, 1200, 450, {400, 0, 400, 450}, {0, 0, 400, 600}},
    };
    for (const auto& c : kCases) {
        // In the letterbox case the rectangle runs from -75 to 525, which is 600 rows for 600
        // screen rows, so the scale is 1 and the 450 picture rows start 75 rows down.
        const platform::PresentMapping m = fullScreenMapping({0, 0, 800, 450}, {c.left, c.top, c.right, c.bottom}, 800, 600);
        EXPECT_EQ(m.source.x, c.source.x) << c.why;
        EXPECT_EQ(m.source.y, c.source.y) << c.why;
        EXPECT_EQ(m.source.width, c.source.width) << c.why;
        EXPECT_EQ(m.source.height, c.source.height) << c.why;
        EXPECT_EQ(m.target.x, c.target.x) << c.why;
        EXPECT_EQ(m.target.y, c.target.y) << c.why;
        EXPECT_EQ(m.target.width, c.target.width) << c.why;
        EXPECT_EQ(m.target.height, c.target.height) << c.why;
    }
}
