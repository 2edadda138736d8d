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
