// MakerTools: what --debug and --watch add to the frame loop, for a game maker at work.
//
// --watch: at each frame boundary the files of the game folder edited since the last frame are
// reloaded into the running game (GameReload).
// --debug: keys read at the frame boundary, through the same input path as the game's (so
// --input scripts drive them): F1 pauses and resumes, F2 advances one frame while paused, F3
// shows the hit areas, F4 a graph of the last 120 frames' times (split like --profile) and the
// actor count, F5 reloads everything, F6 runs the game at a quarter of its speed. The last script
// error stays in a bar at the bottom until a frame runs without one. Everything is drawn over the
// game's picture in the engine's own font (app/DebugFont.h), and is in screenshots taken in
// debug mode. In a frame in which the game does not advance (paused, or slowed) nothing of the
// simulation runs: the game's last picture is shown again under the overlays.
// Reloading, pausing and slowing are refused while a network game exchanges input.
#pragma once

#include "app/Engine.h"
#include "app/FileWatch.h"
#include "app/GameReload.h"
#include "platform/Handle.h"
#include "util/FrameProfile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class MakerTools {
public:
    explicit MakerTools(const FrameOptions& options);
    ~MakerTools();
    MakerTools(const MakerTools&) = delete;
    MakerTools& operator=(const MakerTools&) = delete;

    // At the frame boundary, before the input update: the debug keys and the reloads that are due.
    // False when the game does not advance in this frame.
    bool beginFrame();
    // After the game's drawing in a frame in which it advanced: keeps the picture.
    void gameDrawn();
    // In a frame in which the game does not advance: its last picture again.
    void showKeptPicture();
    // Over everything, last before the flip.
    void drawOverlays();

private:
    enum Key { Pause, Step, HitAreas, Graph, ReloadAll, Slow, KeyCount };
    bool pressed(Key key) const { return pressed_[key]; }
    void readKeys();
    bool refusedInNetworkGame(const char* what) const;
    void drawStatus(int width);
    void drawGraph(int width);
    void drawErrorBar(int width, int height);

    bool debug_;
    std::unique_ptr<FileWatch> watch_;
    GameReload reload_;

    std::array<bool, KeyCount> down_{}, pressed_{};
    bool paused_ = false, slow_ = false, showHitAreas_ = false, showGraph_ = false;
    int slowFrame_ = 0;
    bool advancing_ = true;

    platform::GraphHandle kept_; // the game's last picture
    std::array<profile::FrameTimes, 120> times_{};
    std::size_t nextTime_ = 0; // the oldest entry of times_, overwritten next

    std::uint64_t errorsBefore_ = 0; // script errors reported before this frame
    std::string errorText_;          // the last frame's script error, shown until a frame has none
    int reloadFailuresBefore_ = 0;
    std::string reloadFailure_;      // the last failed reload, shown until a reload succeeds
};
