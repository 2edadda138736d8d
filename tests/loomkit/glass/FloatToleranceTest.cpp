/*
 * Runs nearlyEqual over a table of float pairs, in both argument orders, covering values near one,
 * negatives, zero and the non-finite ones.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "loomkit/glass/FloatTolerance.h"

namespace
{

TEST(FloatTolerance, FollowsTheRelativeAndAbsoluteRule)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float eps = std::numeric_limits<float>::epsilon();
    constexpr float tiny = std::numeric_limits<float>::min();

    struct Case { float a, b; bool equal; };
    // Floats from 1 to 2 are eps apart, so nextafter(1, 2) differs by one eps and passes, while 1
    // + 3 * eps is three steps away and fails. Near zero a relative tolerance shrinks to nothing,
    // so tiny against 0 passes by the absolute limit.
    const Case cases[] = {
        { 1.0f, 1.0f, true },
        { 1.0f, std::nextafter(1.0f, 2.0f), true },
        { 2.0f, 2.0f + 2.0f * eps, true },          // epsilon scales with the magnitude
        { 1.0f, 1.0f + 3.0f * eps, false },
        { 1.0f, 1.001f, false },
        { -1.0f, -1.0f - eps, true },               // negative values get the same tolerance
        { -2.0f, -2.0f - 2.0f * eps, true },
        { 0.0f, tiny, true },                        // below the smallest normal float
        { 0.0f, tiny * 4.0f, false },
        { 0.0f, -0.0f, true },
        { inf, inf, true },
        { inf, -inf, false },
        { inf, 3.0e38f, false },
        { nan, nan, false },
        { nan, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(loomkit::glass::nearlyEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(loomkit::glass::nearlyEqual(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
}

} // namespace
