// config.dat reading and the window plan that follows from it and the system script.
#include "app/Settings.h"
#include "app/DisplayPlan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path writeConfig(const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestav-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".dat");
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
    for (const auto& c : kCases) {
        const auto path = writeConfig(c.text);
        const CSettings settings = CSettings::read(path.string());
        EXPECT_EQ(c.fullscreen, settings.fullscreen) << c.why;
        EXPECT_EQ(c.cinema, settings.cinema) << c.why;
        std::filesystem::remove(path);
    }
    const CSettings missing = CSettings::read("/nonexistent/kestav/config.dat");
    EXPECT_FALSE(missing.fullscreen);
    EXPECT_FALSE(missing.cinema);
}

TEST(DisplayPlan, WindowAndFullScreen) {
    using Rect = DisplayPlan::Rect;
    const SystemScriptValues game{"My Game", 1280, 720};
    const struct {
        const char* why;
        SystemScriptValues system;
        CSettings settings;
        int width, height;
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
    for (const auto& c : kCases) {
        const DisplayPlan plan = planDisplay(c.system, c.settings);
        EXPECT_EQ(c.settings.fullscreen, plan.fullscreen) << c.why;
        EXPECT_EQ(c.width, plan.modeWidth) << c.why;
        EXPECT_EQ(c.height, plan.modeHeight) << c.why;
        EXPECT_EQ(c.width, plan.screenWidth) << c.why << ": screenSize holds the mode, not the drawing area";
        EXPECT_EQ(c.height, plan.screenHeight) << c.why;
        EXPECT_EQ(c.displayRect, plan.displayRect) << c.why;
        EXPECT_EQ(c.settings.fullscreen ? std::optional<Rect>(Rect{0, 0, 800, 450}) : std::nullopt, plan.drawArea)
            << c.why;
    }
    EXPECT_EQ("My Game", planDisplay(game, {}).caption);
    EXPECT_EQ("Kestav Game Engine", planDisplay({}, {}).caption);
}

} // namespace
