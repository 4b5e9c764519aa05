// platform/System.h: the window, the frame pacing and the process-wide run options.
// The engine's only door to the operating system's window and event loop; SDL stays in platform/.
#pragma once

#include "platform/Handle.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Options for Linux, testing and tooling; the defaults are a normal windowed run.
struct RunOptions {
    bool headless = false;                                // no window, no audio device, no pacing
    int frameLimit = 0;                                   // > 0: processMessages reports -1 after flip N
    bool realtime = false;                                // headless: flips paced at 60 per second too
    std::string inputScript;                              // scripted device input (replaces keyboard and pads)
    std::string inputRecording;                           // writes the keys and pad inputs read, as an input script
    std::vector<std::pair<int, std::string>> screenshots; // (frame, PNG path): back buffer before that flip
};

// Applies the run options; call before initialise(). Returns the error, empty on success: it fails
// only when the scripted-input file cannot be read or parsed, or the recording cannot be written.
std::string configure(const RunOptions& options);
const RunOptions& getRunOptions();

// Pre-initialisation settings, in the order start-up calls them.
void setWindowIconId(int resourceId);             // no-op on Linux: there is no resource section
void setArchiveExtension(const std::string& ext); // "dat": F.dat stands for a missing folder F
void setArchiveKey(const std::string& key);       // password of the packed archives
void setCaption(const std::string& sjisCaption);  // Shift-JIS text, shown as UTF-8
void setBackBufferDisplayRect(int left, int top, int right, int bottom); // full screen only
void setGraphicsMode(int width, int height, int colourBits, int refreshRate);
void setWindowMode(bool windowed);
void setLogFile(bool enabled);                    // no-op: the engine writes no log file
void setWaitVSync(bool wait);
void setRunWhileInactive(bool run);
void setPreserveFloatPrecision(bool preserve);    // no-op: x87/SSE state is never touched on Linux
void setMultipleInstances(bool allow);            // always allowed on Linux

// Opens the window (or, headless, only the back buffer), the audio device (or the null sink)
// and the pads. Returns 0, or -1 on failure (for example no display without --headless).
int initialise();
bool isInitialised();
// Handles pending window events and advances scripted input. Returns 0, or -1 once the window
// was closed, the process was told to quit, or the frame limit has been reached.
int processMessages();
// Closes everything initialise() opened; safe to call twice.
void shutdown();

// Frames shown so far (flips); the frame being built is getFrameCount() + 1.
int getFrameCount();

// What the desktop sees, for tests: the window's caption as UTF-8 and its size in pixels.
std::string getWindowCaptionUtf8();
Size getGraphicsModeSize();

// Modal message box with one OK button (Shift-JIS texts, given to the window system as UTF-8).
// True once the box was shown and closed. False when it cannot be shown (no window manager to
// show it, for one); headless, caption and text go to standard error instead, and it is false too.
bool showMessageBox(const std::string& sjisCaption, const std::string& sjisText);
// Whether the process was told to quit (SIGINT, SIGTERM) or its window was closed; handles
// pending events for it without starting a frame. For waits outside the frame loop.
bool isQuitRequested();
// Whether there is a display to open a window on: DISPLAY or WAYLAND_DISPLAY is set, or
// SDL_VIDEODRIVER names the video driver to use.
bool hasDisplay();

// Sleeps about one millisecond.
void sleepMs(int milliseconds);
// Timer resolution: no-op on Linux (the scheduler's sleep is already fine-grained).
void setTimerResolution1ms(bool on);

} // namespace platform
