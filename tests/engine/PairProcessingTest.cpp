// The engine runs both channels of a unit through its pair path; each pair path
// must give exactly what two single-channel calls give, also when the two
// channels are out of step (the fallback).
#include <gtest/gtest.h>

#include "engine/DelayBuffer.h"
#include "engine/DiffuserChain.h"
#include "engine/LoopFilter.h"

#include <cmath>
#include <cstdint>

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
    for (const Case c : {Case {1, 1, 900.0f}, Case {3, 3, 900.0f}, Case {2, 3, 4000.0f}, Case {1, 0, 900.0f}})
    {
        tsn::LoopFilter a, b, refA, refB;
        for (auto* f : {&a, &b, &refA, &refB})
            f->prepare(48000.0);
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
