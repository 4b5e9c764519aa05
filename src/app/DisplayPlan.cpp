#include "app/DisplayPlan.h"

namespace {

constexpr int kDefaultWidth = 800, kDefaultHeight = 600;
constexpr int kFullscreenWidth = 800, kFullscreenHeight = 600;
constexpr int kPictureHeight = 450;  // the full-screen drawing area is 800 x 450
constexpr int kLetterboxBand = 75;   // (600 - 450) / 2 above and below the letterboxed picture

} // namespace

DisplayPlan planDisplay(const SystemScriptValues& system, const CSettings& settings) {
    DisplayPlan plan;
    plan.caption = system.title.value_or(kDefaultCaption);
    plan.fullscreen = settings.fullscreen;
    if (settings.fullscreen) {
        // The game's own size is not used in full screen; the picture is always 800 x 450.
        plan.modeWidth = plan.screenWidth = kFullscreenWidth;
        plan.modeHeight = plan.screenHeight = kFullscreenHeight;
        plan.displayRect = settings.cinema
                               ? DisplayPlan::Rect{0, -kLetterboxBand, kFullscreenWidth, kPictureHeight + kLetterboxBand}
                               : DisplayPlan::Rect{0, 0, kFullscreenWidth, kPictureHeight};
        plan.drawArea = DisplayPlan::Rect{0, 0, kFullscreenWidth, kPictureHeight};
    } else {
        // Width and height count only as a pair, so a half-defined size never mixes with a default.
        const bool sized = system.width && system.height;
        plan.modeWidth = plan.screenWidth = sized ? *system.width : kDefaultWidth;
        plan.modeHeight = plan.screenHeight = sized ? *system.height : kDefaultHeight;
    }
    return plan;
}
