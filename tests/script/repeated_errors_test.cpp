// A script error repeating frame after frame: printed once, then with its count at most every 60 frames.
#include "script/RepeatedErrors.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

TEST(RepeatedErrors, OncePerSixtyFramesWithTheCountOfTheRest) {
    RepeatedErrors errors;
    Lines printed;
    for (int frame = 1; frame <= 130; ++frame)
        for (const std::string& line : errors.report("E", frame)) printed.push_back(std::to_string(frame) + " " + line);
    for (const std::string& line : errors.flush()) printed.push_back("end " + line);
    EXPECT_EQ(printed, (Lines{"1 E", "61 E (the same error 59 more times)", "121 E (the same error 59 more times)",
                              "end E (the same error 8 more times)"}))
        << "1 + 60 + 60 + 9 occurrences: none lost";
}

TEST(RepeatedErrors, DifferentErrorsAndErrorsThatStop) {
    RepeatedErrors errors;
    EXPECT_EQ(errors.report("A", 1), Lines{"A"});
    EXPECT_EQ(errors.report("B", 1), Lines{"B"}) << "another text is printed at once";
    EXPECT_EQ(errors.report("A", 2), Lines{});
    EXPECT_EQ(errors.report("A", 3), Lines{});
    EXPECT_EQ(errors.report("B", 3), Lines{});
    // A has stopped: its count is said when the next error comes after 60 quiet frames.
    EXPECT_EQ(errors.report("C", 100), (Lines{"A (the same error 1 more times)", "B", "C"}));
    EXPECT_EQ(errors.report("A", 101), Lines{"A"}) << "forgotten: printed in full again";
    EXPECT_EQ(errors.flush(), Lines{});
}

} // namespace
