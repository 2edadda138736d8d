// The engine runs both channels of a unit through its pair path; each pair path
// must give exactly what two single-channel calls give, also when the two
// channels are out of step (the fallback).
#include <gtest/gtest.h>

#include "engine/CharacterEngine.h"
#include "engine/DelayBuffer.h"
#include "engine/DiffuserChain.h"
#include "engine/LoopFilter.h"
#include "engine/Transport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// Deterministic test signal with some noise in it.
struct Signal
{
    std::uint32_t state = 12345;
    float next(int i, float freq)
    {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        return 0.6f * std::sin(0.001f * freq * static_cast<float>(i)) + 0.2f * noise;
    }
};
} // namespace

TEST(PairProcessing, DelayBufferReadPairMatchesTwoReadsAcrossTheWrap)
{
    tsn::DelayBuffer a, b, refA, refB;
    for (auto* line : {&a, &b, &refA, &refB})
        line->setSize(64);
    Signal sa, sb;
    for (int i = 0; i < 1000; ++i)
    {
        const float xa = sa.next(i, 7.0f), xb = sb.next(i, 11.0f);
        a.write(xa); refA.write(xa);
        b.write(xb); refB.write(xb);
        // Delays sweep the whole allowed range, past both clamps, so the four
        // nodes straddle the end of the line at some point.
        const double da = 1.0 + std::fmod(0.37 * i, 66.0);
        const double db = 2.5 + std::fmod(0.53 * i, 70.0);
        float outA = 0.0f, outB = 0.0f;
        tsn::DelayBuffer::readPair(a, b, da, db, outA, outB);
        ASSERT_EQ(outA, refA.read(da)) << "sample " << i;
        ASSERT_EQ(outB, refB.read(db)) << "sample " << i;
    }
}

// Two samples of both lines in the four wide lanes: each read as read() gives it,
// the second with the next write one further on, through both clamps, NaN and the wrap.
TEST(PairProcessing, DelayBufferWideReadsMatchSingleReads)
{
    if (!tsn::DelayBuffer::hasWideVectors())
        GTEST_SKIP() << "no AVX on this processor";
    tsn::DelayBuffer a, b;
    a.setSize(64);
    b.setSize(64);
    Signal sa, sb;
    for (int i = 0; i < 1000; ++i)
    {
        a.write(sa.next(i, 7.0f));
        b.write(sb.next(i, 11.0f));
        const double da[2] = { 1.0 + std::fmod(0.37 * i, 66.0), i % 97 == 0 ? std::nan("") : 0.5 + std::fmod(0.29 * i, 64.0) };
        const double db[2] = { 2.5 + std::fmod(0.53 * i, 70.0), 3.0 + std::fmod(0.71 * i, 58.0) };
        const int writeA = a.writeIndexAfter(-3), writeB = b.writeIndexAfter(-3);
        float outA[2], outB[2];
        tsn::DelayBuffer::readTwoPairsAt(a, b, writeA, writeB, da, db, outA, outB);
        for (int j = 0; j < 2; ++j)
        {
            ASSERT_EQ(outA[j], a.readAt((writeA + j) & 63, da[j])) << "sample " << i;
            ASSERT_EQ(outB[j], b.readAt((writeB + j) & 63, db[j])) << "sample " << i;
        }
    }
}

TEST(PairProcessing, LoopFilterPairMatchesTwoFiltersInAndOutOfStep)
{
    struct Case { int typeA, typeB; float freqB; };
    for (const bool precise : {false, true})
    for (const Case c : {Case {1, 1, 900.0f}, Case {3, 3, 900.0f}, Case {2, 3, 4000.0f}, Case {1, 0, 900.0f}})
    {
        SCOPED_TRACE(precise ? "precise" : "fast");
        tsn::LoopFilter a, b, refA, refB;
        for (auto* f : {&a, &b, &refA, &refB})
        {
            f->prepare(48000.0);
            f->setPreciseMath(precise);
        }
        Signal s;
        for (int i = 0; i < 4000; ++i)
        {
            if (i % 700 == 0)
            {
                const float freqA = 300.0f + 5.0f * static_cast<float>(i);
                a.update(c.typeA, freqA, 0.4f); refA.update(c.typeA, freqA, 0.4f);
                b.update(c.typeB, c.freqB, 0.7f); refB.update(c.typeB, c.freqB, 0.7f);
            }
            float xa = s.next(i, 5.0f), xb = s.next(i, 9.0f);
            const float ya = refA.process(xa), yb = refB.process(xb);
            tsn::LoopFilter::processPair(a, b, xa, xb);
            ASSERT_EQ(xa, ya) << "case " << c.typeA << "/" << c.typeB << " sample " << i;
            ASSERT_EQ(xb, yb) << "case " << c.typeA << "/" << c.typeB << " sample " << i;
        }
    }
}

template <int S>
void checkDiffuserPair(double amountB, int resetBAt)
{
    tsn::DiffuserChain<S> a, b, refA, refB;
    for (auto* d : {&a, &b, &refA, &refB})
    {
        d->prepare(48000.0);
        d->setAmountTarget(0.5);
    }
    b.setAmountTarget(amountB);
    refB.setAmountTarget(amountB);
    Signal s;
    for (int i = 0; i < 6000; ++i)
    {
        if (i == resetBAt)
        {
            b.reset();
            refB.reset();
        }
        float xa = s.next(i, 3.0f), xb = s.next(i, 13.0f);
        const float ya = refA.process(xa), yb = refB.process(xb);
        tsn::DiffuserChain<S>::processPair(a, b, xa, xb);
        ASSERT_EQ(xa, ya) << "S=" << S << " sample " << i;
        ASSERT_EQ(xb, yb) << "S=" << S << " sample " << i;
    }
}

TEST(PairProcessing, DiffuserPairMatchesTwoChainsInAndOutOfStep)
{
    checkDiffuserPair<4>(0.5, -1);   // in step
    checkDiffuserPair<4>(0.2, -1);   // different amounts
    checkDiffuserPair<4>(0.5, 2500); // one chain reset half way: out of step
    checkDiffuserPair<2>(0.5, -1);
    checkDiffuserPair<2>(0.5, 2500);
}

// Runs both transports of each pair two ways: run-wise (a, b = 2, 3) and sample by
// sample (a, b = 0, 1), with `targets` called on each transport (its index) before
// every block and the blocks `length` long; every loop tap and output tap must agree.
// The runs take the steady reverse path as the engine does, where both transports
// are steady reverse and the run is short enough; steadyReverseRuns counts them.
// `modulation` gives each channel's modulation at each sample.
double smoothModulation(int at, size_t channel)
{
    return channel == 0 ? 3.0 * std::sin(0.01 * at) : 2.0 * std::cos(0.013 * at);
}

void checkTransportRuns(int blocks, const std::function<void(tsn::Transport&, size_t)>& snap,
                        const std::function<void(int, tsn::Transport&, size_t)>& targets,
                        const std::function<int(int)>& length, int* steadyReverseRuns = nullptr,
                        const std::function<double(int, size_t)>& modulation = smoothModulation)
{
    const auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    using tsn::DelayBuffer;
    using tsn::Transport;
    for (const bool precise : { true, false })
    for (const bool wide : { false, DelayBuffer::hasWideVectors() })
    {
        std::array<DelayBuffer, 4> lines; // reference a, b; runs a, b
        std::array<Transport, 4> transports;
        for (size_t i = 0; i < 4; ++i)
        {
            lines[i].setSize(1 << 14);
            lines[i].setPreciseMath(precise);
            transports[i].prepare(8000.0, lines[i].getSize()); // short ramps and fades
            snap(transports[i], i);
        }
        Signal signal;
        int at = 0;
        for (int block = 0; block < blocks; ++block)
        {
            for (size_t i = 0; i < 4; ++i)
                targets(block, transports[i], i);
            const int n = length(block);
            std::vector<double> mod[2] = { std::vector<double>(static_cast<size_t>(n)),
                                          std::vector<double>(static_cast<size_t>(n)) };
            for (int k = 0; k < n; ++k)
                for (size_t c = 0; c < 2; ++c)
                    mod[c][static_cast<size_t>(k)] = modulation(at + k, c);

            const auto size = static_cast<size_t>(n);
            std::vector<float> main[4], tap1[4], tap2[4];
            std::vector<Transport::TapPlan> plans[4];
            for (size_t i = 0; i < 4; ++i)
            {
                main[i].assign(size, 0.0f);
                tap1[i].assign(size, 0.0f);
                tap2[i].assign(size, 0.0f);
                plans[i].assign(size, {});
            }
            const int first[4] = { lines[0].getWriteIndex(), lines[1].getWriteIndex(), lines[2].getWriteIndex(),
                                   lines[3].getWriteIndex() };
            for (int k = 0; k < n; ++k)
            {
                const auto j = static_cast<size_t>(k);
                Transport::processLoopTapPair(transports[0], transports[1], lines[0], lines[1],
                                              lines[0].writeIndexAfter(k), lines[1].writeIndexAfter(k), mod[0][j],
                                              mod[1][j], main[0][j], main[1][j], plans[0][j], plans[1][j]);
            }
            const bool steady = transports[2].isSteadyPlain() && transports[3].isSteadyPlain();
            const bool steadyReverse = !steady && n <= Transport::maxRun && transports[2].isSteadyReverse()
                                       && transports[3].isSteadyReverse();
            if (steadyReverseRuns != nullptr && steadyReverse)
                ++*steadyReverseRuns;
            if (steady)
            {
                Transport::steadyLoopTapPair(transports[2], transports[3], lines[2], lines[3], first[2], first[3],
                                             mod[0].data(), mod[1].data(), n, wide, main[2].data(), main[3].data());
                Transport::advanceSteadyPair(transports[2], transports[3], n);
            }
            else if (steadyReverse)
                Transport::steadyReverseRun(transports[2], transports[3], lines[2], lines[3], first[2], first[3],
                                            mod[0].data(), mod[1].data(), n, wide, main[2].data(), main[3].data());
            else
                Transport::processLoopTapRun(transports[2], transports[3], lines[2], lines[3], first[2], first[3],
                                             mod[0].data(), mod[1].data(), n, wide, main[2].data(), main[3].data(),
                                             plans[2].data(), plans[3].data());
            for (size_t k = 0; k < size; ++k)
            {
                ASSERT_TRUE(same(main[0][k], main[2][k]))
                    << "block " << block << " sample " << k << " precise " << precise << " wide " << wide;
                ASSERT_TRUE(same(main[1][k], main[3][k]))
                    << "block " << block << " sample " << k << " precise " << precise << " wide " << wide;
                const float xa = 0.5f * main[0][k] + signal.next(at, 7.0f);
                const float xb = 0.5f * main[1][k] + signal.next(at, 11.0f);
                lines[0].write(xa);
                lines[2].write(xa);
                lines[1].write(xb);
                lines[3].write(xb);
                ++at;
            }
            const int mask = lines[0].getSize() - 1;
            for (int k = 0; k < n; ++k)
            {
                const auto j = static_cast<size_t>(k);
                Transport::readPlannedTapsPair(lines[0], lines[1], (first[0] + k) & mask, (first[1] + k) & mask,
                                               plans[0][j], plans[1][j], tap1[0][j], tap2[0][j], tap1[1][j],
                                               tap2[1][j]);
            }
            if (steady)
                Transport::steadyOutputTapPair(transports[2], transports[3], lines[2], lines[3], first[2], first[3],
                                               mod[0].data(), mod[1].data(), n, wide, tap1[2].data(), tap2[2].data(),
                                               tap1[3].data(), tap2[3].data());
            else if (steadyReverse)
                for (size_t c = 2; c < 4; ++c)
                    transports[c].steadyReverseTapRun(lines[c], first[c], n, wide, tap1[c].data(), tap2[c].data());
            else
                Transport::readPlannedTapsRun(lines[2], lines[3], first[2], first[3], plans[2].data(), plans[3].data(),
                                              n, wide, tap1[2].data(), tap2[2].data(), tap1[3].data(), tap2[3].data());
            for (size_t c = 0; c < 2; ++c)
                for (size_t k = 0; k < size; ++k)
                {
                    ASSERT_TRUE(same(tap1[c][k], tap1[c + 2][k]))
                        << "block " << block << " sample " << k << " precise " << precise << " wide " << wide
                        << " steady " << steady << " steady reverse " << steadyReverse;
                    ASSERT_TRUE(same(tap2[c][k], tap2[c + 2][k]))
                        << "block " << block << " sample " << k << " precise " << precise << " wide " << wide
                        << " steady " << steady << " steady reverse " << steadyReverse;
                }
            for (size_t c = 0; c < 2; ++c)
            {
                ASSERT_EQ(transports[c].getReversePhase(), transports[c + 2].getReversePhase()) << "block " << block;
                ASSERT_EQ(transports[c].getCurrentDelay(), transports[c + 2].getCurrentDelay()) << "block " << block;
            }
        }
    }
}

// Whole runs of both transports, with the reads gathered (and, where the processor
// has them, read in the wide lanes), give exactly the sample-by-sample pair calls:
// glides, reverse fading in and out, Fade voices and compensation crossfades,
// the two channels in and out of step.
TEST(PairProcessing, TransportRunsMatchSamplePairs)
{
    using tsn::TimeMode;
    checkTransportRuns(
        224,
        [](tsn::Transport& t, size_t i) { t.snap(i % 2 == 1 ? 537.5 : 500.0, 0.5, 0.0, 12.0, i % 2 == 1 ? 5.0 : 0.0); },
        [](int block, tsn::Transport& t, size_t i) {
            const int phase = block / 16;
            const bool second = i % 2 == 1;
            // Steady stretches (the reverse windows turn on), a Fade there and back, a glide at the end.
            const double delay = (second ? 537.5 : 500.0) + (phase == 4 ? 150.0 : 0.0) + (phase >= 12 ? 100.0 : 0.0);
            const TimeMode mode = phase == 4 || phase == 5 ? TimeMode::Fade : TimeMode::Repitch;
            const bool reverse = (phase >= 1 && phase <= 3) || phase >= 9 || (second && phase == 7);
            const double loopComp = phase == 6 ? 40.0 : 12.0;
            t.setTargets(delay, 0.5 + 0.1 * (phase % 2), mode, 0.05, 0.05, phase == 3 ? 60.0 : 0.0, loopComp,
                         second ? 5.0 : 0.0, reverse);
        },
        [](int block) { return 1 + (block * 37) % 64; });
}

// Settled transports playing reversed, whose runs hold nothing but turning windows:
// through the grains' wraps and the windows' resyncs (a grain longer than a resync), runs of 1 to 300 samples,
// the two channels' grains out of step, one channel's reverse switched off and on,
// and a short glide that unsettles them for a while.
TEST(PairProcessing, SettledReverseRunsMatchSamplePairs)
{
    int steadyReverseRuns = 0;
    checkTransportRuns(
        150, [](tsn::Transport& t, size_t i) { t.snap(i % 2 == 1 ? 2437.25 : 300.0, 0.5, 20.0, 12.0, 3.0); },
        [](int block, tsn::Transport& t, size_t i) {
            const bool second = i % 2 == 1;
            const double delay = (second ? 2437.25 : 300.0) + (block >= 100 && block < 104 ? 7.0 : 0.0);
            const bool reverse = !(second && block >= 40 && block < 45);
            t.setTargets(delay, 0.5, tsn::TimeMode::Repitch, 0.01, 0.01, 20.0, 12.0, 3.0, reverse);
        },
        [](int block) { return 1 + (block * 53) % 300; }, &steadyReverseRuns);
    EXPECT_GT(steadyReverseRuns, 40);

    // The same with NaN, infinite and huge modulation now and then, placing grains
    // at and beyond both ends of the line.
    steadyReverseRuns = 0;
    checkTransportRuns(
        60, [](tsn::Transport& t, size_t i) { t.snap(i % 2 == 1 ? 1201.5 : 300.0, 0.5, -40.0, 0.0, 0.0); },
        [](int, tsn::Transport& t, size_t i) {
            t.setTargets(i % 2 == 1 ? 1201.5 : 300.0, 0.5, tsn::TimeMode::Repitch, 0.01, 0.01, -40.0, 0.0, 0.0, true);
        },
        [](int block) { return 1 + (block * 53) % 300; }, &steadyReverseRuns,
        [](int at, size_t channel) {
            const double specials[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(), 1.0e300, -1.0e300, 3.0e4 };
            const int k = at + 3 * static_cast<int>(channel);
            return k % 13 == 5 ? specials[(k / 13) % 6] : 50.0 * std::sin(0.002 * k);
        });
    EXPECT_GT(steadyReverseRuns, 20);
}

// A settled transport reads whole runs of loop taps and output taps: exactly
// what the per-sample calls give, run lengths 1 to 300 around the line's wrap,
// with the modulation moving the reads and offsets, ratios and compensations in force.
TEST(PairProcessing, SteadyTransportRunsMatchSampleCalls)
{
    using tsn::DelayBuffer;
    using tsn::Transport;
    struct Case { double delay, ratio, offset, loopComp, outputComp, depth; };
    const Case cases[] = { { 300.0, 0.5, 0.0, 12.0, 0.0, 3.0 }, { 517.25, 0.75, 40.0, 7.5, 5.0, 0.0 },
                           { 9.0, 0.25, 0.0, 0.0, 0.0, 40.0 }, { 990.0, 1.0, 30.0, 0.0, 3.0, 250.0 } };
    for (const bool precise : { true, false })
    for (const bool wide : { false, DelayBuffer::hasWideVectors() })
        for (const Case& c : cases)
        {
            DelayBuffer line;
            line.setSize(1024);
            line.setPreciseMath(precise);
            Transport reference, steady;
            for (auto* t : { &reference, &steady })
            {
                t->prepare(48000.0, line.getSize());
                t->snap(c.delay, c.ratio, c.offset, c.loopComp, c.outputComp);
                t->setTargets(c.delay, c.ratio, tsn::TimeMode::Repitch, 0.05, 0.05, c.offset, c.loopComp,
                              c.outputComp, false);
            }
            ASSERT_TRUE(steady.isSteadyPlain());
            Signal signal;
            int at = 0;
            for (int n = 1; n <= 300; n += n < 9 ? 1 : 29)
            {
                const auto size = static_cast<size_t>(n);
                std::vector<double> mod(size);
                for (size_t k = 0; k < size; ++k)
                    mod[k] = c.depth * std::sin(0.003 * static_cast<double>(at + static_cast<int>(k)));
                std::vector<float> main(size), tap1(size), tap2(size), refMain(size), refTap1(size), refTap2(size);
                std::vector<Transport::TapPlan> plans(size);
                const int first = line.getWriteIndex();
                for (size_t k = 0; k < size; ++k)
                    reference.processLoopTap(line, line.writeIndexAfter(static_cast<int>(k)), mod[k], refMain[k],
                                             plans[k]);
                steady.steadyLoopTapRun(line, first, mod.data(), n, wide, main.data());
                steady.advanceSteady(n);
                for (size_t k = 0; k < size; ++k)
                {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(main[k]), std::bit_cast<std::uint32_t>(refMain[k]))
                        << "delay " << c.delay << " n " << n << " sample " << k << " precise " << precise << " wide " << wide;
                    line.write(k % 50 == 0 ? -0.0f : 0.5f * main[k] + signal.next(at++, 7.0f));
                }
                for (size_t k = 0; k < size; ++k)
                    Transport::readPlannedTaps(line, (first + static_cast<int>(k)) & (line.getSize() - 1), plans[k],
                                               refTap1[k], refTap2[k]);
                steady.steadyOutputTapRun(line, first, mod.data(), n, wide, tap1.data(), tap2.data());
                for (size_t k = 0; k < size; ++k)
                {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(tap1[k]), std::bit_cast<std::uint32_t>(refTap1[k]))
                        << "delay " << c.delay << " n " << n << " sample " << k << " precise " << precise << " wide " << wide;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(tap2[k]), std::bit_cast<std::uint32_t>(refTap2[k]))
                        << "delay " << c.delay << " n " << n << " sample " << k << " precise " << precise << " wide " << wide;
                }
                ASSERT_EQ(steady.getReversePhase(), reference.getReversePhase());
            }
        }
}

namespace
{
struct MachineLane
{
    int character;
    float age;
    bool noise;
    float feedback;
    double period;
    double loop;
    bool settled = false; // a second of silence first, so the losses' smoothing has stopped
};

// Machines run side by side through the call under test and through reference
// calls, run after run, every output compared bit for bit: through noise,
// bursts, the whine's recomputed sines, a changed clock, noise switched off and
// on, extreme input in the first and the last lane, a non-finite output, and
// lanes out of step.
template <size_t L, class Tested, class Reference>
void checkMachineLanes(const std::array<MachineLane, L>& lanes, bool precise, Tested tested, Reference reference,
                       int caseIndex)
{
    const std::uint32_t seeds[] = { 81u, 167u, 233u, 307u };
    const float freqs[] = { 5.0f, 9.0f, 7.0f, 11.0f };
    const float inf = std::numeric_limits<float>::infinity();
    const float extremes[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f,
                               std::numeric_limits<float>::max(), 1e-42f, -0.0f };
    const int lengths[] = { 1, 7, 64, 65, 128, 300, 2 };

    std::array<tsn::CharacterEngine, L> machines, refs;
    for (size_t k = 0; k < L; ++k)
    {
        machines[k].prepare(48000.0, seeds[k]);
        refs[k].prepare(48000.0, seeds[k]);
        machines[k].setPreciseMath(precise);
        refs[k].setPreciseMath(precise);
    }
    Signal s;
    std::array<std::vector<float>, L> in, out, want;
    for (size_t k = 0; k < L; ++k)
    {
        in[k].resize(300);
        out[k].resize(300);
        want[k].resize(300);
        if (!lanes[k].settled)
            continue;
        const std::vector<float> silence(48000, 0.0f);
        std::vector<float> ignored(silence.size());
        for (auto* m : { &machines[k], &refs[k] })
        {
            m->update(lanes[k].character, lanes[k].age, lanes[k].noise, lanes[k].feedback, lanes[k].period,
                      lanes[k].loop);
            m->processRun(silence.data(), ignored.data(), static_cast<int>(silence.size()));
        }
    }
    int at = 0;
    for (int run = 0; run < 60; ++run)
    {
        // The clock changes after a third; the noise is off in the fourth sixth.
        const double periodScale = run < 20 ? 1.0 : 1.3;
        const bool noise = run < 30 || run >= 40;
        for (size_t k = 0; k < L; ++k)
            for (auto* m : { &machines[k], &refs[k] })
                m->update(lanes[k].character, lanes[k].age, noise && lanes[k].noise, lanes[k].feedback,
                          lanes[k].period * periodScale, lanes[k].loop * periodScale);
        const int n = lengths[run % 7];
        for (int i = 0; i < n; ++i, ++at)
            for (size_t k = 0; k < L; ++k)
                in[k][i] = s.next(at, freqs[k]);
        if (run % 9 == 4)
            in[0][n / 2] = in[L - 1][0] = extremes[(run / 9) % 7];
        // Held at the largest float long enough, Ghost's level follower overflows
        // and its output turns NaN: the vector run is redone by the scalar code.
        if (run == 47)
            std::fill_n(in[L - 1].begin(), n, std::numeric_limits<float>::max());
        reference(refs, in, want, n);
        tested(machines, in, out, n);
        for (size_t k = 0; k < L; ++k)
            ASSERT_EQ(std::memcmp(out[k].data(), want[k].data(), n * sizeof(float)), 0)
                << "case " << caseIndex << " run " << run << " lane " << k;
    }
}
} // namespace

// Two steady transports step their reverse phases side by side: the phases that
// per-sample advances give, bit for bit, with grain lengths that differ, one
// under the 16-sample floor, a first step that settles a new grain length, runs
// of 1 to 300 that wrap the phase, and one transport stepped alone in between.
TEST(PairProcessing, SteadyPairAdvanceMatchesSampleAdvances)
{
    using tsn::Transport;
    struct Case { double delayA, delayB; };
    const Case cases[] = { { 300.0, 517.25 }, { 9.0, 2000.0 }, { 48000.0, 36000.0 }, { 40.5, 40.5 } };
    for (const Case& c : cases)
    {
        Transport a, b, refA, refB;
        for (auto* t : { &a, &b, &refA, &refB })
            t->prepare(48000.0, 1 << 17);
        for (auto* t : { &a, &refA })
        {
            t->snap(c.delayA, 0.5, 0.0, 0.0, 0.0);
            t->setTargets(c.delayA, 0.5, tsn::TimeMode::Repitch, 0.05, 0.05, 0.0, 0.0, 0.0, false);
        }
        for (auto* t : { &b, &refB })
        {
            t->snap(c.delayB, 0.5, 0.0, 0.0, 0.0);
            t->setTargets(c.delayB, 0.5, tsn::TimeMode::Repitch, 0.05, 0.05, 0.0, 0.0, 0.0, false);
        }
        ASSERT_TRUE(a.isSteadyPlain() && b.isSteadyPlain());
        tsn::DelayBuffer line;
        line.setSize(1 << 17);
        Transport::TapPlan plan;
        float main = 0.0f;
        const auto sample = [&](Transport& t) { t.processLoopTap(line, 0, 0.0, main, plan); };
        for (int n = 1; n <= 300; n += n < 9 ? 1 : 23)
        {
            Transport::advanceSteadyPair(a, b, n);
            for (int k = 0; k < n; ++k)
            {
                sample(refA);
                sample(refB);
            }
            ASSERT_EQ(std::bit_cast<std::uint64_t>(a.getReversePhase()), std::bit_cast<std::uint64_t>(refA.getReversePhase()))
                << "delays " << c.delayA << ", " << c.delayB << " n " << n;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(b.getReversePhase()), std::bit_cast<std::uint64_t>(refB.getReversePhase()))
                << "delays " << c.delayA << ", " << c.delayB << " n " << n;
            a.advanceSteady(3);
            for (int k = 0; k < 3; ++k)
                sample(refA);
        }
        Transport::advanceSteadyPair(a, b, 0);
        ASSERT_EQ(a.getReversePhase(), refA.getReversePhase());
    }

    // Asking the cache for lines is safe with any delays, on any line.
    tsn::DelayBuffer small, unprepared;
    small.setSize(16);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double first : { nan, inf, -inf, -1.0e300, 3.0, 1.0e300 })
        for (const double last : { nan, inf, 5.5, -7.0 })
            for (const int write : { 0, 15, -40, 1 << 30 })
                for (const int n : { 0, 1, 300 })
                {
                    small.prefetchRun(write, first, last, n);
                    unprepared.prefetchRun(write, first, last, n);
                }
}

// Both machines of an engine in one call: what two processRun() calls give.
TEST(PairProcessing, MachinePairMatchesTwoMachinesInAndOutOfStep)
{
    using Lane = MachineLane;
    struct Case { Lane a, b; bool precise; };
    const Lane tape { 1, 0.3f, true, 0.38f, 0.5, 48000.0 };
    const Lane bucket { 2, 0.35f, true, 0.25f, 0.375, 36000.0 };
    const Case cases[] = {
        { tape, tape, false },
        { tape, { 1, 1.0f, true, 1.2f, 0.005, 200.0 }, false }, // short loop, half of it burst
        { tape, tape, true },
        { { 1, 0.0f, false, 0.5f, 2.0, 1.0e5 }, { 1, 0.0f, false, 0.5f, 2.0, 1.0e5 }, false },
        { bucket, bucket, false },
        { bucket, { 2, 1.0f, true, 1.2f, 0.9, 86400.0 }, false },
        { { 2, 0.0f, false, 0.3f, 0.05, 4800.0 }, { 2, 0.0f, false, 0.3f, 0.05, 4800.0 }, false },
        { bucket, { 2, 0.35f, false, 0.25f, 0.375, 36000.0 }, false }, // noise on one side only
        { { 3, 0.6f, true, 0.4f, 0.5, 48000.0 }, { 3, 1.0f, true, 1.2f, 0.5, 48000.0 }, false },
        { { 3, 0.0f, false, 0.4f, 0.5, 48000.0 }, { 3, 0.0f, false, 0.4f, 0.5, 48000.0 }, false },
        { { 0, 0.0f, true, 0.4f, 0.5, 48000.0 }, tape, false }, // two machines
        // The losses' smoothing stopped.
        { { 1, 0.3f, true, 0.38f, 0.5, 48000.0, true }, { 1, 0.3f, true, 0.38f, 0.5, 48000.0, true }, false },
        { { 1, 0.3f, true, 0.38f, 0.5, 48000.0, true }, { 1, 0.3f, true, 0.38f, 0.5, 48000.0, true }, true },
        { { 3, 0.6f, true, 0.4f, 0.5, 48000.0, true }, { 3, 1.0f, true, 1.2f, 0.5, 48000.0, true }, false },
        { { 3, 0.6f, true, 0.4f, 0.5, 48000.0, true }, { 3, 1.0f, true, 1.2f, 0.5, 48000.0, true }, true },
    };
    using Machines = std::array<tsn::CharacterEngine, 2>;
    using Buffers = std::array<std::vector<float>, 2>;
    int caseIndex = 0;
    for (const Case& c : cases)
        checkMachineLanes<2>(
            { c.a, c.b }, c.precise,
            [](Machines& m, const Buffers& in, Buffers& out, int n) {
                tsn::CharacterEngine::processPairRun(m[0], m[1], in[0].data(), in[1].data(), out[0].data(),
                                                     out[1].data(), n);
            },
            [](Machines& m, const Buffers& in, Buffers& out, int n) {
                m[0].processRun(in[0].data(), out[0].data(), n);
                m[1].processRun(in[1].data(), out[1].data(), n);
            },
            caseIndex++);
}

// Both engines' machines in one call (A-L, A-R, B-L, B-R): what processPairRun()
// of each engine gives, with the same machine or two, also when the engines or
// an engine's channels are out of step and when one lane's output is not finite.
TEST(PairProcessing, MachineQuadMatchesTwoPairsInAndOutOfStep)
{
    using Lane = MachineLane;
    const Lane tape { 1, 0.3f, true, 0.38f, 0.5, 48000.0 };
    const Lane tapeRight { 1, 0.3f, true, 0.38f, 0.5, 50000.0 };
    const Lane shortTape { 1, 1.0f, true, 1.2f, 0.005, 200.0 }; // half of the loop burst
    const Lane quietTape { 1, 0.0f, false, 0.5f, 2.0, 1.0e5 };
    const Lane bucket { 2, 0.35f, true, 0.25f, 0.375, 36000.0 };
    const Lane slowBucket { 2, 1.0f, true, 1.2f, 0.9, 86400.0 };
    const Lane youngBucket { 2, 0.0f, true, 0.3f, 0.05, 4800.0 }; // no whine
    const Lane ghost { 3, 0.6f, true, 0.4f, 0.5, 48000.0 };
    const Lane oldGhost { 3, 1.0f, true, 1.2f, 0.3, 28800.0 };
    const Lane youngGhost { 3, 0.0f, true, 0.4f, 0.5, 48000.0 }; // no crackle
    const Lane studio { 0, 0.0f, true, 0.4f, 0.5, 48000.0 };
    const Lane settledTape { 1, 0.3f, true, 0.38f, 0.5, 48000.0, true };
    const Lane settledGhost { 3, 0.6f, true, 0.4f, 0.5, 48000.0, true };
    const struct Case { std::array<Lane, 4> lanes; bool precise; } cases[] = {
        { { tape, tapeRight, shortTape, tape }, false },
        { { tape, tapeRight, shortTape, tape }, true },
        { { quietTape, quietTape, quietTape, quietTape }, false },
        { { tape, tape, quietTape, quietTape }, false }, // noise in one engine only
        { { bucket, bucket, slowBucket, bucket }, false },
        { { bucket, bucket, youngBucket, youngBucket }, false }, // whine in one engine only
        { { ghost, ghost, oldGhost, ghost }, false },
        { { ghost, ghost, youngGhost, youngGhost }, false }, // crackle in one engine only
        { { ghost, youngGhost, ghost, ghost }, false }, // engine A's channels out of step
        { { studio, studio, studio, studio }, false },
        // Two machines, each engine's pair in its own lanes in one loop.
        { { tape, tape, bucket, bucket }, false },
        { { bucket, bucket, tape, tapeRight }, false },
        { { shortTape, tape, slowBucket, bucket }, false },
        { { quietTape, quietTape, youngBucket, youngBucket }, false },
        { { tape, tape, ghost, ghost }, false }, // Ghost's lanes overflow and redo
        { { oldGhost, ghost, shortTape, tape }, false },
        { { bucket, bucket, ghost, oldGhost }, false },
        { { youngGhost, youngGhost, slowBucket, slowBucket }, false },
        { { tape, tape, bucket, bucket }, true }, // the library's tanh: engine by engine
        { { tape, quietTape, bucket, bucket }, false }, // engine A's channels out of step
        { { tape, tape, bucket, youngBucket }, false }, // engine B's channels out of step
        { { studio, studio, bucket, bucket }, false },
        // The losses' smoothing stopped in every lane, then in some only.
        { { settledTape, settledTape, settledTape, settledTape }, false },
        { { settledTape, settledTape, settledTape, settledTape }, true },
        { { settledGhost, settledGhost, settledGhost, settledGhost }, false },
        { { settledGhost, settledGhost, settledGhost, settledGhost }, true },
        { { settledGhost, ghost, settledTape, tape }, false },
        { { settledTape, settledTape, settledGhost, settledGhost }, false },
    };
    using Machines = std::array<tsn::CharacterEngine, 4>;
    using Buffers = std::array<std::vector<float>, 4>;
    int caseIndex = 0;
    for (const Case& c : cases)
        checkMachineLanes<4>(
            c.lanes, c.precise,
            [](Machines& m, const Buffers& in, Buffers& out, int n) {
                tsn::CharacterEngine::processQuadRun({ &m[0], &m[1], &m[2], &m[3] },
                                                     { in[0].data(), in[1].data(), in[2].data(), in[3].data() },
                                                     { out[0].data(), out[1].data(), out[2].data(), out[3].data() },
                                                     n);
            },
            [](Machines& m, const Buffers& in, Buffers& out, int n) {
                for (size_t e = 0; e < 4; e += 2)
                    tsn::CharacterEngine::processPairRun(m[e], m[e + 1], in[e].data(), in[e + 1].data(),
                                                         out[e].data(), out[e + 1].data(), n);
            },
            caseIndex++);
}
