/*
 * Checks when the watchdog starts to supply frames in place of a silent vertical blank, how long
 * it says each frame lasted, and when it stops again. The fixture replaces the clock and collects
 * the steps, so a test drives everything by calling tick and noteVBlank without waiting in real
 * time. The last test leaves the clock alone to check the default one.
 */
#include "loomkit/ui/FrameWatchdog.h"

#include <gtest/gtest.h>

#include <vector>

using loomkit::ui::FrameWatchdog;

namespace
{

// The watchdog on a clock the test moves; ticks are its 30 Hz timer.
class FrameWatchdogTest : public ::testing::Test
{
protected:
    FrameWatchdogTest()
    {
        watchdog.clock = [this] { return now; };
        watchdog.onStep = [this](float ms) { frames.push_back(ms); };
    }

    void tick(double seconds)
    {
        // Time moves before the callback, so the callback already sees the new time.
        now += seconds;
        watchdog.timerCallback();
    }

    double now = 100.0;
    FrameWatchdog watchdog;
    std::vector<float> frames;
};

} // namespace

TEST_F(FrameWatchdogTest, SilentVerticalBlankStartsFallbackFramesAfterAQuarterSecond)
{
    EXPECT_EQ(watchdog.fallbackHz, 30);
    EXPECT_DOUBLE_EQ(watchdog.silenceLimit, 0.25);

    tick(0.0); // watching begins
    watchdog.noteVBlank(now);
    for (int i = 0; i < 7; ++i)
        tick(1.0 / 30);
    EXPECT_TRUE(frames.empty()) << "vertical blank younger than 0.25 s";

    tick(1.0 / 30); // 0.267 s of silence
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NEAR(frames[0], 1000.0f / 30.0f, 0.01f) << "the first fallback frame is one period";

    tick(0.05);
    // The 500 ms gap is reported as 100 ms, while the 50 ms one before it passes unchanged.
    tick(0.5); // a stall
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NEAR(frames[1], 50.0f, 0.01f);
    EXPECT_FLOAT_EQ(frames[2], 100.0f) << "a long stall is capped";
    EXPECT_EQ(watchdog.fallbackFrames, 3);

    // Vertical blanks come back: the watchdog watches again, and the next
    // silence starts with one period again.
    watchdog.noteVBlank(now);
    tick(0.1);
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_DOUBLE_EQ(watchdog.lastStep, -1.0);
    // Silence is now 0.3 s, past the limit. The step is one period and not the 200 ms since the
    // last tick, because the return of the vertical blank cleared lastStep.
    tick(0.2);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_NEAR(frames[3], 1000.0f / 30.0f, 0.01f);
}

TEST_F(FrameWatchdogTest, NeverStartedVerticalBlankStillWaitsTheSilenceLimitFirst)
{
    tick(0.0);
    EXPECT_DOUBLE_EQ(watchdog.started, now);
    tick(0.2);
    EXPECT_TRUE(frames.empty());
    tick(0.1);
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(FrameWatchdogTest, RestsWhileTheOwnerIsHidden)
{
    bool showing = false;
    watchdog.isActive = [&] { return showing; };
    for (int i = 0; i < 60; ++i)
        tick(1.0 / 30);
    EXPECT_TRUE(frames.empty());
    EXPECT_DOUBLE_EQ(watchdog.started, -1.0);

    showing = true;
    // The first of these ticks only starts the watch. The eighth is 7/30 = 0.233 s later, still
    // too early, and the ninth at 8/30 = 0.267 s gives the single frame.
    for (int i = 0; i < 9; ++i)
        tick(1.0 / 30);
    EXPECT_EQ(frames.size(), 1u) << "0.25 s after the editor appeared";
}

TEST(FrameWatchdogClock, RunsOnTheHighResolutionCounter)
{
    FrameWatchdog watchdog;
    // The counter is in milliseconds and the watchdog's clock in seconds, hence the division.
    const auto before = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    EXPECT_GE(watchdog.clock(), before);
    EXPECT_LT(watchdog.clock() - before, 5.0);
}
