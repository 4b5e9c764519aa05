/*
 * Runs the game maker's tools around each frame. beginFrame reads the debug keys by their edges,
 * runs any reloads that are due through FileWatch and GameReload, and decides whether the game
 * advances. gameDrawn copies the back buffer into kept_ so that showKeptPicture can repeat it in
 * held frames. drawOverlays draws the hit areas, the frame-time graph, the status line and the
 * error bar. Within a frame the calls go in that order, because drawOverlays compares the script
 * error count with the one beginFrame recorded, and a 120-entry ring of frame times feeds the
 * graph.
 */
#include "app/MakerTools.h"

#include "actor/ActorManager.h"
#include "actor/HitAreaOverlay.h"
#include "app/DebugFont.h"
#include "net/P2P.h"
#include "platform/Graphics.h"
#include "platform/Input.h"
#include "script/XtalHost.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

constexpr std::array<int, 6> kKeyCodes = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40}; // F1 to F6
// In slow mode the game advances one frame in four: slowFrame_ 0 advances, 1 to 3 hold, and 4
// advances again.
constexpr int kSlowdown = 4;

// Colours of the frame's parts, in the order of profile::Part (other, script, actors, map, drawing).
constexpr std::array<std::uint32_t, 5> kPartColours = {0xA0A0A0, 0xFFD040, 0x40E060, 0x4090FF, 0xE060E0};
constexpr std::array<const char*, 5> kPartNames = {"other", "script", "actors", "map", "draw"};
constexpr int kGraphHeight = 64;    // pixels
constexpr double kPixelsPerMs = 2.0; // so the graph's top is 32 ms
constexpr std::uint32_t kWhite = 0xFFFFFF;

} // namespace

MakerTools::MakerTools(const FrameOptions& options) : debug_(options.debug) {
    // The watch is rooted at the current folder, which is what GameReload's relative paths resolve
    // against.
    if (options.watch) watch_ = std::make_unique<FileWatch>(std::filesystem::current_path());
}

MakerTools::~MakerTools() { platform::unloadGraph(kept_); }

void MakerTools::readKeys() {
    for (int key = 0; key < KeyCount; ++key) {
        const bool down = platform::isKeyDown(kKeyCodes[static_cast<std::size_t>(key)]);
        // pressed is true only in the frame a key goes down. Holding the key does nothing more
        // until it is released.
        pressed_[key] = down && !down_[key];
        down_[key] = down;
    }
}

bool MakerTools::refusedInNetworkGame(const char* what) const {
    // A sync value of -1 is taken to mean no input exchange. Any other value refuses the action
    // and warns on every attempt.
    if (CP2P::instance().isKeySync() == -1) return false;
    diag::warn("", "{} is off while a network game exchanges input", {what});
    return true;
}

bool MakerTools::beginFrame() {
    if (debug_) {
        // The profile's last frame goes into the oldest slot, then nextTime_ moves on so that it
        // again marks the oldest.
        times_[nextTime_] = profile::lastFrame();
        nextTime_ = (nextTime_ + 1) % times_.size();
        // The count is recorded before the game runs, so drawOverlays can tell whether this frame
        // added a script error.
        errorsBefore_ = CXtalHost::errorCount();
        readKeys();
        if (pressed(HitAreas)) showHitAreas_ = !showHitAreas_;
        if (pressed(Graph)) showGraph_ = !showGraph_;
        if (pressed(Pause) && !refusedInNetworkGame("pausing")) paused_ = !paused_;
        if (pressed(Slow) && !refusedInNetworkGame("slowing the game down")) {
            slow_ = !slow_;
            // The counter restarts at zero, so the first slowed frame still advances.
            slowFrame_ = 0;
        }
    }
    const int failuresBefore = reload_.failures();
    bool reloaded = false;
    if (watch_) {
        const std::vector<std::string> changed = watch_->changes();
        if (!changed.empty() && !refusedInNetworkGame("reloading")) {
            reload_.reload(changed);
            reloaded = true;
        }
    }
    if (debug_ && pressed(ReloadAll) && !refusedInNetworkGame("reloading")) {
        reload_.reloadEverything();
        reloaded = true;
    }
    // A new failure count shows the latest message, and a reload with no new failure clears it.
    // Frames without a reload leave the bar as it was.
    if (reload_.failures() != failuresBefore)
        reloadFailure_ = reload_.lastFailure();
    else if (reloaded)
        reloadFailure_.clear();

    // This also catches pause or slow mode that was switched on before the network game began
    // exchanging input.
    if ((paused_ || slow_) && CP2P::instance().isKeySync() != -1) {
        // A held frame would hold the peer too: a lockstep game that starts ends both.
        paused_ = slow_ = false;
    }
    if (paused_)
        advancing_ = pressed(Step);
    else if (slow_)
        advancing_ = slowFrame_++ % kSlowdown == 0;
    else
        advancing_ = true;
    return advancing_;
}

void MakerTools::gameDrawn() {
    if (!debug_) return;
    const platform::Size size = platform::getBackBufferSize();
    const auto keptSize = platform::getGraphSize(kept_);
    // kept_ is made again when it is missing or when the back buffer changed size, so the copy
    // always matches the screen.
    if (!keptSize || keptSize->width != size.width || keptSize->height != size.height) {
        platform::unloadGraph(kept_);
        kept_ = platform::makeGraph(size.width, size.height);
    }
    platform::copyBackBuffer(kept_);
}

void MakerTools::showKeptPicture() {
    platform::clearScreen();
    const auto size = platform::getGraphSize(kept_);
    // Before any advancing frame has drawn, there is no kept picture and the screen stays cleared.
    if (!size) return;
    platform::setBlendMode(0, 255);
    platform::drawRectGraph(0, 0, 0, 0, size->width, size->height, kept_, false, false);
}

void MakerTools::drawOverlays() {
    if (!debug_) return;
    // A frame in which the game ran decides the error bar: its last error, or none.
    if (advancing_) errorText_ = CXtalHost::errorCount() != errorsBefore_ ? CXtalHost::lastErrorText() : "";
    const platform::Size size = platform::getBackBufferSize();
    platform::setBlendMode(0, 255);
    if (showHitAreas_) drawHitAreas();
    if (showGraph_) drawGraph(size.width);
    drawStatus(size.width);
    drawErrorBar(size.width, size.height);
}

void MakerTools::drawStatus(int width) {
    // Pause takes precedence over slow mode when choosing the text, and the normal running state
    // shows nothing.
    const char* text = paused_ ? "PAUSED  F1 resume  F2 next frame" : slow_ ? "1/4 SPEED  F6 full speed" : nullptr;
    if (!text) return;
    const int textWidth = static_cast<int>(std::string_view(text).size()) * debugfont::kAdvance;
    // The box is cut to the screen's width and leaves a 2-pixel margin around the text.
    platform::drawBox(0, 0, std::min(width, textWidth + 4), debugfont::kLineHeight + 2, 0x000000, true);
    debugfont::drawText(2, 2, text, kWhite);
}

void MakerTools::drawGraph(int width) {
    // The panel is 244 pixels wide and sits 4 pixels in from the right edge. Its 120 bars of 2
    // pixels each fill 240 pixels of it.
    const int left = std::max(0, width - 248), top = 4;
    const int bottom = top + 2 + kGraphHeight; // the bars stand on this line
    platform::drawBox(left, top, left + 244, bottom + 2 * debugfont::kLineHeight + 4, 0x000000, true);
    // 16.7 ms, one frame at 60 Hz
    const int frameLine = bottom - static_cast<int>(1000.0 / 60.0 * kPixelsPerMs);
    platform::drawBox(left + 2, frameLine, left + 242, frameLine + 1, 0x606060, true);
    for (std::size_t i = 0; i < times_.size(); ++i) {
        const profile::FrameTimes& frame = times_[(nextTime_ + i) % times_.size()]; // oldest first
        const int x = left + 2 + 2 * static_cast<int>(i);
        int y = bottom;
        for (std::size_t part = 0; part < frame.size(); ++part) {
            // Each part's height is rounded to whole pixels and cut off at the panel's top. For
            // example, a 5 ms script part is 10 pixels tall, and a 40 ms frame stops at 64 pixels.
            const int height = std::min(y - (top + 2), static_cast<int>(frame[part] * kPixelsPerMs + 0.5));
            if (height <= 0) continue;
            platform::drawBox(x, y - height, x + 2, y, kPartColours[part], true);
            y -= height;
        }
    }
    // The newest entry sits just before nextTime_. Adding the size before taking the modulo keeps
    // the index from going below zero when nextTime_ is 0.
    const profile::FrameTimes& last = times_[(nextTime_ + times_.size() - 1) % times_.size()];
    double total = 0;
    for (double ms : last) total += ms;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1f ms", total);
    debugfont::drawText(left + 4, top + 3, figure, kWhite);

    int x = left + 2;
    for (std::size_t part = 0; part < kPartNames.size(); ++part) {
        debugfont::drawText(x, bottom + 2, kPartNames[part], kPartColours[part]);
        // Each name moves the pen by its own length plus one space, in the font's fixed advance.
        x += (static_cast<int>(std::string_view(kPartNames[part]).size()) + 1) * debugfont::kAdvance;
    }
    const std::string actors = "actors " + std::to_string(CActorManager::instance().actors.size());
    debugfont::drawText(left + 2, bottom + 2 + debugfont::kLineHeight, actors, kWhite);
}

void MakerTools::drawErrorBar(int width, int height) {
    // A script error is shown in preference to a reload failure, and the bar is hidden when both
    // are empty.
    const std::string& text = !errorText_.empty() ? errorText_ : reloadFailure_;
    if (text.empty()) return;
    const int top = height - debugfont::kLineHeight - 2;
    platform::drawBox(0, top, width, height, 0x800000, true);
    // The last argument passes the width left inside the bar's 2-pixel margins.
    debugfont::drawText(2, top + 1, text, kWhite, width - 4);
}
