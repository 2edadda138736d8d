/*
 * Checks the per-sample values of tsn::Modulator, which are offsets of a read position in samples.
 * A modulator is prepared with sample rate, channel and seed, given a machine, an age and a period
 * through setTargets(), then stepped by process(); run() collects the values and the helpers
 * reduce them to a step size or a rate. The fixture prepares a modulator for the single-machine
 * tests, while tests that compare two modulators build their own from equal or deliberately
 * different seeds and channels.
 */
#include "engine/Modulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace
{

using tsn::Character;

constexpr double sampleRate = 48000.0;

// The modulator keeps its place between calls, so two runs in a row form one unbroken sequence.
std::vector<double> run(tsn::Modulator& modulator, int samples)
{
    std::vector<double> out(static_cast<std::size_t>(samples));
    for (auto& m : out)
        m = modulator.process();
    return out;
}

double largestStep(const std::vector<double>& m)
{
    double largest = 0.0;
    for (std::size_t i = 1; i < m.size(); ++i)
        largest = std::max(largest, std::abs(m[i] - m[i - 1]));
    return largest;
}

// Rate of the dominant slow oscillation, from rising crossings with hysteresis.
double dominantRate(const std::vector<double>& m, double threshold)
{
    // A crossing counts only after the signal has been below -threshold and then rises above
    // +threshold, so faster ripple smaller than that band cannot add crossings to the slow wave.
    std::vector<std::size_t> rising;
    bool low = false;
    for (std::size_t i = 0; i < m.size(); ++i)
    {
        if (m[i] < -threshold)
            low = true;
        else if (low && m[i] > threshold)
        {
            rising.push_back(i);
            low = false;
        }
    }
    if (rising.size() < 3)
        return 0.0;
    // N crossings enclose N - 1 periods. Ten crossings that span 960000 samples are nine periods
    // in 20 s, or 0.45 Hz.
    return (static_cast<double>(rising.size()) - 1.0) * sampleRate
           / static_cast<double>(rising.back() - rising.front());
}

class ModulatorTest : public testing::Test
{
protected:
    // Runs before every test on a new fixture object, so each test begins with the same channel
    // and seed, whatever ran before it.
    void SetUp() override { modulator.prepare(sampleRate, 0, 81); }

    tsn::Modulator modulator;
};

struct MachineCase
{
    Character character;
    float age;
    bool moves;
};

class ModulatorMachines : public ModulatorTest, public testing::WithParamInterface<MachineCase>
{
};

TEST_P(ModulatorMachines, OnlyModulatingMachinesMoveTheReadPosition)
{
    const auto& c = GetParam();
    modulator.setTargets(c.character, c.age, 0.35);
    const auto m = run(modulator, 48000);
    // The comparison with zero is exact: a still machine may not leave even a tiny remainder. NaN
    // also differs from zero and would pass as movement, which is why finiteness is checked
    // separately.
    const bool moved = std::any_of(m.begin(), m.end(), [](double x) { return x != 0.0; });
    EXPECT_EQ(moved, c.moves);
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](double x) { return std::isfinite(x); }));
}

// Bucket appears at both ends of the age range because age decides whether it moves. Studio is
// taken at full age to show that age alone does not set it moving.
INSTANTIATE_TEST_SUITE_P(Cases, ModulatorMachines,
                         testing::Values(MachineCase { Character::Studio, 1.0f, false },
                                         MachineCase { Character::Bucket, 0.0f, false },
                                         MachineCase { Character::Bucket, 1.0f, true },
                                         MachineCase { Character::Tape, 0.0f, true },
                                         MachineCase { Character::Ghost, 0.0f, true }));

// Ghost at age 0 is almost pure wow: depth 0.004 is a peak pitch deviation of
// 0.4 %, so at 0.45 Hz the read position swings by 0.004 x sr / (2 pi 0.45).
TEST_F(ModulatorTest, WowDepthIsAPeakPitchDeviation)
{
    modulator.setTargets(Character::Ghost, 0.0f, 0.35);
    const auto m = run(modulator, 20 * 48000);
    // The first second is dropped so that the start-up does not count. The 19 s left hold more
    // than eight periods at 0.45 Hz, enough for both the peak and the rate.
    const std::vector<double> settled(m.begin() + 48000, m.end());

    // 0.004 x 48000 / (2 pi x 0.45) is about 67.9 samples, so the threshold of 10 used for the
    // rate lies well inside the swing.
    const double expectedSwing = 0.004 * sampleRate / (2.0 * std::numbers::pi * 0.45);
    const double peak = std::max(std::abs(*std::max_element(settled.begin(), settled.end())),
                                 std::abs(*std::min_element(settled.begin(), settled.end())));
    EXPECT_NEAR(peak, expectedSwing, 0.05 * expectedSwing);
    EXPECT_NEAR(dominantRate(settled, 10.0), 0.45, 0.01);
}

struct RateCase
{
    double period;
    double rate;
};

class ModulatorTapeRate : public ModulatorTest, public testing::WithParamInterface<RateCase>
{
};

TEST_P(ModulatorTapeRate, TapeWowRateFollowsThePeriod)
{
    // By the formula below, a period of 2 s gives 1.4 x 0.125^0.4, about 0.61 Hz. A period of 0.05
    // s would give about 2.67 Hz and is held at 2, and 10 s would give about 0.32 Hz and is held
    // at 0.5.
    modulator.setTargets(Character::Tape, 1.0f, GetParam().period);
    const auto m = run(modulator, 30 * 48000);
    const std::vector<double> settled(m.begin() + 48000, m.end());
    EXPECT_NEAR(dominantRate(settled, 3.0), GetParam().rate, 0.03 * GetParam().rate);
}

// 1.4 x (0.25 / period)^0.4, clamped to 0.5 .. 2 Hz.
INSTANTIATE_TEST_SUITE_P(Cases, ModulatorTapeRate,
                         testing::Values(RateCase { 2.0, 1.4 * std::pow(0.125, 0.4) }, RateCase { 0.25, 1.4 },
                                         RateCase { 0.05, 2.0 }, RateCase { 10.0, 0.5 }));

// Without scrape the value is a straight line between the 32-sample control
// steps; Tape's scrape noise only starts above age 0.4.
TEST_F(ModulatorTest, ValueIsLinearBetweenControlStepsUntilScrapeStarts)
{
    // The second difference of three neighbours is zero on a straight line. Triples that reach
    // across a control step are skipped, since the slope may change there: of samples 48000 to
    // 48031, only 48001 to 48030 are examined.
    const auto curvature = [](const std::vector<double>& m) {
        double within = 0.0;
        for (std::size_t i = 48000; i + 1 < m.size(); ++i)
        {
            // Sample i is the first of a control segment when (i % 32) == 0.
            if (i % 32 == 0 || (i + 1) % 32 == 0)
                continue;
            within = std::max(within, std::abs(m[i + 1] - 2.0 * m[i] + m[i - 1]));
        }
        return within;
    };

    // Age 0.4 is the edge itself, so this also checks that scrape has not yet begun there. The
    // small allowance is for rounding.
    modulator.setTargets(Character::Tape, 0.4f, 0.5);
    EXPECT_LT(curvature(run(modulator, 96000)), 1.0e-9);

    tsn::Modulator scraped;
    // Same channel and seed as the fixture, so the age is all that differs between the two
    // measurements.
    scraped.prepare(sampleRate, 0, 81);
    scraped.setTargets(Character::Tape, 0.8f, 0.5);
    EXPECT_GT(curvature(run(scraped, 96000)), 1.0e-6);
}

TEST_F(ModulatorTest, SwitchingToStudioRampsDownToExactlyZero)
{
    modulator.setTargets(Character::Tape, 1.0f, 0.5);
    const auto before = run(modulator, 96000);
    double swing = 0.0;
    for (std::size_t i = 48000; i < before.size(); ++i)
        swing = std::max(swing, std::abs(before[i]));
    // The limits below are fractions of the swing, so the test stops here if the machine barely
    // moved. A swing of 5 allows steps of 0.05 samples.
    ASSERT_GT(swing, 5.0);

    modulator.setTargets(Character::Studio, 1.0f, 0.5);
    const auto after = run(modulator, 48000);

    // A jump would be of the order of the swing; the ramp moves by a hundredth at most.
    EXPECT_LT(std::abs(after.front() - before.back()), 0.01 * swing);
    // largestStep() sees only the steps inside `after`; the step from the last Tape value into it
    // is checked on its own above.
    EXPECT_LT(largestStep(after), 0.01 * swing);
    // Exact zeros at the end show that the ramp finishes, where a mere decay would leave a
    // remainder.
    EXPECT_TRUE(std::all_of(after.end() - 1000, after.end(), [](double x) { return x == 0.0; }));
}

TEST(Modulator, ChannelsAndSeedsGiveTheirOwnSequences)
{
    const auto sequence = [](int channel, std::uint32_t seed) {
        tsn::Modulator modulator;
        modulator.prepare(sampleRate, channel, seed);
        modulator.setTargets(Character::Tape, 0.7f, 0.5);
        return run(modulator, 24000);
    };

    // Equal channel and seed must repeat the sequence value for value, which the tests that
    // compare two modulators depend on.
    EXPECT_EQ(sequence(0, 81), sequence(0, 81));
    EXPECT_NE(sequence(0, 81), sequence(1, 81));
    EXPECT_NE(sequence(0, 81), sequence(0, 167));
}

TEST_F(ModulatorTest, NonsenseMachineValuesStayFinite)
{
    const float nanAge = std::numeric_limits<float>::quiet_NaN();
    // The modulator is not prepared again between periods, so a NaN that one period left in its
    // state would show up under the next. In the rate formula above, 0 divides by zero and -1
    // raises a negative number to a fractional power.
    for (const double period : { 0.0, -1.0, 1.0e9, std::numeric_limits<double>::quiet_NaN() })
    {
        modulator.setTargets(Character::Tape, 1.0f, period);
        const auto m = run(modulator, 4800);
        EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](double x) { return std::isfinite(x); })) << period;
    }
    modulator.setTargets(Character::Ghost, nanAge, 0.5);
    const auto m = run(modulator, 4800);
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](double x) { return std::isfinite(x); }));
}

// The polynomial sine of the fast path, over whole and fractional turns and
// the folds' edges, against the library's.
TEST(Modulator, SinTurnsStaysWithinItsBound)
{
    double largest = 0.0;
    const auto check = [&largest](double phase) {
        largest = std::max(largest, std::abs(tsn::sinTurns(phase) - std::sin(2.0 * std::numbers::pi * phase)));
    };
    // Covers 0 to 4 turns in steps of a millionth of a turn. The library's argument reaches about
    // 25, where its own rounding is a few 1e-15, far below the bound being tested.
    for (int i = 0; i <= 4000000; ++i)
        check(4.0 * i / 4000000.0);
    // The nudges land just beside the points where the quarter-turn folds meet. The smallest one
    // is lost to rounding at 3.75, where neighbouring doubles are about 4.4e-16 apart, but still
    // moves the edges up to 1.
    for (const double edge : { 0.25, 0.5, 0.75, 1.0, 3.75 })
        for (const double nudge : { -1.0e-16, -1.0e-12, 0.0, 1.0e-12 })
            check(std::max(0.0, edge + nudge));
    EXPECT_LE(largest, 1.0e-13);
}

// The fast path's modulation against the precise one, for every modulating
// machine over half a minute (scrape, phases past whole turns, the swing).
TEST(Modulator, FastPathStaysWithinANanosampleOfThePrecise)
{
    struct Machine
    {
        Character character;
        float age;
        double period;
    };
    for (const auto& m : { Machine { Character::Tape, 1.0f, 0.35 }, Machine { Character::Tape, 0.3f, 4.0 },
                           Machine { Character::Bucket, 0.8f, 0.5 }, Machine { Character::Ghost, 0.6f, 0.1 } })
        for (const int channel : { 0, 1, 2, 3 })
        {
            // Both get the same channel and seed and are stepped once per pass, so their random
            // parts coincide and the difference comes from the arithmetic alone.
            tsn::Modulator fast, precise;
            fast.prepare(sampleRate, channel, 5);
            precise.prepare(sampleRate, channel, 5);
            fast.setPreciseMath(false);
            precise.setPreciseMath(true);
            fast.setTargets(m.character, m.age, m.period);
            precise.setTargets(m.character, m.age, m.period);
            double largest = 0.0, peak = 0.0;
            for (int i = 0; i < 30 * 48000; ++i)
            {
                const double p = precise.process();
                largest = std::max(largest, std::abs(fast.process() - p));
                peak = std::max(peak, std::abs(p));
            }
            // Two modulators that stood still would agree perfectly, so real movement is required
            // before the agreement means anything.
            EXPECT_GT(peak, 0.01) << static_cast<int>(m.character);
            EXPECT_LE(largest, 1.0e-9) << static_cast<int>(m.character) << " channel " << channel;
        }
}

} // namespace
