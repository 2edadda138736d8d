// Proves that the render path allocates nothing and takes no lock once prepared. Its probe
// replaces the global operator new and delete and wraps the pthread lock calls, so it lives
// in its own executable.

#include "../DelayTestSupport.h"

#include "tests/support/RealtimeProbe.h"

#include <gtest/gtest.h>


using namespace tsn;
using namespace tsn::testing;

TEST(EngineRealtime, TheCountersSeeAnAllocationAndALock)
{
    testsupport::RealtimeProbe window;
    testsupport::allocateAndLockOnce();
    window.stop();
    EXPECT_EQ(window.allocations(), 2);
    EXPECT_EQ(window.releases(), 2);
    EXPECT_EQ(window.locks(), 1);
}

// Every setting that switches something inside the engines changes while the
// blocks run: routings, machines, filter types, pitch modes, time modes,
// reverse, freeze, bypass, short delays; blocks longer than the prepared size.
TEST(EngineRealtime, UpdateAndProcessAllocateNothing)
{
    TessaronEngine engine;
    engine.prepare(48000.0, 256);

    const auto input = noise(48000, 0.5f);
    std::vector<float> left(1024), right(1024);
    const int sizes[] = { 256, 1, 1024, 100, 0, 256, 777 };

    EngineSnapshot a = busyEngine(0);
    EngineSnapshot b = busyEngine(1);
    GlobalSnapshot g = busyGlobals();

    testsupport::RealtimeProbe window;
    size_t cursor = 0;
    for (int block = 0; block < 400; ++block)
    {
        g.routing = (block / 7) % 4;
        g.revAtLeast1 = (block / 50) % 2 == 0;
        g.revAtLeast2 = (block / 30) % 2 == 0;
        g.freeze = (block / 40) % 3 == 1;
        g.bypass = (block / 90) % 2 == 1;
        g.nudge = block % 60 == 0 ? -20.0f : 3.0f;
        a.character = (block / 5) % 4;
        b.character = (block / 3) % 4;
        a.filterType = (block / 4) % 4;
        a.pitchMode = (block / 6) % 2;
        a.pitch = (block / 25) % 2 == 0 ? 7.0f : 0.0f;
        a.timeMode = (block / 11) % 2;
        b.timeMode = (block / 13) % 2;
        a.sync = (block / 17) % 2 == 0;
        a.time = (block % 9 == 0) ? 2.0f : 40.0f + static_cast<float>(block);
        a.division = block % 21;
        a.reverse = (block / 8) % 2 == 0;
        b.reverse = !a.reverse;
        a.on = block % 33 != 0;
        b.depth = (block % 10) * 0.2f - 1.0f;
        a.feedback = 1.2f;

        const int n = sizes[block % 7];
        for (int i = 0; i < n; ++i)
        {
            left[static_cast<size_t>(i)] = input[cursor];
            right[static_cast<size_t>(i)] = -input[cursor];
            cursor = (cursor + 1) % input.size();
        }
        engine.beginBlock(a, b, g);
        engine.process(left.data(), right.data(), n);
    }
    window.stop();

    EXPECT_EQ(window.allocations(), 0);
    EXPECT_EQ(window.releases(), 0);
    EXPECT_EQ(window.locks(), 0);
    EXPECT_TRUE(allFinite(left) && allFinite(right));
}
