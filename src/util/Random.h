// CRandom: the engine-wide pseudo-random source for scripts; its sequence depends only on the
// seed and the order of the calls, so two peers that seed and draw alike get the same numbers.
#pragma once

#include <cstdint>
#include <random>

class CRandom {
public:
    static constexpr std::uint32_t kInitialSeed = 100;

    static CRandom& instance(); // created on first use, destroyed at process exit

    CRandom();

    // Restarts the generator from a 32-bit seed; a negative value is taken as its bit pattern.
    void SetSeed(std::int32_t seed);
    // Next value uniformly distributed in [low, high). Without such a range (high <= low, a
    // non-number or an infinite span) no draw can ever succeed: low is returned instead and the
    // generator is left untouched.
    float Get(float low, float high);

    // The generator as it stands (for the simulation state hash).
    const std::mt19937& generator() const { return generator_; }
    // Puts a generator saved with generator() back (snapshots of the simulation).
    void setGenerator(const std::mt19937& saved) { generator_ = saved; }

private:
    // std::mt19937 is exactly the published 32-bit Mersenne Twister with its single-seed
    // initialisation, the same on every standard library, which netplay relies on.
    std::mt19937 generator_;
};
