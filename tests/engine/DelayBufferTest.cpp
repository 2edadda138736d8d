#include "engine/DelayBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

TEST(DelayBuffer, SizeIsSmallestPowerOfTwoHolding17SecondsPlus8)
{
    EXPECT_EQ(tsn::DelayBuffer::sizeFor(48000.0), 1 << 20);
    EXPECT_EQ(tsn::DelayBuffer::sizeFor(44100.0), 1 << 20);
    EXPECT_EQ(tsn::DelayBuffer::sizeFor(96000.0), 1 << 21);
    EXPECT_EQ(tsn::DelayBuffer::sizeFor(192000.0), 1 << 22);
    // ceil(17 x 7709.6) + 8 is exactly 2^17; a little more needs 2^18.
    EXPECT_EQ(tsn::DelayBuffer::sizeFor(7709.6), 1 << 17);
    EXPECT_EQ(tsn::DelayBuffer::sizeFor(7709.7), 1 << 18);
    // Nonsense rates still give a usable line.
    EXPECT_EQ(tsn::DelayBuffer::sizeFor(0.0), 16);
    EXPECT_EQ(tsn::DelayBuffer::sizeFor(std::numeric_limits<double>::quiet_NaN()), 16);

    tsn::DelayBuffer line;
    line.prepare(48000.0);
    EXPECT_EQ(line.getSize(), 1 << 20);
    EXPECT_EQ(line.getWriteIndex(), 0);
    EXPECT_EQ(line.read(1000.0), 0.0f);
}

// Written sample t holds a cubic in t, so the four-point Lagrange read must
// hit the polynomial exactly at any fractional delay, across the wrap.
TEST(DelayBuffer, FractionalReadIsExactOnCubicsAndWraps)
{
    const auto cubic = [](double t) { return 0.5 + 0.01 * t - 0.0004 * t * t + 0.000002 * t * t * t; };

    tsn::DelayBuffer line;
    line.setSize(64);
    ASSERT_EQ(line.getSize(), 64);

    const int written = 200; // more than three times round the line
    for (int t = 0; t < written; ++t)
        line.write(static_cast<float>(cubic(t)));

    for (const double delay : { 3.0, 3.25, 7.5, 12.9, 40.125, 58.0 })
    {
        SCOPED_TRACE(delay);
        EXPECT_NEAR(line.read(delay), cubic(written - delay), 2.0e-6);
    }
    EXPECT_EQ(line.read(5.0), line.sampleAt(5));
    EXPECT_EQ(line.sampleAt(1), static_cast<float>(cubic(written - 1)));
}

TEST(DelayBuffer, ReadClampsToWrittenHistory)
{
    tsn::DelayBuffer line;
    line.setSize(64);
    for (int t = 0; t < 64; ++t)
        line.write(static_cast<float>(t));

    const float shortest = line.read(3.0);
    EXPECT_EQ(line.read(0.2), shortest);
    EXPECT_EQ(line.read(-50.0), shortest);
    EXPECT_EQ(line.read(std::numeric_limits<double>::quiet_NaN()), shortest);
    EXPECT_EQ(line.read(1.0e12), line.read(58.0));
    EXPECT_EQ(line.read(std::numeric_limits<double>::infinity()), line.read(58.0));
}

TEST(DelayBuffer, UnpreparedLineIsSilentAndResetClears)
{
    tsn::DelayBuffer unprepared;
    unprepared.write(1.0f);
    EXPECT_FALSE(unprepared.isPrepared());
    EXPECT_EQ(unprepared.read(10.0), 0.0f);
    EXPECT_EQ(unprepared.sampleAt(1), 0.0f);

    tsn::DelayBuffer line;
    line.setSize(32);
    for (int t = 0; t < 40; ++t)
        line.write(1.0f);
    line.reset();
    for (int delay = 1; delay <= 32; ++delay)
        EXPECT_EQ(line.sampleAt(delay), 0.0f);
}

} // namespace
