#include "engine/PitchShifter.h"

#include "DelayTestSupport.h"
#include "engine/DelayBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using tsn::PitchShifter;

constexpr double sr = 48000.0;
constexpr int quartz = PitchShifter::quartzMode;
constexpr int slide = PitchShifter::slideMode;

int samples(double seconds)
{
    return static_cast<int>(seconds * sr);
}

// Feeds a sine and records the output; keeps its phase across calls.
struct SineRun
{
    SineRun(PitchShifter& s, double frequency) : shifter(s), hz(frequency) {}

    PitchShifter& shifter;
    double hz;
    double amplitude = 0.5;
    long long n = 0;
    std::vector<float> out;

    void run(int count)
    {
        for (int i = 0; i < count; ++i, ++n)
        {
            const auto x = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / sr));
            out.push_back(shifter.process(x));
        }
    }
};

// Frequency from the upward zero crossings (interpolated) in [from, to).
double frequency(const std::vector<float>& x, size_t from, size_t to)
{
    return tsn::testing::frequencyIn(x, from, to, sr);
}

float maxStep(const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t n = std::max<size_t>(from, 1); n < to; ++n)
        step = std::max(step, std::abs(x[n] - x[n - 1]));
    return step;
}

struct RatioCase
{
    int mode;
    double semitones;
};

void PrintTo(const RatioCase& c, std::ostream* os)
{
    *os << (c.mode == quartz ? "Quartz " : "Slide ") << c.semitones << " st";
}

using PitchShifterRatio = ::testing::TestWithParam<RatioCase>;

TEST_P(PitchShifterRatio, OutputFrequencyFollowsTheSemitones)
{
    const auto c = GetParam();
    PitchShifter shifter;
    shifter.prepare(sr, 11);
    shifter.update(c.mode, c.semitones);
    // At 400 Hz half a grain is a whole number of cycles in both modes, so the
    // crossfades between the grains do not bend the zero-crossing count.
    SineRun sine{ shifter, 400.0 };
    sine.run(samples(1.5));
    const double expected = 400.0 * std::exp2(c.semitones / 12.0);
    const double measured = frequency(sine.out, static_cast<size_t>(samples(0.5)), sine.out.size());
    EXPECT_NEAR(measured / expected, 1.0, 0.01) << "measured " << measured << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Shifts, PitchShifterRatio,
                         ::testing::Values(RatioCase{ quartz, 12.0 }, RatioCase{ quartz, -12.0 }, RatioCase{ quartz, 24.0 },
                                           RatioCase{ quartz, 0.0 }, RatioCase{ slide, 7.0 }, RatioCase{ slide, -5.0 },
                                           RatioCase{ slide, -24.0 }, RatioCase{ slide, 12.0 }));

// After a reset the ratio is 1; the next update then jumps (Quartz) or glides with
// an 80 ms time constant (Slide) to an octave up.
TEST(PitchShifter, QuartzJumpsAndSlideGlidesAfterReset)
{
    for (int mode : { quartz, slide })
    {
        SCOPED_TRACE(mode);
        PitchShifter shifter;
        shifter.prepare(sr, 11);
        shifter.update(mode, 12.0);
        SineRun sine{ shifter, 400.0 };
        sine.run(samples(0.3));
        shifter.reset();
        const size_t resetAt = sine.out.size();
        sine.run(samples(0.25));
        EXPECT_NEAR(frequency(sine.out, resetAt + samples(0.08), sine.out.size()), 400.0, 4.0);

        shifter.update(mode, 12.0);
        const size_t changeAt = sine.out.size();
        sine.run(samples(0.8));
        const auto ratioIn = [&](double from, double to)
        { return frequency(sine.out, changeAt + samples(from), changeAt + samples(to)) / 400.0; };

        if (mode == quartz)
        {
            EXPECT_NEAR(ratioIn(0.005, 0.04), 2.0, 0.1);
        }
        else
        {
            EXPECT_LT(ratioIn(0.005, 0.04), 1.5);
            // 2 - exp(-t / 80 ms) averaged over 70..90 ms is about 1.63.
            EXPECT_NEAR(ratioIn(0.07, 0.09), 1.63, 0.05);
        }
        EXPECT_NEAR(ratioIn(0.4, 0.8), 2.0, 0.04);
    }
}

struct LatencyCase
{
    double sampleRate;
    int mode;
};

void PrintTo(const LatencyCase& c, std::ostream* os)
{
    *os << (c.mode == quartz ? "Quartz at " : "Slide at ") << c.sampleRate << " Hz";
}

using PitchShifterLatency = ::testing::TestWithParam<LatencyCase>;

// At ratio 1 the two grains stand still at phases 0.25 and 0.75 with equal
// windows, so an impulse comes back as two taps centred on the grain centre.
TEST_P(PitchShifterLatency, ImpulseIsCentredOnTheReportedLatency)
{
    const auto c = GetParam();
    PitchShifter shifter;
    shifter.prepare(c.sampleRate, 5);
    shifter.update(c.mode, 0.0);
    for (int n = 0; n < static_cast<int>(0.05 * c.sampleRate); ++n) // let a mode change settle
        shifter.process(0.0f);

    const double latency = shifter.getLatency();
    EXPECT_DOUBLE_EQ(latency, 0.03 * c.sampleRate + 4.0);

    double weight = 0.0;
    double moment = 0.0;
    for (int n = 0; n < static_cast<int>(0.1 * c.sampleRate); ++n)
    {
        const float y = shifter.process(n == 0 ? 1.0f : 0.0f);
        weight += y;
        moment += y * static_cast<double>(n);
    }
    EXPECT_NEAR(weight, std::sqrt(2.0), 1e-3);
    // A read at delay 1 returns the sample just written, so delay d is d - 1 samples late.
    EXPECT_NEAR(moment / weight, latency - 1.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Modes, PitchShifterLatency,
                         ::testing::Values(LatencyCase{ 48000.0, quartz }, LatencyCase{ 48000.0, slide },
                                           LatencyCase{ 44100.0, quartz }, LatencyCase{ 96000.0, slide }));

// With a constant input every grain reads 1, so the output is the sum of the two
// windows. Slide restarts a grain exactly opposite the other (the sum glides
// between 1 and sqrt 2); Quartz restarts it up to 0.08 of a cycle off the other,
// which may itself be 0.08 off, so the window steps stay below sin(0.16 pi).
TEST(PitchShifter, QuartzRestartsJitterAndSlideRestartsExactly)
{
    for (int mode : { quartz, slide })
    {
        SCOPED_TRACE(mode);
        PitchShifter shifter;
        shifter.prepare(sr, 11);
        shifter.update(mode, 12.0);
        std::vector<float> out;
        for (int n = 0; n < samples(1.5); ++n)
            out.push_back(shifter.process(1.0f));
        const auto from = static_cast<size_t>(samples(0.5));
        float low = 10.0f;
        float high = -10.0f;
        for (size_t n = from; n < out.size(); ++n)
        {
            low = std::min(low, out[n]);
            high = std::max(high, out[n]);
        }
        const float step = maxStep(out, from, out.size());
        if (mode == slide)
        {
            EXPECT_GT(low, 0.995f);
            EXPECT_LT(high, 1.4143f);
            EXPECT_LT(step, 0.005f);
        }
        else
        {
            EXPECT_GT(step, 0.05f);
            EXPECT_LT(step, std::sin(0.16 * std::numbers::pi) + 0.01);
            EXPECT_GT(low, std::cos(0.08 * std::numbers::pi) - 0.01);
            EXPECT_LT(high, 2.0 * std::cos(0.21 * std::numbers::pi) + 0.01);
        }
    }
}

// A mode change fades between the two grain sets, so no sample step is larger
// than the two modes' own steps added.
TEST(PitchShifter, ModeChangeCrossfadesWithoutClicks)
{
    auto steadyStep = [](int mode)
    {
        PitchShifter shifter;
        shifter.prepare(sr, 3);
        shifter.update(mode, 0.0);
        SineRun sine{ shifter, 300.0 };
        sine.run(samples(0.5));
        return maxStep(sine.out, static_cast<size_t>(samples(0.2)), sine.out.size());
    };
    const float bound = steadyStep(quartz) + steadyStep(slide);

    for (int from : { quartz, slide })
    {
        SCOPED_TRACE(from);
        const int to = from == quartz ? slide : quartz;
        PitchShifter shifter;
        shifter.prepare(sr, 3);
        shifter.update(from, 0.0);
        SineRun sine{ shifter, 300.0 };
        sine.run(samples(0.3));
        const size_t changeAt = sine.out.size();
        shifter.update(to, 0.0);
        sine.run(samples(0.1));
        EXPECT_LT(maxStep(sine.out, changeAt - 1, sine.out.size()), bound);
    }
}

// Quartz -> Slide -> Quartz within 30 ms runs the same fade back: 10 ms into the
// fade and 10 ms back, the output is again exactly the one of a shifter that
// never left Quartz (a third grain set would still be fading in).
TEST(PitchShifter, ChangingBackMidFadeReversesTheFade)
{
    PitchShifter steady;
    PitchShifter toggled;
    steady.prepare(sr, 9);
    toggled.prepare(sr, 9);
    steady.update(quartz, 0.0);
    toggled.update(quartz, 0.0);
    SineRun a{ steady, 300.0 };
    SineRun b{ toggled, 300.0 };
    a.run(samples(0.2));
    b.run(samples(0.2));

    const size_t switchAt = b.out.size();
    toggled.update(slide, 0.0);
    a.run(samples(0.01));
    b.run(samples(0.01));
    const size_t backAt = b.out.size();
    EXPECT_GT(std::abs(a.out[backAt - 1] - b.out[backAt - 1]), 1e-3f); // the fade is under way
    toggled.update(quartz, 0.0);
    a.run(samples(0.03));
    b.run(samples(0.03));

    const size_t doneAt = backAt + static_cast<size_t>(samples(0.01)) + 2;
    for (size_t n = doneAt; n < a.out.size(); ++n)
        ASSERT_FLOAT_EQ(a.out[n], b.out[n]) << "sample " << n - switchAt << " after the first change";
}

TEST(PitchShifter, StaysFiniteUnderAbuse)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> pitches{ 24.0, -24.0, 100.0, -100.0, nan, inf, -inf, 0.0, 7.0 };
    PitchShifter shifter;
    shifter.prepare(44100.0, 0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-8.0f, 8.0f);
    for (int block = 0; block < 400; ++block)
    {
        if (block % 50 == 49)
            shifter.reset();
        shifter.update(static_cast<int>(rng() % 3), pitches[rng() % pitches.size()]);
        for (int n = 0; n < 256; ++n)
        {
            float x = noise(rng);
            if (n == 100)
                x = block % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            const float y = shifter.process(x);
            ASSERT_TRUE(std::isfinite(y)) << "block " << block << " sample " << n;
            ASSERT_LT(std::abs(y), 8.0f * 2.0f);
        }
    }
}


// Runs of any length give exactly the sample-by-sample output: glides, jumps,
// mode fades, restarts, the mix ramping in and out, and non-finite input.
TEST(PitchShifter, RunsEqualSamplesOneByOne)
{
    for (const bool precise : { true, false })
    {
        SCOPED_TRACE(precise ? "precise" : "fast");
        PitchShifter single;
        PitchShifter runs;
        single.prepare(sr, 77u);
        runs.prepare(sr, 77u);
        single.setPreciseMath(precise);
        runs.setPreciseMath(precise);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
        const std::vector<double> pitches{ 7.0, -12.0, 24.0, -24.0, 0.005, 3.5 };
        float amount = 0.0f;
        long long at = 0;
        for (int block = 0; block < 240; ++block)
        {
            const int mode = (block / 40) % 2 == 0 ? slide : quartz;
            single.update(mode, pitches[static_cast<size_t>(block / 15) % pitches.size()]);
            runs.update(mode, pitches[static_cast<size_t>(block / 15) % pitches.size()]);
            if (block == 150)
            {
                single.reset();
                runs.reset();
            }
            const float target = (block / 25) % 4 == 3 ? 0.0f : 1.0f;
            const int length = 1 + static_cast<int>(rng() % 128);
            std::vector<float> in(static_cast<size_t>(length)), mix(in.size());
            for (size_t k = 0; k < in.size(); ++k, ++at)
            {
                in[k] = at % 997 == 500 ? std::numeric_limits<float>::quiet_NaN() : noise(rng);
                amount += (target - amount) * 0.01f;
                mix[k] = amount;
            }
            std::vector<float> expected = in;
            for (size_t k = 0; k < in.size(); ++k)
                if (mix[k] > 0.001f)
                    expected[k] += (single.process(expected[k]) - expected[k]) * mix[k];
            std::vector<float> got = in;
            runs.processRun(got.data(), mix.data(), length);
            for (size_t k = 0; k < in.size(); ++k)
                if (!std::isnan(expected[k]) || !std::isnan(got[k]))
                    ASSERT_EQ(expected[k], got[k]) << "block " << block << " sample " << k;
        }
    }
}

// A run mixes in exactly the samples whose amount is above the threshold, wherever
// in the run the only such sample lies.
TEST(PitchShifter, PairRunsShiftOnlyTheSamplesMixedIn)
{
    for (const bool precise : { true, false })
    {
        SCOPED_TRACE(precise ? "precise" : "fast");
        PitchShifter singles[2];
        PitchShifter pair[2];
        for (int ch = 0; ch < 2; ++ch)
            for (auto* shifters : { singles, pair })
            {
                shifters[ch].prepare(sr, 5u + 7u * static_cast<std::uint32_t>(ch));
                shifters[ch].setPreciseMath(precise);
                shifters[ch].update(slide, 12.0);
            }
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
        constexpr int length = 9;
        for (int round = 0; round < 40; ++round)
            for (int only = 0; only < length; ++only)
            {
                std::vector<float> in[2] = { std::vector<float>(length), std::vector<float>(length) };
                std::vector<float> mix(length, 0.0f);
                mix[static_cast<size_t>(only)] = 0.5f;
                for (auto& x : in)
                    for (auto& v : x)
                        v = noise(rng);
                std::vector<float> expected[2] = { in[0], in[1] };
                for (int ch = 0; ch < 2; ++ch)
                {
                    float& v = expected[ch][static_cast<size_t>(only)];
                    v += (singles[ch].process(v) - v) * 0.5f;
                }
                std::vector<float> got[2] = { in[0], in[1] };
                PitchShifter::processRunPair(pair[0], pair[1], got[0].data(), got[1].data(), mix.data(), length,
                                             tsn::DelayBuffer::hasWideVectors());
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ(expected[ch], got[ch]) << "round " << round << " only " << only;
            }
    }
}

struct PairCase
{
    const char* name;
    int firstMode;
    int modeEvery;  // blocks between mode changes, 0 for none
    std::vector<double> pitches;
    int pitchEvery; // blocks per pitch
    int shortest, longest;
    int blocks;
    bool mixRamps;     // pitch turned off and on again, ramping inside runs
    bool outOfStep;    // only the right channel resets, then takes its own pitch for a while
    bool nanInput;
    double rate = sr; // low rates take steps past the series' range
};

void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.name;
}

using PitchShifterPair = ::testing::TestWithParam<std::tuple<PairCase, bool>>;

// Both channels of an engine run together give exactly what each channel gives
// sample by sample, with the grains in two registers and, where the processor
// has them, in one wide register; with the precise math and with the fast.
TEST_P(PitchShifterPair, RunsEqualEachChannelSampleBySample)
{
    const PairCase& c = std::get<0>(GetParam());
    const bool precise = std::get<1>(GetParam());
    const bool wide = tsn::DelayBuffer::hasWideVectors();
    PitchShifter singles[2];
    PitchShifter pair[2];
    PitchShifter widePair[2];
    for (int ch = 0; ch < 2; ++ch)
        for (auto* shifters : { singles, pair, widePair })
        {
            shifters[ch].prepare(c.rate, 11u + 43u * static_cast<std::uint32_t>(ch));
            shifters[ch].setPreciseMath(precise);
        }
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    float amount = c.mixRamps ? 0.0f : 1.0f;
    long long at = 0;
    for (int block = 0; block < c.blocks; ++block)
    {
        const int mode = c.modeEvery == 0 || (block / c.modeEvery) % 2 == 0 ? c.firstMode : 1 - c.firstMode;
        const double pitch = c.pitches[static_cast<size_t>(block / c.pitchEvery) % c.pitches.size()];
        for (int ch = 0; ch < 2; ++ch)
        {
            const double own = c.outOfStep && ch == 1 && block >= 50 && block < 60 ? pitch + 1.0 : pitch;
            for (auto* shifters : { singles, pair, widePair })
            {
                shifters[ch].update(mode, own);
                if (c.outOfStep && block == 30 && ch == 1)
                    shifters[ch].reset();
            }
        }
        const float target = c.mixRamps && (block / 7) % 3 == 2 ? 0.0f : 1.0f;
        const int length = c.shortest + static_cast<int>(rng() % static_cast<unsigned>(c.longest - c.shortest + 1));
        const auto size = static_cast<size_t>(length);
        std::vector<float> in[2] = { std::vector<float>(size), std::vector<float>(size) };
        std::vector<float> mix(size);
        for (size_t k = 0; k < mix.size(); ++k, ++at)
        {
            for (auto& x : in)
                x[k] = noise(rng);
            if (c.nanInput && at % 997 == 500)
                in[0][k] = std::numeric_limits<float>::quiet_NaN();
            amount += (target - amount) * 0.05f;
            mix[k] = amount;
        }
        std::vector<float> expected[2] = { in[0], in[1] };
        for (int ch = 0; ch < 2; ++ch)
            for (size_t k = 0; k < mix.size(); ++k)
                if (mix[k] > 0.001f)
                    expected[ch][k] += (singles[ch].process(expected[ch][k]) - expected[ch][k]) * mix[k];
        for (const bool inOne : { false, true })
        {
            if (inOne && !wide)
                continue;
            PitchShifter* shifters = inOne ? widePair : pair;
            std::vector<float> got[2] = { in[0], in[1] };
            PitchShifter::processRunPair(shifters[0], shifters[1], got[0].data(), got[1].data(), mix.data(), length,
                                         inOne);
            for (int ch = 0; ch < 2; ++ch)
                for (size_t k = 0; k < mix.size(); ++k)
                    if (!std::isnan(expected[ch][k]) || !std::isnan(got[ch][k]))
                        ASSERT_EQ(expected[ch][k], got[ch][k])
                            << (inOne ? "wide, " : "") << "block " << block << " channel " << ch << " sample " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PitchShifterPair,
    ::testing::Combine(::testing::Values(PairCase { "SlideGlidesOverRunsOfAnyLength", slide, 0, { 7.0, -12.0, 24.0, -24.0 }, 6, 1, 300, 120,
                                 false, false, false },
                      PairCase { "QuartzJumpsWithJitteredRestarts", quartz, 0, { 24.0, -24.0, 5.0 }, 5, 1, 300, 90,
                                 false, false, false },
                      PairCase { "ModeFadesAndPitchTurnedOnAndOff", slide, 20, { 7.0, -5.0, 12.0 }, 9, 1, 128, 160,
                                 true, false, false },
                      PairCase { "ChannelsOutOfStep", slide, 0, { -7.0, 19.0 }, 25, 1, 200, 120, false, true, true },
                      PairCase { "SmallShiftsResyncBetweenRestarts", quartz, 0, { 0.5, -1.0 }, 100, 1, 300, 300,
                                 false, false, false },
                      PairCase { "MixesAndLinesOutOfStep", quartz, 0, { 5.0, -9.0 }, 30, 1, 200, 240, true, true,
                                 false },
                      PairCase { "GlideSettlesAndWindowsResync", slide, 0, { 7.0 }, 1000, 200, 300, 520, false,
                                 false, false },
                      PairCase { "LowRateJumpsPastTheSeries", quartz, 0, { 24.0, -24.0, 12.0 }, 1, 1, 150, 300, false,
                                 false, false, 1000.0 }),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<PairCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Precise" : "Fast");
    });

} // namespace

namespace
{

// The fast series of a window's turn against the library's sin and cos over the
// angles it takes (larger ones go to the library).
TEST(PitchShifterFast, TurnsStayWithinTheirBound)
{
    double worst = 0.0;
    for (int i = -(1 << 16); i <= 1 << 16; ++i)
    {
        const double x = 0.05 * static_cast<double>(i) / static_cast<double>(1 << 16);
        double s = 0.0;
        double c = 0.0;
        PitchShifter::fastTurn(x, s, c);
        worst = std::max({ worst, std::abs(s - std::sin(x)), std::abs(c - std::cos(x)) });
    }
    EXPECT_LT(worst, 2.3e-16); // two steps of a double near 1
}

struct FastCase
{
    const char* name;
    int mode;
    std::vector<double> pitches; // one per tenth of a second
    double rate;
};

void PrintTo(const FastCase& c, std::ostream* os)
{
    *os << c.name;
}

using PitchShifterFastBound = ::testing::TestWithParam<FastCase>;

// The fast reads and turns follow the precise ones sample for sample, within a
// few float steps of a full-scale input, through glides, jumps and restarts.
TEST_P(PitchShifterFastBound, StaysCloseToThePreciseOutput)
{
    const FastCase& c = GetParam();
    PitchShifter precise;
    PitchShifter fast;
    precise.prepare(c.rate, 21u);
    fast.prepare(c.rate, 21u);
    precise.setPreciseMath(true);
    fast.setPreciseMath(false);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const int block = static_cast<int>(c.rate * 0.1);
    double worst = 0.0;
    std::vector<float> mix(static_cast<size_t>(block), 1.0f);
    for (const double pitch : c.pitches)
    {
        precise.update(c.mode, pitch);
        fast.update(c.mode, pitch);
        std::vector<float> a(static_cast<size_t>(block));
        for (auto& x : a)
            x = noise(rng);
        std::vector<float> b = a;
        precise.processRun(a.data(), mix.data(), block);
        fast.processRun(b.data(), mix.data(), block);
        for (size_t k = 0; k < a.size(); ++k)
            worst = std::max(worst, static_cast<double>(std::abs(a[k] - b[k])));
    }
    EXPECT_LT(worst, 4.0e-7);
    EXPECT_GT(worst, 0.0); // the fast path is taken
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PitchShifterFastBound,
    ::testing::Values(FastCase { "SlideGlides", slide, { 7.0, -12.0, 24.0, -24.0, 0.3, 12.0 }, sr },
                      FastCase { "QuartzJumps", quartz, { 24.0, -24.0, 5.0, -0.5, 19.0, 0.0 }, sr },
                      FastCase { "HighRate", slide, { -24.0, 24.0, 1.0 }, 192000.0 },
                      FastCase { "LowRateLargeSteps", quartz, { 24.0, -24.0, 12.0, -7.0 }, 1000.0 }),
    [](const ::testing::TestParamInfo<FastCase>& info) { return std::string(info.param.name); });

} // namespace
