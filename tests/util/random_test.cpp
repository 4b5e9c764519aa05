// The random source against published MT19937 outputs, read through Get(0, 1), which must give
// exactly output / 2^32 rounded to single precision.
#include "util/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

float unitValue(std::uint32_t output) { return static_cast<float>(output / 4294967296.0); }

void expectOutputs(CRandom& random, const std::vector<std::uint32_t>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(unitValue(outputs[i]), random.Get(0.0f, 1.0f)) << "output " << i;
}

// First outputs of the reference MT19937 (init_genrand) for a few seeds.
const std::vector<std::uint32_t> kSeed100 = {2333906440u, 2882591512u, 1195587395u, 1769725799u,
                                             1823289175u};
const std::vector<std::uint32_t> kSeed5489 = {3499211612u, 581869302u, 3890346734u, 3586334585u,
                                              545404204u};

TEST(Random, FreshSourceIsSeededWith100) {
    CRandom random;
    expectOutputs(random, kSeed100);
}

TEST(Random, SetSeedRestartsTheSequence) {
    CRandom random;
    random.SetSeed(5489);
    expectOutputs(random, kSeed5489);
    // The 10000th output of the default-seeded reference generator, a classic check that the
    // whole state refill (not only the first block) matches.
    for (int i = 5; i < 9999; ++i) random.Get(0.0f, 1.0f);
    EXPECT_EQ(unitValue(4123659995u), random.Get(0.0f, 1.0f));

    random.SetSeed(100);
    expectOutputs(random, kSeed100);
}

TEST(Random, NegativeSeedIsItsBitPattern) {
    CRandom random;
    random.SetSeed(-1);
    expectOutputs(random, {419326371u, 479346978u, 3918654476u});
}

TEST(Random, ValuesStayInsideTheRangeBeforeConversion) {
    CRandom random;
    for (int i = 0; i < 2000; ++i) {
        const float value = random.Get(-3.5f, 7.25f);
        EXPECT_GE(value, -3.5f);
        EXPECT_LT(value, 7.25f);
    }
}

TEST(Random, WithoutARangeReturnsLowAndDrawsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* why;
        float low, high;
    } kCases[] = {
        {"empty range", 1.0f, 1.0f},
        {"reversed range", 2.0f, 1.0f},
        {"low not a number", nan, 1.0f},
        {"high not a number", 0.0f, nan},
        {"infinite high: every draw would be infinite", 0.0f, inf},
        {"infinite low: every draw would be not a number", -inf, 0.0f},
    };
    for (const auto& c : kCases) {
        CRandom random;
        const float value = random.Get(c.low, c.high);
        if (std::isnan(c.low))
            EXPECT_TRUE(std::isnan(value)) << c.why;
        else
            EXPECT_EQ(c.low, value) << c.why;
        EXPECT_EQ(unitValue(kSeed100[0]), random.Get(0.0f, 1.0f)) << c.why << ": a draw was consumed";
    }
}

} // namespace
