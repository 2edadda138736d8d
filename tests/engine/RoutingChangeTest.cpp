// A routing change must not click: a steady sine through the default patch at mix 50 %,
// the largest second difference of the output in the 60 ms after a change, for every
// pair of routings, against the same measure taken where nothing changes.

#include "DelayTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace tsn;
using namespace tsn::testing;

namespace
{
constexpr int block = 512;
const char* const routingNames[] = { "Dual", "Ping-pong", "Serial", "Mid/Side" };

float largestSecondDifference(const Stereo& s, size_t from, size_t to)
{
    float worst = 0.0f;
    for (const auto* channel : { &s.left, &s.right })
        for (size_t i = std::max<size_t>(from, 1); i + 1 < std::min(to, channel->size()); ++i)
            worst = std::max(worst, std::abs((*channel)[i + 1] - 2.0f * (*channel)[i] + (*channel)[i - 1]));
    return worst;
}

// Renders 1.5 s in `from`, then 0.5 s in `to`; returns the output.
Stereo renderChange(int from, int to, size_t changeAt)
{
    TessaronEngine engine;
    engine.prepare(sr, block);
    const EngineSnapshot a = defaultEngine(0);
    const EngineSnapshot b = defaultEngine(1);
    GlobalSnapshot g;
    g.mix = 0.5f;
    g.revAtLeast1 = g.revAtLeast2 = true;

    const auto tone = sine(changeAt + samples(500.0), 220.0, sr, 0.3f);
    Stereo s(tone.size());
    s.left = s.right = tone;
    for (size_t at = 0; at < s.size(); at += block)
    {
        g.routing = at < changeAt ? from : to;
        engine.beginBlock(a, b, g);
        const int count = static_cast<int>(std::min<size_t>(block, s.size() - at));
        engine.process(s.left.data() + at, s.right.data() + at, count);
    }
    return s;
}
} // namespace

TEST(RoutingChange, NoChangeClicksMoreThanTheSteadyState)
{
    const size_t changeAt = 144 * block; // about 1.5 s, on a block edge
    const size_t window = samples(60.0);

    float steady = 0.0f;
    for (int r = 0; r < 4; ++r)
    {
        const auto s = renderChange(r, r, changeAt);
        steady = std::max(steady, largestSecondDifference(s, changeAt, changeAt + window));
    }

    for (int from = 0; from < 4; ++from)
        for (int to = 0; to < 4; ++to)
        {
            if (from == to)
                continue;
            const auto s = renderChange(from, to, changeAt);
            const float change = largestSecondDifference(s, changeAt, changeAt + window);
            std::printf("%-9s -> %-9s  %.5f (steady %.5f)\n", routingNames[from], routingNames[to], change, steady);
            EXPECT_LT(change, 1.5f * steady) << routingNames[from] << " -> " << routingNames[to];
        }
}
