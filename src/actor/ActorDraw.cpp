// Drawing one actor: its texture scaled, rotated about the origin, mirrored by the facing, placed
// at its position and carried through the camera; or, with a render limit, a part of it 1:1.
#include "actor/Actor.h"

#include "actor/ActorLibrary.h"
#include "actor/SineTable.h"
#include "map/Camera.h"
#include "platform/Graphics.h"

#include <array>

namespace {
// At or below this priority an actor is drawn in screen pixels, not through the camera.
constexpr std::int32_t kScreenPriority = -1000;
constexpr double kRadiansPerDegree = 0.017453292519943295;
} // namespace

void CActor::draw() const {
    if (texture == platform::noHandle) return;
    platform::setBlendMode(blendMode, blendParam);
    if (renderLimitWidth != -1 && renderLimitHeight != -1) {
        platform::drawRectGraph(platform::toPixel(x), platform::toPixel(y), 0, 0, renderLimitWidth, renderLimitHeight,
                                texture, true, false);
        return;
    }
    const double texScale = definition->preset.tex_scale;
    const double sx = texScale * scaleX, sy = texScale * scaleY;
    const SineCosine angle = SineTable::lookup(rotation * kRadiansPerDegree);
    // M = R x S; each corner goes through M, then T (the position), then the camera V.
    const Matrix3 m{{{angle.cosine * sx, -angle.sine * sy, 0}, {angle.sine * sx, angle.cosine * sy, 0}, {0, 0, 1}}};
    const bool throughCamera = priority > kScreenPriority;
    const Matrix3& view = CCamera::instance().viewMatrix;

    // In 64 bits: offsets and sizes come from files and scripts and may be anywhere in the int range.
    const std::int64_t ox = offsetX, oy = offsetY, hw = halfWidth, h = height;
    const std::array<std::array<std::int64_t, 2>, 4> local{{
        {ox - hw, oy - h}, // TL
        {ox + hw, oy - h}, // TR
        {ox + hw, oy},     // BR
        {ox - hw, oy},     // BL
    }};
    std::array<std::array<int, 2>, 4> screen;
    for (std::size_t i = 0; i < 4; ++i) {
        const Point2 rotated = transform(m, static_cast<double>(local[i][0]), static_cast<double>(local[i][1]));
        Point2 p{rotated.x + x, rotated.y + y};
        if (throughCamera) p = transform(view, p.x, p.y);
        screen[i] = {platform::toPixel(p.x), platform::toPixel(p.y)}; // truncated toward zero
    }
    // Turned: the texture's corners go to the mirrored points, which mirrors the image.
    const std::array<std::size_t, 4> order = turned ? std::array<std::size_t, 4>{1, 0, 3, 2}
                                                    : std::array<std::size_t, 4>{0, 1, 2, 3};
    platform::drawModiGraph(screen[order[0]][0], screen[order[0]][1], screen[order[1]][0], screen[order[1]][1],
                            screen[order[2]][0], screen[order[2]][1], screen[order[3]][0], screen[order[3]][1],
                            texture, true);
}
