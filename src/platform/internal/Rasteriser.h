// platform/internal/Rasteriser.h: the software rasteriser that draws images into a 32-bit ARGB surface.
//
// Everything here is integer or fixed-point arithmetic, so a picture is bit-identical on every
// machine and compiler. Colours are 0xAARRGGBB; the target keeps alpha 0xFF everywhere.
//
// Geometry. Vertices are integer pixel corners; a pixel is covered when its centre lies inside
// the shape, with the top-left rule for centres exactly on an edge (a pixel on an edge shared by
// two triangles is drawn exactly once). A quad is drawn as one polygon when it is a
// parallelogram (rectangles, rotations, scalings, mirrorings) and otherwise as the two triangles
// (TL, TR, BR) and (TL, BR, BL), each with its own affine texture mapping.
//
// Sampling. Texture coordinates are carried per pixel in 32.32 fixed point, stepped along each
// span. Nearest takes the texel under the pixel centre; bilinear weighs the four texels around
// it with 8-bit weights (colours also weighed by alpha where the four alphas differ, so sprite
// edges do not darken). Both clamp to the image's own rectangle, so a sub-image never shows its
// neighbours' pixels.
//
// Blending: the formulas of the blend modes are part of the drawing contract, in Graphics.h.
//
// Speed. Draw calls are recorded and drawn when the picture is read (pixels, pixel, finish): the
// surface is cut into bands of rows, shared among the drawing threads, each drawing every recorded
// call in order on its own bands, so the picture does not depend on the number of threads. Inner
// loops run in SSE2 or AVX2 where the processor has them, giving the same bits as the scalar code.
// The common cases take shorter paths to the same pixels: a 1:1 draw (tiles, backdrops, sprites
// drawn as they are) is copied row by row without sampling; an axis-aligned rectangle covers the
// same columns on every row; bilinear sampling along a texture row mixes each texel column
// vertically once for all the pixels between it and the next.
// KESTAV_DRAW_THREADS (1 to 16) and KESTAV_DRAW_SIMD (scalar, sse2, avx2) override the defaults
// (the machine's cores, up to 8, and its widest instruction set) for every rasteriser made later.
// Images drawn must stay alive and unchanged until the drawing is finished; a 1 x 1 image is
// copied when the call is recorded.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace platform {

// A rectangle of pixels inside some image's storage; the rasteriser never writes through it.
struct ImageView {
    const std::uint32_t* pixels = nullptr; // first pixel of the rectangle
    int pitch = 0;                          // pixels from one row to the next
    int width = 0;
    int height = 0;
};

struct Bounds {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
};

struct Point {
    int x = 0;
    int y = 0;
};

enum class Sampling { Nearest = 0, Bilinear = 1 };

// Instruction sets of the inner loops, narrowest first.
enum class Simd { Scalar = 0, Sse2 = 1, Avx2 = 2 };

class Rasteriser {
public:
    Rasteriser(); // threads and instruction set from the environment, or the machine's

    // Makes a surface of width x height pixels, cleared to opaque black, the clip the whole surface.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint32_t* pixels() const;
    std::uint32_t pixel(int x, int y) const; // 0 outside the surface
    Bounds clip() const { return {clipLeft_, clipTop_, clipRight_, clipBottom_}; }

    // Draws every call recorded so far.
    void finish() const;
    // Threads drawing the picture (1 draws on the calling thread), at least 1, at most 16.
    void setThreads(int threads);
    int threads() const { return threads_; }
    // Instruction set of the inner loops, at most the widest the processor has.
    void setSimd(Simd simd);
    Simd simd() const { return simd_; }

    void setClearColour(int red, int green, int blue);
    void clear(); // the whole surface, ignoring the clip
    // Clip rectangle (right and bottom exclusive), cut to the surface.
    void setClip(int left, int top, int right, int bottom);
    void setBlend(int mode, int param);
    void setSampling(Sampling sampling) { sampling_ = sampling; }

    // Draws the image 1:1 with its top-left at (x, y); mirrored flips it left to right.
    void drawImage(int x, int y, const ImageView& image, bool transparent, bool mirrored);
    // Maps the image onto the corners receiving its top-left, top-right, bottom-right, bottom-left.
    void drawQuad(const std::array<Point, 4>& corners, const ImageView& image, bool transparent);

    // One recorded draw call with the state it was made in.
    struct Command {
        std::array<Point, 4> corners;
        ImageView image;
        std::uint32_t texel; // a 1 x 1 image's pixel, copied
        Bounds clip;
        int blendMode;
        std::uint32_t blendParam;
        Sampling sampling;
        bool transparent;
        bool copy; // axis-aligned at the image's own size (maybe mirrored): copied, not sampled
    };

private:
    void drawBands(int worker, int workers) const;

    mutable std::vector<std::uint32_t> pixels_;
    mutable std::vector<Command> commands_;
    mutable bool clearPending_ = false; // the surface is cleared to clearedTo_ before the commands
    std::uint32_t clearedTo_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::uint32_t clearColour_ = 0xFF000000u;
    int clipLeft_ = 0, clipTop_ = 0, clipRight_ = 0, clipBottom_ = 0;
    int blendMode_ = 0;
    int blendParam_ = 255;
    Sampling sampling_ = Sampling::Nearest;
    int threads_ = 1;
    Simd simd_ = Simd::Scalar;
};

} // namespace platform
