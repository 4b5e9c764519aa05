// The start-up sequence on small game folders, read back through the platform: caption, window
// or full-screen size, and the screenSize table.
#include "app/ScriptClasses.h"
#include "app/Startup.h"
#include "platform/ScreenSize.h"
#include "script/XtalHost.h"

#include "GameFolder.h"
#include "platform/Graphics.h"
#include "platform/System.h"

#include <gtest/gtest.h>

namespace {

// Returns its argument unchanged: a case's text is the whole content of data/system/system.xtal.
std::string systemScript(const std::string& members) { return members; }
// The two values are pasted in as given, with no checking, so cases can try texts such as "yes"
// and "True" as well as "1" and "true".
std::string config(const char* fullscreen, const char* cinema) {
    return std::string("<CSettings><fullscreen>") + fullscreen + "</fullscreen><cinema>" + cinema +
           "</cinema></CSettings>";
}

TEST(Startup, CaptionAndSizeFromTheSystemScriptAndSettings) {
    const struct {
        const char* why;
        const char* system; // nullptr: no system script
        std::string configDat; // empty: no config.dat
        std::string caption;
        int width, height;
    } kCases[] = {
        {"no system script, no config.dat", nullptr, "", "Kestav Game Engine", 800, 600},
        {"title and size", "TITLE: \"My Game\"; SCREEN_WIDTH: 640; SCREEN_HEIGHT: 480;", "", "My Game", 640, 480},
        {"title as a number", "TITLE: 42;", "", "42", 800, 600},
        {"title defined as null is defined", "TITLE: null;", "", "null", 800, 600},
        {"Shift-JIS title", "TITLE: \"\x83\x65\x83\x58\x83\x67\";", "", "テスト", 800, 600},
        {"UTF-8 title", "TITLE: \"スライム\";", "", "スライム", 800, 600},
        {"width without height", "SCREEN_WIDTH: 1024;", "", "Kestav Game Engine", 800, 600},
        {"float sizes convert to integers", "SCREEN_WIDTH: 320.9; SCREEN_HEIGHT: 240;", "", "Kestav Game Engine", 320, 240},
        {"a system script that is a number", "12345;", "", "Kestav Game Engine", 800, 600},
        {"full screen ignores the game's size", "SCREEN_WIDTH: 1280; SCREEN_HEIGHT: 720;", config("1", "0"),
         "Kestav Game Engine", 800, 600},
        {"letterboxed full screen", "SCREEN_WIDTH: 1280; SCREEN_HEIGHT: 720;", config("true", "true"),
         "Kestav Game Engine", 800, 600},
        {"yes is not a boolean: window", "SCREEN_WIDTH: 1280; SCREEN_HEIGHT: 720;", config("yes", "0"),
         "Kestav Game Engine", 1280, 720},
        {"True is not a boolean: window", "SCREEN_WIDTH: 1280; SCREEN_HEIGHT: 720;", config("True", "0"),
         "Kestav Game Engine", 1280, 720},
        {"cinema alone changes nothing", "SCREEN_WIDTH: 1280; SCREEN_HEIGHT: 720;", config("false", "true"),
         "Kestav Game Engine", 1280, 720},
        {"malformed config.dat", "SCREEN_WIDTH: 1280; SCREEN_HEIGHT: 720;", "<CSettings><fullscreen>1",
         "Kestav Game Engine", 1280, 720},
    };
    // The host is one instance shared by every case, and the script classes are registered once
    // before the loop, not once per case.
    CXtalHost& host = CXtalHost::instance();
    registerScriptClasses();
    for (const auto& c : kCases) {
        // Each case gets a fresh folder, and the working directory moves into it before configure
        // and initSystem run, so the relative game paths resolve inside it.
        GameFolder game;
        if (c.system) game.write("data/system/system.xtal", systemScript(c.system));
        if (!c.configDat.empty()) game.write("config.dat", c.configDat);
        WorkingDirectory inGame(game.path());
        platform::RunOptions options;
        options.headless = true;
        // An empty string from configure means success, and headless keeps it from opening a real
        // window.
        ASSERT_EQ(platform::configure(options), "");
        // This is called on every pass before initSystem, so each case starts from a host on which
        // the last loaded script has been released.
        host.releaseLastLoaded();

        initSystem();
        EXPECT_EQ(c.caption, platform::getWindowCaptionUtf8()) << c.why;
        // All four views of the size must agree. For example, the full-screen cases ask for
        // 1280x720 and still expect 800x600 from the graphics mode, the screenSize table and the
        // back buffer.
        EXPECT_EQ((platform::Size{c.width, c.height}), platform::getGraphicsModeSize()) << c.why;
        EXPECT_EQ(c.width, screenSize()[0]) << c.why;
        EXPECT_EQ(c.height, screenSize()[1]) << c.why;
        EXPECT_EQ(c.width, platform::getBackBufferSize().width) << c.why;
        platform::shutdown();
    }
}

} // namespace
