/*
 * Renders short test signals through a pair of delay engines and checks where the repeats land, on
 * which channel, how loud they are and which values the engine publishes. Apart from the last
 * test, which needs an unprepared engine, the tests set the snapshots of a Dual rig, render
 * through it and measure the returned signal. Settings must be changed before a render, because
 * they are handed over with it. The engine lives as long as its rig, so a second render continues
 * from the delay lines and gains the first one left; comparisons therefore use a separate rig for
 * each variant.
 */
#include "DelayTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace tsn;
using namespace tsn::testing;

namespace
{
Stereo leftOnly(const std::vector<float>& x)
{
    Stereo s(x.size());
    s.left = x;
    return s;
}

Stereo both(const std::vector<float>& x)
{
    Stereo s(x.size());
    s.left = s.right = x;
    return s;
}

// Test rig with one engine per instance. With no feedback set, A repeats at 60 ms and B at 170 ms,
// far enough apart to tell their repeats, and their sum at 230 ms, from one another.
struct Dual
{
    TessaronEngine engine;
    EngineSnapshot a = cleanEngine(60.0f);
    EngineSnapshot b = cleanEngine(170.0f);
    GlobalSnapshot g;

    Dual()
    {
        engine.prepare(sr, 512);
        g.mix = 1.0f; // wet only
    }

    // Takes the input by value, so the caller's signal stays unprocessed and can serve as the
    // reference afterwards. The default block equals the prepared size.
    Stereo run(Stereo in, int block = 512) { return runDual(engine, a, b, g, std::move(in), block); }
};

// Compares bits, not values: 0.0 and -0.0 count as different, which == on the vectors would let
// pass. The size check comes first so that memcmp stays inside the shorter signal; both channels
// of a signal must have the same length.
bool identical(const Stereo& x, const Stereo& y)
{
    return x.size() == y.size() && std::memcmp(x.left.data(), y.left.data(), x.size() * sizeof(float)) == 0
           && std::memcmp(x.right.data(), y.right.data(), x.size() * sizeof(float)) == 0;
}
} // namespace

// A at 60 ms, B at 170 ms, no feedback: where do the repeats of an impulse land?
namespace
{
// The three levels are the peaks expected around 60, 170 and 230 ms on the left channel; 230 is 60
// + 170, the time of a signal that went through both engines.
struct RoutingCase
{
    const char* name;
    int routing;
    float at60;
    float at170;
    float at230;
};

class DualEngineRouting : public ::testing::TestWithParam<RoutingCase>
{
};
} // namespace

TEST_P(DualEngineRouting, PlacesTheRepeatsOfBothEngines)
{
    const auto& c = GetParam();
    Dual rig;
    rig.g.routing = c.routing;
    const auto out = rig.run(both(impulse(samples(300.0))));
    EXPECT_NEAR(peakAround(out.left, samples(60.0)), c.at60, 0.01f);
    EXPECT_NEAR(peakAround(out.left, samples(170.0)), c.at170, 0.01f);
    EXPECT_NEAR(peakAround(out.left, samples(230.0)), c.at230, 0.01f);
}

// In the dual case both engines hear the input, so repeats stand at 60 and 170 ms and none at 230.
// In the serial case B hears A's output instead: A's repeat is heard at 60 ms, B repeats it at
// 230, and nothing lands at 170.
INSTANTIATE_TEST_SUITE_P(Cases, DualEngineRouting,
                         ::testing::Values(RoutingCase { "dual", 0, 0.5f, 0.5f, 0.0f },
                                           RoutingCase { "serialRepeatsTheRepeats", 2, 0.5f, 0.0f, 0.5f }),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Equal channels have no left-right difference, so the side engine gets nothing to repeat,
// whatever its feedback.
TEST(TessaronEngine, MidSideWithAMonoInputLeavesTheSideEngineSilent)
{
    Dual rig;
    rig.g.routing = TessaronEngine::midSide;
    rig.b.feedback = 0.6f;
    const auto in = both(noise(samples(800.0), 0.5f));

    const auto out = rig.run(in);
    EXPECT_GT(rms(out.left, samples(100.0), out.size()), 0.05);
    EXPECT_TRUE(out.left == out.right) << "only the centre engine is heard";

    // With A off, only the side engine could still sound, so this render measures B on its own.
    Dual centreOff;
    centreOff.g.routing = TessaronEngine::midSide;
    centreOff.a.on = false;
    const auto sideOnly = centreOff.run(in);
    EXPECT_LT(peakIn(sideOnly.left, 0, sideOnly.size()), 1.0e-7f);
    EXPECT_LT(peakIn(sideOnly.right, 0, sideOnly.size()), 1.0e-7f);
}

TEST(TessaronEngine, MidSideIgnoresPanAndTakesTheSideWidthFromB)
{
    Stereo in(samples(600.0));
    // Different seeds make the channels differ. With equal channels B would be silent and its pan
    // and width could not show any effect.
    in.left = noise(in.size(), 0.5f, 3u);
    in.right = noise(in.size(), 0.5f, 4u);

    Dual centred, panned, narrow;
    for (auto* rig : { &centred, &panned, &narrow })
        rig->g.routing = TessaronEngine::midSide;
    panned.a.pan = -1.0f;
    panned.b.pan = 0.7f;
    narrow.b.width = 0.0f;

    const auto reference = centred.run(in);
    EXPECT_TRUE(identical(panned.run(in), reference));
    // Two silent renders would also be identical, so the reference must be shown to sound.
    EXPECT_GT(rms(reference.left, samples(200.0), in.size()), 0.05);

    const auto mono = narrow.run(in); // no side signal left
    EXPECT_TRUE(mono.left == mono.right);
}

// Which channel carries repeats 1 to 4 in Ping-pong, by DSP revision and input.
namespace
{
// The pattern holds one letter per repeat, L or R for the louder channel, and needs at least four
// because the test reads the first four.
struct PingPongCase
{
    const char* name;
    int routing;
    bool rev1;
    bool rev2;
    int inputChannel; // 0 left, 1 right, 2 both
    const char* pattern;
};

class DualEnginePingPong : public ::testing::TestWithParam<PingPongCase>
{
};
} // namespace

TEST_P(DualEnginePingPong, AlternatesTheRepeatsAsTheRevisionDemands)
{
    const auto& c = GetParam();
    Dual rig;
    rig.g.routing = c.routing;
    rig.g.revAtLeast1 = c.rev1;
    rig.g.revAtLeast2 = c.rev2;
    // Feedback keeps the fourth repeat, at 200 ms, loud enough to measure, and B is off so that
    // the repeats come from A alone.
    rig.a = cleanEngine(50.0f, 0.8f);
    rig.b.on = false;

    Stereo in(samples(260.0));
    // The two conditions overlap on purpose: input 2 passes both and feeds both channels.
    if (c.inputChannel != 1)
        in.left[0] = 0.5f;
    if (c.inputChannel != 0)
        in.right[0] = 0.5f;
    const auto out = rig.run(in);

    for (size_t n = 1; n <= 4; ++n)
    {
        const float l = peakAround(out.left, n * samples(50.0));
        const float r = peakAround(out.right, n * samples(50.0));
        const bool leftWins = c.pattern[n - 1] == 'L';
        SCOPED_TRACE("repeat " + std::to_string(n));
        // The floor on the winning side rules out a silent pair; the other side must then stay
        // below a tenth of it.
        EXPECT_GT(leftWins ? l : r, 0.05f);
        EXPECT_LT(leftWins ? r : l, 0.1f * (leftWins ? l : r));
    }
}

// Without revisions the first repeat stays on the input's side, so a right input starts with R.
// From revision 1 the same input starts with L. Routing 0 does not alternate at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, DualEnginePingPong,
    ::testing::Values(PingPongCase { "rev0LeftInput", 1, false, false, 0, "LRLR" },
                      PingPongCase { "rev0RightInput", 1, false, false, 1, "RLRL" },
                      PingPongCase { "rev1RightInputIsSummed", 1, true, false, 1, "LRLR" },
                      PingPongCase { "rev2StereoInput", 1, true, true, 2, "LRLR" },
                      PingPongCase { "dualStaysOnItsSide", 0, true, true, 0, "LLLL" }),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(TessaronEngine, DuckingLowersTheRepeatsUnderTheInputAndReleases)
{
    const auto loud = sine(samples(600.0), 220.0, sr, 0.5f);
    Dual plain, ducked;
    // Equal short delays leave the duck amount as the only difference, and repeats are already
    // sounding when the measurement starts at 200 ms.
    plain.a = ducked.a = cleanEngine(20.0f, 0.3f);
    ducked.g.duckAmount = 1.0f;

    const auto open = plain.run(both(loud));
    const auto closed = ducked.run(both(loud));
    EXPECT_LT(rms(closed.left, samples(200.0), samples(600.0)), 0.02 * rms(open.left, samples(200.0), samples(600.0)));
    EXPECT_LT(ducked.engine.getPublished(TessaronEngine::Published::duckGain), 0.01f);

    // The release (250 ms) brings the repeats back after the input stops.
    ducked.run(both(std::vector<float>(samples(100.0), 0.0f)));
    // After 100 ms of silence the gain must still be low, which rules out a release that jumps
    // open. The next 1500 ms bring the silence to more than six release times.
    EXPECT_LT(ducked.engine.getPublished(TessaronEngine::Published::duckGain), 0.5f);
    ducked.run(both(std::vector<float>(samples(1500.0), 0.0f)));
    EXPECT_GT(ducked.engine.getPublished(TessaronEngine::Published::duckGain), 0.99f);
}

TEST(TessaronEngine, BypassCrossfadesToTheCleanInput)
{
    Dual rig;
    rig.a = defaultEngine(0);
    rig.b = defaultEngine(1);
    rig.g.mix = 0.5f;
    auto in = both(noise(samples(500.0), 0.5f));
    // The bad sample lies at 250 ms, past the 150 ms skipped below, so the bypassed output is
    // checked at that position too. There the left must give 0 while the right still follows its
    // own input.
    in.left[samples(250.0)] = std::numeric_limits<float>::quiet_NaN();
    // Fills the delay lines first, so that the bypass has to fade out sounding repeats.
    rig.run(in);

    rig.g.bypass = true;
    const auto out = rig.run(in);
    for (size_t i = samples(150.0); i < out.size(); ++i)
    {
        const float clean = std::isfinite(in.left[i]) ? in.left[i] : 0.0f;
        ASSERT_NEAR(out.left[i], clean, 1.0e-4f) << i;
        ASSERT_NEAR(out.right[i], in.right[i], 1.0e-4f) << i;
    }
}

// Dry and wet law of the mix, trim and output width, read off a left impulse:
// the dry part at sample 0, A's first repeat at 60 ms.
namespace
{
// The dry and wet fields are the expected gains of the mix law alone; the test applies trim and
// width on top.
struct LevelCase
{
    float mix;
    bool killDry;
    float trimDb;
    float width;
    float dry;
    float wet;
};

class DualEngineLevels : public ::testing::TestWithParam<LevelCase>
{
};
} // namespace

TEST_P(DualEngineLevels, FollowMixTrimAndWidth)
{
    const auto& c = GetParam();
    Dual rig;
    rig.b.on = false;
    rig.g.mix = c.mix;
    rig.g.killDry = c.killDry;
    rig.g.outTrim = c.trimDb;
    rig.g.globalWidth = c.width;
    const float in = 0.5f;
    const auto out = rig.run(leftOnly(impulse(samples(100.0), in)));

    const float gain = std::pow(10.0f, c.trimDb / 20.0f);
    // A left-only signal is half mid and half side, and width scales the side: left gets (1 +
    // width) / 2, right (1 - width) / 2. Width 0 gives 0.5 on both; width 2 gives 1.5 and -0.5, so
    // the right comes out inverted.
    const float toLeft = (1.0f + c.width) * 0.5f * gain;
    EXPECT_NEAR(out.left[0], in * c.dry * toLeft, 1.0e-4f);
    EXPECT_NEAR(out.right[0], in * c.dry * (1.0f - c.width) * 0.5f * gain, 1.0e-4f);
    EXPECT_NEAR(out.left[samples(60.0)], in * c.wet * toLeft, 2.0e-3f);
}

// The expected gains follow dry = min(1, 2 - 2 * mix) and wet = min(1, 2 * mix): mix 0.22 gives 1
// and 0.44, mix 0.75 gives 0.5 and 1. Killing the dry part leaves the wet gain at 0.44.
INSTANTIATE_TEST_SUITE_P(Cases, DualEngineLevels,
                         ::testing::Values(LevelCase { 0.22f, false, 0.0f, 1.0f, 1.0f, 0.44f },
                                           LevelCase { 0.5f, false, 0.0f, 1.0f, 1.0f, 1.0f },
                                           LevelCase { 0.75f, false, 0.0f, 1.0f, 0.5f, 1.0f },
                                           LevelCase { 1.0f, false, 0.0f, 1.0f, 0.0f, 1.0f },
                                           LevelCase { 0.22f, true, 0.0f, 1.0f, 0.0f, 0.44f },
                                           LevelCase { 0.5f, false, 6.0f, 1.0f, 1.0f, 1.0f },
                                           LevelCase { 0.5f, false, 0.0f, 0.0f, 1.0f, 1.0f },
                                           LevelCase { 0.5f, false, -12.0f, 2.0f, 1.0f, 1.0f }));

TEST(TessaronEngine, OneLongBlockEqualsTheSamePreparedChunks)
{
    // 24576 samples make six calls of 4096 or 48 of 512, with no partial block at the end. A long
    // call must therefore behave like eight prepared blocks in a row.
    const auto in = both(noise(8 * 512 * 6, 0.4f));
    Dual whole, chunked;
    for (auto* rig : { &whole, &chunked })
    {
        rig->a = busyEngine(0);
        rig->b = busyEngine(1);
        rig->g = busyGlobals();
    }
    const auto longBlocks = whole.run(in, 4096);
    const auto shortBlocks = chunked.run(in, 512);
    EXPECT_TRUE(identical(longBlocks, shortBlocks));
    for (int slot = 0; slot < TessaronEngine::publishedCount; ++slot)
    {
        if (slot == static_cast<int>(TessaronEngine::Published::inputPeak))
            continue; // that one is per call
        EXPECT_EQ(whole.engine.published[static_cast<size_t>(slot)].load(),
                  chunked.engine.published[static_cast<size_t>(slot)].load())
            << slot;
    }
}

// Two separate engines must start from the same state; anything that differed between instances
// would show up in the bits.
TEST(TessaronEngine, SameSettingsRenderBitIdentical)
{
    const auto in = both(noise(static_cast<size_t>(sr), 0.4f));
    Dual first, second;
    for (auto* rig : { &first, &second })
    {
        rig->a = busyEngine(0);
        rig->b = busyEngine(1);
        rig->g = busyGlobals();
        rig->g.routing = TessaronEngine::pingPong;
    }
    EXPECT_TRUE(identical(first.run(in), second.run(in)));
}

TEST(TessaronEngine, NonFiniteInputGivesFiniteOutput)
{
    Dual rig;
    rig.a = busyEngine(0);
    rig.b = busyEngine(1);
    rig.g = busyGlobals();
    rig.g.routing = TessaronEngine::serial;
    auto in = both(noise(static_cast<size_t>(sr), 0.5f));
    // The step is odd, so the bad samples wander through the positions of a 512-sample block, and
    // the NaN and the infinity hit different channels at neighbouring samples.
    for (size_t i = 0; i < in.size(); i += 997)
    {
        in.left[i] = std::numeric_limits<float>::quiet_NaN();
        in.right[i + 1] = -std::numeric_limits<float>::infinity();
    }
    const auto out = rig.run(in);
    EXPECT_TRUE(allFinite(out.left) && allFinite(out.right));
    // An engine that fell silent after a bad sample would pass the finite check, so the second
    // half must still sound.
    EXPECT_GT(rms(out.left, out.size() / 2, out.size()), 1.0e-3);
}

TEST(TessaronEngine, PublishesAfterEveryCallEvenAnEmptyOne)
{
    Dual rig;
    rig.a = defaultEngine(0);
    rig.b = defaultEngine(1);
    rig.g.freeze = true;
    rig.g.bpm = 96.0;
    using P = TessaronEngine::Published;

    float dummy = 0.0f;
    rig.engine.beginBlock(rig.a, rig.b, rig.g);
    rig.engine.process(&dummy, &dummy, 0);
    // A quarter note lasts 60000 / 96 = 625 ms; the dotted eighth below is three quarters of that,
    // 468.75 ms.
    EXPECT_NEAR(rig.engine.getPublished(P::delayMsA), 625.0f, 1.0e-3f); // 1/4 at 96 bpm
    EXPECT_NEAR(rig.engine.getPublished(P::delayMsB), 468.75f, 1.0e-3f); // 1/8D
    EXPECT_EQ(rig.engine.getPublished(P::inputPeak), 0.0f);
    EXPECT_EQ(rig.engine.getPublished(P::duckGain), 1.0f);
    EXPECT_EQ(rig.engine.getPublished(P::freeze), 1.0f);
    EXPECT_EQ(rig.engine.getPublished(P::tempo), 96.0f);
    EXPECT_EQ(rig.engine.getPublished(P::shortModeA), 0.0f);

    auto in = both(std::vector<float>(700, 0.0f));
    // The negative sign shows that the peak is an absolute value, and index 650 lies beyond the
    // first 512 samples, so the peak must cover the whole call.
    in.right[650] = -0.7f; // in the second chunk of one call
    rig.run(in, 700);
    EXPECT_EQ(rig.engine.getPublished(P::inputPeak), 0.7f);

    rig.a = cleanEngine(5.0f);
    rig.a.timeMode = 1; // Fade: no glide down from 625 ms
    // 100 ms outlasts the 80 ms fade, so the published delay has settled on the new value.
    rig.run(both(std::vector<float>(samples(100.0), 0.0f)), 64);
    EXPECT_EQ(rig.engine.getPublished(P::shortModeA), 1.0f);
    EXPECT_NEAR(rig.engine.getPublished(P::delayMsA), 5.0f, 1.0e-4f);
}

TEST(TessaronEngine, BeforePrepareItOutputsSilenceAndReturns)
{
    TessaronEngine engine;
    EXPECT_FALSE(engine.isPrepared());
    EXPECT_EQ(engine.getPublished(TessaronEngine::Published::delayMsA), 500.0f);
    EXPECT_EQ(engine.getPublished(TessaronEngine::Published::tempo), 120.0f);

    // Non-zero input shows that the buffers are overwritten with silence rather than left as they
    // were.
    std::vector<float> left(1000, 0.5f), right(1000, -0.5f);
    engine.beginBlock(EngineSnapshot {}, EngineSnapshot {}, GlobalSnapshot {});
    engine.process(left.data(), right.data(), 1000);
    EXPECT_EQ(peakIn(left, 0, left.size()), 0.0f);
    EXPECT_EQ(peakIn(right, 0, right.size()), 0.0f);

    // A sample rate that is not a number must leave the engine unprepared.
    engine.prepare(std::numeric_limits<double>::quiet_NaN(), 512);
    EXPECT_FALSE(engine.isPrepared());
}
