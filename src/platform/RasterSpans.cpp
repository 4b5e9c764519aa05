// platform/RasterSpans.cpp: sampling and blending of one span, in scalar code and in SSE2 and AVX2.
//
// A span is cut into the pixels that sample inside the image and those at its edges (which clamp);
// each run is sampled into a small buffer (or read straight from the image when it is a 1:1 row)
// and then blended into the target by the mode's run function. Blending works on each colour
// channel in 16-bit lanes with exactly the integer formulas of the scalar code, so the three forms
// give the same bits; a run of 4 (SSE2) or 8 (AVX2) pixels that is wholly transparent is skipped,
// and one that is wholly opaque in modes 0 and 1 at full strength is copied. AVX2 samples nearest
// texels through gathers; along a texture row, bilinear sampling mixes the texel columns
// vertically once and then each pixel between two columns.
#include "platform/internal/RasterSpans.h"

#include <algorithm>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#define KESTAV_X86 1
#include <immintrin.h>
#endif

namespace platform::raster {

namespace {

using i64 = std::int64_t;

// --- Scalar pixel formulas ---------------------------------------------------------------------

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

template <int M>
void blendScalar(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t p, std::uint32_t alphaOr)
{
    for (int i = 0; i < n; ++i) {
        blendPixel<M>(d[i], s[i] | alphaOr, p);
    }
}

// --- Sampling ------------------------------------------------------------------------------------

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

// Samplers read the texel(s) at a texture coordinate. `Clamped` keeps coordinates inside the
// image; runs that stay inside it (checked at both ends, coordinates being linear along a span)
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

// Pixels are sampled into a buffer of this many before they are blended.
constexpr int kChunk = 128;

template <class Sampler, bool Clamped>
void sampleRun(const ImageView& image, i64 u, i64 v, i64 du, i64 dv, int n, std::uint32_t* out)
{
    for (int i = 0; i < n; ++i, u += du, v += dv) {
        out[i] = Sampler::template sample<Clamped>(image, u, v);
    }
}

// Nearest samples along one texture row (no rotation): only u moves.
void sampleRow(const std::uint32_t* row, i64 u, i64 du, int n, std::uint32_t* out)
{
    for (int i = 0; i < n; ++i, u += du) {
        out[i] = row[u >> kFractionBits];
    }
}

// Bilinear samples between two texture rows (no rotation): the vertical mixes of a texel column
// are reused while consecutive pixels fall between the same two columns.
void sampleBilinearRow(const ImageView& image, i64 u, i64 v, i64 du, int n, std::uint32_t* out)
{
    const i64 sv = v - BilinearSampler::kHalf;
    const std::uint32_t fy = static_cast<std::uint32_t>(sv >> (kFractionBits - 8)) & 0xFFu;
    const std::uint32_t* row0 = image.pixels + static_cast<std::size_t>(sv >> kFractionBits) * image.pitch;
    const std::uint32_t* row1 = row0 + image.pitch;
    i64 su = u - BilinearSampler::kHalf;
    i64 column = -1;
    std::uint32_t left = 0, right = 0;
    bool evenAlpha = false;
    bool rightValid = false; // `right` holds the vertical mix of column + 1
    for (int i = 0; i < n; ++i, su += du) {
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
        out[i] = evenAlpha ? mix(left, right, fx) : mixWeightedByAlpha(t00, t10, t01, t11, fx, fy);
    }
}

// floor(a / b) for b > 0.
inline i64 floorDivide(i64 a, i64 b)
{
    const i64 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// --- SIMD forms ----------------------------------------------------------------------------------
//
// RasterSimd.inl holds the SIMD loops once, written against a few operations on a vector V of
// kLanes pixels; it is compiled twice, for SSE2 and for AVX2, each in its own namespace.

#if KESTAV_X86

namespace sse2 {
using V = __m128i;
constexpr int kLanes = 4;
constexpr int kAllLanes = 0xF;
inline V load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void store(std::uint32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline V all32(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
inline V all16(int x) { return _mm_set1_epi16(static_cast<short>(x)); }
inline V zero() { return _mm_setzero_si128(); }
inline V add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
inline V subSaturated16(V a, V b) { return _mm_subs_epu16(a, b); }
inline V mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
inline V min16(V a, V b) { return _mm_min_epi16(a, b); }
inline V shiftRight16(V a, int n) { return _mm_srli_epi16(a, n); }
inline V shiftLeft16(V a, int n) { return _mm_slli_epi16(a, n); }
inline V shiftRight32(V a, int n) { return _mm_srli_epi32(a, n); }
inline V shiftLeft32(V a, int n) { return _mm_slli_epi32(a, n); }
inline V bitOr(V a, V b) { return _mm_or_si128(a, b); }
inline V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
inline V bitXor(V a, V b) { return _mm_xor_si128(a, b); }
inline V equal32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
inline int maskOf(V lanesEqual) { return _mm_movemask_ps(_mm_castsi128_ps(lanesEqual)); }
inline V alphas(V s) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF); }
inline V widenLow(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline V widenHigh(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline V pairLow32(V v) { return _mm_unpacklo_epi32(v, v); }
inline V pairHigh32(V v) { return _mm_unpackhi_epi32(v, v); }
inline V narrow(V l, V h) { return _mm_packus_epi16(l, h); }

// The two columns either side of each of kLanes pixels from su on (stepping du) and the pixels'
// fractions between them (0-255, one per 32-bit lane).
inline void columnPairs(const std::uint32_t* columns, i64& su, i64 du, V& left, V& right, V& fractions)
{
    alignas(16) std::uint32_t l[kLanes], r[kLanes], f[kLanes];
    for (int j = 0; j < kLanes; ++j, su += du) {
        const std::uint32_t* column = columns + (su >> kFractionBits);
        l[j] = column[0];
        r[j] = column[1];
        f[j] = static_cast<std::uint32_t>(su >> (kFractionBits - 8)) & 0xFFu;
    }
    left = load(l);
    right = load(r);
    fractions = load(f);
}

#include "RasterSimd.inl"
} // namespace sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
using V = __m256i;
constexpr int kLanes = 8;
constexpr int kAllLanes = 0xFF;
inline V load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline void store(std::uint32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
inline V all32(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
inline V all16(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
inline V zero() { return _mm256_setzero_si256(); }
inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
inline V subSaturated16(V a, V b) { return _mm256_subs_epu16(a, b); }
inline V mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
inline V min16(V a, V b) { return _mm256_min_epi16(a, b); }
inline V shiftRight16(V a, int n) { return _mm256_srli_epi16(a, n); }
inline V shiftLeft16(V a, int n) { return _mm256_slli_epi16(a, n); }
inline V shiftRight32(V a, int n) { return _mm256_srli_epi32(a, n); }
inline V shiftLeft32(V a, int n) { return _mm256_slli_epi32(a, n); }
inline V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
inline V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
inline V bitXor(V a, V b) { return _mm256_xor_si256(a, b); }
inline V equal32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
inline int maskOf(V lanesEqual) { return _mm256_movemask_ps(_mm256_castsi256_ps(lanesEqual)); }
inline V alphas(V s) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF); }
inline V widenLow(V v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline V widenHigh(V v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
inline V pairLow32(V v) { return _mm256_unpacklo_epi32(v, v); }
inline V pairHigh32(V v) { return _mm256_unpackhi_epi32(v, v); }
inline V narrow(V l, V h) { return _mm256_packus_epi16(l, h); }

// Four 32.32 coordinates from c on, stepping d, one per 64-bit lane.
inline V fourSteps(i64 c, i64 d) { return _mm256_set_epi64x(c + 3 * d, c + 2 * d, c + d, c); }

// Bits 24 to 55 of eight coordinates from c on, stepping d (never negative), in pixel order: each
// lane is the texel's index (below 2^24) above the fraction's top byte.
inline V indexAndFraction(i64 c, i64 d)
{
    const V first = fourSteps(c, d);
    const V second = _mm256_add_epi64(first, _mm256_set1_epi64x(4 * d));
    // Lanes of pixels 0, 4, 1, 5, 2, 6, 3, 7, put back in order.
    const V lanes = _mm256_blend_epi32(_mm256_srli_epi64(first, 24), _mm256_slli_epi64(second, 8), 0xAA);
    return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

// The two columns either side of each of kLanes pixels from su on (stepping du, |du| at most one
// column, su never negative) and the pixels' fractions between them (0-255, one per 32-bit lane).
// Eight such pixels lie within eight columns: both sides are picked from a window of them. The
// columns buffer holds eight columns past the last one used.
inline void columnPairs(const std::uint32_t* columns, i64& su, i64 du, V& left, V& right, V& fractions)
{
    const V xf = indexAndFraction(su, du);
    const i64 base = std::min(su, su + 7 * du) >> kFractionBits;
    const V at = _mm256_sub_epi32(_mm256_srli_epi32(xf, 8), _mm256_set1_epi32(static_cast<int>(base)));
    left = _mm256_permutevar8x32_epi32(load(columns + base), at);
    right = _mm256_permutevar8x32_epi32(load(columns + base + 1), at);
    fractions = _mm256_and_si256(xf, _mm256_set1_epi32(0xFF));
    su += 8 * du;
}

// Nearest samples of n pixels inside the image, eight at a time.
void sampleNearest(const ImageView& image, i64 u, i64 v, i64 du, i64 dv, int n, std::uint32_t* out)
{
    const V pitch = _mm256_set1_epi64x(image.pitch);
    const V stepU = _mm256_set1_epi64x(4 * du), stepV = _mm256_set1_epi64x(4 * dv);
    V us = fourSteps(u, du), vs = fourSteps(v, dv);
    const int* base = reinterpret_cast<const int*>(image.pixels);
    auto indices = [&] {
        const V at = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(vs, kFractionBits), pitch),
                                      _mm256_srli_epi64(us, kFractionBits));
        us = _mm256_add_epi64(us, stepU);
        vs = _mm256_add_epi64(vs, stepV);
        return at;
    };
    int i = 0;
    if (dv == 0 && du <= (i64{1} << kFractionBits) && du >= -(i64{1} << kFractionBits)) {
        // Along a texture row, scaled up or 1:1: eight pixels lie within eight texels, picked from
        // a window of the row where it fits inside the image, else gathered.
        const std::uint32_t* row = image.pixels + static_cast<std::size_t>(v >> kFractionBits) * image.pitch;
        for (i64 su = u; i + 8 <= n; i += 8, su += 8 * du) {
            const i64 base = std::min(su, su + 7 * du) >> kFractionBits;
            const V x = _mm256_srli_epi32(indexAndFraction(su, du), 8);
            if (base + 8 <= image.width) {
                store(out + i, _mm256_permutevar8x32_epi32(load(row + base),
                                                           _mm256_sub_epi32(x, _mm256_set1_epi32(static_cast<int>(base)))));
            } else {
                store(out + i, _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), x, 4));
            }
        }
        sampleRun<NearestSampler, false>(image, u + du * i, v, du, dv, n - i, out + i);
        return;
    }
    for (; i + 8 <= n; i += 8) {
        const V first = indices();
        const V second = indices();
        store(out + i, _mm256_set_m128i(_mm256_i64gather_epi32(base, second, 4), _mm256_i64gather_epi32(base, first, 4)));
    }
    sampleRun<NearestSampler, false>(image, u + du * i, v + dv * i, du, dv, n - i, out + i);
}
#include "RasterSimd.inl"
} // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif // KESTAV_X86

// --- Spans ---------------------------------------------------------------------------------------

using BilinearRun = void (*)(const ImageView& image, i64 u, i64 v, i64 du, i64 dv, int n, std::uint32_t* out);

// Bilinear samples inside the image in scalar code (rows reuse their vertical mixes).
void sampleBilinearScalar(const ImageView& image, i64 u, i64 v, i64 du, i64 dv, int n, std::uint32_t* out)
{
    if (dv == 0) {
        sampleBilinearRow(image, u, v, du, n, out);
    } else {
        sampleRun<BilinearSampler, false>(image, u, v, du, dv, n, out);
    }
}

// Nearest samples inside the image in scalar code.
void sampleNearestScalar(const ImageView& image, i64 u, i64 v, i64 du, i64 dv, int n, std::uint32_t* out)
{
    if (dv == 0) {
        sampleRow(image.pixels + static_cast<std::size_t>(v >> kFractionBits) * image.pitch, u, du, n, out);
    } else {
        sampleRun<NearestSampler, false>(image, u, v, du, dv, n, out);
    }
}

struct Kernels {
    BlendFunction blend;
    BilinearRun bilinear;
    BilinearRun nearest;
};

// A run of pixels sampling inside the image.
template <class Sampler>
void drawInside(const Span& s, const Kernels& k, int from, int to)
{
    const ImageView& image = *s.image;
    i64 u = s.u + s.du * from;
    i64 v = s.v + s.dv * from;
    std::uint32_t* target = s.target + from;
    if constexpr (std::is_same_v<Sampler, NearestSampler>) {
        if (s.dv == 0 && s.du == (i64{1} << kFractionBits)) {
            // 1:1 along a texture row: blended straight from the image.
            const std::uint32_t* row = image.pixels + static_cast<std::size_t>(v >> kFractionBits) * image.pitch;
            k.blend(target, row + (u >> kFractionBits), to - from, s.param, s.alphaOr);
            return;
        }
    }
    std::uint32_t buffer[kChunk];
    for (int at = from; at < to; at += kChunk) {
        const int n = std::min(kChunk, to - at);
        if constexpr (std::is_same_v<Sampler, NearestSampler>) {
            k.nearest(image, u, v, s.du, s.dv, n, buffer);
        } else {
            k.bilinear(image, u, v, s.du, s.dv, n, buffer);
        }
        k.blend(target, buffer, n, s.param, s.alphaOr);
        target += n;
        u += s.du * n;
        v += s.dv * n;
    }
}

// A run of pixels at the image's edges, sampled with clamping.
template <class Sampler>
void drawClamped(const Span& s, const Kernels& k, int from, int to)
{
    std::uint32_t buffer[kChunk];
    for (int at = from; at < to; at += kChunk) {
        const int n = std::min(kChunk, to - at);
        sampleRun<Sampler, true>(*s.image, s.u + s.du * at, s.v + s.dv * at, s.du, s.dv, n, buffer);
        k.blend(s.target + at, buffer, n, s.param, s.alphaOr);
    }
}

// Texture coordinates are linear along a span, so the pixels sampling inside the image form one
// run; only the pixels before and after it (at the image's edges) need clamping.
template <class Sampler>
void drawSpan(const Span& s, const Kernels& k)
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
    if (first > last) {
        drawClamped<Sampler>(s, k, 0, s.count);
        return;
    }
    drawClamped<Sampler>(s, k, 0, first);
    drawInside<Sampler>(s, k, first, last + 1);
    drawClamped<Sampler>(s, k, last + 1, s.count);
}

template <int M, Simd Level>
constexpr Kernels kernelsFor()
{
#if KESTAV_X86
    if constexpr (Level == Simd::Avx2) {
        return {&avx2::blendRun<M>, &avx2::sampleBilinear, &avx2::sampleNearest};
    } else if constexpr (Level == Simd::Sse2) {
        return {&sse2::blendRun<M>, &sse2::sampleBilinear, &sampleNearestScalar};
    }
#endif
    return {&blendScalar<M>, &sampleBilinearScalar, &sampleNearestScalar};
}

template <int M, Sampling S, Simd Level>
void spanOf(const Span& s)
{
    constexpr Kernels kernels = kernelsFor<M, Level>();
    if constexpr (S == Sampling::Bilinear) {
        drawSpan<BilinearSampler>(s, kernels);
    } else {
        drawSpan<NearestSampler>(s, kernels);
    }
}

template <Sampling S, Simd Level>
SpanFunction forMode(int mode)
{
    switch (mode) {
    case kAlpha: return &spanOf<kAlpha, S, Level>;
    case kAdd: return &spanOf<kAdd, S, Level>;
    case kSub: return &spanOf<kSub, S, Level>;
    case kInvert: return &spanOf<kInvert, S, Level>;
    case kMulA: return &spanOf<kMulA, S, Level>;
    case kAlphaX4: return &spanOf<kAlphaX4, S, Level>;
    case kAddX4: return &spanOf<kAddX4, S, Level>;
    default: return &spanOf<kNone, S, Level>;
    }
}

template <Simd Level>
BlendFunction blendFor(int mode)
{
    switch (mode) {
    case kAlpha: return kernelsFor<kAlpha, Level>().blend;
    case kAdd: return kernelsFor<kAdd, Level>().blend;
    case kSub: return kernelsFor<kSub, Level>().blend;
    case kInvert: return kernelsFor<kInvert, Level>().blend;
    case kMulA: return kernelsFor<kMulA, Level>().blend;
    case kAlphaX4: return kernelsFor<kAlphaX4, Level>().blend;
    case kAddX4: return kernelsFor<kAddX4, Level>().blend;
    default: return kernelsFor<kNone, Level>().blend;
    }
}

template <Simd Level>
SpanFunction forSampling(int mode, Sampling sampling)
{
    return sampling == Sampling::Bilinear ? forMode<Sampling::Bilinear, Level>(mode)
                                          : forMode<Sampling::Nearest, Level>(mode);
}

} // namespace

SpanFunction spanFunction(int blendMode, Sampling sampling, Simd simd)
{
    switch (simd) {
    case Simd::Avx2: return forSampling<Simd::Avx2>(blendMode, sampling);
    case Simd::Sse2: return forSampling<Simd::Sse2>(blendMode, sampling);
    default: return forSampling<Simd::Scalar>(blendMode, sampling);
    }
}

BlendFunction blendFunction(int blendMode, Simd simd)
{
    switch (simd) {
    case Simd::Avx2: return blendFor<Simd::Avx2>(blendMode);
    case Simd::Sse2: return blendFor<Simd::Sse2>(blendMode);
    default: return blendFor<Simd::Scalar>(blendMode);
    }
}

Simd bestSimd()
{
#if KESTAV_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Simd::Avx2 : Simd::Sse2;
#else
    return Simd::Scalar;
#endif
}

} // namespace platform::raster
