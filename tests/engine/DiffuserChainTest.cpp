#include "engine/DiffuserChain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace
{

using LoopChain = tsn::DiffuserChain<4>;
using OutputChain = tsn::DiffuserChain<2>;

template <typename Chain>
std::vector<float> impulseResponse(Chain& chain, int length)
{
    std::vector<float> out(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
        out[static_cast<size_t>(n)] = chain.process(n == 0 ? 1.0f : 0.0f);
    return out;
}

template <typename Chain>
void runSilence(Chain& chain, int count)
{
    for (int n = 0; n < count; ++n)
        chain.process(0.0f);
}

double energy(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return sum;
}

struct LengthCase
{
    double sampleRate;
    double loopLength;
    double outputLength;
};

void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz";
}

using DiffuserChainLengths = ::testing::TestWithParam<LengthCase>;

TEST_P(DiffuserChainLengths, TotalLengthIsTheSumOfTheStageDelays)
{
    const auto c = GetParam();
    LoopChain loop;
    OutputChain output;
    loop.prepare(c.sampleRate);
    output.prepare(c.sampleRate);
    EXPECT_EQ(loop.getTotalLength(), c.loopLength);
    EXPECT_EQ(output.getTotalLength(), c.outputLength);
}

// 48 kHz: 115 + 227 + (380 - 14) + (623 - 14) and 251 + 452. At 8 kHz the first
// loop stage would be 19 samples and is held at 32.
INSTANTIATE_TEST_SUITE_P(SampleRates, DiffuserChainLengths,
                         ::testing::Values(LengthCase{ 48000.0, 1317.0, 703.0 }, LengthCase{ 96000.0, 2659.0, 1405.0 },
                                           LengthCase{ 44100.0, 1207.0, 646.0 }, LengthCase{ 22050.0, 589.0, 322.0 },
                                           LengthCase{ 8000.0, 209.0, 117.0 }));

// The transport subtracts the total length from its reads, so an undiffused chain
// must be exactly that delay, whenever the impulse arrives (the oscillator keeps
// running but must not move an undiffused chain).
template <typename Chain>
void expectExactDelayAtAnyTime()
{
    Chain chain;
    chain.prepare(48000.0);
    const auto delay = static_cast<int>(chain.getTotalLength());
    for (int start : { 0, 4800, 13000, 31000 })
    {
        SCOPED_TRACE(start);
        chain.reset();
        runSilence(chain, start);
        const auto ir = impulseResponse(chain, delay + 200);
        for (int n = 0; n < static_cast<int>(ir.size()); ++n)
            ASSERT_EQ(ir[static_cast<size_t>(n)], n == delay ? 1.0f : 0.0f) << "sample " << n;
    }
}

TEST(DiffuserChain, UndiffusedChainIsAnExactDelay)
{
    expectExactDelayAtAnyTime<LoopChain>();
    expectExactDelayAtAnyTime<OutputChain>();
}

TEST(DiffuserChain, DiffusionKeepsEnergyAndSpreadsTheImpulse)
{
    OutputChain output;
    output.prepare(48000.0);
    output.setAmountTarget(OutputChain::amountFor(1.0));
    output.reset();
    const auto outIr = impulseResponse(output, 48000);
    EXPECT_NEAR(energy(outIr), 1.0, 1e-4);

    // Smeared: no single sample carries much of the impulse, and the direct path is g^4.
    LoopChain loop;
    loop.prepare(48000.0);
    loop.setAmountTarget(LoopChain::amountFor(1.0));
    loop.reset();
    const auto loopIr = impulseResponse(loop, 48000);
    float peak = 0.0f;
    for (float v : loopIr)
        peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 0.5f);
    EXPECT_NEAR(loopIr[0], std::pow(0.68, 4.0), 1e-5);
}

template <typename Chain>
double sineGain(double hz)
{
    Chain chain;
    chain.prepare(48000.0);
    chain.setAmountTarget(0.68);
    chain.reset();
    double inSum = 0.0;
    double outSum = 0.0;
    const int settle = 24000;
    const int count = 96000;
    for (int n = 0; n < settle + count; ++n)
    {
        const auto x = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * n / 48000.0));
        const float y = chain.process(x);
        if (n >= settle)
        {
            inSum += static_cast<double>(x) * x;
            outSum += static_cast<double>(y) * y;
        }
    }
    return std::sqrt(outSum / inSum);
}

TEST(DiffuserChain, SinesPassAtUnityGain)
{
    for (double hz : { 60.0, 440.0, 3000.0, 15000.0 })
        EXPECT_NEAR(sineGain<OutputChain>(hz), 1.0, 2e-3) << hz << " Hz";

    // The swept stages read between samples; the linear interpolation only dulls
    // the highs, and a little more with every pass.
    for (double hz : { 60.0, 440.0, 1000.0 })
        EXPECT_NEAR(sineGain<LoopChain>(hz), 1.0, 0.01) << hz << " Hz";
    EXPECT_GT(sineGain<LoopChain>(8000.0), 0.7);
}

TEST(DiffuserChain, CoefficientGlidesInTwentyMilliseconds)
{
    // The output chain's first output sample for an impulse is g^2.
    const double sr = 48000.0;
    const double coef = 1.0 - std::exp(-1.0 / (0.02 * sr));
    for (int wait : { 0, 480, 960, 4800 })
    {
        SCOPED_TRACE(wait);
        OutputChain chain;
        chain.prepare(sr);
        chain.setAmountTarget(0.68);
        runSilence(chain, wait);
        const double g = 0.68 * (1.0 - std::pow(1.0 - coef, wait + 1));
        EXPECT_NEAR(chain.process(1.0f), g * g, 1e-4);
    }

    // A reset jumps straight to the target.
    OutputChain chain;
    chain.prepare(sr);
    chain.setAmountTarget(0.68);
    chain.reset();
    EXPECT_NEAR(chain.process(1.0f), 0.68 * 0.68, 1e-6);
}

TEST(DiffuserChain, AmountForControlValues)
{
    EXPECT_DOUBLE_EQ(LoopChain::amountFor(0.0), 0.0);
    EXPECT_DOUBLE_EQ(LoopChain::amountFor(-1.0), 0.0);
    EXPECT_DOUBLE_EQ(LoopChain::amountFor(1.0), 0.68);
    EXPECT_DOUBLE_EQ(LoopChain::amountFor(3.0), 0.68);
    EXPECT_NEAR(LoopChain::amountFor(0.35), 0.326, 1e-3); // the Ghost machine's floor
    EXPECT_DOUBLE_EQ(OutputChain::amountFor(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

struct SweepCase
{
    double amount;
    int expectedShift; // samples at the oscillator's peak
};

void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << "amount " << c.amount;
}

using DiffuserChainSweep = ::testing::TestWithParam<SweepCase>;

// With stages 1, 2 and 4 passing directly (g each) and stage 3 delaying once
// (1 - g^2), one component of the impulse response sits exactly at stage 3's
// delay; likewise for stage 4. No other path lands on these samples, so their
// positions show the sweep.
TEST_P(DiffuserChainSweep, LateLoopStagesSweepInOppositeDirections)
{
    const auto c = GetParam();
    const int stage3 = 380 - 14;
    const int stage4 = 623 - 14;
    const double pathGain = c.amount * c.amount * c.amount * (1.0 - c.amount * c.amount);
    const int quarterCycle = static_cast<int>(48000.0 / (4.0 * 0.9));

    // The oscillator starts at 0, so it peaks a quarter cycle in and bottoms out
    // at three quarters; the impulse goes in so that the taps are read there.
    for (int direction : { 1, -1 })
    {
        SCOPED_TRACE(direction);
        LoopChain chain;
        chain.prepare(48000.0);
        chain.setAmountTarget(c.amount);
        chain.reset();
        runSilence(chain, (direction > 0 ? quarterCycle : 3 * quarterCycle) - 480);
        const auto ir = impulseResponse(chain, 1000);
        const int shift = direction * c.expectedShift;
        const auto at = [&](int n) { return static_cast<double>(ir[static_cast<size_t>(n)]); };

        EXPECT_NEAR(at(stage3 + shift), pathGain, 0.05 * pathGain);
        EXPECT_NEAR(at(stage3), 0.0, 0.05 * pathGain);
        EXPECT_NEAR(at(stage3 - shift), 0.0, 0.05 * pathGain);
        EXPECT_NEAR(at(stage4 - shift), pathGain, 0.05 * pathGain);
        EXPECT_NEAR(at(stage4), 0.0, 0.05 * pathGain);
        EXPECT_NEAR(at(stage4 + shift), 0.0, 0.05 * pathGain);
    }
}

// Full depth from an amount of 0.1 up; below that the depth scales with 10 x amount.
INSTANTIATE_TEST_SUITE_P(Depths, DiffuserChainSweep,
                         ::testing::Values(SweepCase{ 0.68, 12 }, SweepCase{ 0.1, 12 }, SweepCase{ 0.05, 6 }));

TEST(DiffuserChain, OutputChainIsNotModulated)
{
    OutputChain chain;
    chain.prepare(48000.0);
    chain.setAmountTarget(0.68);
    chain.reset();
    const auto first = impulseResponse(chain, 12000);
    chain.reset();
    runSilence(chain, 13000);
    const auto later = impulseResponse(chain, 12000);
    for (size_t n = 0; n < first.size(); ++n)
        ASSERT_NEAR(first[n], later[n], 1e-6) << "sample " << n;
}

// Half a minute at full sweep on bright input, where a read position off by a
// hair shows most: the fast path (float interpolation, interleaved oscillator)
// stays within a few float steps of the precise one.
TEST(DiffuserChain, FastPathStaysCloseToThePreciseOverHalfAMinute)
{
    std::array<LoopChain, 4> chains; // fast pair, precise pair
    for (size_t j = 0; j < chains.size(); ++j)
    {
        chains[j].prepare(48000.0);
        chains[j].setPreciseMath(j >= 2);
        chains[j].setAmountTarget(0.68);
        chains[j].reset();
    }
    constexpr int run = 128;
    std::array<std::array<float, run>, 4> x {};
    double worst = 0.0;
    for (int done = 0; done < 30 * 48000; done += run)
    {
        for (int k = 0; k < run; ++k)
        {
            const double t = static_cast<double>(done + k) / 48000.0;
            const auto v = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 5100.0 * t)
                                              + 0.2 * std::sin(2.0 * std::numbers::pi * 11300.0 * t + 1.0));
            x[0][static_cast<size_t>(k)] = x[2][static_cast<size_t>(k)] = v;
            x[1][static_cast<size_t>(k)] = x[3][static_cast<size_t>(k)] = -v;
        }
        LoopChain::processPairRun(chains[0], chains[1], x[0].data(), x[1].data(), run);
        LoopChain::processPairRun(chains[2], chains[3], x[2].data(), x[3].data(), run);
        for (size_t k = 0; k < run; ++k)
            for (size_t c = 0; c < 2; ++c)
                worst = std::max(worst, std::abs(static_cast<double>(x[c][k]) - x[c + 2][k]));
    }
    EXPECT_LT(worst, 3.0e-7);
}

TEST(DiffuserChain, BadInputAndTargetsCannotPoisonTheStages)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (double target : { 0.68, 5.0, -3.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE(target);
        LoopChain chain;
        chain.prepare(44100.0);
        chain.setAmountTarget(target);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
        for (int n = 0; n < 96000; ++n)
        {
            float x = noise(rng);
            if (n % 5000 == 17)
                x = (n / 5000) % 2 ? nan : inf;
            ASSERT_TRUE(std::isfinite(chain.process(x))) << "sample " << n;
        }
    }
}

} // namespace
