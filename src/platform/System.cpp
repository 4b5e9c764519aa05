// platform/System.cpp: pre-initialisation settings, start and end of the platform, the event pump and the flip.
#include "platform/System.h"

#include "platform/internal/BackBuffer.h"
#include "platform/Graphics.h"
#include "platform/internal/Hooks.h"
#include "platform/Text.h"
#include "platform/internal/Window.h"

#include <SDL.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
// 1'000'000'000 / 60 truncates to 16'666'666 ns.
constexpr auto kFramePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);

// Holds every setting made before initialise(); the window part is handed to the screen when it
// opens.
struct SystemState {
    RunOptions options;
    std::string captionUtf8 = "Kestav Game Engine";
    WindowSettings window; // caption, sizes and flags gathered before initialise()
    bool runWhileInactive = false;
    bool initialised = false;
    bool quitRequested = false;
    int frames = 0;
    Window screen;
    Clock::time_point nextFlip{};
};

SystemState& state()
{
    static SystemState instance;
    return instance;
}

// Sleeps until one frame period after the previous flip; a late frame restarts the schedule
// instead of hurrying the following ones.
void paceTo60Hz()
{
    SystemState& s = state();
    const Clock::time_point now = Clock::now();
    // The schedule restarts on the first flip (nextFlip is zero) or when the flip is more than one
    // period late. With nextFlip at 100 ms, a flip at 120 ms is past 116.7 ms, so it does not
    // sleep and the next target becomes 136.7 ms. At 110 ms, sleep_until returns at once and the
    // target becomes 116.7 ms.
    if (s.nextFlip == Clock::time_point{} || now > s.nextFlip + kFramePeriod) {
        s.nextFlip = now + kFramePeriod;
        return;
    }
    std::this_thread::sleep_until(s.nextFlip);
    s.nextFlip += kFramePeriod;
}

// Only these event types reach the input layer; processMessages drops all others except quit and
// window close.
bool isInputEvent(Uint32 type)
{
    switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string configure(const RunOptions& options)
{
    state().options = options;
    // The script is read whole first, so recording over the file it came from still works.
    std::string error;
    // Recording is set up only when the script was accepted. An empty returned string means both
    // steps succeeded.
    if (internal::inputConfigure(options.inputScript, error)) {
        internal::inputRecordTo(options.inputRecording, error);
    }
    return error;
}

const RunOptions& getRunOptions() { return state().options; }

// These setters take the value and discard it; they have no effect.
void setWindowIconId(int) {}

void setArchiveExtension(const std::string& ext) { internal::fileSetArchiveExtension(ext); }

void setArchiveKey(const std::string& key) { internal::fileSetArchiveKey(key); }

void setCaption(const std::string& sjisCaption)
{
    SystemState& s = state();
    // Before the window opens, the converted caption is kept so that initialise() can pass it to
    // the window.
    s.captionUtf8 = sjisToUtf8(sjisCaption);
    s.screen.setCaption(s.captionUtf8);
}

void setBackBufferDisplayRect(int left, int top, int right, int bottom)
{
    WindowSettings& w = state().window;
    w.hasDisplayRect = true;
    w.display = Bounds{left, top, right, bottom};
}

void setGraphicsMode(int width, int height, int, int)
{
    // Colour depth is always 32 bits and the refresh rate is the display's own; only the size counts.
    WindowSettings& w = state().window;
    // A size outside 1 to 16384 is ignored, and the previous size stays.
    if (width > 0 && height > 0 && width <= 16384 && height <= 16384) {
        w.width = width;
        w.height = height;
    }
}

void setWindowMode(bool windowed) { state().window.windowed = windowed; }
void setLogFile(bool) {}
void setWaitVSync(bool wait) { state().window.waitVSync = wait; }
void setRunWhileInactive(bool run) { state().runWhileInactive = run; }
void setPreserveFloatPrecision(bool) {}
void setMultipleInstances(bool) {}

int initialise()
{
    SystemState& s = state();
    // A repeated call returns success without opening anything again.
    if (s.initialised) {
        return 0;
    }
    // X11 converts the caption through the character-type locale; without a UTF-8 one it shows mojibake.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        // If no C.UTF-8 locale exists, the locale named by the environment is used instead.
        std::setlocale(LC_CTYPE, "");
    }
    if (SDL_Init(SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "kestav: cannot start SDL: %s\n", SDL_GetError());
        return -1;
    }
    // In headless mode no window is opened, but the back buffer, input and audio below are still
    // set up.
    if (!s.options.headless) {
        if (s.runWhileInactive) {
            // The hint must be set before the window is opened for it to take effect.
            SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        }
        s.window.captionUtf8 = s.captionUtf8;
        std::string error;
        if (!s.screen.open(s.window, error)) {
            std::fprintf(stderr, "kestav: %s (use --headless to run without a display)\n", error.c_str());
            // SDL_Init is undone on failure, and initialised stays false, so initialise() can be
            // called again.
            SDL_Quit();
            return -1;
        }
    }
    internal::resetBackBuffer(s.window.width, s.window.height);
    internal::inputOpen(s.options.headless);
    internal::audioOpen(s.options.headless);
    // These are reset so that initialising again after shutdown() counts frames from 0 and starts
    // pacing afresh.
    s.frames = 0;
    s.quitRequested = false;
    s.nextFlip = Clock::time_point{};
    s.initialised = true;
    return 0;
}

bool isInitialised() { return state().initialised; }

int processMessages()
{
    SystemState& s = state();
    if (!s.initialised) {
        return -1;
    }
    SDL_Event event;
    // All pending events are drained on each call.
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            s.quitRequested = true;
        } else if (isInputEvent(event.type)) {
            internal::inputHandleEvent(event);
        }
    }
    // The quit flag stays set once raised. With a frameLimit of 100, the call made after the 100th
    // flip returns -1.
    if (s.quitRequested || (s.options.frameLimit > 0 && s.frames >= s.options.frameLimit)) {
        return -1;
    }
    // frames counts completed flips, so the frame about to be drawn is frames + 1; scripted input
    // for that frame is delivered here.
    internal::inputBeginFrame(s.frames + 1);
    return 0;
}

void flip()
{
    // Runs before the initialised check, so drawing is finished even before initialise().
    internal::backBuffer().finish(); // the frame's drawing, also when nothing shows it
    SystemState& s = state();
    if (!s.initialised) {
        return;
    }
    const int frame = s.frames + 1;
    // Screenshots belong to the frame being completed; if several entries name the same frame,
    // each one is written.
    for (const auto& [shotFrame, path] : s.options.screenshots) {
        if (shotFrame == frame && !saveBackBuffer(path)) {
            std::fprintf(stderr, "kestav: cannot write the screenshot of frame %d to %s: %s\n", frame, path.c_str(),
                         SDL_GetError());
        }
    }
    if (s.screen.isOpen()) {
        const Rasteriser& buffer = internal::backBuffer();
        s.screen.present(buffer.pixels(), buffer.clip());
        // Software pacing is used only when vsync is wanted and the window is not already paced by
        // it.
        if (s.window.waitVSync && !s.screen.pacedByVSync()) {
            paceTo60Hz();
        }
    } else if (s.options.realtime) {
        paceTo60Hz(); // headless, timed like a window: frame rates under load can be measured
    }
    // The frame counts as done only after presentation and pacing.
    s.frames = frame;
}

void shutdown()
{
    SystemState& s = state();
    if (!s.initialised) {
        return;
    }
    // Audio is closed first, then input, then the window, and SDL quits last.
    internal::audioClose();
    internal::inputClose();
    s.screen.close();
    SDL_Quit();
    s.initialised = false;
}

int getFrameCount() { return state().frames; }

std::string getWindowCaptionUtf8()
{
    const SystemState& s = state();
    // Once the window is open, the caption comes from the window rather than from the stored copy.
    return s.screen.isOpen() ? s.screen.caption() : s.captionUtf8;
}

Size getGraphicsModeSize() { return {state().window.width, state().window.height}; }

bool showMessageBox(const std::string& sjisCaption, const std::string& sjisText)
{
    // Without a display, the message goes to stderr and the call reports false.
    if (state().options.headless) {
        writeText(stderr, sjisCaption + ": " + sjisText + "\n");
        return false;
    }
    // The window system takes UTF-8 whatever the terminal's encoding.
    const std::string caption = sjisToUtf8(sjisCaption);
    const std::string text = sjisToUtf8(sjisText);
    // Returns true only when SDL showed the box.
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), nullptr) == 0;
}

bool isQuitRequested()
{
    SystemState& s = state();
    if (s.initialised) {
        SDL_PumpEvents();
        SDL_Event event;
        // Only SDL_QUIT events are taken from the queue, so processMessages still gets every other
        // event. Window-close events are not checked here.
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0) {
            s.quitRequested = true;
        }
    }
    return s.quitRequested;
}

bool hasDisplay()
{
    // Any one of these variables set to a non-empty value counts as a display.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

void sleepMs(int milliseconds)
{
    // Zero and negative durations return at once.
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void setTimerResolution1ms(bool) {}

} // namespace platform
