// The diffusers' run paths must give exactly what processPair() gives sample
// by sample: run lengths of 1 to 300 (past the longest run the path takes),
// every stage wrapping, coefficients settled and gliding, chains out of step,
// and bad input that the chain zeroes; with precise math on and off.
#include "engine/DiffuserChain.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
struct RunCase
{
    const char* name;
    double sampleRate;
    double amountA; // first target of the first pair
    double amountB; // first target of the second pair
    double laterA;  // targets from a third of the way on
    double laterB;
    int resetAt;    // the second chain of the first pair is reset here (out of step); -1 never
};

const RunCase runCases[] = {
    { "settled, equal", 48000.0, 0.35, 0.35, 0.35, 0.35, -1 },
    { "settled, different", 48000.0, 0.12, 0.0, 0.12, 0.0, -1 },
    { "gliding", 44100.0, 0.0, 0.5, 0.68, 0.2, -1 },
    { "one pair at zero", 96000.0, 0.0, 0.0, 0.0, 0.6, -1 },
    { "out of step", 48000.0, 0.4, 0.4, 0.3, 0.4, 7001 },
    { "low rate", 22050.0, 0.68, 0.68, 0.05, 0.68, -1 },
};

// Noise with NaN, infinities, huge and denormal values and zeros of both signs now and then.
float input(int channel, int i)
{
    std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u + static_cast<std::uint32_t>(channel) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    switch (h % 997)
    {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return std::numeric_limits<float>::max();
        case 4: return std::numeric_limits<float>::denorm_min();
        case 5: return 0.0f;
        case 6: return -0.0f;
        default: break;
    }
    return static_cast<float>(h >> 8) / 8388608.0f - 1.0f;
}

bool same(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

template <int S>
struct Chains
{
    std::array<tsn::DiffuserChain<S>, 4> run, ref;

    Chains(const RunCase& c, bool precise)
    {
        for (int j = 0; j < 4; ++j)
        {
            for (auto* d : { &run[static_cast<size_t>(j)], &ref[static_cast<size_t>(j)] })
            {
                d->prepare(c.sampleRate);
                d->setPreciseMath(precise);
                d->setAmountTarget(j < 2 ? c.amountA : c.amountB);
                d->reset();
            }
        }
    }

    void retarget(const RunCase& c)
    {
        for (int j = 0; j < 4; ++j)
        {
            run[static_cast<size_t>(j)].setAmountTarget(j < 2 ? c.laterA : c.laterB);
            ref[static_cast<size_t>(j)].setAmountTarget(j < 2 ? c.laterA : c.laterB);
        }
    }

    void resetSecond()
    {
        run[1].reset();
        ref[1].reset();
    }
};

// Runs of varying length through `process`, the reference sample by sample
// through processPair() on each pair.
template <int S, typename Process>
void checkRuns(const RunCase& c, bool precise, Process process)
{
    SCOPED_TRACE(std::string(c.name) + (precise ? ", precise" : ", fast"));
    Chains<S> chains(c, precise);
    const int total = 24000;
    std::array<std::vector<float>, 4> x;
    for (auto& v : x)
        v.resize(300);
    int runIndex = 0;
    for (int done = 0; done < total; ++runIndex)
    {
        // Every length from 1 to 300 comes up, most of them not a multiple of four.
        const int n = 1 + (runIndex * 37) % 300;
        if (done <= total / 3 && done + n > total / 3)
            chains.retarget(c);
        if (done <= c.resetAt && done + n > c.resetAt)
            chains.resetSecond();
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < n; ++k)
                x[static_cast<size_t>(j)][static_cast<size_t>(k)] = input(j, done + k);
        float* lanes[4] = { x[0].data(), x[1].data(), x[2].data(), x[3].data() };
        process(chains.run, lanes, n);
        for (int k = 0; k < n; ++k)
        {
            std::array<float, 4> expected;
            for (int j = 0; j < 4; ++j)
                expected[static_cast<size_t>(j)] = input(j, done + k);
            tsn::DiffuserChain<S>::processPair(chains.ref[0], chains.ref[1], expected[0], expected[1]);
            tsn::DiffuserChain<S>::processPair(chains.ref[2], chains.ref[3], expected[2], expected[3]);
            for (int j = 0; j < 4; ++j)
                ASSERT_TRUE(same(x[static_cast<size_t>(j)][static_cast<size_t>(k)], expected[static_cast<size_t>(j)]))
                    << "lane " << j << " sample " << done + k << " (run of " << n << "): "
                    << x[static_cast<size_t>(j)][static_cast<size_t>(k)] << " vs " << expected[static_cast<size_t>(j)];
        }
        done += n;
    }
}

template <int S>
void pairRuns(std::array<tsn::DiffuserChain<S>, 4>& d, float* const* x, int n)
{
    tsn::DiffuserChain<S>::processPairRun(d[0], d[1], x[0], x[1], n);
    tsn::DiffuserChain<S>::processPairRun(d[2], d[3], x[2], x[3], n);
}
} // namespace

TEST(DiffuserRun, PairRunsMatchSampleBySample)
{
    for (const bool precise : { false, true })
        for (const auto& c : runCases)
        {
            checkRuns<4>(c, precise, pairRuns<4>);
            checkRuns<2>(c, precise, pairRuns<2>);
        }
}

// Both engines' chains in one call: four lanes where all four move alike
// (the equal cases), pair by pair where not (different amounts, out of step).
TEST(DiffuserRun, QuadRunsMatchSampleBySample)
{
    for (const bool precise : { false, true })
        for (const auto& c : runCases)
        {
            checkRuns<4>(c, precise, [](auto& d, float* const* x, int n) {
                tsn::DiffuserChain<4>* chains[4] = { &d[0], &d[1], &d[2], &d[3] };
                tsn::DiffuserChain<4>::processQuadRun(chains, x, n);
            });
            checkRuns<2>(c, precise, [](auto& d, float* const* x, int n) {
                tsn::DiffuserChain<2>* chains[4] = { &d[0], &d[1], &d[2], &d[3] };
                tsn::DiffuserChain<2>::processQuadRun(chains, x, n);
            });
        }
}
