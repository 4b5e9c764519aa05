// Typed platform handles: one type per resource, one none value for all.
#include "platform/Handle.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using platform::FileHandle;
using platform::GraphHandle;
using platform::noHandle;
using platform::SoundHandle;

// A handle of one resource never stands for another's, nor for a bare number; none stands for all.
static_assert(!std::is_convertible_v<SoundHandle, GraphHandle>);
static_assert(!std::is_convertible_v<GraphHandle, FileHandle>);
static_assert(!std::is_constructible_v<GraphHandle, SoundHandle>);
static_assert(!std::is_convertible_v<int, GraphHandle>);
static_assert(!std::is_convertible_v<GraphHandle, int>);
static_assert(std::is_convertible_v<decltype(noHandle), GraphHandle>);
static_assert(std::is_convertible_v<decltype(noHandle), SoundHandle>);
static_assert(std::is_convertible_v<decltype(noHandle), FileHandle>);

TEST(Handles, NoneIsTheDefaultAndTheOnlyNumberScriptsSeeForIt) {
    EXPECT_EQ(GraphHandle{}, noHandle);
    EXPECT_EQ(GraphHandle{noHandle}.id, -1);
    EXPECT_EQ(SoundHandle{noHandle}.id, -1);
    EXPECT_EQ(FileHandle{noHandle}.id, -1);
    const struct {
        int id;
        bool canName;
    } kCases[] = {{-1, false}, {0, false}, {-7, false}, {1, true}, {0x7FFFFFFF, true}};
    for (const auto& c : kCases) EXPECT_EQ(static_cast<bool>(GraphHandle{c.id}), c.canName) << c.id;
}

} // namespace
