#include "engine/FastTanh.h"
#include "engine/DelayBuffer.h"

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
} // namespace

// Every 257th float of both signs up to where tanh is 1 in float, and a dense walk
// through the branch edges: within 1e-6 relative of tanh, and within one ulp.
TEST(FastTanh, StaysWithinAMillionthOfTanhOverTheFloats)
{
    double worstRelative = 0.0;
    float worstUlps = 0.0f;
    const auto check = [&](float x) {
        const double exact = std::tanh(static_cast<double>(x));
        const float got = fastTanh(x);
        const double relative = std::abs((static_cast<double>(got) - exact) / exact);
        worstRelative = std::max(worstRelative, relative);
        const auto reference = static_cast<float>(exact);
        const float ulp = std::nextafter(std::abs(reference), 2.0f) - std::abs(reference);
        worstUlps = std::max(worstUlps, std::abs(got - reference) / ulp);
    };
    const std::uint32_t tenBits = 0x41200000u; // 10.0f
    for (std::uint32_t bits = 1; bits < tenBits + 4096; bits += 257)
    {
        check(floatFromBits(bits));
        check(-floatFromBits(bits));
    }
    for (const float edge : { 0.01f, 10.0f })
        for (int step = -5000; step <= 5000; ++step)
            check(edge + static_cast<float>(step) * std::numeric_limits<float>::epsilon() * edge);

    EXPECT_LE(worstRelative, 1.0e-6);
    EXPECT_LE(worstUlps, 1.0f);
}

TEST(FastTanh, KeepsTheSpecialValues)
{
    EXPECT_EQ(fastTanh(0.0f), 0.0f);
    EXPECT_TRUE(std::signbit(fastTanh(-0.0f)));
    EXPECT_EQ(fastTanh(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ(fastTanh(-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_EQ(fastTanh(1.0e30f), 1.0f);
    EXPECT_TRUE(std::isnan(fastTanh(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(fastTanh(1.0e-30f), 1.0e-30f);
}

// The drive's four wide lanes give the one-by-one floats, across the tanh's branch
// edges; a sample it cannot take (not driven, or driven to 10 and beyond) leaves all four.
TEST(FastTanh, WideDriveMatchesTheScalarDriveBitForBit)
{
    if (!tsn::DelayBuffer::hasWideVectors())
        GTEST_SKIP() << "no AVX on this processor";
    int mismatches = 0;
    for (int i = 0; i < 20000; ++i)
    {
        float f[4], want[4], gain[4], mix[4], freeze[4];
        for (int j = 0; j < 4; ++j)
        {
            const int n = 4 * i + j;
            f[j] = (n % 2 ? -1.0f : 1.0f) * static_cast<float>(n % 5000) * 3.3e-4f + (n % 7 == 0 ? 0.0012f : 0.0f);
            gain[j] = 1.0f + static_cast<float>(n % 13) * 0.37f;
            mix[j] = 0.25f + static_cast<float>(n % 11) * 0.05f;
            freeze[j] = n % 3 == 0 ? 0.0f : static_cast<float>(n % 17) / 17.0f;
            const float driven = f[j] * gain[j];
            want[j] = f[j] + (fastTanh(driven) / gain[j] - f[j]) * mix[j] * (1.0f - freeze[j]);
        }
        ASSERT_TRUE(tsn::driveFour(f, gain, mix, freeze));
        for (int j = 0; j < 4; ++j)
            mismatches += std::memcmp(&f[j], &want[j], sizeof(float)) != 0;
    }
    EXPECT_EQ(mismatches, 0);

    float f[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
    const float kept[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
    const float freeze[4] {};
    const float mix[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    const float gain[4] = { 1.0f, 60.0f, 1.0f, 1.0f }; // 12 driven
    EXPECT_FALSE(tsn::driveFour(f, gain, mix, freeze));
    const float idle[4] = { 1.0f, 0.0f, 1.0f, 1.0f };
    EXPECT_FALSE(tsn::driveFour(f, gain, idle, freeze));
    EXPECT_EQ(std::memcmp(f, kept, sizeof f), 0);
}
