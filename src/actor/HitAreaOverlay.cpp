/*
 * Draws an outline box for every active hit area of every actor, walking the list in its current
 * order and the slots from 0 up, with the slot number picking the colour. Actors at or below
 * kScreenPriority are boxed in the coordinates as they stand; all others have both corners taken
 * through the camera's view matrix first.
 */
#include "actor/HitAreaOverlay.h"

#include "actor/ActorManager.h"
#include "map/Camera.h"
#include "platform/Graphics.h"

#include <algorithm>
#include <cstdint>

namespace {

// Slot 0 white; the others spread over the hue circle so neighbouring groups differ.
constexpr std::uint32_t kGroupColours[kHitGroupCount] = {
    0xFFFFFF, 0xFF4040, 0x40FF40, 0x4080FF, 0xFFFF40, 0xFF40FF, 0x40FFFF, 0xFF9020, 0x90FF20, 0x2090FF, 0xFF2090,
    0x9020FF, 0x20FF90, 0xC0C040, 0xC040C0, 0x40C0C0, 0xFFB0B0, 0xB0FFB0, 0xB0B0FF, 0x808080, 0xFFD700,
};
constexpr std::int32_t kScreenPriority = -1000; // as actor drawing: at or below, screen pixels

} // namespace

void drawHitAreas() {
    const Matrix3& view = CCamera::instance().viewMatrix;
    // Set once before the loop, which changes no blending itself, so every box is drawn with these
    // same settings.
    platform::setBlendMode(0, 255);
    for (const CActor& actor : CActorManager::instance().actors) {
        for (int slot = 0; slot < kHitGroupCount; ++slot) {
            const HitArea& area = actor.hitAreas[static_cast<std::size_t>(slot)];
            if (!area.active) continue;
            // Area edges are offsets from the actor's position, so an actor at x 100 with left -10
            // and right 20 gets a box from 90 to 120.
            Point2 topLeft{actor.x + area.left, actor.y + area.top};
            Point2 bottomRight{actor.x + area.right, actor.y + area.bottom};
            if (actor.priority > kScreenPriority) {
                topLeft = transform(view, topLeft.x, topLeft.y);
                bottomRight = transform(view, bottomRight.x, bottomRight.y);
            }
            // The view transform may leave the corners in either order, so each axis takes its min
            // and max.
            platform::drawBox(platform::toPixel(std::min(topLeft.x, bottomRight.x)),
                              platform::toPixel(std::min(topLeft.y, bottomRight.y)),
                              platform::toPixel(std::max(topLeft.x, bottomRight.x)),
                              platform::toPixel(std::max(topLeft.y, bottomRight.y)), kGroupColours[slot], false);
        }
    }
}
