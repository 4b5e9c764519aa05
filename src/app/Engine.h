// Engine: brings the subsystems up in their fixed order, then runs one loop iteration per frame.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// What the frame loop adds for game makers and for checking runs against each other.
struct FrameOptions {
    bool showHitboxes = false;  // draw every active hit area over each frame
    std::string stateHashPath;  // non-empty: write "FRAME HASH" after each frame to this file
    bool profile = false;       // time the parts of each frame; print the means at exit
    bool debug = false;         // debug keys and overlays (app/MakerTools.h)
    bool watch = false;         // reload edited game files at the next frame boundary
    int syncTest = 0;           // 1 to 8: after each frame re-run the last N frames from a snapshot
};

// Start-up: script host, script classes, actor library, the start-up sequence (window and
// settings), library scripts, scene manager and the scene "start". Ends the process itself when
// the platform cannot start (-1) or, headless, when a script on disk does not compile (1).
void startEngine(const std::optional<std::filesystem::path>& gameFolder);

// Frames until the window closes, Escape is pressed or the frame limit is reached: window
// messages, input, camera, clear, the scene's frame, a light collection, flip.
void runFrameLoop(const FrameOptions& options = {});
