// Engine: brings the subsystems up in their fixed order, then runs one loop iteration per frame.
#pragma once

#include <filesystem>
#include <optional>

// Start-up: script host, script classes, actor library, the start-up sequence (window and
// settings), library scripts, scene manager and the scene "start". Ends the process itself when
// the platform cannot start (-1) or, headless, when a script on disk does not compile (1).
void startEngine(const std::optional<std::filesystem::path>& gameFolder);

// Frames until the window closes, Escape is pressed or the frame limit is reached: window
// messages, input, camera, clear, the scene's frame, a light collection, flip.
void runFrameLoop();
