#include "app/Startup.h"

#include "app/DisplayPlan.h"
#include "platform/Graphics.h"
#include "platform/ScreenSize.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "script/XtalHost.h"
#include "util/Diagnostics.h"
#include "util/Messages.h"

#include <cstdio>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <system_error>

namespace {

constexpr int kIconResourceId = 101;
constexpr int kColourBits = 32, kRefreshRate = 60;

void restoreTimerResolution() { platform::setTimerResolution1ms(false); }
void shutdownPlatform() { platform::shutdown(); }

// TITLE, SCREEN_WIDTH and SCREEN_HEIGHT of data/system/system.xtal. Without such a file there is
// no code to read, and every member counts as undefined.
SystemScriptValues readSystemScript() {
    CXtalHost& host = CXtalHost::instance();
    host.loadFile(std::filesystem::current_path().string() + "/data/system/system.xtal");
    const xtal::Value code = host.lastLoaded();
    SystemScriptValues values;
    if (code.isNull()) return values;
    const xtal::Value title = xtal::member(code, "TITLE");
    const xtal::Value width = xtal::member(code, "SCREEN_WIDTH");
    const xtal::Value height = xtal::member(code, "SCREEN_HEIGHT");
    if (!title.isUndefined()) values.title = xtal::toString(title);
    if (!width.isUndefined()) values.width = xtal::toInt(width);
    if (!height.isUndefined()) values.height = xtal::toInt(height);
    CXtalHost::reportPendingError(); // a conversion that ran script code (to_s) may have failed
    return values;
}

// The character-type category of the "japanese" locale, where the system has one. Nothing of
// the engine depends on it: Shift-JIS is handled by our own code (platform/Text.h and the
// language's character adapter), and Linux systems rarely carry a Shift-JIS locale, so in
// practice this leaves the locale as it is.
void selectJapaneseCharacterTypes() {
    for (const char* name : {"japanese", "ja_JP.SJIS", "ja_JP.sjis"}) {
        try {
            const std::locale japanese(name);
            std::locale::global(std::locale(std::locale(), japanese, std::locale::ctype));
            std::setlocale(LC_CTYPE, name);
            return;
        } catch (const std::runtime_error&) {
            // not installed here; try the next spelling
        }
    }
}

} // namespace

std::filesystem::path executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : executable.parent_path();
}

std::filesystem::path defaultGameFolder(const std::filesystem::path& executableFolder) {
    std::error_code error;
    if (std::filesystem::exists(executableFolder / "data", error) ||
        std::filesystem::exists(executableFolder / "data.dat", error))
        return executableFolder;
    const std::filesystem::path installed = executableFolder / ".." / "share/kestav/demo";
    if (std::filesystem::is_directory(installed / "data", error)) return installed.lexically_normal();
    return executableFolder;
}

void initSystem() {
    // These come before any file access through the platform.
    platform::setWindowIconId(kIconResourceId);
    platform::setArchiveExtension("dat");
    platform::setArchiveKey(KESTAV_ARCHIVE_KEY);

    const SystemScriptValues system = readSystemScript();
    const CSettings settings = CSettings::read(std::filesystem::current_path().string() + "/config.dat");
    const DisplayPlan plan = planDisplay(system, settings);

    platform::setCaption(plan.caption);
    if (plan.displayRect) {
        const auto& r = *plan.displayRect;
        platform::setBackBufferDisplayRect(r[0], r[1], r[2], r[3]);
    }
    screenSize()[0] = plan.screenWidth;
    screenSize()[1] = plan.screenHeight;
    platform::setGraphicsMode(plan.modeWidth, plan.modeHeight, kColourBits, kRefreshRate);
    platform::setWindowMode(!plan.fullscreen);
    platform::setLogFile(false);
    platform::setWaitVSync(true);
    platform::setRunWhileInactive(true);
    platform::setPreserveFloatPrecision(true);
    platform::setMultipleInstances(true);

    if (platform::initialise() == -1) std::exit(-1);
    // Registered once the platform's own objects exist (the mixer and its sounds, the screen)
    // and before anything the game creates: at exit the platform shuts down after the game's
    // singletons are gone and before its own objects are destroyed.
    std::atexit(shutdownPlatform);

    platform::selectBackBuffer();
    platform::setClearColour(0, 128, 128);
    if (plan.drawArea) {
        const auto& r = *plan.drawArea;
        platform::setDrawArea(r[0], r[1], r[2], r[3]);
    }
}

bool setWorkingDirectory(const std::filesystem::path& folder) {
    // std::filesystem and Boost.Filesystem both read the operating system's current directory,
    // so one change serves every path the engine builds.
    std::error_code error;
    std::filesystem::current_path(folder, error);
    return !error;
}

void runStartupSequence(const std::optional<std::filesystem::path>& gameFolder) {
    // Registered first, so it runs last at exit, after the platform has shut down.
    std::atexit(restoreTimerResolution);
    platform::setTimerResolution1ms(true);
    if (!platform::getRunOptions().headless && !platform::hasDisplay()) {
        // Said before anything is loaded: a compile error would otherwise wait for a box nobody sees.
        platform::writeText(stderr, "kestav: " +
                                        messages::text("no display to open the window on: run with --headless, or set DISPLAY") +
                                        "\n");
        std::exit(-1);
    }
    const std::filesystem::path folder = gameFolder ? *gameFolder : defaultGameFolder(executableFolder());
    if (!setWorkingDirectory(folder)) {
        const std::string message = "kestav: cannot enter the game folder " + folder.string() + "\n";
        std::fputs(message.c_str(), stderr);
        std::exit(-1);
    }
    std::error_code error;
    if (!std::filesystem::is_directory("data", error) && !std::filesystem::is_regular_file("data.dat", error))
        diag::warn(folder.string(), "holds no data folder (nor data.dat): there is no game to run here");
    initSystem();
    selectJapaneseCharacterTypes();
}
