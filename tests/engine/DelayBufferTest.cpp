#include "engine/DelayBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        for (const bool precise : { true, false })
        for (const auto& pattern : patterns)
            for (const bool wide : { false, tsn::DelayBuffer::hasWideVectors() })
                for (const int firstWrite : { 0, size - 3, size / 2 + 1 })
                    for (int n = 1; n <= 300; n += n < 12 ? 1 : 37)
                    {
                        std::vector<double> delays(static_cast<size_t>(n));
                        for (int k = 0; k < n; ++k)
                            delays[static_cast<size_t>(k)] = pattern.delay(k, size);
                        std::vector<float> out(static_cast<size_t>(n));
                        line.setPreciseMath(precise);
                        line.readRun(firstWrite, delays.data(), n, wide, out.data());
                        for (int k = 0; k < n; ++k)
                        {
                            const float expected = line.readAt((firstWrite + k) & (size - 1), delays[static_cast<size_t>(k)]);
                            ASSERT_TRUE(sameRead(out[static_cast<size_t>(k)], expected))
                                << pattern.name << ", size " << size << ", precise " << precise << ", wide " << wide << ", first write "
                                << firstWrite << ", n " << n << ", sample " << k << ": "
                                << out[static_cast<size_t>(k)] << " vs " << expected;
                        }
                    }
    }

    // Before prepare every read is silent.
    for (const bool precise : { true, false })
    {
        tsn::DelayBuffer unprepared;
        unprepared.setPreciseMath(precise);
        const double delays[5] = { 4.0, 5.0, 6.0, 7.0, 8.0 };
        float out[5] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        unprepared.readRun(0, delays, 5, tsn::DelayBuffer::hasWideVectors(), out);
        for (const float value : out)
            EXPECT_EQ(value, 0.0f);
    }
}

// The fast reads interpolate with a float fraction and float weights: against
// the double interpolation, over fractions 0..1 at every whole delay of a
// line full of steep and gentle history, the error stays within a few float
// steps of the nodes' size; whole delays, clamps, NaN and infinities read
// the node itself, exactly as the precise read does.
TEST(DelayBuffer, FastReadsStayCloseToPreciseReads)
{
    constexpr int size = 256;
    tsn::DelayBuffer fast, precise;
    for (auto* line : { &fast, &precise })
        line->setSize(size);
    fast.setPreciseMath(false);
    std::uint32_t state = 1;
    for (int t = 0; t < size + 37; ++t) // the write position ends away from 0: reads cross the wrap
    {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
        const float value = t % 64 < 16 ? noise : (t % 64 < 40 ? 0.9f * std::sin(0.05f * static_cast<float>(t))
                                                               : 1.0e-3f * noise);
        fast.write(value);
        precise.write(value);
    }
    double worst = 0.0;
    for (int whole = 3; whole <= size - 7; ++whole)
    {
        float largestNode = 0.0f;
        for (int d = whole - 1; d <= whole + 2; ++d)
            largestNode = std::max(largestNode, std::abs(precise.sampleAt(d)));
        for (int step = 0; step <= 512; ++step)
        {
            const double delay = whole + (step == 512 ? std::nextafter(1.0, 0.0) : step / 512.0);
            const float a = fast.read(delay), b = precise.read(delay);
            const double error = std::abs(static_cast<double>(a) - b) / std::max(largestNode, 1.0e-30f);
            worst = std::max(worst, error);
            ASSERT_LE(error, 3.0e-7) << "delay " << delay << ": " << a << " vs " << b;
        }
        ASSERT_EQ(fast.read(whole), precise.read(whole)) << whole;
    }
    EXPECT_GT(worst, 0.0); // the fast read is a different computation, not a copy
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double delay : { nan, inf, -inf, -1.0e300, 1.0e300, 0.0, 2.5, size - 6.0, size + 0.5 })
        EXPECT_TRUE(sameRead(fast.read(delay), precise.read(delay))) << delay;
}

// The fast path's one-pass runs give readAtFast() of each sample's delay bit
// for bit: both channels (of different sizes, out of step) and both taps of
// each, runs of 1 to 300 across the wrap, modulation moving the reads by less
// and more than a sample per sample, past the clamps, NaN and infinities; the
// reverse grains' mix likewise, and unprepared lines stay silent.
TEST(DelayBuffer, FastSteadyAndGrainRunsMatchFastSingleReads)
{
    using tsn::DelayBuffer;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    DelayBuffer a, b;
    a.setSize(64);
    b.setSize(4096);
    for (auto* line : { &a, &b })
    {
        line->setPreciseMath(false);
        for (int t = 0; t < 3 * line->getSize() + 11; ++t)
            line->write(t % 17 == 0 ? 1.0e-40f : 0.7f * std::sin(0.11f * static_cast<float>(t)) - 0.05f * (t % 5));
    }
    const auto modulationAt = [&](int k, int kind) {
        const double specials[] = { nan, inf, -inf, 1.0e300, -1.0e300 };
        switch (kind)
        {
        case 0: return 2.5 * std::sin(0.02 * k);
        case 1: return 30.0 * std::sin(0.3 * k); // several samples per sample
        default: return k % 7 == 3 ? specials[(k / 7) % 5] : 0.37 * k;
        }
    };
    const auto same = [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); };
    for (const int kind : { 0, 1, 2 })
        for (const int firstWrite : { 0, 61, 4093 })
            for (int n = 1; n <= 300; n += n < 12 ? 1 : 41)
            {
                const auto size = static_cast<size_t>(n);
                std::vector<double> modA(size), modB(size), posA(size), posB(size);
                std::vector<float> windowA(size), windowB(size);
                for (size_t k = 0; k < size; ++k)
                {
                    const int i = static_cast<int>(k);
                    modA[k] = modulationAt(i, kind);
                    modB[k] = modulationAt(i + 5, kind);
                    posA[k] = 3.2 + std::fmod(2.0001 * i, 50.0) + modA[k];
                    posB[k] = 7.9 + std::fmod(2.0001 * i, 50.0) - modB[k];
                    windowA[k] = std::sin(0.01f * static_cast<float>(i));
                    windowB[k] = std::cos(0.01f * static_cast<float>(i));
                }
                std::vector<float> out[4];
                for (auto& o : out)
                    o.assign(size, 1.0f);
                const int writeB = firstWrite + 17;
                DelayBuffer::readSteadyRuns<2, 2>({ DelayBuffer::SteadyReads<2> { &a, firstWrite, modA.data(), -4.5, 58.0, { 20.25, 9.0 }, { out[0].data(), out[1].data() } },
                                                    DelayBuffer::SteadyReads<2> { &b, writeB, modB.data(), 12.0, 300.0, { 250.5, 3.0 }, { out[2].data(), out[3].data() } } },
                                                  n);
                for (size_t k = 0; k < size; ++k)
                {
                    const int i = static_cast<int>(k);
                    const float expected[4] = { 0.0f + a.readAtFast(firstWrite + i, std::min(20.25 + (-4.5 + modA[k]), 58.0)),
                                                0.0f + a.readAtFast(firstWrite + i, std::min(9.0 + (-4.5 + modA[k]), 58.0)),
                                                0.0f + b.readAtFast(writeB + i, std::min(250.5 + (12.0 + modB[k]), 300.0)),
                                                0.0f + b.readAtFast(writeB + i, std::min(3.0 + (12.0 + modB[k]), 300.0)) };
                    for (size_t t = 0; t < 4; ++t)
                        ASSERT_TRUE(same(out[t][k], expected[t]))
                            << "kind " << kind << " first write " << firstWrite << " n " << n << " tap " << t << " sample " << k;
                }

                const float sin = 0.8f, cos = -0.6f;
                a.readGrainRun(firstWrite, posA.data(), posB.data(), windowA.data(), windowB.data(), n, sin, cos,
                               out[0].data(), out[1].data());
                for (size_t k = 0; k < size; ++k)
                {
                    const int i = static_cast<int>(k);
                    const float reversed = a.readAtFast(firstWrite + i, posA[k]) * windowA[k]
                                           + a.readAtFast(firstWrite + i, posB[k]) * windowB[k];
                    ASSERT_TRUE(same(out[0][k], 0.0f * cos + reversed * sin))
                        << "kind " << kind << " first write " << firstWrite << " n " << n << " sample " << k;
                    ASSERT_TRUE(same(out[1][k], 0.0f * cos));
                }
            }

    DelayBuffer unprepared;
    unprepared.setPreciseMath(false);
    const double mod[6] = { 0.0, 1.0, 2.0, 3.0, 4.0, 5.0 };
    float out[2][6];
    DelayBuffer::readSteadyRuns<2, 1>({ DelayBuffer::SteadyReads<1> { &a, 0, mod, 0.0, 50.0, { 10.0 }, { out[0] } },
                                        DelayBuffer::SteadyReads<1> { &unprepared, 0, mod, 0.0, 50.0, { 10.0 }, { out[1] } } },
                                      6);
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(out[0][k], 0.0f + a.readAtFast(k, 10.0 + mod[k]));
        EXPECT_EQ(out[1][k], 0.0f);
    }
    unprepared.readGrainRun(0, mod, mod, out[0], out[0], 6, 1.0f, 1.0f, out[0], out[1]);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(out[0][k], 0.0f);
}

// A run of writes, of every length up to well past the line, wrapping
// anywhere, leaves the line as writes one by one do; an unprepared line
// stays silent.
TEST(DelayBuffer, RunOfWritesMatchesSingleWrites)
{
    tsn::DelayBuffer run, single;
    run.setSize(16);
    single.setSize(16);
    std::vector<float> samples(70);
    float next = 1.0f;
    for (int n = 0; n <= 70; ++n)
    {
        for (auto& x : samples)
            x = next++;
        run.writeRun(samples.data(), n);
        for (int i = 0; i < n; ++i)
            single.write(samples[static_cast<size_t>(i)]);
        ASSERT_EQ(run.getWriteIndex(), single.getWriteIndex()) << n;
        for (int d = 1; d <= 16; ++d)
            ASSERT_EQ(run.sampleAt(d), single.sampleAt(d)) << n << " at " << d;
    }
    tsn::DelayBuffer unprepared;
    unprepared.writeRun(samples.data(), 5);
    EXPECT_EQ(unprepared.sampleAt(1), 0.0f);
    EXPECT_EQ(unprepared.getWriteIndex(), 0);
}

} // namespace
