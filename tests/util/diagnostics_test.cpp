// Warning texts: arguments fill the "{}" marks in order; marks without an argument stay.
#include "util/Diagnostics.h"

#include <gtest/gtest.h>

TEST(Diagnostics, FormatFillsMarksInOrder) {
    struct Case {
        std::string_view format;
        std::initializer_list<std::string_view> args;
        std::string expected;
    };
    const Case cases[] = {
        {"no marks", {}, "no marks"},
        {"image {} of {} not found", {"a.png", "hero"}, "image a.png of hero not found"},
        {"{}{}", {"x"}, "x{}"},
        {"a { b } {}", {"c"}, "a { b } c"},
        {"{}", {"{}"}, "{}"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, diag::formatMessage(c.format, c.args)) << c.format;
}
