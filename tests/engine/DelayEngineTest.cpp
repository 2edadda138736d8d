/*
 * Feeds known signals (impulses, tones, noise bursts, silence) through a delay engine and checks
 * the rendered audio by position, level, frequency or step size. Engine state lives on between
 * runs of one rig, so many tests work in phases: fill the loop, change a setting, render again,
 * then measure only after the transition. Tests that need a clean start build a second rig
 * instead. Expected values follow from the settings, such as period, feedback and input amplitude,
 * and not from stored recordings.
 */
#include "DelayTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tsn;
using namespace tsn::testing;

namespace
{
// Pairs an engine with the global settings used for its renders. Both persist between calls to
// run, so a test can change globals or the snapshot and go on with whatever is already circulating
// in the loop.
struct Engine
{
    DelayEngine engine;
    GlobalSnapshot globals;

    // The engine is prepared here, before any run can reach it. The seed matters only to tests
    // that compare renders bit for bit.
    explicit Engine(double rate = sr, std::uint32_t seed = 81u) { engine.prepare(rate, seed); }

    // Feeds the same mono signal to both inputs, which is why most tests measure the left channel
    // alone.
    Stereo run(const EngineSnapshot& e, const std::vector<float>& in, bool pingPong = false)
    {
        return runEngine(engine, e, globals, in, in, pingPong);
    }
};
} // namespace

// Where the repeats land, measured from an impulse. The diffusers and the
// output stage add latency in the clean case; the compensation must hide it.
namespace
{
// One row of settings with the repeats they must produce. Times are in milliseconds and are turned
// into samples at the row's own rate.
struct TapCase
{
    const char* name;
    double rate;
    bool sync;
    float timeMs;
    int division;
    float swing;
    float nudgeMs;
    double firstMs;  // expected first repeat
    double secondMs; // expected second repeat
    bool shortMode;
};

class DelayEngineTaps : public ::testing::TestWithParam<TapCase>
{
};
} // namespace

TEST_P(DelayEngineTaps, LandsOnThePeriodWithinOneSample)
{
    const auto& c = GetParam();
    Engine rig(c.rate);
    rig.globals.swing = c.swing;
    rig.globals.nudge = c.nudgeMs;
    EngineSnapshot e = cleanEngine(c.timeMs, 0.5f);
    e.sync = c.sync;
    e.division = c.division;

    // The samples() helper is fixed at 48 kHz, so this converts at the rate of the case: 200 ms at
    // 44.1 kHz is sample 8820.
    const auto at = [&](double ms) { return static_cast<double>(std::lround(ms * c.rate / 1000.0)); };
    // The render has to outlast the second search window, which ends at 1.25 times the second
    // repeat plus 32. The extra 64 samples matter for tiny delays: at 1 ms the second repeat is
    // sample 96, the render is 208 long and the search stops at 152.
    const auto out = rig.run(e, impulse(static_cast<size_t>(at(c.secondMs) * 1.5) + 64));

    // Splits the search halfway between the two expected repeats so that each window holds one of
    // them. For 100 and 200 ms at 48 kHz that is sample 7200; for the swung 300 and 500 ms it is
    // 19200.
    const auto firstEnd = static_cast<size_t>((at(c.firstMs) + at(c.secondMs)) / 2.0);
    const auto first = argPeak(out.left, 0, firstEnd);
    const auto second = argPeak(out.left, firstEnd, static_cast<size_t>(at(c.secondMs) * 1.25) + 32);
    EXPECT_NEAR(static_cast<double>(first), at(c.firstMs), 1.0);
    EXPECT_NEAR(static_cast<double>(second), at(c.secondMs), 1.0);
    // argPeak ignores the sign but this comparison does not, so a repeat with inverted polarity
    // fails here.
    EXPECT_NEAR(out.left[first], 0.5f, 0.01f);       // Studio passes the repeat untouched
    EXPECT_NEAR(out.left[second], 0.25f, 0.01f);     // second tap x feedback
    EXPECT_EQ(rig.engine.isShortMode(), c.shortMode);
}

// Swing of 60 splits a pair of 250 ms steps into 300 and 200 ms, so the second repeat still lands
// at 500. A nudge moves both repeats by the same amount and does not add up per pass: 5 ms gives
// 105 and 205, not 105 and 210.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelayEngineTaps,
    ::testing::Values(TapCase { "free100ms", sr, false, 100.0f, 0, 50.0f, 0.0f, 100.0, 200.0, false },
                      TapCase { "free200ms44k", 44100.0, false, 200.0f, 0, 50.0f, 0.0f, 200.0, 400.0, false },
                      TapCase { "free250ms96k", 96000.0, false, 250.0f, 0, 50.0f, 0.0f, 250.0, 500.0, false },
                      TapCase { "syncQuarter", sr, true, 0.0f, 13, 50.0f, 0.0f, 500.0, 1000.0, false },
                      TapCase { "swing60", sr, true, 0.0f, 10, 60.0f, 0.0f, 300.0, 500.0, false },
                      TapCase { "swingIgnoredWhenFree", sr, false, 250.0f, 0, 60.0f, 0.0f, 250.0, 500.0, false },
                      TapCase { "nudgeLater", sr, false, 100.0f, 0, 50.0f, 5.0f, 105.0, 205.0, false },
                      TapCase { "nudgeEarlier", sr, false, 100.0f, 0, 50.0f, -7.0f, 93.0, 193.0, false },
                      TapCase { "short1ms", sr, false, 1.0f, 0, 50.0f, 0.0f, 1.0, 2.0, true },
                      TapCase { "short20ms", sr, false, 20.0f, 0, 50.0f, 0.0f, 20.0, 40.0, true }),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Repeat n (1-based) lands at n periods with gain feedback^(n-1).
namespace
{
// A loop gain and the number of repeats to check with it.
struct FeedbackCase
{
    float feedback;
    int repeats;
};

class DelayEngineFeedback : public ::testing::TestWithParam<FeedbackCase>
{
};
} // namespace

TEST_P(DelayEngineFeedback, EachRepeatIsTheLastTimesFeedback)
{
    const auto [fb, repeats] = GetParam();
    Engine rig;
    // A period of 50 ms is 2400 samples. Rendering two periods more than the last repeat keeps its
    // whole peak window inside the buffer.
    const size_t period = samples(50.0);
    const auto out = rig.run(cleanEngine(50.0f, fb), impulse(period * static_cast<size_t>(repeats + 2)));

    for (int n = 1; n <= repeats; ++n)
    {
        // With zero feedback the power is 1 for the first repeat and 0 after it, so one formula
        // covers that case too: 0.5, then silence. At 0.5 the sixth repeat is 0.5 x 0.5^5 =
        // 0.0156.
        const float expected = 0.5f * std::pow(fb, static_cast<float>(n - 1));
        const float measured = peakAround(out.left, period * static_cast<size_t>(n));
        // A repeat that should be absent has no usable decibel ratio, since the division would be
        // by zero, so it gets an absolute ceiling.
        if (expected < 1.0e-6f)
            EXPECT_LT(measured, 2.0e-3f) << "repeat " << n;
        else
            EXPECT_NEAR(decibels(measured / expected), 0.0, 0.1) << "repeat " << n;
    }
}

// The long run at unity feedback exposes small errors that build up. Repeat 40 has been through
// the loop 39 more times than the first, so a steady loss of about 0.003 dB per pass already
// breaks the 0.1 dB limit.
INSTANTIATE_TEST_SUITE_P(Cases, DelayEngineFeedback,
                         ::testing::Values(FeedbackCase { 0.0f, 6 }, FeedbackCase { 0.5f, 6 },
                                           FeedbackCase { 1.0f, 40 }));

// A loop gain of 1.2 adds about 1.6 dB per pass, and a minute holds some 333 passes of 180 ms.
// Without limiting in the loop the level would grow without bound.
TEST(DelayEngine, FeedbackAbove100StaysBoundedAndFiniteForAMinute)
{
    Engine rig;
    EngineSnapshot e = defaultEngine(0);
    e.feedback = 1.2f;
    e.sync = false;
    e.time = 180.0f;

    // The blocks are driven by hand so that one small buffer serves the whole minute and the
    // output can be checked as it is made.
    const int block = 512;
    const auto burst = noise(static_cast<size_t>(sr), 0.8f);
    std::vector<float> in(block), outL(block), outR(block);
    float loudest = 0.0f;
    double lastSecondEnergy = 0.0;
    const int blocks = static_cast<int>(60.0 * sr) / block;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            // The noise lasts one second; from then on the engine gets silence and must sustain
            // itself.
            const size_t at = static_cast<size_t>(b * block + i);
            in[static_cast<size_t>(i)] = at < burst.size() ? burst[at] : 0.0f;
        }
        rig.engine.update(e, rig.globals);
        rig.engine.process(in.data(), in.data(), outL.data(), outR.data(), block, false);
        // Stops at the first bad block, which names the moment the loop broke.
        ASSERT_TRUE(allFinite(outL) && allFinite(outR)) << "block " << b;
        loudest = std::max({ loudest, peakIn(outL, 0, outL.size()), peakIn(outR, 0, outR.size()) });
        // Sums the RMS of the last 93 blocks of the left channel. Dividing by 93.75 below gives
        // their mean level to within one percent.
        if (b >= blocks - static_cast<int>(sr) / block)
            lastSecondEnergy += rms(outL, 0, outL.size());
    }
    EXPECT_LT(loudest, 3.0f);
    // Still ringing a minute later: it self-oscillates instead of dying or running away.
    EXPECT_GT(lastSecondEnergy / (sr / block), 0.1);
}

TEST(DelayEngine, FreezeHoldsTheLoopAndShutsTheInput)
{
    Engine rig;
    EngineSnapshot e = cleanEngine(100.0f, 0.3f);
    // Two periods of 100 ms, so windows this long compare whole passes with whole passes.
    const size_t loop = samples(200.0);

    const auto before = noise(samples(400.0), 0.3f, 1u);
    // Fills the loop before the freeze. The later input uses another seed and is three times as
    // loud, so a leak would raise the level and spoil the repetition.
    runEngine(rig.engine, e, rig.globals, before, before);

    rig.globals.freeze = true;
    const auto loud = noise(static_cast<size_t>(3.0 * sr), 0.9f, 2u); // must not get in
    const auto frozen = rig.run(e, loud);

    // Leaves out the first 300 ms so that the switch to frozen does not count towards the
    // reference level.
    const size_t start = samples(300.0);
    const double level = rms(frozen.left, start, start + loop);
    const double later = rms(frozen.left, frozen.size() - loop, frozen.size());
    EXPECT_GT(level, 0.05);
    EXPECT_NEAR(decibels(later / level), 0.0, 0.5);

    // The content repeats every loop delay.
    double diff = 0.0;
    // Starting two loops before the end keeps i + loop inside the buffer.
    const size_t late = frozen.size() - 2 * loop;
    for (size_t i = late; i < late + loop; ++i)
        diff += std::abs(frozen.left[i + loop] - frozen.left[i]);
    EXPECT_LT(diff / static_cast<double>(loop), 0.02 * level);

    // Unfrozen, a feedback of 30 % lets it die away.
    rig.globals.freeze = false;
    const auto released = rig.run(e, std::vector<float>(static_cast<size_t>(2.0 * sr), 0.0f));
    // The last window follows about 18 passes at a gain of 0.3, which leaves far less than the one
    // percent allowed.
    EXPECT_LT(rms(released.left, released.size() - loop, released.size()), 0.01 * level);
}

TEST(DelayEngine, FromRevisionTwoFreezeAlsoBypassesTheLoopFilter)
{
    // Both behaviours are pinned: with revAtLeast2 false the frozen loop must still lose more than
    // 3 dB, so changing the older path fails as well.
    for (bool rev2 : { false, true })
    {
        SCOPED_TRACE(rev2 ? "revision 2" : "revision 1");
        Engine rig;
        rig.globals.revAtLeast1 = true;
        rig.globals.revAtLeast2 = rev2;
        EngineSnapshot e = cleanEngine(100.0f, 0.5f);
        e.filterType = 1; // a low-pass in the loop darkens every pass
        e.filterFreq = 400.0f;
        e.filterRes = 0.0f; // no resonant peak that could grow at unity loop gain
        const auto burst = noise(samples(400.0), 0.5f);
        runEngine(rig.engine, e, rig.globals, burst, burst);

        rig.globals.freeze = true;
        const auto frozen = rig.run(e, std::vector<float>(static_cast<size_t>(2.5 * sr), 0.0f));
        const size_t loop = samples(200.0);
        // The early window is taken after the freeze, so the comparison shows only what the frozen
        // passes do to the level.
        const double early = rms(frozen.left, samples(300.0), samples(300.0) + loop);
        const double late = rms(frozen.left, frozen.size() - loop, frozen.size());
        if (rev2)
            EXPECT_NEAR(decibels(late / early), 0.0, 0.5);
        else
            EXPECT_LT(decibels(late / early), -3.0);
    }
}

TEST(DelayEngine, AMachineChangeCrossfadesWithoutAClick)
{
    Engine rig;
    EngineSnapshot e = cleanEngine(50.0f);
    const auto tone = sine(static_cast<size_t>(sr), 300.0, sr);
    // One cycle of 300 Hz is 160 samples, so 300 ms is 90 full cycles and 40 more is a quarter
    // cycle. The 50 ms delay is 15 full cycles, which puts the output at a crest too.
    const size_t change = samples(300.0) + 40; // at a crest of the tone, where a step would show
    rig.run(e, std::vector<float>(tone.begin(), tone.begin() + static_cast<long>(change)));

    e.character = 3; // Ghost starts from a cleared state: without the fade it would step
    const auto out = rig.run(e, std::vector<float>(tone.begin() + static_cast<long>(change), tone.end()));
    float largestStep = 0.0f;
    for (size_t i = samples(40.0); i < samples(120.0); ++i)
        largestStep = std::max(largestStep, std::abs(out.left[i] - out.left[i - 1]));
    // The steepest step of the clean output is amplitude x 2 pi f / rate, about 0.0196 per sample.
    // A step above 1.5 times that is not part of the tone.
    const float sineSlope = 0.5f * static_cast<float>(2.0 * std::numbers::pi * 300.0 / sr);
    EXPECT_LT(largestStep, 1.5f * sineSlope);
    EXPECT_EQ(rig.engine.getCharacter(), 3);
}

TEST(DelayEngine, SwitchedOffItIsSilentButTheLoopRunsOn)
{
    Engine rig;
    EngineSnapshot e = cleanEngine(50.0f, 1.0f);
    // Runs just past the first repeat, so the impulse is in the loop when the engine is switched
    // off. Unity feedback keeps it from fading meanwhile.
    rig.run(e, impulse(samples(60.0)));

    e.on = false;
    const auto off = rig.run(e, noise(samples(600.0), 0.5f));
    EXPECT_LT(peakIn(off.left, samples(400.0), off.size()), 1.0e-6f); // after the 20 ms ramp has settled

    e.on = true;
    const auto back = rig.run(e, std::vector<float>(samples(200.0), 0.0f));
    // 660 ms have passed before this run, so the impulse is due again 40, 90, 140 and 190 ms into
    // it. The search begins at 40 ms, clear of the ramp back up.
    EXPECT_GT(peakIn(back.left, samples(40.0), back.size()), 0.4f); // the impulse is still circulating
}

TEST(DelayEngine, NonFiniteInputIsSilencedAndTheLoopStaysFinite)
{
    Engine rig;
    EngineSnapshot e = busyEngine(0);
    e.sync = false;
    e.time = 120.0f;
    auto in = noise(static_cast<size_t>(sr), 0.5f);
    // The bad samples sit early in the signal, so the rest of the second shows whether anything
    // non-finite was caught in the feedback path.
    in[100] = std::numeric_limits<float>::quiet_NaN();
    in[2000] = std::numeric_limits<float>::infinity();
    in[3000] = -std::numeric_limits<float>::infinity();
    const auto out = rig.run(e, in);
    EXPECT_TRUE(allFinite(out.left));
    EXPECT_TRUE(allFinite(out.right));
    // Finite output alone would also be true of an engine that had gone mute, so the second half
    // must still carry signal.
    EXPECT_GT(rms(out.left, out.size() / 2, out.size()), 1.0e-3);
}

TEST(DelayEngine, SameSeedRendersBitIdenticalAndAnotherSeedDiffers)
{
    EngineSnapshot e = busyEngine(0);
    e.pitchMode = 0; // Quartz draws random grain jitter too
    const auto in = noise(static_cast<size_t>(sr), 0.4f);
    // Two rigs share a seed and the third differs only in its seed, so a difference in its output
    // can come from nothing else.
    Engine a(sr, 81u), b(sr, 81u), c(sr, 82u);
    const auto outA = a.run(e, in);
    const auto outB = b.run(e, in);
    const auto outC = c.run(e, in);
    // Comparing bytes is stricter than comparing floats: even a zero with the other sign counts as
    // a difference.
    EXPECT_EQ(0, std::memcmp(outA.left.data(), outB.left.data(), outA.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(outA.right.data(), outB.right.data(), outA.size() * sizeof(float)));
    EXPECT_NE(0, std::memcmp(outA.left.data(), outC.left.data(), outA.size() * sizeof(float)));
}

TEST(DelayEngine, ShortDelayModeHasHysteresisAndPitchForbidsIt)
{
    // One rig serves all four runs because the mode depends on where the delay came from: 41.2 ms
    // stays short after 40 ms but stays long after 60 ms. Reordering the runs changes the expected
    // answers.
    Engine rig;
    const auto silence = std::vector<float>(static_cast<size_t>(2.0 * sr), 0.0f);

    rig.run(cleanEngine(40.0f), silence);
    EXPECT_TRUE(rig.engine.isShortMode());
    rig.run(cleanEngine(41.2f), silence);
    EXPECT_TRUE(rig.engine.isShortMode()) << "turns off only from 41.5 ms";
    rig.run(cleanEngine(60.0f), silence);
    EXPECT_FALSE(rig.engine.isShortMode());
    rig.run(cleanEngine(41.2f), silence);
    EXPECT_FALSE(rig.engine.isShortMode()) << "turns on only below 41 ms";

    EngineSnapshot pitched = cleanEngine(20.0f);
    pitched.pitch = 5.0f;
    // A new rig, so that the result cannot be inherited from the mode the first one ended in.
    Engine fresh;
    fresh.run(pitched, silence);
    EXPECT_FALSE(fresh.engine.isShortMode());
    EXPECT_GE(fresh.engine.getDelayMs(), 70.0); // pitch needs room for its grains
    EXPECT_LT(fresh.engine.getDelayMs(), 75.0);
}

TEST(DelayEngine, DelayIsLimitedToEightSecondsAtZeroTempo)
{
    Engine rig;
    rig.globals.bpm = 0.0;
    EngineSnapshot e = cleanEngine(0.0f);
    e.sync = true;
    e.division = 19; // 1/1 at 1 bpm would be 240 s
    // A single block is enough to reach the limit, so the first delay must take effect at once and
    // not be glided to.
    rig.run(e, std::vector<float>(512, 0.0f));
    EXPECT_NEAR(rig.engine.getDelayMs(), 8000.0, 1.0e-6);
}

// Depth staging: a low tone passes the depth filters, so only the level moves.
namespace
{
// A depth setting with the level change and the extra delay it must cause.
struct DepthCase
{
    float depth;
    double gainDb;
    double shiftMs;
};

class DelayEngineDepth : public ::testing::TestWithParam<DepthCase>
{
};
} // namespace

TEST_P(DelayEngineDepth, SetsLevelAndPreDelay)
{
    const auto [depth, gainDb, shiftMs] = GetParam();
    EngineSnapshot e = cleanEngine(100.0f);
    e.depth = depth;

    Engine toneRig;
    const auto tone = toneRig.run(e, sine(static_cast<size_t>(sr), 150.0, sr));
    // A sine of amplitude 0.5 has an RMS of 0.354, the 0 dB reference. The second half of the
    // render holds exactly 75 cycles of 150 Hz, so no partial cycle skews the measurement.
    EXPECT_NEAR(decibels(rms(tone.left, samples(500.0), tone.size()) / (0.5 / std::sqrt(2.0))), gainDb, 0.1);

    // A separate rig keeps the tail of the tone out of the search for the click.
    Engine clickRig;
    const auto click = clickRig.run(e, impulse(samples(200.0)));
    const auto heard = argPeak(click.left, 0, click.size());
    // At full depth the click is due at 122 ms, sample 5856, and may peak from 5855 to 5904. The
    // room is on the late side because a low-pass can only delay the peak.
    EXPECT_GE(static_cast<double>(heard), static_cast<double>(samples(100.0 + shiftMs)) - 1.0);
    EXPECT_LE(static_cast<double>(heard), static_cast<double>(samples(100.0 + shiftMs)) + 48.0); // low-passed smear
}

// Positive depth is linear in both values, 9 dB and 22 ms per unit, and the 0.5 row checks the
// midpoint. Negative depth raises the level and adds no delay.
INSTANTIATE_TEST_SUITE_P(Cases, DelayEngineDepth,
                         ::testing::Values(DepthCase { -1.0f, 2.5, 0.0 }, DepthCase { 0.0f, 0.0, 0.0 },
                                           DepthCase { 0.5f, -4.5, 11.0 }, DepthCase { 1.0f, -9.0, 22.0 }));

// A time change: Repitch glides the read position (the repeats change pitch),
// Fade crossfades to the new delay at constant pitch.
TEST(DelayEngine, RepitchGlidesAndFadeKeepsThePitch)
{
    const auto tone = sine(static_cast<size_t>(3.0 * sr), 1000.0, sr);
    const size_t change = samples(500.0);
    // Both parts are cut from one continuous sine, so the input has no break where the setting
    // changes.
    const std::vector<float> head(tone.begin(), tone.begin() + static_cast<long>(change));
    const std::vector<float> tail(tone.begin() + static_cast<long>(change), tone.end());

    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE(mode == 0 ? "Repitch" : "Fade");
        Engine rig;
        EngineSnapshot e = cleanEngine(100.0f);
        e.timeMode = mode;
        rig.run(e, head);

        e.time = 150.25f; // a quarter cycle off, so the Fade voices are not in phase
        const auto out = rig.run(e, tail);
        // While the delay grows, the output frequency is the input times one minus the growth
        // rate. Below 900 Hz means the delay lengthened by roughly 15 ms or more within these 150
        // ms.
        const double during = frequencyIn(out.left, 0, samples(150.0), sr);
        // Once the delay stands still the pitch must be back at that of the input in either mode.
        const double after = frequencyIn(out.left, samples(2000.0), out.size(), sr);
        EXPECT_NEAR(after, 1000.0, 0.5);
        EXPECT_NEAR(rig.engine.getDelayMs(), 150.25, 0.01);
        if (mode == 0)
            EXPECT_LT(during, 900.0); // a lengthening delay lowers the pitch
        else
            EXPECT_NEAR(during, 1000.0, 5.0);
    }
}

TEST(DelayEngine, RepitchToFadeContinuesFromTheDelayInForce)
{
    Engine rig;
    EngineSnapshot e = cleanEngine(100.0f);
    const auto tone = sine(static_cast<size_t>(2.0 * sr), 300.0, sr);
    const std::vector<float> head(tone.begin(), tone.begin() + static_cast<long>(samples(400.0)));
    const std::vector<float> glide(tone.begin() + static_cast<long>(samples(400.0)),
                                   tone.begin() + static_cast<long>(samples(500.0)));
    const std::vector<float> tail(tone.begin() + static_cast<long>(samples(500.0)), tone.end());

    rig.run(e, head);
    e.time = 300.0f;
    const auto gliding = rig.run(e, glide);
    const double reached = rig.engine.getDelayMs();
    // Proves that the glide is still between its ends. If it had not started or had already
    // arrived, the switch to Fade below would test nothing.
    ASSERT_GT(reached, 110.0);
    ASSERT_LT(reached, 290.0);

    e.timeMode = 1;
    const auto faded = rig.run(e, tail);

    // Largest step between neighbouring samples across the switch: a jump back
    // to an older delay would show as a break in the tone.
    float largestStep = std::abs(faded.left[0] - gliding.left.back());
    // The first step, across the two renders, is taken separately above because the samples lie in
    // different buffers.
    for (size_t i = 1; i < samples(200.0); ++i)
        largestStep = std::max(largestStep, std::abs(faded.left[i] - faded.left[i - 1]));
    const float sineSlope = 0.5f * static_cast<float>(2.0 * std::numbers::pi * 300.0 / sr);
    EXPECT_LT(largestStep, 1.5f * sineSlope); // two voices in phase sum to at most sqrt 2
    EXPECT_DOUBLE_EQ(rig.engine.getDelayMs(), 300.0);
}

TEST(DelayEngine, BeforePrepareItOutputsSilence)
{
    DelayEngine engine;
    // The outputs start at 1 so that an engine which merely returned without writing would fail.
    std::vector<float> in(64, 0.5f), outL(64, 1.0f), outR(64, 1.0f);
    engine.update(EngineSnapshot {}, GlobalSnapshot {});
    engine.process(in.data(), in.data(), outL.data(), outR.data(), 64, false);
    EXPECT_EQ(peakIn(outL, 0, 64), 0.0f);
    EXPECT_EQ(peakIn(outR, 0, 64), 0.0f);
    EXPECT_FALSE(engine.isPrepared());
}
