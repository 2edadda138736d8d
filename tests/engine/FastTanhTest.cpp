#include "engine/FastTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using tsn::fastTanh;

namespace
{
float floatFromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float lane0(__m128 v)
{
    return _mm_cvtss_f32(v);
}
} // namespace

// Every 61st float of both signs up to where tanh is 1 in float, and a dense walk
// around where the argument is held: within 4e-7 relative of tanh, never above 1
// in magnitude, and the four-lane form gives the same floats.
TEST(FastTanh, StaysWithinAMillionthOfTanhOverTheFloats)
{
    double worstRelative = 0.0;
    float largest = 0.0f;
    int laneMismatches = 0;
    const auto check = [&](float x) {
        const double exact = std::tanh(static_cast<double>(x));
        const float got = fastTanh(x);
        if (exact != 0.0)
            worstRelative = std::max(worstRelative, std::abs((static_cast<double>(got) - exact) / exact));
        largest = std::max(largest, std::abs(got));
        const float lane = lane0(tsn::fastTanhFour(_mm_set1_ps(x)));
        laneMismatches += std::memcmp(&lane, &got, sizeof got) != 0;
    };
    const std::uint32_t twelveBits = 0x41400000u; // 12.0f
    for (std::uint32_t bits = 1; bits < twelveBits; bits += 61)
    {
        check(floatFromBits(bits));
        check(-floatFromBits(bits));
    }
    for (int step = -20000; step <= 20000; ++step)
        check(7.9f + static_cast<float>(step) * std::numeric_limits<float>::epsilon() * 7.9f);

    EXPECT_LE(worstRelative, 4.0e-7);
    EXPECT_LE(largest, 1.0f);
    EXPECT_EQ(laneMismatches, 0);
}

TEST(FastTanh, KeepsTheSpecialValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(fastTanh(0.0f), 0.0f);
    EXPECT_TRUE(std::signbit(fastTanh(-0.0f)));
    EXPECT_NEAR(fastTanh(inf), 1.0f, 4.0e-7f);
    EXPECT_NEAR(fastTanh(-inf), -1.0f, 4.0e-7f);
    EXPECT_NEAR(fastTanh(1.0e30f), 1.0f, 4.0e-7f);
    EXPECT_TRUE(std::isnan(fastTanh(nan)));
    EXPECT_NEAR(fastTanh(1.0e-30f), 1.0e-30f, 1.0e-37f);

    alignas(16) float lanes[4];
    _mm_store_ps(lanes, tsn::fastTanhFour(_mm_setr_ps(nan, inf, -inf, -0.0f)));
    EXPECT_TRUE(std::isnan(lanes[0]));
    EXPECT_EQ(lanes[1], fastTanh(inf));
    EXPECT_EQ(lanes[2], fastTanh(-inf));
    EXPECT_TRUE(std::signbit(lanes[3]) && lanes[3] == 0.0f);
}

// The drive stays within 3e-7 of |f| of the drive through the library's tanh,
// from the softest to the hardest drive and past where the fit holds tanh at
// 1; a sample that is not driven (mix or gain at the floor) keeps its value.
TEST(FastTanh, DriveFourStaysCloseToTheExactDrive)
{
    double worst = 0.0;
    int changedUndriven = 0;
    for (int i = 0; i < 20000; ++i)
    {
        float f[4], in[4], gain[4], mix[4], freeze[4];
        for (int j = 0; j < 4; ++j)
        {
            const int n = 4 * i + j;
            f[j] = (n % 2 ? -1.0f : 1.0f) * static_cast<float>(n % 5000) * 3.3e-4f + (n % 7 == 0 ? 0.0012f : 0.0f);
            gain[j] = n % 29 == 0 ? 0.0f : 1.0f + static_cast<float>(n % 13) * 0.42f;
            mix[j] = n % 23 == 0 ? 0.0f : 0.25f + static_cast<float>(n % 16) * 0.05f;
            freeze[j] = n % 3 == 0 ? 0.0f : static_cast<float>(n % 17) / 17.0f;
            in[j] = f[j];
        }
        tsn::driveFour(f, gain, mix, freeze);
        for (int j = 0; j < 4; ++j)
        {
            if (!(mix[j] > 0.0001f && gain[j] > 1.0e-6f))
            {
                changedUndriven += std::memcmp(&f[j], &in[j], sizeof(float)) != 0;
                continue;
            }
            const double x = in[j];
            const double g = gain[j];
            const double exact = x + (std::tanh(x * g) / g - x) * mix[j] * (1.0 - static_cast<double>(freeze[j]));
            if (x != 0.0)
                worst = std::max(worst, std::abs(static_cast<double>(f[j]) - exact) / std::abs(x));
        }
    }
    EXPECT_LE(worst, 3.0e-7);
    EXPECT_EQ(changedUndriven, 0);
}
