#include "engine/DelayBuffer.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace
{

using tsn::TimeMode;

struct Taps
{
    std::vector<float> main, tap1, tap2;
};

std::size_t peakIndex(const std::vector<float>& signal)
{
    const auto peak = std::max_element(signal.begin(), signal.end(),
                                       [](float a, float b) { return std::abs(a) < std::abs(b); });
    return static_cast<std::size_t>(peak - signal.begin());
}

class TransportTest : public testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;

    void SetUp() override
    {
        line.prepare(sampleRate);
        transport.prepare(sampleRate, line.getSize());
    }

    // The first update after a reset: snap, then the usual targets.
    void start(double delay, TimeMode mode = TimeMode::Repitch, double ratio = 0.5, double offset = 0.0,
               double loopComp = 0.0, double outputComp = 0.0, bool reverse = false)
    {
        transport.snap(delay, ratio, offset, loopComp, outputComp);
        retarget(delay, mode, ratio, offset, loopComp, outputComp, reverse);
    }

    void retarget(double delay, TimeMode mode = TimeMode::Repitch, double ratio = 0.5, double offset = 0.0,
                  double loopComp = 0.0, double outputComp = 0.0, bool reverse = false, double grow = 0.25,
                  double shrink = 0.25)
    {
        transport.setTargets(delay, ratio, mode, grow, shrink, offset, loopComp, outputComp, reverse);
    }

    // One engine-order sample: read the taps, then write the line.
    void step(float input, Taps* taps = nullptr)
    {
        float main = 0.0f, tap1 = 0.0f, tap2 = 0.0f;
        transport.process(line, 0.0, main, tap1, tap2);
        line.write(input);
        if (taps != nullptr)
        {
            taps->main.push_back(main);
            taps->tap1.push_back(tap1);
            taps->tap2.push_back(tap2);
        }
    }

    void silence(int samples)
    {
        for (int i = 0; i < samples; ++i)
            step(0.0f);
    }

    Taps impulseResponse(int samples)
    {
        Taps taps;
        step(1.0f, &taps);
        for (int i = 1; i < samples; ++i)
            step(0.0f, &taps);
        return taps;
    }

    tsn::DelayBuffer line;
    tsn::Transport transport;
};

struct TapCase
{
    double delay, ratio, offset, loopComp, outputComp;
    std::size_t main, tap1, tap2;
};

class TransportTaps : public TransportTest, public testing::WithParamInterface<TapCase>
{
};

// The loop tap is compensated for the loop path only; the output taps for
// both paths and moved by the offset.
TEST_P(TransportTaps, ImpulseLandsAtCompensatedTapPositions)
{
    const auto& c = GetParam();
    start(c.delay, TimeMode::Repitch, c.ratio, c.offset, c.loopComp, c.outputComp);
    const auto taps = impulseResponse(static_cast<int>(c.delay) + 10);

    EXPECT_EQ(peakIndex(taps.main), c.main);
    EXPECT_EQ(peakIndex(taps.tap1), c.tap1);
    EXPECT_EQ(peakIndex(taps.tap2), c.tap2);
    EXPECT_FLOAT_EQ(taps.main[c.main], 1.0f);
    EXPECT_FLOAT_EQ(taps.tap1[c.tap1], 1.0f);
    EXPECT_FLOAT_EQ(taps.tap2[c.tap2], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, TransportTaps,
                         testing::Values(TapCase { 2000, 0.5, 0, 0, 0, 2000, 1000, 2000 },
                                         TapCase { 2000, 0.75, 0, 0, 0, 2000, 1500, 2000 },
                                         TapCase { 2000, 0.5, 30, 100, 50, 1900, 880, 1880 },
                                         TapCase { 2000, 0.5, -200, 0, 0, 2000, 800, 1800 }));

TEST_F(TransportTest, DelayTargetIsClampedAboveLoopLatencyAndBelowLine)
{
    start(1.0, TimeMode::Repitch, 0.5, 0.0, 100.0, 20.0);
    EXPECT_DOUBLE_EQ(transport.getCurrentDelay(), 105.0);
    EXPECT_DOUBLE_EQ(transport.getTargetDelay(), 105.0);

    retarget(1.0e9, TimeMode::Repitch, 0.5, 0.0, 100.0, 20.0);
    EXPECT_DOUBLE_EQ(transport.getMaxDelay(), line.getSize() - 6.0);
    EXPECT_DOUBLE_EQ(transport.getTargetDelay(), transport.getMaxDelay());

    // Not-a-number targets fall to safe values instead of sticking.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    transport.setTargets(nan, nan, TimeMode::Repitch, nan, nan, nan, nan, nan, false);
    for (int i = 0; i < 100; ++i)
        transport.advance();
    EXPECT_TRUE(std::isfinite(transport.getCurrentDelay()));
    EXPECT_TRUE(std::isfinite(transport.getCurrentOffset()));
    EXPECT_TRUE(std::isfinite(transport.getCurrentRatio()));
}

struct GlideCase
{
    double from, to, grow, shrink, timeConstant;
};

class TransportGlide : public TransportTest, public testing::WithParamInterface<GlideCase>
{
};

TEST_P(TransportGlide, RepitchGlidesWithTheDirectionsTimeConstant)
{
    const auto& c = GetParam();
    start(c.from);
    retarget(c.to, TimeMode::Repitch, 0.5, 0.0, 0.0, 0.0, false, c.grow, c.shrink);

    const auto samples = static_cast<int>(std::lround(c.timeConstant * sampleRate));
    for (int i = 0; i < samples; ++i)
        transport.advance();

    const double travelled = (transport.getCurrentDelay() - c.from) / (c.to - c.from);
    EXPECT_NEAR(travelled, 1.0 - std::exp(-1.0), 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P(Cases, TransportGlide,
                         testing::Values(GlideCase { 4800, 9600, 1.89, 1.07, 1.89 },  // tape, lengthening
                                         GlideCase { 9600, 4800, 1.89, 1.07, 1.07 },  // tape, shortening
                                         GlideCase { 4800, 9600, 0.0, 1.07, 0.01 })); // shortest glide

// A Fade change plays the old and the new delay at constant pitch: once the
// 80 ms fade is over only the new delay sounds, as a clean single sample.
TEST_F(TransportTest, FadeCrossfadesToTheNewDelayWithoutGliding)
{
    start(4800, TimeMode::Fade);
    retarget(9600, TimeMode::Fade);
    EXPECT_EQ(transport.getVoiceCount(), 2);

    const auto taps = impulseResponse(9700);
    EXPECT_EQ(taps.main[4800], 0.0f);
    EXPECT_FLOAT_EQ(taps.main[9600], 1.0f);
    EXPECT_FLOAT_EQ(taps.main[9599], 0.0f);
    EXPECT_FLOAT_EQ(taps.main[9601], 0.0f);
    EXPECT_EQ(transport.getVoiceCount(), 1);
    EXPECT_DOUBLE_EQ(transport.getCurrentDelay(), 9600.0);
}

TEST_F(TransportTest, FadeHoldsChangesUntilTheNewestVoiceIsHalfway)
{
    start(4800, TimeMode::Fade);
    retarget(6000, TimeMode::Fade);
    silence(480);

    retarget(7000, TimeMode::Fade);
    EXPECT_TRUE(transport.hasPendingDelay());
    retarget(8000, TimeMode::Fade); // replaces the held change
    EXPECT_EQ(transport.getVoiceCount(), 2);

    int startedAt = -1;
    bool heldChangePlayed = false;
    for (int i = 0; i < 10000; ++i)
    {
        step(0.0f);
        for (int v = 0; v < transport.getVoiceCount(); ++v)
            heldChangePlayed = heldChangePlayed || transport.getVoice(v).delay == 7000.0;
        if (startedAt < 0 && transport.getVoiceCount() == 3)
            startedAt = i;
    }

    // Half of the 3840-sample fade is 1920 samples after the first change.
    EXPECT_NEAR(startedAt, 1920 - 480, 2);
    EXPECT_FALSE(heldChangePlayed);
    EXPECT_EQ(transport.getVoiceCount(), 1);
    EXPECT_DOUBLE_EQ(transport.getCurrentDelay(), 8000.0);
}

TEST_F(TransportTest, FadeIgnoresChangesOfHalfASampleOrLess)
{
    start(4800, TimeMode::Fade);
    retarget(4800.4, TimeMode::Fade);
    EXPECT_EQ(transport.getVoiceCount(), 1);
    EXPECT_FALSE(transport.hasPendingDelay());

    retarget(4800.6, TimeMode::Fade);
    EXPECT_EQ(transport.getVoiceCount(), 2);
}

TEST_F(TransportTest, SwitchingToFadeContinuesFromTheGlidePosition)
{
    start(4800);
    retarget(9600, TimeMode::Repitch, 0.5, 0.0, 0.0, 0.0, false, 0.1, 0.1);
    silence(2400);
    const double reached = transport.getCurrentDelay();
    ASSERT_GT(reached, 5000.0);
    ASSERT_LT(reached, 9500.0);

    retarget(9600, TimeMode::Fade);
    ASSERT_EQ(transport.getVoiceCount(), 2);
    EXPECT_DOUBLE_EQ(transport.getVoice(0).delay, reached);
    EXPECT_DOUBLE_EQ(transport.getVoice(1).delay, 9600.0);
}

// While the compensation pair changes, the loop tap reads both pairs with
// equal-power gains.
TEST_F(TransportTest, CompensationChangeCrossfadesBothReadPositions)
{
    start(2000);
    Taps taps;
    step(1.0f, &taps);
    for (int i = 1; i < 1850; ++i)
        step(0.0f, &taps);
    retarget(2000, TimeMode::Repitch, 0.5, 0.0, 100.0, 0.0);
    for (int i = 1850; i < 2100; ++i)
        step(0.0f, &taps);

    const double halfPi = std::numbers::pi / 2.0;
    EXPECT_NEAR(taps.main[1900], std::sin(51.0 / 1440.0 * halfPi), 1.0e-5);
    EXPECT_NEAR(taps.main[2000], std::cos(151.0 / 1440.0 * halfPi), 1.0e-5);
}

TEST_F(TransportTest, CompensationReversesOrQueuesWhileFading)
{
    start(4800);
    retarget(4800, TimeMode::Repitch, 0.5, 0.0, 100.0, 50.0);
    EXPECT_DOUBLE_EQ(transport.getLoopComp(), 100.0);
    EXPECT_DOUBLE_EQ(transport.getPrevLoopComp(), 0.0);
    EXPECT_DOUBLE_EQ(transport.getCompFade(), 0.0);

    for (int i = 0; i < 480; ++i)
        transport.advance();
    const double faded = transport.getCompFade();

    // Back to the pair fading out: the fade turns round where it stands.
    retarget(4800, TimeMode::Repitch, 0.5, 0.0, 0.3, 0.2);
    EXPECT_DOUBLE_EQ(transport.getLoopComp(), 0.0);
    EXPECT_DOUBLE_EQ(transport.getPrevLoopComp(), 100.0);
    EXPECT_DOUBLE_EQ(transport.getCompFade(), 1.0 - faded);
    EXPECT_FALSE(transport.hasPendingComp());

    // A third pair waits for the running fade; a newer one replaces it.
    retarget(4800, TimeMode::Repitch, 0.5, 0.0, 200.0, 80.0);
    retarget(4800, TimeMode::Repitch, 0.5, 0.0, 210.0, 80.0);
    EXPECT_TRUE(transport.hasPendingComp());
    EXPECT_DOUBLE_EQ(transport.getLoopComp(), 0.0);

    while (transport.hasPendingComp())
        transport.advance();
    EXPECT_DOUBLE_EQ(transport.getLoopComp(), 210.0);
    EXPECT_DOUBLE_EQ(transport.getOutputComp(), 80.0);
    EXPECT_DOUBLE_EQ(transport.getPrevLoopComp(), 0.0);
    EXPECT_DOUBLE_EQ(transport.getCompFade(), 0.0);

    // The same pair again (within half a sample) cancels nothing and starts nothing.
    retarget(4800, TimeMode::Repitch, 0.5, 0.0, 210.4, 80.0);
    EXPECT_DOUBLE_EQ(transport.getLoopComp(), 210.0);
    EXPECT_FALSE(transport.hasPendingComp());
}

// Fully reversed: the output taps play the line backwards at normal speed
// (two marks come out in swapped order, as far apart as they went in), the
// second tap is silent and the loop tap still reads forwards.
TEST_F(TransportTest, FullReversePlaysOutputTapsBackwards)
{
    start(2000, TimeMode::Repitch, 0.5, 0.0, 0.0, 0.0, true);
    silence(2000);
    ASSERT_GE(transport.getReverseAmount(), 0.999);

    Taps taps;
    step(1.0f, &taps); // older mark
    for (int i = 1; i < 20; ++i)
        step(0.0f, &taps);
    step(0.25f, &taps); // newer mark, 20 samples later
    for (int i = 21; i < 4000; ++i)
        step(0.0f, &taps);

    EXPECT_FLOAT_EQ(taps.main[2000], 1.0f);
    EXPECT_FLOAT_EQ(taps.main[2020], 0.25f);
    EXPECT_TRUE(std::all_of(taps.tap2.begin(), taps.tap2.end(), [](float x) { return x == 0.0f; }));

    // Every well-windowed hit of the older mark follows a hit of the newer
    // one by exactly 20 samples (one such grain passes within a loop).
    int hits = 0;
    for (std::size_t i = 20; i < taps.tap1.size(); ++i)
    {
        const float older = taps.tap1[i];
        if (older < 0.5f)
            continue;
        ++hits;
        EXPECT_NEAR(taps.tap1[i - 20] / older, 0.25f, 0.03f) << "at " << i;
    }
    EXPECT_GE(hits, 1);
}

TEST_F(TransportTest, ReverseGrainsOfAShortLoopLastAtLeast16Samples)
{
    start(1.0, TimeMode::Repitch, 0.5, 0.0, 0.0, 0.0, true); // loop clamps to 5 samples
    Taps taps;
    for (int i = 0; i < 3000; ++i)
        step(1.0f, &taps);

    // On a constant line the two windows sum with a period of half a grain.
    const auto& out = taps.tap1;
    float spread = 0.0f;
    for (std::size_t i = 2000; i < 2100; ++i)
    {
        EXPECT_NEAR(out[i + 8], out[i], 1.0e-5f);
        spread = std::max(spread, std::abs(out[i + 5] - out[i]));
    }
    EXPECT_GT(spread, 0.05f);
}

TEST_F(TransportTest, UnpreparedLineReadsSilence)
{
    tsn::DelayBuffer unprepared;
    start(2000, TimeMode::Fade, 0.5, 0.0, 0.0, 0.0, true);
    for (int i = 0; i < 100; ++i)
    {
        float main = 1.0f, tap1 = 1.0f, tap2 = 1.0f;
        transport.process(unprepared, 0.0, main, tap1, tap2);
        EXPECT_EQ(main, 0.0f);
        EXPECT_EQ(tap1, 0.0f);
        EXPECT_EQ(tap2, 0.0f);
    }
}

} // namespace
