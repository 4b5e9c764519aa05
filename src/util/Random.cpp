/*
 * Provides the shared CRandom: one instance is created on first use and starts from kInitialSeed,
 * SetSeed restarts it, and Get scales each 32-bit draw onto [low, high) in double precision,
 * drawing again if rounding reaches high.
 */
#include "util/Random.h"

#include <cmath>

CRandom& CRandom::instance() {
    static CRandom random;
    return random;
}

CRandom::CRandom() : generator_(kInitialSeed) {}

void CRandom::SetSeed(std::int32_t seed) {
    generator_ = std::mt19937(static_cast<std::uint32_t>(seed));
}

float CRandom::Get(float low, float high) {
    // The arithmetic is double precision in exactly this order; peers must agree to the bit.
    const double span = static_cast<double>(high) - static_cast<double>(low);
    if (!(low < high) || !std::isfinite(span)) return low;
    constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;
    for (;;) {
        const double u = static_cast<double>(static_cast<std::uint32_t>(generator_()));
        // u / 2^32 lies in [0, 1). For example, low 2, high 6 and u = 2^31 give 0.5 * 4 + 2 = 4.
        const double r = (u * kTwoToMinus32) * span + static_cast<double>(low);
        if (r < static_cast<double>(high)) return static_cast<float>(r);
    }
}
