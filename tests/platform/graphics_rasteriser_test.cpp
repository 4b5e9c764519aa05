// Golden pictures and invariants of the software rasteriser.
#include "graphics_golden.h"

#include "platform/internal/Rasteriser.h"

#include <gtest/gtest.h>

#include <array>

using platform::ImageView;
using platform::Point;
using platform::Rasteriser;
using platform::Sampling;

namespace {

const golden::Picture& sprite()
{
    static const golden::Picture p = golden::readPng(golden::fixture("sprite.png"));
    return p;
}

const golden::Picture& swatch()
{
    static const golden::Picture p = golden::readPng(golden::fixture("swatch.png"));
    return p;
}

// 8 x 8 background of known colours: red grows to the right, green falls downward, blue 128.
golden::Picture background()
{
    golden::Picture p;
    p.width = p.height = 8;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            p.pixels.push_back(0xFF000000u | (std::uint32_t(x * 32) << 16) | (std::uint32_t(255 - y * 32) << 8) | 128u);
        }
    }
    return p;
}

golden::Picture solid(std::uint32_t argb, int width, int height)
{
    golden::Picture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<std::size_t>(width) * height, argb);
    return p;
}

Rasteriser canvas(int width, int height, int r = 0, int g = 0, int b = 0)
{
    Rasteriser ras;
    ras.resize(width, height);
    ras.setClearColour(r, g, b);
    ras.clear();
    return ras;
}

constexpr std::array<int, 8> kModes = {0, 1, 2, 3, 10, 11, 12, 13};
constexpr std::array<int, 2> kParams = {255, 128};

// One 8 x 8 cell per (mode, parameter): the background, then the swatch (rows of colours, alpha
// falling from 255 to 0 across its columns) drawn over it with that blend mode.
Rasteriser blendSheet()
{
    Rasteriser ras = canvas(80, 20, 40, 40, 40);
    static const golden::Picture bg = background(); // drawn when the sheet is read, after this returns
    for (std::size_t m = 0; m < kModes.size(); ++m) {
        for (std::size_t p = 0; p < kParams.size(); ++p) {
            const int x = static_cast<int>(m) * 10 + 1;
            const int y = static_cast<int>(p) * 10 + 1;
            ras.setBlend(0, 255);
            ras.drawImage(x, y, bg.view(), false, false);
            ras.setBlend(kModes[m], kParams[p]);
            ras.drawImage(x, y, swatch().view(), true, false);
        }
    }
    return ras;
}

TEST(GraphicsRasteriser, FixturesLoad)
{
    ASSERT_EQ(sprite().width, 16);
    ASSERT_EQ(swatch().width, 8);
}

TEST(GraphicsRasteriser, BlendModesMatchTheirFormulas)
{
    const Rasteriser ras = blendSheet();
    // Worked by hand from the formulas in Graphics.h; (cell column, cell row, x, y) inside the sheet.
    const struct {
        const char* why;
        int mode, paramRow, x, y;
        std::uint32_t expected;
    } kCases[] = {
        {"none ignores the parameter, uses alpha 146", 0, 1, 3, 0, 0xFFBB6D37u},
        {"alpha 182 at parameter 128 is k 91", 1, 1, 2, 0, 0xFF84A452u},
        {"additive saturates green", 2, 0, 2, 1, 0xFF40FF80u},
        {"subtractive floors at zero", 3, 1, 0, 3, 0xFF001F00u},
        {"inverted source colour, opaque", 4, 0, 0, 2, 0xFFFFFF00u},
        {"multiply with alpha", 5, 0, 0, 5, 0xFF003000u},
        {"alpha four times brightens the source first", 6, 1, 0, 7, 0xFF788FC0u},
        {"additive four times", 7, 1, 0, 7, 0xFF78FFFFu},
        {"alpha 0 leaves additive untouched", 2, 0, 7, 4, 0xFFE07F80u},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ras.pixel(c.mode * 10 + 1 + c.x, c.paramRow * 10 + 1 + c.y), c.expected) << c.why;
    }
    golden::expectGolden(ras, "blend_modes");
}

TEST(GraphicsRasteriser, OneToOneDrawsAreExactCopies)
{
    const golden::Picture& s = sprite();
    for (Sampling sampling : {Sampling::Nearest, Sampling::Bilinear}) {
        Rasteriser straight = canvas(24, 24);
        straight.setSampling(sampling);
        straight.drawQuad({Point{3, 4}, Point{19, 4}, Point{19, 20}, Point{3, 20}}, s.view(), false);
        Rasteriser mirrored = canvas(24, 24);
        mirrored.setSampling(sampling);
        mirrored.drawQuad({Point{19, 4}, Point{3, 4}, Point{3, 20}, Point{19, 20}}, s.view(), false);
        Rasteriser image = canvas(24, 24);
        image.drawImage(3, 4, s.view(), false, true);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                const bool inside = x >= 3 && x < 19 && y >= 4 && y < 20;
                const std::uint32_t want = inside ? (s.pixels[(y - 4) * 16 + (x - 3)] | 0xFF000000u) : 0xFF000000u;
                const std::uint32_t wantMirrored =
                    inside ? (s.pixels[(y - 4) * 16 + (18 - x)] | 0xFF000000u) : 0xFF000000u;
                ASSERT_EQ(straight.pixel(x, y), want) << x << "," << y;
                ASSERT_EQ(mirrored.pixel(x, y), wantMirrored) << x << "," << y;
                ASSERT_EQ(image.pixel(x, y), wantMirrored) << x << "," << y;
            }
        }
    }
}

// Quads sharing edges, drawn additively: a pixel drawn twice or skipped shows as a wrong value.
TEST(GraphicsRasteriser, SharedEdgesAreDrawnExactlyOnce)
{
    const golden::Picture unit = solid(0xFF000010u, 4, 4);
    const struct {
        const char* why;
        int jitter; // interior grid points move by up to this much
    } kCases[] = {{"square grid: one polygon per quad", 0},
                  {"jittered grid: two triangles per quad, edges through pixel centres", 7}};
    for (const auto& c : kCases) {
        Rasteriser ras = canvas(90, 90);
        ras.setBlend(2, 255);
        Point grid[5][5];
        for (int j = 0; j < 5; ++j) {
            for (int i = 0; i < 5; ++i) {
                const bool border = i == 0 || j == 0 || i == 4 || j == 4;
                const int dx = border ? 0 : ((i * 7 + j * 3) % (2 * c.jitter + 1)) - c.jitter;
                const int dy = border ? 0 : ((i * 5 + j * 11) % (2 * c.jitter + 1)) - c.jitter;
                grid[j][i] = Point{5 + i * 20 + dx, 5 + j * 20 + dy};
            }
        }
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                ras.drawQuad({grid[j][i], grid[j][i + 1], grid[j + 1][i + 1], grid[j + 1][i]}, unit.view(), false);
            }
        }
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 90; ++x) {
                const bool inside = x >= 5 && x < 85 && y >= 5 && y < 85;
                ASSERT_EQ(ras.pixel(x, y), inside ? 0xFF000010u : 0xFF000000u) << c.why << " at " << x << "," << y;
            }
        }
    }
}

TEST(GraphicsRasteriser, DiamondsSharingEdgesCoverOnce)
{
    const golden::Picture unit = solid(0xFF000010u, 4, 4);
    Rasteriser ras = canvas(40, 40);
    ras.setBlend(2, 255);
    // Four diamonds around the centre (20, 20) fill the square (10,10)-(30,30) rotated by 45 degrees.
    const Point c{20, 20}, n{20, 10}, e{30, 20}, s{20, 30}, w{10, 20};
    const Point ne{25, 15}, se{25, 25}, sw{15, 25}, nw{15, 15};
    ras.drawQuad({nw, n, ne, c}, unit.view(), false);
    ras.drawQuad({c, ne, e, se}, unit.view(), false);
    ras.drawQuad({sw, c, se, s}, unit.view(), false);
    ras.drawQuad({w, nw, c, sw}, unit.view(), false);
    int covered = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const std::uint32_t p = ras.pixel(x, y);
            ASSERT_TRUE(p == 0xFF000000u || p == 0xFF000010u) << x << "," << y;
            covered += p == 0xFF000010u;
        }
    }
    EXPECT_EQ(covered, 200); // the area of the big diamond: half of 20 x 20
}

TEST(GraphicsRasteriser, RotatedQuad)
{
    // The sprite doubled and turned 30 degrees clockwise about (24, 24), corners truncated.
    const std::array<Point, 4> corners = {Point{18, 2}, Point{45, 18}, Point{29, 45}, Point{2, 29}};
    Rasteriser ras = canvas(96, 48, 0, 128, 128);
    ras.setBlend(1, 255);
    ras.drawQuad(corners, sprite().view(), true);
    ras.setSampling(Sampling::Bilinear);
    std::array<Point, 4> shifted = corners;
    for (Point& p : shifted) {
        p.x += 48;
    }
    ras.drawQuad(shifted, sprite().view(), true);
    golden::expectGolden(ras, "quad_rotated");
}

TEST(GraphicsRasteriser, ScaledMirroredAndFreeQuads)
{
    Rasteriser ras = canvas(120, 48, 0, 128, 128);
    ras.setBlend(1, 255);
    for (int i = 0; i < 2; ++i) {
        ras.setSampling(i == 0 ? Sampling::Nearest : Sampling::Bilinear);
        const int x = i * 60;
        // 2.5 x 1.5 and mirrored: the texture's top-left goes to the right-hand corner.
        ras.drawQuad({Point{x + 42, 1}, Point{x + 2, 1}, Point{x + 2, 25}, Point{x + 42, 25}}, sprite().view(), true);
        // A trapezoid: not a parallelogram, drawn as two triangles.
        ras.drawQuad({Point{x + 10, 28}, Point{x + 40, 28}, Point{x + 56, 47}, Point{x + 2, 47}}, sprite().view(),
                     true);
    }
    // Marks: the red top-left texel lands at the right end of the mirrored quad's top row.
    EXPECT_EQ(ras.pixel(41, 1), 0xFFFF0000u);
    EXPECT_EQ(ras.pixel(2, 1), 0xFF00FF00u);
    golden::expectGolden(ras, "quad_scaled");
}

TEST(GraphicsRasteriser, ClipRectangleLimitsEveryDraw)
{
    Rasteriser ras = canvas(48, 48, 0, 0, 80);
    ras.setClip(10, 12, 30, 26);
    ras.setSampling(Sampling::Bilinear);
    ras.drawQuad({Point{0, 0}, Point{48, 0}, Point{48, 48}, Point{0, 48}}, sprite().view(), false);
    ras.drawImage(25, 20, swatch().view(), false, false);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            if (x < 10 || x >= 30 || y < 12 || y >= 26) {
                ASSERT_EQ(ras.pixel(x, y), 0xFF000050u) << x << "," << y;
            }
        }
    }
    golden::expectGolden(ras, "clip");
    // Clearing ignores the clip.
    ras.setClearColour(1, 2, 3);
    ras.clear();
    EXPECT_EQ(ras.pixel(0, 0), 0xFF010203u);
    EXPECT_EQ(ras.pixel(47, 47), 0xFF010203u);
}

TEST(GraphicsRasteriser, DegenerateAndFarAwayQuadsDrawNothing)
{
    Rasteriser ras = canvas(16, 16);
    const ImageView v = sprite().view();
    ras.drawQuad({Point{0, 0}, Point{16, 0}, Point{16, 0}, Point{0, 0}}, v, false);  // no height
    ras.drawQuad({Point{0, 0}, Point{8, 8}, Point{16, 16}, Point{4, 4}}, v, false);   // on a line
    ras.drawQuad({Point{-2000000000, 0}, Point{16, 0}, Point{16, 16}, Point{0, 16}}, v, false);
    ras.drawQuad({Point{100, 100}, Point{116, 100}, Point{116, 116}, Point{100, 116}}, v, false);
    ras.drawQuad({Point{0, 0}, Point{16, 0}, Point{16, 16}, Point{0, 16}}, ImageView{}, false);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(ras.pixel(x, y), 0xFF000000u);
        }
    }
}

} // namespace

namespace {

// Random quads of every shape (concave, crossed, huge, tiny, mirrored) with every mode and
// sampling: nothing may be written outside the clip, and nothing may be read outside the image
// (AddressSanitizer builds catch that).
TEST(GraphicsRasteriser, ArbitraryQuadsStayInsideTheClip)
{
    std::uint32_t seed = 2024;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    const golden::Picture& s = sprite();
    const ImageView parts[] = {s.view(), ImageView{s.pixels.data() + 17, 16, 1, 1}, ImageView{s.pixels.data(), 16, 16, 1}};
    Rasteriser ras = canvas(64, 64, 7, 7, 7);
    ras.setClip(8, 12, 50, 40);
    for (int i = 0; i < 3000; ++i) {
        std::array<Point, 4> q;
        const int scale = i % 10 == 0 ? (1 << 24) : (i % 3 == 0 ? 3000 : 80);
        for (Point& p : q) {
            p = Point{next(2 * scale + 1) - scale + 32, next(2 * scale + 1) - scale + 32};
        }
        ras.setBlend(kModes[static_cast<std::size_t>(next(8))], next(256));
        ras.setSampling(next(2) == 0 ? Sampling::Nearest : Sampling::Bilinear);
        ras.drawQuad(q, parts[next(3)], next(2) == 0);
        ras.drawImage(next(120) - 60, next(120) - 60, parts[next(3)], true, next(2) == 0);
    }
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (x < 8 || x >= 50 || y < 12 || y >= 40) {
                ASSERT_EQ(ras.pixel(x, y), 0xFF070707u) << x << "," << y;
            }
        }
    }
}

} // namespace

namespace {

// Draws a busy picture (random quads of every size and shape, every blend mode and parameter,
// both samplings, transparent or not, clipped and not) with a given number of threads and
// instruction set.
std::vector<std::uint32_t> busyPicture(int threads, platform::Simd simd)
{
    std::uint32_t seed = 77;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    const golden::Picture& s = sprite();
    static const golden::Picture bg = background();
    const ImageView parts[] = {s.view(), swatch().view(), bg.view(), ImageView{s.pixels.data() + 17, 16, 1, 1}};
    Rasteriser ras;
    ras.setThreads(threads);
    ras.setSimd(simd);
    ras.resize(300, 230);
    ras.setClearColour(30, 60, 90);
    ras.clear();
    for (int i = 0; i < 1500; ++i) {
        if (i % 100 == 0) {
            ras.setClip(next(60), next(60), 240 + next(60), 170 + next(60));
        }
        const int size = i % 50 == 0 ? 260 : 4 + next(60);
        const Point centre{next(340) - 20, next(270) - 20};
        std::array<Point, 4> q = {Point{centre.x - size / 2, centre.y - size / 2}, Point{centre.x + size / 2, centre.y - size / 3},
                                  Point{centre.x + size / 2, centre.y + size / 2}, Point{centre.x - size / 3, centre.y + size / 2}};
        if (i % 3 == 0) {
            // Rotated and scaled parallelograms.
            const int dx = next(size + 1) - size / 2, dy = next(size + 1) - size / 2;
            q = {Point{centre.x, centre.y}, Point{centre.x + dx, centre.y + dy},
                 Point{centre.x + dx - dy, centre.y + dy + dx}, Point{centre.x - dy, centre.y + dx}};
        }
        ras.setBlend(kModes[static_cast<std::size_t>(next(8))], next(3) == 0 ? 255 : next(256));
        ras.setSampling(next(2) == 0 ? Sampling::Nearest : Sampling::Bilinear);
        const ImageView& part = parts[next(4)];
        if (i % 4 == 0) {
            ras.drawImage(centre.x, centre.y, part, next(2) == 0, next(2) == 0);
        } else {
            ras.drawQuad(q, part, next(4) != 0);
        }
    }
    return {ras.pixels(), ras.pixels() + 300 * 230};
}

TEST(GraphicsRasteriser, EveryThreadCountAndInstructionSetDrawTheSamePicture)
{
    const std::vector<std::uint32_t> reference = busyPicture(1, platform::Simd::Scalar);
    for (platform::Simd simd : {platform::Simd::Scalar, platform::Simd::Sse2, platform::Simd::Avx2}) {
        for (int threads : {1, 2, 4}) {
            const std::vector<std::uint32_t> picture = busyPicture(threads, simd);
            for (std::size_t i = 0; i < reference.size(); ++i) {
                ASSERT_EQ(picture[i], reference[i]) << "instruction set " << static_cast<int>(simd) << ", " << threads
                                                    << " threads, pixel (" << i % 300 << ", " << i / 300 << ")";
            }
        }
    }
}

} // namespace

namespace {

// A 96 x 64 picture with opaque stretches, fully transparent stretches and soft alpha edges, so
// spans of a scaled or rotated draw cross every kind of texel neighbourhood.
golden::Picture hills()
{
    golden::Picture p;
    p.width = 96;
    p.height = 64;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) {
            const int ground = 30 + (x * 7 % 23) - (x / 9) % 5; // a ragged skyline
            const int a = y < ground - 3 ? 0 : y < ground ? 80 * (y - ground + 4) - 60 : 255;
            const std::uint32_t colour = (std::uint32_t(x * 5 + y) & 0xFFu) << 16 | (std::uint32_t(y * 4) & 0xFFu) << 8 |
                                         std::uint32_t((x ^ (y * 3)) & 0xFF);
            p.pixels.push_back(std::uint32_t(a) << 24 | colour);
        }
    }
    return p;
}

} // namespace

// Axis-aligned draws scaled up and down, mirrored either way or both, 1:1 and rotated, of whole
// images and of parts, in every blend mode, both samplings, clipped and reaching off the surface:
// the paths a backdrop, a zoomed tile map and a crowd of sprites take, in one picture.
TEST(GraphicsRasteriser, ScaledMirroredAndRotatedImagesOverLongSpans)
{
    static const golden::Picture art = hills();
    const ImageView parts[] = {art.view(), ImageView{art.pixels.data() + 96 * 20 + 8, 96, 48, 40}, sprite().view(),
                               ImageView{art.pixels.data() + 96 * 28 + 40, 96, 16, 16}};
    std::uint32_t seed = 99;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    Rasteriser ras = canvas(320, 200, 20, 40, 60);
    for (int i = 0; i < 400; ++i) {
        if (i % 100 == 0) {
            ras.setClip(next(30), next(30), 290 + next(31), 170 + next(31));
        }
        const ImageView& part = parts[next(4)];
        ras.setBlend(kModes[static_cast<std::size_t>(next(8))], next(3) == 0 ? 255 : next(256));
        ras.setSampling(next(2) == 0 ? Sampling::Nearest : Sampling::Bilinear);
        const bool transparent = next(4) != 0;
        const int x = next(360) - 40, y = next(240) - 40;
        if (i % 5 == 4) {
            // Rotated and scaled parallelograms.
            const int dx = next(160) - 80, dy = next(160) - 80;
            ras.drawQuad({Point{x, y}, Point{x + dx, y + dy}, Point{x + dx - dy / 2, y + dy + dx / 2},
                          Point{x - dy / 2, y + dx / 2}},
                         part, transparent);
            continue;
        }
        // Up to 3 times the image's size and down to a third of it, or its own size.
        const bool own = next(3) == 0;
        const int w = own ? part.width : part.width / 3 + next(part.width * 3), h = own ? part.height : part.height / 3 + next(part.height * 3);
        const int left = next(2) == 0 ? x : x + w, right = left == x ? x + w : x;
        const int top = next(2) == 0 ? y : y + h, bottom = top == y ? y + h : y;
        ras.drawQuad({Point{left, top}, Point{right, top}, Point{right, bottom}, Point{left, bottom}}, part, transparent);
    }
    golden::expectGolden(ras, "scaled_mirrored_rotated");
}
