// platform/Rasteriser.cpp: span-based polygon filling with per-mode, per-sampler inner loops.
//
// Written by hand rather than taken from a library because the picture must be bit-identical on
// every machine (it is the reference for tests and screenshots) and fast enough for hundreds of
// sprites per frame at 60 Hz on two cores. The inner loops are templates on the blend mode and the
// sampler, chosen once per polygon, so a pixel costs no call and no branch on the mode.
#include "platform/internal/Rasteriser.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace platform {

namespace {

using i64 = std::int64_t;
using i128 = __int128;

// Corners farther out than this draw nothing; it keeps every edge product inside 64 bits.
constexpr int kMaxCoordinate = 1 << 24;
// Texture coordinates are carried with 32 fraction bits.
constexpr int kFractionBits = 32;

i64 floorDiv(i64 a, i64 b) // b > 0
{
    i64 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

i128 floorDiv128(i128 a, i128 b) // b > 0
{
    i128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Rounded x / 255 in each of the two 16-bit lanes of v (each lane at most 255 * 255).
inline std::uint32_t div255Lanes(std::uint32_t v)
{
    v += 0x00800080u;
    return ((v + ((v >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

inline std::uint32_t div255(std::uint32_t v) // v at most 255 * 255
{
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// d + (s - d) * k / 255 on each colour channel; the result is opaque.
inline std::uint32_t lerp(std::uint32_t d, std::uint32_t s, std::uint32_t k)
{
    const std::uint32_t ik = 255 - k;
    const std::uint32_t rb = div255Lanes((s & 0x00FF00FFu) * k + (d & 0x00FF00FFu) * ik);
    const std::uint32_t g = div255(((s >> 8) & 0xFFu) * k + ((d >> 8) & 0xFFu) * ik);
    return 0xFF000000u | rb | (g << 8);
}

inline std::uint32_t channel(std::uint32_t c, int shift) { return (c >> shift) & 0xFFu; }

inline std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

enum BlendMode { kNone = 0, kAlpha = 1, kAdd = 2, kSub = 3, kInvert = 10, kMulA = 11, kAlphaX4 = 12, kAddX4 = 13 };

// One pixel of mode M: d is the target, s the source (alpha in the top byte), p the parameter.
template <int M>
inline void blendPixel(std::uint32_t& d, std::uint32_t s, std::uint32_t p)
{
    const std::uint32_t a = s >> 24;
    if constexpr (M == kNone) {
        if (a == 255) {
            d = s;
        } else if (a != 0) {
            d = lerp(d, s, a);
        }
        return;
    } else {
        const std::uint32_t k = (p == 255) ? a : div255(a * p);
        if (k == 0) {
            return;
        }
        if constexpr (M == kAlpha) {
            d = (k == 255) ? (s | 0xFF000000u) : lerp(d, s, k);
        } else if constexpr (M == kAdd || M == kSub) {
            const std::uint32_t trb = div255Lanes((s & 0x00FF00FFu) * k);
            const std::uint32_t tg = div255(((s >> 8) & 0xFFu) * k);
            std::uint32_t rb = d & 0x00FF00FFu;
            std::uint32_t g = (d >> 8) & 0xFFu;
            if constexpr (M == kAdd) {
                rb += trb;
                const std::uint32_t over = rb & 0x01000100u;
                rb = (rb | (over - (over >> 8))) & 0x00FF00FFu;
                g = std::min<std::uint32_t>(g + tg, 255);
            } else {
                rb = (rb | 0x01000100u) - trb;
                const std::uint32_t keep = rb & 0x01000100u;
                rb &= (keep - (keep >> 8)) & 0x00FF00FFu;
                g = g > tg ? g - tg : 0;
            }
            d = 0xFF000000u | rb | (g << 8);
        } else if constexpr (M == kInvert) {
            d = lerp(d, ~s, k);
        } else if constexpr (M == kMulA) {
            const std::uint32_t m = pack(div255(channel(d, 16) * channel(s, 16)), div255(channel(d, 8) * channel(s, 8)),
                                         div255(channel(d, 0) * channel(s, 0)));
            d = lerp(d, m, k);
        } else if constexpr (M == kAlphaX4) {
            const std::uint32_t c = pack(std::min<std::uint32_t>(channel(s, 16) * 4, 255),
                                         std::min<std::uint32_t>(channel(s, 8) * 4, 255),
                                         std::min<std::uint32_t>(channel(s, 0) * 4, 255));
            d = lerp(d, c, k);
        } else if constexpr (M == kAddX4) {
            auto add = [&](int shift) {
                return std::min<std::uint32_t>(channel(d, shift) + 4 * div255(channel(s, shift) * k), 255);
            };
            d = pack(add(16), add(8), add(0));
        }
    }
}

struct Span {
    std::uint32_t* target;
    int count;
    const ImageView* image;
    i64 u, v;   // texture coordinates of the first pixel centre, 32.32
    i64 du, dv; // per pixel to the right
    std::uint32_t param;
    std::uint32_t alphaOr; // 0xFF000000 when the source's alpha is ignored
};

// Samplers read the texel(s) at a texture coordinate. `Clamped` keeps coordinates inside the
// image; spans that stay inside it (checked at both ends, coordinates being linear along a span)
// use the unclamped form.
struct NearestSampler {
    static bool inside(const ImageView& image, i64 u, i64 v)
    {
        return u >= 0 && v >= 0 && (u >> kFractionBits) < image.width && (v >> kFractionBits) < image.height;
    }

    template <bool Clamped>
    static std::uint32_t sample(const ImageView& image, i64 u, i64 v)
    {
        i64 x = u >> kFractionBits;
        i64 y = v >> kFractionBits;
        if constexpr (Clamped) {
            x = std::clamp<i64>(x, 0, image.width - 1);
            y = std::clamp<i64>(y, 0, image.height - 1);
        }
        return image.pixels[static_cast<std::size_t>(y) * image.pitch + static_cast<std::size_t>(x)];
    }
};

// a + (b - a) * f / 256 on all four channels, f 0-255.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t f)
{
    const std::uint32_t nf = 256 - f;
    const std::uint32_t rb = (((a & 0x00FF00FFu) * nf + (b & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * nf + ((b >> 8) & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// Where the alphas differ, colours are weighed by their alpha as well, so the colour of a
// transparent texel (often black) does not darken the edge of a sprite.
std::uint32_t mixWeightedByAlpha(std::uint32_t t00, std::uint32_t t10, std::uint32_t t01, std::uint32_t t11,
                                 std::uint32_t fx, std::uint32_t fy)
{
    const std::uint32_t texels[4] = {t00, t10, t01, t11};
    const std::uint64_t weights[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
    std::uint64_t alpha = 0, red = 0, green = 0, blue = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t w = weights[i] * (texels[i] >> 24);
        alpha += w;
        red += w * ((texels[i] >> 16) & 0xFFu);
        green += w * ((texels[i] >> 8) & 0xFFu);
        blue += w * (texels[i] & 0xFFu);
    }
    if (alpha == 0) {
        return 0;
    }
    const std::uint64_t half = alpha / 2;
    return static_cast<std::uint32_t>(((alpha >> 16) << 24) | (((red + half) / alpha) << 16) |
                                      (((green + half) / alpha) << 8) | ((blue + half) / alpha));
}

struct BilinearSampler {
    static constexpr i64 kHalf = i64{1} << (kFractionBits - 1);

    static bool inside(const ImageView& image, i64 u, i64 v)
    {
        const i64 su = u - kHalf;
        const i64 sv = v - kHalf;
        return su >= 0 && sv >= 0 && (su >> kFractionBits) < image.width - 1 &&
               (sv >> kFractionBits) < image.height - 1;
    }

    template <bool Clamped>
    static std::uint32_t sample(const ImageView& image, i64 u, i64 v)
    {
        // Texel centres sit at half-texel positions: shift by half a texel before splitting.
        const i64 su = u - kHalf;
        const i64 sv = v - kHalf;
        const i64 iu = su >> kFractionBits;
        const i64 iv = sv >> kFractionBits;
        const std::uint32_t fx = static_cast<std::uint32_t>(su >> (kFractionBits - 8)) & 0xFFu;
        const std::uint32_t fy = static_cast<std::uint32_t>(sv >> (kFractionBits - 8)) & 0xFFu;
        i64 x0 = iu, x1 = iu + 1, y0 = iv, y1 = iv + 1;
        if constexpr (Clamped) {
            x0 = std::clamp<i64>(x0, 0, image.width - 1);
            x1 = std::clamp<i64>(x1, 0, image.width - 1);
            y0 = std::clamp<i64>(y0, 0, image.height - 1);
            y1 = std::clamp<i64>(y1, 0, image.height - 1);
        }
        const std::uint32_t* row0 = image.pixels + static_cast<std::size_t>(y0) * image.pitch;
        const std::uint32_t* row1 = image.pixels + static_cast<std::size_t>(y1) * image.pitch;
        const std::uint32_t t00 = row0[x0], t10 = row0[x1], t01 = row1[x0], t11 = row1[x1];
        const std::uint32_t a = t00 >> 24;
        if (a == (t10 >> 24) && a == (t01 >> 24) && a == (t11 >> 24)) {
            return mix(mix(t00, t01, fy), mix(t10, t11, fy), fx);
        }
        return mixWeightedByAlpha(t00, t10, t01, t11, fx, fy);
    }
};

template <int M, class Sampler, bool Clamped>
void drawPixels(const Span& s)
{
    std::uint32_t* target = s.target;
    const ImageView& image = *s.image;
    i64 u = s.u;
    i64 v = s.v;
    for (int i = 0; i < s.count; ++i) {
        blendPixel<M>(target[i], Sampler::template sample<Clamped>(image, u, v) | s.alphaOr, s.param);
        u += s.du;
        v += s.dv;
    }
}

// A span with nearest sampling along one texture row (no rotation): only u moves.
template <int M>
void drawRowPixels(const Span& s)
{
    const std::uint32_t* row = s.image->pixels + static_cast<std::size_t>(s.v >> kFractionBits) * s.image->pitch;
    std::uint32_t* target = s.target;
    i64 u = s.u;
    for (int i = 0; i < s.count; ++i) {
        blendPixel<M>(target[i], row[u >> kFractionBits] | s.alphaOr, s.param);
        u += s.du;
    }
}

// A span with bilinear sampling between two texture rows (no rotation): the vertical mixes of a
// texel column are reused while consecutive pixels fall between the same two columns.
template <int M>
void drawBilinearRowPixels(const Span& s)
{
    const ImageView& image = *s.image;
    const i64 sv = s.v - BilinearSampler::kHalf;
    const std::uint32_t fy = static_cast<std::uint32_t>(sv >> (kFractionBits - 8)) & 0xFFu;
    const std::uint32_t* row0 = image.pixels + static_cast<std::size_t>(sv >> kFractionBits) * image.pitch;
    const std::uint32_t* row1 = row0 + image.pitch;
    std::uint32_t* target = s.target;
    i64 su = s.u - BilinearSampler::kHalf;
    i64 column = -1;
    std::uint32_t left = 0, right = 0;
    bool evenAlpha = false;
    bool rightValid = false; // `right` holds the vertical mix of column + 1
    for (int i = 0; i < s.count; ++i, su += s.du) {
        const i64 x = su >> kFractionBits;
        const std::uint32_t fx = static_cast<std::uint32_t>(su >> (kFractionBits - 8)) & 0xFFu;
        const std::uint32_t t00 = row0[x], t10 = row0[x + 1], t01 = row1[x], t11 = row1[x + 1];
        if (x != column) {
            const std::uint32_t a = t00 >> 24;
            evenAlpha = a == (t10 >> 24) && a == (t01 >> 24) && a == (t11 >> 24);
            if (evenAlpha) {
                left = (x == column + 1 && rightValid) ? right : mix(t00, t01, fy);
                right = mix(t10, t11, fy);
            }
            rightValid = evenAlpha;
            column = x;
        }
        const std::uint32_t texel = evenAlpha ? mix(left, right, fx) : mixWeightedByAlpha(t00, t10, t01, t11, fx, fy);
        blendPixel<M>(target[i], texel | s.alphaOr, s.param);
    }
}

template <int M, class Sampler>
void drawInside(const Span& s)
{
    if (s.dv == 0) {
        if constexpr (std::is_same_v<Sampler, NearestSampler>) {
            drawRowPixels<M>(s);
        } else {
            drawBilinearRowPixels<M>(s);
        }
    } else {
        drawPixels<M, Sampler, false>(s);
    }
}

// Texture coordinates are linear along a span, so the pixels sampling inside the image form one
// run; only the pixels before and after it (at the image's edges) need clamping.
template <int M, class Sampler>
void drawSpan(const Span& s)
{
    auto inside = [&](int i) { return Sampler::inside(*s.image, s.u + s.du * i, s.v + s.dv * i); };
    int first = 0;
    int last = s.count - 1;
    while (first <= last && !inside(first)) {
        ++first;
    }
    while (last >= first && !inside(last)) {
        --last;
    }
    auto part = [&](int from, int to) { // pixels [from, to)
        Span p = s;
        p.target += from;
        p.u += s.du * from;
        p.v += s.dv * from;
        p.count = to - from;
        return p;
    };
    if (first > last) {
        drawPixels<M, Sampler, true>(s);
        return;
    }
    if (first > 0) {
        drawPixels<M, Sampler, true>(part(0, first));
    }
    drawInside<M, Sampler>(part(first, last + 1));
    if (last + 1 < s.count) {
        drawPixels<M, Sampler, true>(part(last + 1, s.count));
    }
}

using SpanFunction = void (*)(const Span&);

template <class Sampler>
SpanFunction spanFor(int mode)
{
    switch (mode) {
    case kAlpha: return &drawSpan<kAlpha, Sampler>;
    case kAdd: return &drawSpan<kAdd, Sampler>;
    case kSub: return &drawSpan<kSub, Sampler>;
    case kInvert: return &drawSpan<kInvert, Sampler>;
    case kMulA: return &drawSpan<kMulA, Sampler>;
    case kAlphaX4: return &drawSpan<kAlphaX4, Sampler>;
    case kAddX4: return &drawSpan<kAddX4, Sampler>;
    default: return &drawSpan<kNone, Sampler>;
    }
}

i64 cross(i64 ax, i64 ay, i64 bx, i64 by) { return ax * by - ay * bx; }

} // namespace

void Rasteriser::resize(int width, int height)
{
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0xFF000000u);
    setClip(0, 0, width_, height_);
}

std::uint32_t Rasteriser::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void Rasteriser::setClearColour(int red, int green, int blue)
{
    auto c = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    clearColour_ = pack(c(red), c(green), c(blue));
}

void Rasteriser::clear() { std::fill(pixels_.begin(), pixels_.end(), clearColour_); }

void Rasteriser::setClip(int left, int top, int right, int bottom)
{
    clipLeft_ = std::clamp(left, 0, width_);
    clipTop_ = std::clamp(top, 0, height_);
    clipRight_ = std::clamp(right, clipLeft_, width_);
    clipBottom_ = std::clamp(bottom, clipTop_, height_);
}

void Rasteriser::setBlend(int mode, int param)
{
    blendMode_ = mode;
    blendParam_ = std::clamp(param, 0, 255);
}

void Rasteriser::drawImage(int x, int y, const ImageView& image, bool transparent, bool mirrored)
{
    // 1:1 texel centres fall on pixel centres, where bilinear equals nearest; nearest is cheaper.
    const Sampling saved = sampling_;
    sampling_ = Sampling::Nearest;
    const int r = x + image.width;
    const int b = y + image.height;
    if (mirrored) {
        drawQuad({Point{r, y}, Point{x, y}, Point{x, b}, Point{r, b}}, image, transparent);
    } else {
        drawQuad({Point{x, y}, Point{r, y}, Point{r, b}, Point{x, b}}, image, transparent);
    }
    sampling_ = saved;
}

void Rasteriser::drawQuad(const std::array<Point, 4>& corners, const ImageView& image, bool transparent)
{
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
        return;
    }
    int minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const Point& p : corners) {
        if (p.x > kMaxCoordinate || p.x < -kMaxCoordinate || p.y > kMaxCoordinate || p.y < -kMaxCoordinate) {
            return;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Off the clip entirely: nothing to do (and the texture coordinates of the first pixel of a
    // row, which is within the clip, stay close to the image's own range).
    if (maxX <= clipLeft_ || minX >= clipRight_ || maxY <= clipTop_ || minY >= clipBottom_) {
        return;
    }
    // A 1:1 copy (axis-aligned, the image's own size, flipped or not): texel centres fall on pixel
    // centres, where bilinear sampling equals nearest, and nearest is far cheaper (a full-screen
    // backdrop is one of these every frame).
    const bool oneToOne = corners[0].y == corners[1].y && corners[2].y == corners[3].y &&
                          corners[0].x == corners[3].x && corners[1].x == corners[2].x &&
                          std::abs(corners[1].x - corners[0].x) == image.width &&
                          std::abs(corners[3].y - corners[0].y) == image.height;
    const Sampling saved = sampling_;
    if (oneToOne) {
        sampling_ = Sampling::Nearest;
    }
    const i64 w = image.width;
    const i64 h = image.height;
    const Vertex tl{2 * i64{corners[0].x}, 2 * i64{corners[0].y}, 0, 0};
    const Vertex tr{2 * i64{corners[1].x}, 2 * i64{corners[1].y}, w, 0};
    const Vertex br{2 * i64{corners[2].x}, 2 * i64{corners[2].y}, w, h};
    const Vertex bl{2 * i64{corners[3].x}, 2 * i64{corners[3].y}, 0, h};

    // Orients a polygon so that its inside lies to the right of every edge (y down), then fills it.
    auto fill = [&](Vertex* vs, int count) {
        i64 area = 0;
        for (int i = 0; i < count; ++i) {
            const Vertex& a = vs[i];
            const Vertex& b = vs[(i + 1) % count];
            area += a.x * b.y - b.x * a.y;
        }
        if (area == 0) {
            return;
        }
        if (area < 0) {
            std::reverse(vs, vs + count);
        }
        fillConvex(vs, count, image, transparent);
    };

    const bool parallelogram = tl.x + br.x == tr.x + bl.x && tl.y + br.y == tr.y + bl.y;
    if (parallelogram) {
        Vertex quad[4] = {tl, tr, br, bl};
        fill(quad, 4);
    } else {
        Vertex first[3] = {tl, tr, br};
        Vertex second[3] = {tl, br, bl};
        fill(first, 3);
        fill(second, 3);
    }
    sampling_ = saved;
}

void Rasteriser::fillConvex(const Vertex* vs, int count, const ImageView& image, bool transparent)
{
    // Affine texture mapping from the first three vertices (a convex polygon with positive area
    // turns the same way at every vertex, so they are never collinear):
    // u(X, Y) = (u0 * D + Au * (X - X0) + Bu * (Y - Y0)) / D in doubled screen coordinates.
    const Vertex& v0 = vs[0];
    const i64 e1x = vs[1].x - v0.x, e1y = vs[1].y - v0.y;
    const i64 e2x = vs[2].x - v0.x, e2y = vs[2].y - v0.y;
    const i64 det = cross(e1x, e1y, e2x, e2y);
    if (det <= 0) {
        return;
    }
    const i64 au = (vs[1].u - v0.u) * e2y - (vs[2].u - v0.u) * e1y;
    const i64 bu = -(vs[1].u - v0.u) * e2x + (vs[2].u - v0.u) * e1x;
    const i64 av = (vs[1].v - v0.v) * e2y - (vs[2].v - v0.v) * e1y;
    const i64 bv = -(vs[1].v - v0.v) * e2x + (vs[2].v - v0.v) * e1x;
    const i128 one = i128{1} << kFractionBits;
    // One pixel is two doubled units.
    const i64 dux = static_cast<i64>(floorDiv128(i128{au} * 2 * one, det));
    const i64 dvx = static_cast<i64>(floorDiv128(i128{av} * 2 * one, det));
    const i64 duy = static_cast<i64>(floorDiv128(i128{bu} * 2 * one, det));
    const i64 dvy = static_cast<i64>(floorDiv128(i128{bv} * 2 * one, det));

    i64 minY = vs[0].y, maxY = vs[0].y;
    for (int i = 1; i < count; ++i) {
        minY = std::min(minY, vs[i].y);
        maxY = std::max(maxY, vs[i].y);
    }
    // Rows whose centre 2 * py + 1 lies within [minY, maxY].
    const i64 firstRow = std::max<i64>(-floorDiv(-(minY - 1), 2), clipTop_);
    const i64 lastRow = std::min<i64>(floorDiv(maxY - 1, 2), clipBottom_ - 1);
    if (firstRow > lastRow || clipLeft_ >= clipRight_) {
        return;
    }

    // Texture coordinates at the centre of pixel (0, firstRow), then stepped.
    const i64 y0 = 2 * firstRow + 1;
    auto at = [&](i64 base, i64 a, i64 b) {
        const i128 n = i128{base} * det + i128{a} * (1 - v0.x) + i128{b} * (y0 - v0.y);
        return static_cast<i64>(floorDiv128(n * one, det));
    };
    i64 rowU = at(v0.u, au, bu);
    i64 rowV = at(v0.v, av, bv);

    // Edge A -> B keeps the pixel when ey * X <= ex * (Y - Ay) + ey * Ax - bias; left and top
    // edges include centres lying exactly on them (bias 0), right and bottom edges do not.
    struct Edge {
        i64 ax, ay, ex, ey, bias;
    };
    Edge edges[4];
    for (int i = 0; i < count; ++i) {
        const Vertex& a = vs[i];
        const Vertex& b = vs[(i + 1) % count];
        const i64 ex = b.x - a.x, ey = b.y - a.y;
        const bool topLeft = ey < 0 || (ey == 0 && ex > 0);
        edges[i] = Edge{a.x, a.y, ex, ey, topLeft ? 0 : 1};
    }

    Span span{};
    span.image = &image;
    span.du = dux;
    span.dv = dvx;
    span.param = static_cast<std::uint32_t>(blendParam_);
    span.alphaOr = transparent ? 0u : 0xFF000000u;
    const SpanFunction draw = sampling_ == Sampling::Bilinear ? spanFor<BilinearSampler>(blendMode_)
                                                              : spanFor<NearestSampler>(blendMode_);

    for (i64 row = firstRow; row <= lastRow; ++row, rowU += duy, rowV += dvy) {
        const i64 y = 2 * row + 1;
        i64 left = clipLeft_;
        i64 right = clipRight_ - 1;
        bool empty = false;
        for (int i = 0; i < count && !empty; ++i) {
            const Edge& e = edges[i];
            const i64 c = e.ex * (y - e.ay) + e.ey * e.ax - e.bias;
            if (e.ey == 0) {
                empty = c < 0;
            } else if (e.ey > 0) {
                const i64 maxX = floorDiv(c, e.ey);
                right = std::min(right, floorDiv(maxX - 1, 2));
            } else {
                const i64 minX = -floorDiv(c, -e.ey);
                left = std::max(left, -floorDiv(-(minX - 1), 2));
            }
        }
        if (empty || left > right) {
            continue;
        }
        span.target = pixels_.data() + static_cast<std::size_t>(row) * width_ + left;
        span.count = static_cast<int>(right - left + 1);
        span.u = rowU + left * dux;
        span.v = rowV + left * dvx;
        draw(span);
    }
}

} // namespace platform
