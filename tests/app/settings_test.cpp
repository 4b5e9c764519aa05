// config.dat reading and the window plan that follows from it and the system script.
#include "app/Settings.h"
#include "app/DisplayPlan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// The name comes from the run's random seed, so every call in one test run writes the same path;
// each case overwrites the previous file and removes its own before the next.
std::filesystem::path writeConfig(const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestav-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".dat");
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before the caller reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(Settings, BooleanTexts) {
    const struct {
        const char* why;
        const char* text;
        bool expected;
    } kCases[] = {
        {"lower-case true", "true", true},
        {"1", "1", true},
        {"white space around the value", " \n\ttrue \r\n", true},
        {"lower-case false over a true default is still false", "false", false},
        {"0", "0", false},
        {"capitalised True is no boolean", "True", false},
        {"yes is no boolean", "yes", false},
        {"2 is no boolean", "2", false},
        {"empty element", "", false},
        {"trailing text", "true!", false},
    };
    for (const auto& c : kCases) {
        // The same text goes into both elements, so each case checks that fullscreen and cinema
        // are parsed by one rule.
        const auto path = writeConfig(std::string("<CSettings><fullscreen>") + c.text +
                                      "</fullscreen><cinema>" + c.text + "</cinema></CSettings>");
        const CSettings settings = CSettings::read(path.string());
        EXPECT_EQ(c.expected, settings.fullscreen) << c.why;
        EXPECT_EQ(c.expected, settings.cinema) << c.why;
        std::filesystem::remove(path);
    }
}

TEST(Settings, FileShapes) {
    const struct {
        const char* why;
        const char* text;
        bool fullscreen, cinema;
    } kCases[] = {
        {"declaration, attributes and other elements are ignored",
         "<?xml version=\"1.0\"?><CSettings a=\"1\"><x>9</x><cinema>1</cinema><!-- c --></CSettings>", false, true},
        {"elements outside CSettings do not count", "<fullscreen>true</fullscreen>", false, false},
        {"malformed XML leaves both defaults", "<CSettings><fullscreen>true</CSettings>", false, false},
        {"not XML at all", "fullscreen=true", false, false},
        {"only one setting given", "<CSettings><fullscreen>1</fullscreen></CSettings>", true, false},
    };
    // Each case expects the two flags separately, so a file can set one and leave the other at
    // false.
    for (const auto& c : kCases) {
        const auto path = writeConfig(c.text);
        const CSettings settings = CSettings::read(path.string());
        EXPECT_EQ(c.fullscreen, settings.fullscreen) << c.why;
        EXPECT_EQ(c.cinema, settings.cinema) << c.why;
        std::filesystem::remove(path);
    }
    // A path that cannot be opened gives the same result as an empty file: both flags false.
    const CSettings missing = CSettings::read("/nonexistent/kestav/config.dat");
    EXPECT_FALSE(missing.fullscreen);
    EXPECT_FALSE(missing.cinema);
}

// CSettings counts as level 1 and each <x> adds one, so nested(3) gives
// "<CSettings><fullscreen>1</fullscreen><x><x></x></x></CSettings>" with its deepest element at
// level 3, and nested(512) reaches exactly 512.
std::string nested(int depth) { // full screen on, at a nesting depth of `depth` elements
    std::string text = "<CSettings><fullscreen>1</fullscreen>";
    for (int i = 1; i < depth; ++i) text += "<x>";
    for (int i = 1; i < depth; ++i) text += "</x>";
    return text + "</CSettings>";
}

TEST(Settings, WhatCannotBeReadSafelyLeavesTheDefaultsWithOneWarning) {
    const struct {
        const char* why;
        std::string text;
        bool fullscreen;
        const char* warning; // null: none
    } kCases[] = {
        {"one level under the depth limit", nested(511), true, nullptr},
        {"at the depth limit", nested(512), true, nullptr},
        {"one level over the depth limit", nested(513), false, "nested deeper than 512 levels"},
        {"30,000 levels (the parser recursed until the stack overflowed)", nested(30000), false, "nested deeper"},
    };
    // Only the read is captured, so anything written to stderr here comes from CSettings::read.
    for (const auto& c : kCases) {
        const auto path = writeConfig(c.text);
        ::testing::internal::CaptureStderr();
        const CSettings settings = CSettings::read(path.string());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.fullscreen, settings.fullscreen) << c.why;
        if (c.warning) EXPECT_NE(std::string::npos, said.find(path.string() + ":1: elements are " + "nested")) << said;
        if (c.warning) EXPECT_NE(std::string::npos, said.find(c.warning)) << said;
        else EXPECT_EQ("", said) << c.why;
        std::filesystem::remove(path);
    }
    // A folder in its place once ended the program (std::terminate).
    const auto folder = std::filesystem::temp_directory_path() / "kestav-settings-folder.dat";
    // create_directories leaves an empty directory at the path read below, and remove in the last
    // line can delete it because it stays empty.
    std::filesystem::create_directories(folder);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(CSettings::read(folder.string()).fullscreen);
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("not a file (a folder)"));
    std::filesystem::remove(folder);
}

// Full screen always uses an 800 x 600 mode here, whatever size the game asks for.
TEST(DisplayPlan, WindowAndFullScreen) {
    using Rect = DisplayPlan::Rect;
    // 1280 x 720 scaled to 800 wide gives 800 × 720 / 1280 = 450 rows, the height of every
    // full-screen drawing area below.
    const SystemScriptValues game{"My Game", 1280, 720};
    const struct {
        const char* why;
        SystemScriptValues system;
        CSettings settings;
        int width, height;
        // The -75 and 525 of the letterbox rect span 600 rows, leaving 75 rows on each side of the
        // 450 drawing rows; nullopt means a window, which has no display rect.
        std::optional<Rect> displayRect;
    } kCases[] = {
        {"window of the game's size", game, {false, false}, 1280, 720, std::nullopt},
        {"cinema changes nothing in a window", game, {false, true}, 1280, 720, std::nullopt},
        {"full screen stretches 800 x 450 over 800 x 600", game, {true, false}, 800, 600, Rect{0, 0, 800, 450}},
        {"full screen letterbox", game, {true, true}, 800, 600, Rect{0, -75, 800, 525}},
        {"width without height gives the default pair", {"t", 1280, std::nullopt}, {}, 800, 600, std::nullopt},
        {"height without width gives the default pair", {"t", std::nullopt, 700}, {}, 800, 600, std::nullopt},
        {"no system values at all", {}, {}, 800, 600, std::nullopt},
    };
    // planDisplay takes values only; the same system values and settings must always give the same
    // plan.
    for (const auto& c : kCases) {
        const DisplayPlan plan = planDisplay(c.system, c.settings);
        EXPECT_EQ(c.settings.fullscreen, plan.fullscreen) << c.why;
        EXPECT_EQ(c.width, plan.modeWidth) << c.why;
        EXPECT_EQ(c.height, plan.modeHeight) << c.why;
        EXPECT_EQ(c.width, plan.screenWidth) << c.why << ": screenSize holds the mode, not the drawing area";
        EXPECT_EQ(c.height, plan.screenHeight) << c.why;
        EXPECT_EQ(c.displayRect, plan.displayRect) << c.why;
        // A drawing area exists only in full screen, and cinema does not change it: it stays 800 x
        // 450 in both full-screen cases.
        EXPECT_EQ(c.settings.fullscreen ? std::optional<Rect>(Rect{0, 0, 800, 450}) : std::nullopt, plan.drawArea)
            << c.why;
    }
    EXPECT_EQ("My Game", planDisplay(game, {}).caption);
    // With no system values the caption falls back to the engine's name.
    EXPECT_EQ("Kestav Game Engine", planDisplay({}, {}).caption);
}

} // namespace
