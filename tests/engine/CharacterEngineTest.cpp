#include "engine/CharacterEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace tsn
{
namespace
{
constexpr double sr = 48000.0;
constexpr int tape = static_cast<int>(Character::Tape);
constexpr int bucket = static_cast<int>(Character::Bucket);
constexpr int ghost = static_cast<int>(Character::Ghost);
constexpr int studio = static_cast<int>(Character::Studio);

// Amplitude of the component at hz over the second half of the signal (Hann window).
double toneAmplitude(const std::vector<float>& y, double hz)
{
    const std::size_t start = y.size() / 2;
    const std::size_t n = y.size() - start;
    std::complex<double> sum;
    double weights = 0.0;
    for (std::size_t i = start; i < y.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i - start) / double(n));
        sum += w * double(y[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / sr);
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

std::vector<float> run(CharacterEngine& m, double hz, double amp, int samples = 48000)
{
    std::vector<float> y(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        y[std::size_t(i)] = m.process(float(amp * std::sin(2.0 * std::numbers::pi * hz * i / sr)));
    return y;
}

CharacterEngine machine(int character, float age, double period = 0.5, bool noise = false, float feedback = 0.5f,
                        std::uint32_t seed = 81)
{
    CharacterEngine m;
    m.prepare(sr, seed);
    m.update(character, age, noise, feedback, period, 2.0 * period * sr);
    return m;
}

double gainDb(int character, float age, double period, double hz, double amp = 0.001)
{
    auto m = machine(character, age, period);
    return 20.0 * std::log10(toneAmplitude(run(m, hz, amp), hz) / amp);
}

double rms(const std::vector<float>& y, std::size_t from = 0, std::size_t to = 0)
{
    to = to == 0 ? y.size() : to;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(y[i]) * y[i];
    return std::sqrt(sum / double(to - from));
}

// Gain of one loss one-pole (coefficient 1 - exp(-2 pi fc / sr)) at hz, in dB.
double onePoleDb(double fc, double hz)
{
    const double c = 1.0 - std::exp(-2.0 * std::numbers::pi * fc / sr);
    const auto z = std::polar(1.0, -2.0 * std::numbers::pi * hz / sr);
    return 20.0 * std::log10(std::abs(c / (1.0 - (1.0 - c) * z)));
}
} // namespace

TEST(CharacterEngine, StudioPassesTheLoopUntouchedEvenWithNoise)
{
    auto m = machine(studio, 1.0f, 0.5, true, 1.2f);
    for (int i = 0; i < 2000; ++i)
    {
        const float x = float(std::sin(i * 0.37)) * 0.7f;
        ASSERT_EQ(m.process(x), x);
    }
}

TEST(CharacterEngine, TapeHeadBumpSitsAt95HzForShortAnd40HzForLongPeriods)
{
    struct Case { double period; float age; double bumpHz; };
    for (const Case c : { Case { 0.06, 0.0f, 95.0 }, Case { 0.03, 1.0f, 95.0 }, Case { 4.0, 0.0f, 40.0 },
                          Case { 9.0, 1.0f, 40.0 } })
    {
        double peakHz = 0.0, peakDb = -100.0;
        for (double hz = 20.0; hz <= 200.0; hz += 5.0)
        {
            const double db = gainDb(tape, c.age, c.period, hz);
            if (db > peakDb)
                peakDb = db, peakHz = hz;
        }
        EXPECT_NEAR(peakHz, c.bumpHz, 5.0) << "period " << c.period;
        EXPECT_NEAR(peakDb, 1.5 + c.age, 0.15) << "period " << c.period;
    }
}

TEST(CharacterEngine, TapeLossCutoffFollowsPeriodAndAge)
{
    // Emphasis and saturation are the same in both settings of a pair, and the bump is far
    // below the measured band, so the difference is the two loss one-poles alone.
    struct Case { double periodA; float ageA; double fcA; double periodB; float ageB; double fcB; };
    for (const Case c : { Case { 0.06, 0.0f, 12000.0, 4.0, 0.0f, 5000.0 },
                          Case { 0.02, 1.0f, 8400.0, 6.0, 1.0f, 3500.0 },
                          Case { 0.06, 0.0f, 12000.0, 0.06, 1.0f, 8400.0 } })
        for (double hz : { 3000.0, 6000.0, 12000.0 })
        {
            const double measured = gainDb(tape, c.ageA, c.periodA, hz) - gainDb(tape, c.ageB, c.periodB, hz);
            const double expected = 2.0 * (onePoleDb(c.fcA, hz) - onePoleDb(c.fcB, hz));
            EXPECT_NEAR(measured, expected, 0.1) << c.fcA << " vs " << c.fcB << " at " << hz;
        }
}

TEST(CharacterEngine, TapeSaturatesLoudSignalsAndDriveRisesWithAge)
{
    const double quiet = gainDb(tape, 0.0f, 0.5, 1000.0, 0.001);
    EXPECT_NEAR(gainDb(tape, 0.0f, 0.5, 1000.0, 0.01), quiet, 0.05); // linear when quiet

    auto young = machine(tape, 0.0f);
    auto old = machine(tape, 1.0f);
    const auto loudYoung = run(young, 1000.0, 4.0);
    const auto loudOld = run(old, 1000.0, 4.0);
    double peak = 0.0;
    for (float y : loudYoung)
        peak = std::max(peak, double(std::abs(y)));
    EXPECT_LT(peak, 1.2);
    EXPECT_LT(toneAmplitude(loudYoung, 1000.0) / 4.0, 0.3);
    EXPECT_LT(toneAmplitude(loudOld, 1000.0), toneAmplitude(loudYoung, 1000.0));
}

TEST(CharacterEngine, BucketCutoffFollowsTheClock)
{
    // At its cut-off each filter stage gives 1 / damping (0.6 and 0.9); the 2:1 compander
    // doubles the filter's attenuation in dB.
    const double atCutoff = 2.0 * 20.0 * std::log10(0.6 * 0.9);
    struct Case { double period; double cutoffHz; };
    // 0.1 s: clock 40960 Hz, cut-off clamped to 16 kHz. 1 s: clock 4096 Hz, cut-off 1638.4 Hz.
    for (const Case c : { Case { 0.1, 16000.0 }, Case { 1.0, 1638.4 }, Case { 10.0, 1500.0 } })
    {
        EXPECT_NEAR(gainDb(bucket, 0.0f, c.period, c.cutoffHz, 0.1), atCutoff, 0.3) << c.period;
        EXPECT_NEAR(gainDb(bucket, 0.0f, c.period, c.cutoffHz / 8.0, 0.1), 0.0, 0.3) << c.period;
        if (c.cutoffHz * 2.0 < sr / 2.0)
        {
            EXPECT_LT(gainDb(bucket, 0.0f, c.period, c.cutoffHz * 2.0, 0.1), -35.0) << c.period;
        }
    }
    // At 32 kHz the cut-off is held below 0.45 x the sample rate.
    CharacterEngine m;
    m.prepare(32000.0, 81);
    m.update(bucket, 0.0f, false, 0.5f, 0.1, 6400.0);
    for (int i = 0; i < 4000; ++i)
        ASSERT_TRUE(std::isfinite(m.process(float(std::sin(i * 2.8)))));
}

TEST(CharacterEngine, BucketCompanderRestoresSteadyLevelAndClipsHard)
{
    for (double amp : { 0.01, 0.1, 0.5 })
        EXPECT_NEAR(gainDb(bucket, 0.0f, 0.5, 200.0, amp), 0.0, 1.0) << amp;

    auto m = machine(bucket, 0.0f);
    double peak = 0.0;
    for (float y : run(m, 200.0, 50.0))
        peak = std::max(peak, double(std::abs(y)));
    // Clipped to 1 inside (1.07 after the shaper), times at most 4 from the expander.
    EXPECT_LT(peak, 4.3);
}

TEST(CharacterEngine, BucketWhinesAtItsClockOnlyWhenOldAndSlow)
{
    struct Case { double period; float age; bool whine; };
    // 1 s: clock 4096 Hz. 0.1 s: clock 40960 Hz, above 15 kHz, so no whine.
    for (const Case c : { Case { 1.0, 1.0f, true }, Case { 1.0, 0.05f, false }, Case { 0.1, 1.0f, false } })
    {
        auto m = machine(bucket, c.age, c.period, true);
        const auto y = run(m, 100.0, 0.0);
        const double clockHz = 8192.0 / (2.0 * c.period);
        const double ratio = toneAmplitude(y, std::min(clockHz, 4096.0)) / toneAmplitude(y, 3000.0);
        if (c.whine)
        {
            EXPECT_GT(ratio, 10.0);
        }
        else
        {
            EXPECT_LT(ratio, 5.0);
        }
    }
}

TEST(CharacterEngine, GhostQuantisesRelativeToTheLevel)
{
    // A steady 0.5 settles the level envelope at 0.5, so the quantiser's full scale is 1.25.
    struct Case { float age; double levels; };
    for (const Case c : { Case { 0.0f, 16384.0 }, Case { 1.0f, 128.0 }, Case { 0.5f, 1448.1546878700492 } })
    {
        auto m = machine(ghost, c.age);
        float y = 0.0f;
        for (int i = 0; i < 96000; ++i)
            y = m.process(0.5f);
        const double expected = std::round(0.4 * c.levels) / c.levels * 1.25;
        // The float envelope stops a few ulps short of 0.5; one quantiser step is 7.6e-5 or more.
        EXPECT_NEAR(y, expected, 1.5e-5) << "age " << c.age;
    }
}

TEST(CharacterEngine, GhostHoldRateAndPostFilterFollowAge)
{
    // A 5 kHz tone held at 8 kHz (age 1) folds down to 3 kHz; held at 24 kHz it does not.
    auto young = machine(ghost, 0.0f);
    auto old = machine(ghost, 1.0f);
    const auto yYoung = run(young, 5000.0, 0.3);
    const auto yOld = run(old, 5000.0, 0.3);
    EXPECT_GT(toneAmplitude(yOld, 3000.0), 0.01);
    EXPECT_LT(toneAmplitude(yYoung, 3000.0), 0.003);

    // Gain at the post filter's cut-off (6 kHz, 2.5 kHz): its two one-poles, the
    // anti-alias pair at 0.4 x the hold rate and the hold's droop.
    EXPECT_NEAR(gainDb(ghost, 0.0f, 0.5, 6000.0, 0.3), -8.7, 0.4);
    EXPECT_NEAR(gainDb(ghost, 1.0f, 0.5, 2500.0, 0.3), -11.4, 0.4);
    EXPECT_NEAR(gainDb(ghost, 1.0f, 0.5, 100.0, 0.3), 0.0, 0.2);
}

TEST(CharacterEngine, NoiseIsBoostedSevenFoldFrom95To120PercentFeedback)
{
    struct Case { int character; float feedback; double boost; };
    for (const Case c : { Case { tape, 0.95f, 1.0 }, Case { tape, 1.075f, 2.5 }, Case { tape, 1.2f, 7.0 },
                          Case { tape, 1.5f, 7.0 }, Case { bucket, 1.2f, 7.0 }, Case { ghost, 1.2f, 7.0 } })
    {
        // Age 0: Ghost's crackle (which the boost leaves alone) is silent.
        // With a silent input the output is the noise alone, and the same seed draws the same noise.
        const float age = c.character == ghost ? 0.0f : 0.2f;
        auto plain = machine(c.character, age, 1.0, true, 0.5f);
        auto boosted = machine(c.character, age, 1.0, true, c.feedback);
        EXPECT_NEAR(rms(run(boosted, 1.0, 0.0)) / rms(run(plain, 1.0, 0.0)), c.boost, 1e-4 * c.boost)
            << c.character << " at " << c.feedback;
    }
}

TEST(CharacterEngine, TapeBurstSoundsFor4msOfEachLoopAndAtMostHalfOfIt)
{
    struct Case { double loopSamples; double burstSamples; };
    // 4 ms is 192 samples; a 200-sample loop limits it to 100.
    for (const Case c : { Case { 2400.0, 192.0 }, Case { 200.0, 100.0 } })
    {
        CharacterEngine m;
        m.prepare(sr, 81);
        m.update(tape, 1.0f, true, 0.5f, 0.5, c.loopSamples);
        const auto y = run(m, 1.0, 0.0, int(c.loopSamples * 200));
        const std::size_t loop = std::size_t(c.loopSamples);
        const std::size_t burst = std::size_t(c.burstSamples);
        double inside = 0.0, outside = 0.0;
        for (std::size_t start = loop; start + loop <= y.size(); start += loop)
        {
            inside += rms(y, start + burst / 8, start + burst - burst / 8);
            outside += rms(y, start + burst + burst / 8, start + loop - burst / 8);
        }
        EXPECT_GT(inside / outside, 2.0) << c.loopSamples;
    }
}

TEST(CharacterEngine, SameSeedGivesBitIdenticalNoise)
{
    for (int character : { tape, bucket, ghost })
    {
        auto a = machine(character, 1.0f, 1.0, true, 1.2f, 1234);
        auto b = machine(character, 1.0f, 1.0, true, 1.2f, 1234);
        auto other = machine(character, 1.0f, 1.0, true, 1.2f, 4321);
        const auto ya = run(a, 440.0, 0.2, 20000);
        const auto yb = run(b, 440.0, 0.2, 20000);
        const auto yOther = run(other, 440.0, 0.2, 20000);
        EXPECT_EQ(std::memcmp(ya.data(), yb.data(), ya.size() * sizeof(float)), 0) << character;
        EXPECT_NE(std::memcmp(ya.data(), yOther.data(), ya.size() * sizeof(float)), 0) << character;
    }
    // A zero seed is made odd: the noise still runs.
    auto zero = machine(tape, 1.0f, 1.0, true, 0.5f, 0);
    EXPECT_GT(rms(run(zero, 1.0, 0.0, 4800)), 0.0);
}

// 20 s of tones and noise (at rate, a half-second step each) stepping from -60 dB to +12 dB.
std::vector<float> steppedTonesAndNoise(double rate)
{
    const int samples = int(20.0 * rate);
    const int step = int(rate / 2.0);
    std::vector<float> in(static_cast<std::size_t>(samples));
    std::uint32_t seed = 0x2545F491u;
    for (int i = 0; i < samples; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double level = std::pow(10.0, (-60.0 + 72.0 * double(i / step) / 39.0) / 20.0);
        const double tone = std::sin(2.0 * std::numbers::pi * 220.0 * i / rate) + 0.5 * std::sin(2.0 * std::numbers::pi * 3100.0 * i / rate);
        const double white = double(seed >> 8) / double(1u << 24) - 0.5;
        in[std::size_t(i)] = float(level * ((i / (step / 2)) % 2 == 0 ? tone : white));
    }
    return in;
}

// The fast and the precise machine over the same input, in runs of 480.
std::pair<std::vector<float>, std::vector<float>> fastAndPrecise(int character, float age, bool noise, float feedback,
                                                                 double period, double rate,
                                                                 const std::vector<float>& in)
{
    CharacterEngine fast, precise;
    for (auto* m : { &fast, &precise })
    {
        m->prepare(rate, 4321);
        m->update(character, age, noise, feedback, period, 2.0 * period * rate);
    }
    precise.setPreciseMath(true);
    std::vector<float> a(in.size()), b(in.size());
    for (std::size_t from = 0; from < in.size(); from += 480)
    {
        const int n = int(std::min<std::size_t>(480, in.size() - from));
        fast.processRun(in.data() + from, a.data() + from, n);
        precise.processRun(in.data() + from, b.data() + from, n);
    }
    return { a, b };
}

// The largest difference, relative to the output's size from 1 up.
double worstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, double(std::abs(a[i] - b[i])) / std::max(1.0, double(std::abs(b[i]))));
    return worst;
}

// The fast path (float filters and hiss, the fast tanh, Ghost's float quantiser)
// against the library's math, over 20 s of tones and noise stepping from -60 dB to
// +12 dB: Tape and Bucket sample by sample, Ghost by its level, since one flipped
// quantiser step is as likely in either.
TEST(CharacterEngine, FastMathStaysCloseToThePreciseMachines)
{
    struct Case { int character; float age; bool noise; float feedback; double period; };
    const Case cases[] = {
        { tape, 0.3f, true, 0.38f, 0.5 },   { tape, 1.0f, true, 1.2f, 0.03 }, { tape, 0.0f, false, 0.5f, 4.0 },
        { bucket, 0.35f, true, 0.25f, 0.375 }, { bucket, 1.0f, true, 1.2f, 0.9 }, { bucket, 0.0f, false, 0.5f, 0.02 },
        { ghost, 0.6f, true, 0.4f, 0.5 },   { ghost, 1.0f, true, 1.2f, 0.3 }, { ghost, 0.0f, false, 0.5f, 2.0 },
    };
    const auto in = steppedTonesAndNoise(sr);
    for (const Case& c : cases)
    {
        const auto [a, b] = fastAndPrecise(c.character, c.age, c.noise, c.feedback, c.period, sr, in);
        if (c.character == ghost)
            EXPECT_NEAR(20.0 * std::log10(rms(a) / rms(b)), 0.0, 0.01) << c.age;
        else
            EXPECT_LE(worstDifference(a, b), 4.0e-7) << c.character << " " << c.age;
    }
}

// Bucket's fast filter stages are the precise ones rearranged, exact to double's
// rounding: without noise its output stays within a float ulp of the precise
// one, from the lowest cutoff at 192 kHz to the highest at 44.1 kHz.
TEST(CharacterEngine, BucketFastFiltersMatchThePreciseOnesOverTheirRange)
{
    struct Case { double rate; double period; float age; };
    const Case cases[] = {
        { 192000.0, 4.0, 1.0f }, // 1500 Hz: g = 0.025
        { 96000.0, 1.2, 0.5f }, { 48000.0, 0.375, 0.35f },
        { 44100.0, 0.02, 0.0f }, // 16 kHz: g = 2.3
    };
    for (const Case& c : cases)
    {
        const auto in = steppedTonesAndNoise(c.rate);
        const auto [a, b] = fastAndPrecise(bucket, c.age, false, 0.5f, c.period, c.rate, in);
        EXPECT_LE(worstDifference(a, b), 1.2e-7) << c.rate << " " << c.period;
    }
}

TEST(CharacterEngine, ResetClearsTheSignalState)
{
    for (int character : { tape, bucket, ghost })
    {
        auto m = machine(character, 0.7f, 0.5);
        run(m, 300.0, 0.9, 4800);
        m.reset();
        m.update(character, 0.7f, false, 0.5f, 0.5, 48000.0);
        auto fresh = machine(character, 0.7f, 0.5);
        const auto y = run(m, 300.0, 0.2, 4800);
        const auto yFresh = run(fresh, 300.0, 0.2, 4800);
        EXPECT_EQ(std::memcmp(y.data(), yFresh.data(), y.size() * sizeof(float)), 0) << character;
    }
}

TEST(CharacterEngine, ExtremeAndNonFiniteInputStaysFiniteAndRecovers)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f,
                          std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1e-42f };
    for (int character : { studio, tape, bucket, ghost })
    {
        auto m = machine(character, 1.0f, 1.0, true, 1.2f);
        for (int round = 0; round < 50; ++round)
            for (float x : bad)
                ASSERT_TRUE(std::isfinite(m.process(x))) << character << " on " << x;
        const auto y = run(m, 300.0, 0.2, 3 * 48000);
        for (float v : y)
            ASSERT_TRUE(std::isfinite(v)) << character;
        auto clean = machine(character, 1.0f, 1.0, true, 1.2f);
        EXPECT_NEAR(toneAmplitude(y, 300.0), toneAmplitude(run(clean, 300.0, 0.2, 3 * 48000), 300.0), 0.01)
            << character;
    }
    // Parameters out of range or not finite are held to their limits.
    CharacterEngine m;
    m.prepare(sr, 81);
    for (int character : { tape, bucket, ghost })
    {
        m.update(character, std::numeric_limits<float>::quiet_NaN(), true, std::numeric_limits<float>::quiet_NaN(),
                 std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(std::isfinite(m.process(float(std::sin(i * 0.1)))));
        m.update(character, 5.0f, true, 9.0f, 1e9, 0.0);
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(std::isfinite(m.process(float(std::sin(i * 0.1)))));
        EXPECT_EQ(m.getAge(), 1.0f);
        EXPECT_EQ(m.getPeriod(), 10.0);
    }
}

} // namespace tsn
