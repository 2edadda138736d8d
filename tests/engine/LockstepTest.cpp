// Engines A and B run in lockstep: both advance by the shorter of their run
// lengths and their recursive stages share loops. Each shared path must give
// exactly what each engine or pair gives on its own, whatever the run lengths
// and however far the two are out of step.
#include <gtest/gtest.h>

#include "engine/DcBlocker.h"
#include "engine/DelayEngine.h"
#include "engine/LoopFilter.h"
#include "engine/Modulator.h"
#include "tests/engine/DelayTestSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using namespace tsn;
using namespace tsn::testing;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Run lengths 1 to 300, odd ones and non-multiples of four included.
int runLengthAt(int i)
{
    return 1 + (i * 37 + i / 3) % 300;
}

// Noise with the occasional bad or huge sample in one channel.
std::vector<float> faultyNoise(size_t n, std::uint32_t seed, size_t faultAt)
{
    auto x = noise(n, 0.7f, seed);
    for (size_t i = faultAt; i + 2 < n; i += 2003)
    {
        x[i] = nan;
        x[i + 1] = inf;
        x[i + 2] = 3.0e38f;
    }
    return x;
}

// Both run paths against process() sample by sample.
TEST(Lockstep, LoopFilterRunsMatchSampleBySample)
{
    struct Case
    {
        int typeA, typeB;
        bool glideB; // pair B's frequency moves, so it runs sample by sample
        bool faults;
    };
    for (const bool precise : { false, true })
    for (const Case c : { Case { 0, 0, false, false }, Case { 1, 2, false, false }, Case { 3, 1, false, true },
                          Case { 2, 3, true, false }, Case { 1, 1, true, true }, Case { 0, 3, false, true },
                          Case { 0, 0, false, true }, Case { 2, 0, true, true } })
    {
        SCOPED_TRACE(precise ? "precise" : "fast");
        std::array<LoopFilter, 4> quad, pair, ref;
        for (auto* set : { &quad, &pair, &ref })
            for (auto& f : *set)
            {
                f.prepare(48000.0);
                f.setPreciseMath(precise);
            }
        std::array<std::vector<float>, 4> in;
        for (size_t ch = 0; ch < 4; ++ch)
            in[ch] = c.faults ? faultyNoise(12000, 11u + static_cast<std::uint32_t>(ch), 500 + 700 * ch)
                              : noise(12000, 0.7f, 11u + static_cast<std::uint32_t>(ch));
        auto out = in;
        auto paired = in;
        auto expected = in;
        int block = 0;
        for (size_t from = 0; from < 12000; ++block)
        {
            const int n = std::min(runLengthAt(block), static_cast<int>(12000 - from));
            const float freqB = c.glideB && block % 9 == 0 ? 300.0f + 40.0f * static_cast<float>(block) : 2500.0f;
            for (auto* set : { &quad, &pair, &ref })
            {
                (*set)[0].update(c.typeA, 900.0f, 0.6f);
                (*set)[1].update(c.typeA, 900.0f, 0.6f);
                (*set)[2].update(c.typeB, freqB, 0.3f);
                (*set)[3].update(c.typeB, freqB, 0.3f);
            }
            LoopFilter::processQuadRun(quad[0], quad[1], quad[2], quad[3], out[0].data() + from, out[1].data() + from,
                                       out[2].data() + from, out[3].data() + from, n);
            LoopFilter::processPairRun(pair[0], pair[1], paired[0].data() + from, paired[1].data() + from, n);
            LoopFilter::processPairRun(pair[2], pair[3], paired[2].data() + from, paired[3].data() + from, n);
            for (size_t ch = 0; ch < 4; ++ch)
                for (size_t i = from; i < from + static_cast<size_t>(n); ++i)
                    expected[ch][i] = ref[ch].process(expected[ch][i]);
            from += static_cast<size_t>(n);
        }
        for (size_t ch = 0; ch < 4; ++ch)
            for (size_t i = 0; i < 12000; ++i)
            {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[ch][i]), std::bit_cast<std::uint32_t>(expected[ch][i]))
                    << "quad, types " << c.typeA << "/" << c.typeB << " lane " << ch << " sample " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(paired[ch][i]), std::bit_cast<std::uint32_t>(expected[ch][i]))
                    << "pair, types " << c.typeA << "/" << c.typeB << " lane " << ch << " sample " << i;
            }
    }
}

// Both run paths against process() sample by sample: runs of every length,
// NaN, infinities and huge values that clear a lane mid-run.
TEST(Lockstep, DcBlockerRunsMatchSampleBySample)
{
    // Blockers of one pair at another rate than their partner fall back.
    for (const double rateB : { 48000.0, 44100.0 })
    {
        std::array<DcBlocker, 4> quad, pair, ref;
        for (auto* set : { &quad, &pair, &ref })
            for (size_t ch = 0; ch < 4; ++ch)
                (*set)[ch].prepare(ch == 3 ? rateB : 48000.0);
        std::array<std::vector<float>, 4> in, out, paired, expected;
        for (size_t ch = 0; ch < 4; ++ch)
        {
            in[ch] = faultyNoise(9000, 3u + static_cast<std::uint32_t>(ch), 100 + 900 * ch);
            out[ch] = paired[ch] = expected[ch] = std::vector<float>(9000, 0.0f);
            for (size_t i = 0; i < 9000; ++i)
                expected[ch][i] = ref[ch].process(in[ch][i]);
        }
        int block = 0;
        for (size_t from = 0; from < 9000; ++block)
        {
            const int n = std::min(runLengthAt(block), static_cast<int>(9000 - from));
            DcBlocker* const blockers[4] = { &quad[0], &quad[1], &quad[2], &quad[3] };
            const float* const x[4] = { in[0].data() + from, in[1].data() + from, in[2].data() + from,
                                        in[3].data() + from };
            float* const y[4] = { out[0].data() + from, out[1].data() + from, out[2].data() + from,
                                  out[3].data() + from };
            DcBlocker::processQuadRun(blockers, x, y, n);
            DcBlocker::processPairRun(pair[0], pair[1], x[0], x[1], paired[0].data() + from, paired[1].data() + from,
                                      n);
            DcBlocker::processPairRun(pair[2], pair[3], x[2], x[3], paired[2].data() + from, paired[3].data() + from,
                                      n);
            from += static_cast<size_t>(n);
        }
        for (size_t ch = 0; ch < 4; ++ch)
            for (size_t i = 0; i < 9000; ++i)
            {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[ch][i]), std::bit_cast<std::uint32_t>(expected[ch][i]))
                    << "quad, rate " << rateB << " lane " << ch << " sample " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(paired[ch][i]), std::bit_cast<std::uint32_t>(expected[ch][i]))
                    << "pair, rate " << rateB << " lane " << ch << " sample " << i;
            }
    }
}

// The whole engine: a pair in lockstep renders what each engine renders alone,
// also when one engine's runs are much shorter than the other's (its runs then
// cut the other's), with glides, reverse, pitch, ping-pong and bad input.
TEST(Lockstep, EnginePairMatchesEachEngineAlone)
{
    struct Case
    {
        const char* name;
        EngineSnapshot a, b;
        bool pingPong;
    };
    EngineSnapshot shortA = defaultEngine(0);
    shortA.sync = false;
    shortA.time = 1.0f; // short mode: runs shorter than the other engine's
    EngineSnapshot busyB = busyEngine(1);
    EngineSnapshot filtered = cleanEngine(120.0f, 0.7f);
    filtered.filterType = 2;
    filtered.filterFreq = 700.0f;
    const std::vector<Case> cases {
        { "defaults", defaultEngine(0), defaultEngine(1), false },
        { "ping-pong", defaultEngine(0), defaultEngine(1), true },
        { "short against busy", shortA, busyB, false },
        { "filtered against short", filtered, shortA, true },
    };
    GlobalSnapshot g;
    g.revAtLeast1 = g.revAtLeast2 = true;
    const size_t length = 30000;
    const auto left = faultyNoise(length, 5u, 7001);
    const auto right = noise(length, 0.5f, 9u);
    for (const auto& c : cases)
    {
        DelayEngine a, b, soloA, soloB;
        a.prepare(sr, 81u);
        soloA.prepare(sr, 81u);
        b.prepare(sr, 167u);
        soloB.prepare(sr, 167u);
        Stereo outA(length), outB(length), expectA(length), expectB(length);
        int block = 0;
        for (size_t from = 0; from < length; ++block)
        {
            const int n = std::min(runLengthAt(block) * 3, static_cast<int>(length - from));
            // A time change half way sets the glides going.
            EngineSnapshot ea = c.a;
            if (from > length / 2)
                ea.time *= 1.5f;
            for (auto* e : { &a, &soloA })
                e->update(ea, g);
            for (auto* e : { &b, &soloB })
                e->update(c.b, g);
            const auto at = [from](Stereo& s) { return DelayEngine::Channels { nullptr, nullptr, s.left.data() + from, s.right.data() + from }; };
            auto ioA = at(outA), ioB = at(outB);
            ioA.inLeft = ioB.inLeft = left.data() + from;
            ioA.inRight = ioB.inRight = right.data() + from;
            DelayEngine::processPair(a, b, ioA, ioB, n, c.pingPong);
            soloA.process(ioA.inLeft, ioA.inRight, expectA.left.data() + from, expectA.right.data() + from, n,
                          c.pingPong);
            soloB.process(ioB.inLeft, ioB.inRight, expectB.left.data() + from, expectB.right.data() + from, n,
                          c.pingPong);
            from += static_cast<size_t>(n);
        }
        for (const auto& [got, want] : { std::pair { &outA, &expectA }, std::pair { &outB, &expectB } })
            for (size_t i = 0; i < length; ++i)
            {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got->left[i]), std::bit_cast<std::uint32_t>(want->left[i]))
                    << c.name << " sample " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got->right[i]), std::bit_cast<std::uint32_t>(want->right[i]))
                    << c.name << " sample " << i;
            }
        EXPECT_EQ(a.getActivity(), soloA.getActivity()) << c.name;
        EXPECT_EQ(b.getActivity(), soloB.getActivity()) << c.name;
    }
}
} // namespace

namespace
{
// Both channels of both engines' modulators in lanes give exactly what each
// gives alone: Tape with and without scrape, Ghost, Bucket, runs of 1 to 300
// across control points, and one modulator out of step with the others.
TEST(Lockstep, ModulatorsInLanesMatchEachAlone)
{
    struct Case
    {
        Character character;
        float age;
        bool outOfStep;
    };
    for (const Case c : { Case { Character::Tape, 0.3f, false }, Case { Character::Tape, 0.9f, false },
                          Case { Character::Ghost, 0.5f, false }, Case { Character::Bucket, 1.0f, true } })
    {
        std::array<Modulator, 4> lanes, alone;
        for (int j = 0; j < 4; ++j)
        {
            lanes[static_cast<size_t>(j)].prepare(48000.0, j % 2, j < 2 ? 81u : 167u);
            alone[static_cast<size_t>(j)].prepare(48000.0, j % 2, j < 2 ? 81u : 167u);
        }
        for (auto* set : { &lanes, &alone })
            for (auto& m : *set)
                m.setTargets(c.character, c.age, 0.4);
        if (c.outOfStep)
        {
            std::array<double, 5> skip {};
            lanes[2].processRun(skip.data(), 5);
            alone[2].processRun(skip.data(), 5);
        }
        std::array<std::vector<double>, 4> got, want;
        for (size_t j = 0; j < 4; ++j)
            got[j] = want[j] = std::vector<double>(20000, 0.0);
        int block = 0;
        for (size_t from = 0; from < 20000; ++block)
        {
            const int n = std::min(runLengthAt(block), static_cast<int>(20000 - from));
            Modulator* const four[4] = { &lanes[0], &lanes[1], &lanes[2], &lanes[3] };
            double* const out[4] = { got[0].data() + from, got[1].data() + from, got[2].data() + from,
                                     got[3].data() + from };
            if (block % 5 == 4)
            {
                // An engine alone takes its two channels in one register.
                Modulator::processRuns<2>(four, out, n);
                Modulator::processRuns<2>(four + 2, out + 2, n);
            }
            else
            {
                Modulator::processRuns<4>(four, out, n);
            }
            for (size_t j = 0; j < 4; ++j)
                alone[j].processRun(want[j].data() + from, n);
            from += static_cast<size_t>(n);
        }
        for (size_t j = 0; j < 4; ++j)
            for (size_t i = 0; i < 20000; ++i)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(got[j][i]), std::bit_cast<std::uint64_t>(want[j][i]))
                    << "character " << static_cast<int>(c.character) << " lane " << j << " sample " << i;
    }
}
} // namespace
