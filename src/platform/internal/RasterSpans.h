// platform/internal/RasterSpans.h: the rasteriser's inner loops. A span is one horizontal run of
// pixels, each sampled from an image and blended into the target; every blend mode and sampling
// has a scalar, an SSE2 and an AVX2 form, and all three give the same bits.
#pragma once

#include "platform/internal/Rasteriser.h"

#include <cstdint>

namespace platform::raster {

// Texture coordinates are carried with 32 fraction bits.
inline constexpr int kFractionBits = 32;

struct Span {
    std::uint32_t* target;
    int count;
    const ImageView* image;
    std::int64_t u, v;   // texture coordinates of the first pixel centre, 32.32
    std::int64_t du, dv; // per pixel to the right
    std::uint32_t param;
    std::uint32_t alphaOr; // 0xFF000000 when the source's alpha is ignored
};

using SpanFunction = void (*)(const Span&);

// Blends n source pixels into n target pixels: d[i] = mode (d[i], s[i] | alphaOr), p the parameter.
using BlendFunction = void (*)(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t p,
                               std::uint32_t alphaOr);

// The inner loop for a blend mode (unknown modes draw as mode 0), a sampling and an instruction set
// (one the processor has: see bestSimd).
SpanFunction spanFunction(int blendMode, Sampling sampling, Simd simd);

// The blending of a span for a blend mode and an instruction set, for 1:1 copies that sample nothing.
BlendFunction blendFunction(int blendMode, Simd simd);

// The widest instruction set this processor runs.
Simd bestSimd();

} // namespace platform::raster
