#include "actor/SineTable.h"

#include <cmath>
#include <cstdint>

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

SineTable::SineTable() {
    for (int i = 0; i < 256; ++i) value_[i] = std::sin(kTwoPi * i / 256);
    for (int i = 0; i < 256; ++i) slope_[i] = (value_[(i + 1) % 256] - value_[i]) / 65536;
}

const SineTable& SineTable::instance() {
    static const SineTable table;
    return table;
}

SineCosine SineTable::lookup(double radians) {
    const SineTable& table = instance();
    const double turns = radians / kTwoPi;
    // Strictly between -1 and 1; an infinite or NaN angle (a runaway rotation) counts as 0.
    const double fraction = std::isfinite(turns) ? turns - std::trunc(turns) : 0.0;
    // 24 bits of the turn: 8 index the table, 16 interpolate. A negative fraction wraps through
    // the mask to the equivalent positive angle.
    const std::uint32_t k = static_cast<std::uint32_t>(static_cast<std::int32_t>(fraction * 16777216.0)) & 0xFFFFFFu;
    const std::uint32_t i = k >> 16;
    const double r = static_cast<double>(k & 0xFFFFu);
    const std::uint32_t j = (i + 64) & 255u;
    return {table.value_[i] + r * table.slope_[i], table.value_[j] + r * table.slope_[j]};
}
