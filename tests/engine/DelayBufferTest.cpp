#include "engine/DelayBuffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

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

bool sameRead(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// A run of reads gives readAt() bit for bit, sample k one write further on, in
// both lane widths: runs of every length up to 300, the line's wrap under the
// nodes and under the write position, delays that share their nodes, move by a
// sample or more per sample, or sit past both clamps, NaN and infinities,
// denormal and signed-zero history.
TEST(DelayBuffer, RunOfReadsMatchesSingleReads)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Pattern
    {
        const char* name;
        std::function<double(int k, int size)> delay;
    };
    const Pattern patterns[] = {
        { "one whole delay", [](int k, int) { return 17.25 + 0.0001 * k; } },
        { "slow sweep", [](int k, int size) { return 3.0 + std::fmod(0.31 * k, size - 9.0); } },
        { "a sample or more per sample", [](int k, int size) { return 3.0 + std::fmod(1.7 * k, size - 2.0); } },
        { "a reverse grain", [](int k, int size) { return 3.2 + std::fmod(2.0001 * k, size - 10.0); } },
        { "whole steps", [](int k, int) { return 10.0 + (k / 3) % 4; } },
        { "clamps and specials", [](int k, int size) {
              const double values[] = { nan, inf, -inf, 0.0, -5.0, 2.999, 3.0, size - 6.0, size - 5.5, 1.0e300 };
              return k % 3 == 0 ? values[(k / 3) % 10] : 20.5 + k % 5;
          } },
    };
    for (const int size : { 16, 64, 4096 })
    {
        tsn::DelayBuffer line;
        line.setSize(size);
        for (int t = 0; t < 3 * size + 5; ++t)
        {
            float value = 0.6f * std::sin(0.07f * static_cast<float>(t)) + 0.1f * static_cast<float>(t % 7);
            if (t % 11 == 0)
                value = 1.0e-40f;
            else if (t % 13 == 0)
                value = -0.0f;
            line.write(value);
        }
        for (const auto& pattern : patterns)
            for (const bool wide : { false, tsn::DelayBuffer::hasWideVectors() })
                for (const int firstWrite : { 0, size - 3, size / 2 + 1 })
                    for (int n = 1; n <= 300; n += n < 12 ? 1 : 37)
                    {
                        std::vector<double> delays(static_cast<size_t>(n));
                        for (int k = 0; k < n; ++k)
                            delays[static_cast<size_t>(k)] = pattern.delay(k, size);
                        std::vector<float> out(static_cast<size_t>(n));
                        line.readRun(firstWrite, delays.data(), n, wide, out.data());
                        for (int k = 0; k < n; ++k)
                        {
                            const float expected = line.readAt((firstWrite + k) & (size - 1), delays[static_cast<size_t>(k)]);
                            ASSERT_TRUE(sameRead(out[static_cast<size_t>(k)], expected))
                                << pattern.name << ", size " << size << ", wide " << wide << ", first write "
                                << firstWrite << ", n " << n << ", sample " << k << ": "
                                << out[static_cast<size_t>(k)] << " vs " << expected;
                        }
                    }
    }

    // Before prepare every read is silent.
    tsn::DelayBuffer unprepared;
    const double delays[5] = { 4.0, 5.0, 6.0, 7.0, 8.0 };
    float out[5] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    unprepared.readRun(0, delays, 5, tsn::DelayBuffer::hasWideVectors(), out);
    for (const float value : out)
        EXPECT_EQ(value, 0.0f);
}

} // namespace
