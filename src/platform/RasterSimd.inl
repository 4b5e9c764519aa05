// platform/RasterSimd.inl: the SIMD loops of RasterSpans.cpp, included once per instruction set
// inside a namespace that defines V (a vector of kLanes pixels) and its operations.
//
// Pixels are widened to 16-bit lanes (b, g, r, a per pixel). Every formula is the scalar one per
// channel; products stay within 255 * 256, so no lane overflows. The factor k of a pixel is
// a * p / 255 rounded, which for p = 255 is a itself, so one formula serves both cases.

// Rounded v / 255 per lane, v at most 255 * 255.
inline V div255(V v)
{
    const V t = add16(v, all16(128));
    return shiftRight16(add16(t, shiftRight16(t, 8)), 8);
}

// d + (s - d) * k / 255 per lane.
inline V lerp(V d, V s, V k)
{
    return div255(add16(mul16(s, k), mul16(d, sub16(all16(255), k))));
}

// (a * (256 - f) + b * f) >> 8 per lane, f below 256.
inline V mix(V a, V b, V f)
{
    return shiftRight16(add16(mul16(a, sub16(all16(256), f)), mul16(b, f)), 8);
}

// Half a vector of widened pixels blended with mode M.
template <int M>
inline V blendHalf(V d, V s, V p)
{
    const V a = alphas(s);
    const V k = M == kNone ? a : div255(mul16(a, p));
    const V full = all16(255);
    if constexpr (M == kNone || M == kAlpha) {
        return lerp(d, s, k);
    } else if constexpr (M == kAdd) {
        return min16(add16(d, div255(mul16(s, k))), full);
    } else if constexpr (M == kSub) {
        return subSaturated16(d, div255(mul16(s, k)));
    } else if constexpr (M == kInvert) {
        return lerp(d, bitXor(s, full), k);
    } else if constexpr (M == kMulA) {
        return lerp(d, div255(mul16(d, s)), k);
    } else if constexpr (M == kAlphaX4) {
        return lerp(d, min16(shiftLeft16(s, 2), full), k);
    } else {
        return min16(add16(d, shiftLeft16(div255(mul16(s, k)), 2)), full);
    }
}

// d[i] = mode M (d[i], s[i] | alphaOr) for i in [0, n).
template <int M>
void blendRun(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t p, std::uint32_t alphaOr)
{
    const V orAlpha = all32(alphaOr);
    const V opaque = all32(0xFF000000u);
    const V param = all16(static_cast<int>(p));
    // Modes 0 and 1 at full strength put opaque pixels down as they are.
    const bool copiesOpaque = M == kNone || (M == kAlpha && p == 255);
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const V src = bitOr(load(s + i), orAlpha);
        if (maskOf(equal32(shiftRight32(src, 24), zero())) == kAllLanes) {
            continue; // k is 0 in every mode: nothing changes
        }
        if (copiesOpaque && maskOf(equal32(bitAnd(src, opaque), opaque)) == kAllLanes) {
            store(d + i, src);
            continue;
        }
        const V dst = load(d + i);
        const V low = blendHalf<M>(widenLow(dst), widenLow(src), param);
        const V high = blendHalf<M>(widenHigh(dst), widenHigh(src), param);
        store(d + i, bitOr(narrow(low, high), opaque));
    }
    for (; i < n; ++i) {
        blendPixel<M>(d[i], s[i] | alphaOr, p);
    }
}

// out[i] = the vertical mix of row0[i] and row1[i] by fy, for i in [0, m), and key[i] the alpha
// of both texels when they have the same, else 256 + (i & 1): a pixel between columns i and i + 1
// has four texels of one alpha exactly when key[i] == key[i + 1]. Returns whether every key is
// the same (every pixel between the columns mixes evenly).
inline bool mixColumns(const std::uint32_t* row0, const std::uint32_t* row1, std::uint32_t fy, int m,
                       std::uint32_t* out, std::uint32_t* key)
{
    alignas(32) static constexpr std::uint32_t kUneven[8] = {256, 257, 256, 257, 256, 257, 256, 257};
    const V f = all16(static_cast<int>(fy)), uneven = load(kUneven);
    const std::uint32_t firstKey = (row0[0] >> 24) == (row1[0] >> 24) ? row0[0] >> 24 : 256;
    const V keyOfFirst = all32(firstKey);
    V differ = zero();
    int i = 0;
    for (; i + kLanes <= m; i += kLanes) {
        const V a = load(row0 + i), b = load(row1 + i);
        const V alpha = shiftRight32(a, 24);
        const V even = equal32(alpha, shiftRight32(b, 24));
        const V k = bitOr(bitAnd(even, alpha), bitAnd(bitXor(even, all32(0xFFFFFFFFu)), uneven));
        differ = bitOr(differ, bitXor(k, keyOfFirst));
        store(key + i, k);
        store(out + i, narrow(mix(widenLow(a), widenLow(b), f), mix(widenHigh(a), widenHigh(b), f)));
    }
    bool same = maskOf(equal32(differ, zero())) == kAllLanes;
    for (; i < m; ++i) {
        const std::uint32_t a = row0[i] >> 24;
        key[i] = a == (row1[i] >> 24) ? a : 256 + static_cast<std::uint32_t>(i & 1);
        same = same && key[i] == firstKey;
        out[i] = raster::mix(row0[i], row1[i], fy);
    }
    return same;
}

// Bilinear samples along one texture row, scaled up or 1:1 (|du| at most a texel): the texel
// columns are mixed vertically once each, then each pixel mixes its two columns (the scalar
// formula's order); a pixel whose four texels' alphas differ takes the weighted scalar mix.
inline void sampleBilinearAlongRow(const ImageView& image, std::int64_t u, std::int64_t v, std::int64_t du, int n,
                                   std::uint32_t* out)
{
    const std::int64_t half = BilinearSampler::kHalf;
    const std::int64_t sv = v - half;
    const std::int64_t first = (u - half) >> kFractionBits, last = (u - half + du * (n - 1)) >> kFractionBits;
    const std::int64_t lo = std::min(first, last);
    const int m = static_cast<int>(std::max(first, last) - lo) + 2; // columns lo to the last one's right
    alignas(32) std::uint32_t columns[kChunk + 2 + 8], keys[kChunk + 2];
    const std::uint32_t* row0 = image.pixels + static_cast<std::size_t>(sv >> kFractionBits) * image.pitch + lo;
    const std::uint32_t* row1 = row0 + image.pitch;
    const std::uint32_t fy = static_cast<std::uint32_t>(sv >> (kFractionBits - 8)) & 0xFFu;
    const bool even = mixColumns(row0, row1, fy, m, columns, keys);
    std::fill(columns + m, columns + m + 8, 0u); // read by the SIMD picks, never chosen
    const std::int64_t start = u - half - (lo << kFractionBits); // column 0 is lo
    std::int64_t su = start;
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V left, right, fx32;
        columnPairs(columns, su, du, left, right, fx32);
        const V fx16 = bitOr(fx32, shiftLeft32(fx32, 16));
        store(out + i, narrow(mix(widenLow(left), widenLow(right), pairLow32(fx16)),
                              mix(widenHigh(left), widenHigh(right), pairHigh32(fx16))));
    }
    for (; i < n; ++i, su += du) {
        const std::int64_t x = su >> kFractionBits;
        out[i] = raster::mix(columns[x], columns[x + 1], static_cast<std::uint32_t>(su >> (kFractionBits - 8)) & 0xFFu);
    }
    if (even) {
        return;
    }
    // Pixels between columns x and x + 1 whose keys differ: found from the column (most runs
    // have a few such columns, at an edge), not by visiting every pixel.
    const std::int64_t oneColumn = std::int64_t{1} << kFractionBits;
    auto weighUneven = [&](int x) {
        // Pixels i with x <= (start + i * du) / 2^32 < x + 1, give or take one at either end.
        const std::int64_t from = (std::int64_t{x} << kFractionBits) - start, to = from + oneColumn;
        std::int64_t lo = 0, hi = n;
        if (du > 0) {
            lo = floorDivide(from, du);
            hi = floorDivide(to, du) + 2;
        } else if (du < 0) {
            lo = floorDivide(-to, -du);
            hi = floorDivide(-from, -du) + 2;
        }
        for (std::int64_t at = std::max<std::int64_t>(lo, 0); at < std::min<std::int64_t>(hi, n); ++at) {
            const std::int64_t p = start + du * at;
            if ((p >> kFractionBits) == x) {
                const std::uint32_t fx = static_cast<std::uint32_t>(p >> (kFractionBits - 8)) & 0xFFu;
                out[at] = mixWeightedByAlpha(row0[x], row0[x + 1], row1[x], row1[x + 1], fx, fy);
            }
        }
    };
    int x = 0;
    for (; x + kLanes < m; x += kLanes) {
        int differ = ~maskOf(equal32(load(keys + x), load(keys + x + 1))) & kAllLanes;
        while (differ != 0) {
            const int lane = __builtin_ctz(static_cast<unsigned>(differ));
            weighUneven(x + lane);
            differ &= differ - 1;
        }
    }
    for (; x + 1 < m; ++x) {
        if (keys[x] != keys[x + 1]) {
            weighUneven(x);
        }
    }
}

// Bilinear samples of n pixels inside the image: each pixel's four texels mixed in 16-bit lanes
// with the scalar formula; pixels whose texels' alphas differ take the weighted scalar mix.
void sampleBilinear(const ImageView& image, std::int64_t u, std::int64_t v, std::int64_t du, std::int64_t dv, int n,
                    std::uint32_t* out)
{
    const std::int64_t oneTexel = std::int64_t{1} << kFractionBits;
    if (dv == 0 && du <= oneTexel && du >= -oneTexel && n <= kChunk) {
        sampleBilinearAlongRow(image, u, v, du, n, out);
        return;
    }
    const std::int64_t half = BilinearSampler::kHalf;
    std::int64_t su = u - half, sv = v - half;
    alignas(32) std::uint32_t t00[kLanes], t10[kLanes], t01[kLanes], t11[kLanes], fx[kLanes], fy[kLanes];
    // Along one texture row (no rotation) the rows and their fraction stay: only u moves.
    const bool alongRow = dv == 0;
    const std::uint32_t* const row = image.pixels + static_cast<std::size_t>(sv >> kFractionBits) * image.pitch;
    const std::size_t pitch = static_cast<std::size_t>(image.pitch);
    const std::uint32_t rowFraction = static_cast<std::uint32_t>(sv >> (kFractionBits - 8)) & 0xFFu;
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        if (alongRow) {
            for (int j = 0; j < kLanes; ++j, su += du) {
                const std::uint32_t* texel = row + static_cast<std::size_t>(su >> kFractionBits);
                t00[j] = texel[0];
                t10[j] = texel[1];
                t01[j] = texel[pitch];
                t11[j] = texel[pitch + 1];
                fx[j] = static_cast<std::uint32_t>(su >> (kFractionBits - 8)) & 0xFFu;
                fy[j] = rowFraction;
            }
        } else {
            for (int j = 0; j < kLanes; ++j, su += du, sv += dv) {
                const std::uint32_t* texel = image.pixels + static_cast<std::size_t>(sv >> kFractionBits) * pitch +
                                             static_cast<std::size_t>(su >> kFractionBits);
                t00[j] = texel[0];
                t10[j] = texel[1];
                t01[j] = texel[pitch];
                t11[j] = texel[pitch + 1];
                fx[j] = static_cast<std::uint32_t>(su >> (kFractionBits - 8)) & 0xFFu;
                fy[j] = static_cast<std::uint32_t>(sv >> (kFractionBits - 8)) & 0xFFu;
            }
        }
        const V a00 = load(t00), a10 = load(t10), a01 = load(t01), a11 = load(t11);
        // Each pixel's fractions copied to its four 16-bit lanes, in the order widening gives.
        const V fx32 = load(fx), fy32 = load(fy);
        const V fx16 = bitOr(fx32, shiftLeft32(fx32, 16)), fy16 = bitOr(fy32, shiftLeft32(fy32, 16));
        const V fxLow = pairLow32(fx16), fxHigh = pairHigh32(fx16);
        const V fyLow = pairLow32(fy16), fyHigh = pairHigh32(fy16);
        const V low = mix(mix(widenLow(a00), widenLow(a01), fyLow), mix(widenLow(a10), widenLow(a11), fyLow), fxLow);
        const V high =
            mix(mix(widenHigh(a00), widenHigh(a01), fyHigh), mix(widenHigh(a10), widenHigh(a11), fyHigh), fxHigh);
        store(out + i, narrow(low, high));
        const V alpha = shiftRight32(a00, 24);
        const V even = bitAnd(equal32(alpha, shiftRight32(a10, 24)),
                              bitAnd(equal32(alpha, shiftRight32(a01, 24)), equal32(alpha, shiftRight32(a11, 24))));
        const int uneven = ~maskOf(even) & kAllLanes;
        for (int j = 0; uneven != 0 && j < kLanes; ++j) {
            if (uneven & (1 << j)) {
                out[i + j] = mixWeightedByAlpha(t00[j], t10[j], t01[j], t11[j], fx[j], fy[j]);
            }
        }
    }
    sampleRun<BilinearSampler, false>(image, su + half, sv + half, du, dv, n - i, out + i);
}
