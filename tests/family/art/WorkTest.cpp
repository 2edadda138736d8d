// Work scheduling: the keyed queue on two workers, the message thread's drain pass, parked
// jobs and the painters that wait.
#include "ArtTestSupport.h"

#include <gtest/gtest.h>

using namespace tamrel::family::art;
using arttest::FakeTables;
using arttest::OnScreen;
using arttest::pumpFor;
using arttest::pumpUntil;

namespace
{
// Gives each test a store with three small masters named a, b and c. The message loop is a member,
// so it exists before SetUp first reaches for the store.
struct WorkTest : testing::Test
{
    void SetUp() override
    {
        const auto png = arttest::encodePng(arttest::filled(juce::Image::ARGB, 12, 12, juce::Colours::orange));
        FakeTables::attach("w", { { "a_x2.png", png }, { "b_x2.png", png }, { "c_x2.png", png } });
        set = Store::get().find("w");
    }

    // An art function: a sprite made from one master, as the sprite builders make them.
    static auto sprite(const Store::Set* s, const char* base)
    {
        // A missing master gives a null image and nothing is kept under the sprite's key, so a
        // later call tries again. The lambda holds the bare pointers: the set and the name must
        // outlive every queued job that uses it.
        return [s, base](Store& store)
        {
            const auto m = store.master(*s, base, 0);
            return m.isNull() ? juce::Image() : store.keep(store.spriteCache(), juce::String("w|sprite|") + base, m);
        };
    }

    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    const juce::ScopedJuceInitialiser_GUI gui;
    const Store::Set* set = nullptr;
};
} // namespace

TEST_F(WorkTest, PaintersMissingOneMasterShareAJobAndAreRepaintedOnce)
{
    auto& store = Store::get();
    OnScreen first, second;
    bool pending1 = false, pending2 = false;
    EXPECT_TRUE(store.ask(first, { 0, 0, 10, 10 }, sprite(set, "a"), &pending1).isNull());
    // An empty area stands for the whole component, as the repainted areas below show.
    EXPECT_TRUE(store.ask(second, {}, sprite(set, "a"), &pending2).isNull());
    EXPECT_TRUE(pending1 && pending2);
    EXPECT_EQ(store.counts().queued, 1); // one job under the missing master's key
    // Showing the components may already have repainted them, so only repaints from here on count.
    const int base1 = first.peer().repaints, base2 = second.peer().repaints;

    ASSERT_TRUE(pumpUntil([&] { return store.counts().queued == 0 && first.peer().repaints > base1 && second.peer().repaints > base2; }));
    // Leaves time for a surplus repaint to arrive. Checked at once, the exact counts below could
    // pass too early.
    pumpFor(150);
    EXPECT_EQ(first.peer().repaints - base1, 1);
    EXPECT_EQ(second.peer().repaints - base2, 1);
    EXPECT_EQ(first.peer().areas.back(), juce::Rectangle<int>(0, 0, 10, 10));
    EXPECT_EQ(second.peer().areas.back(), second.getLocalBounds());

    // Asked again, the art is there.
    EXPECT_TRUE(store.ask(first, {}, sprite(set, "a"), &pending1).isValid());
    EXPECT_FALSE(pending1);
    EXPECT_EQ(store.counts().queued, 0);
}

TEST_F(WorkTest, OffScreenPaintersGetTheirArtAtOnce)
{
    auto& store = Store::get();
    juce::Component offScreen;
    // Starts as true to show that the call itself writes false.
    bool pending = true;
    EXPECT_TRUE(store.ask(offScreen, {}, sprite(set, "b"), &pending).isValid());
    EXPECT_FALSE(pending);
    EXPECT_EQ(store.counts().queued, 0);
}

TEST_F(WorkTest, AQueuedKeyTakesNoSecondJob)
{
    auto& store = Store::get();
    juce::WaitableEvent release;
    std::atomic<int> firstRuns { 0 }, secondRuns { 0 };
    // The first job blocks until released, so its key is still taken when the second arrives, even
    // if a worker has already started it. Without the wait it might finish first and the second
    // job would rightly run.
    store.queue("k", [&](Store&) { ++firstRuns; release.wait(5000); }, false);
    store.queue("k", [&](Store&) { ++secondRuns; }, false);
    EXPECT_EQ(store.counts().queued, 1);
    release.signal();
    ASSERT_TRUE(pumpUntil([&] { return store.counts().queued == 0; }));
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 0);
}

TEST_F(WorkTest, TwoWorkersRunJobsSideBySide)
{
    auto& store = Store::get();
    std::atomic<int> inside { 0 }, most { 0 };
    // Manual reset: one signal lets both waiting jobs go and stays set, so the third job, which
    // may run alone, passes straight through.
    juce::WaitableEvent bothIn { true };
    auto job = [&](Store&)
    {
        const int n = ++inside;
        most = std::max(most.load(), n);
        if (n == 2)
            bothIn.signal();
        // With a single worker no second job would come in, the wait would time out and the
        // highest count would stay at 1.
        bothIn.wait(2000);
        --inside;
    };
    store.queue("one", job, false);
    store.queue("two", job, false);
    store.queue("three", job, false);
    ASSERT_TRUE(pumpUntil([&] { return store.counts().queued == 0; }));
    EXPECT_EQ(most, 2);
}

TEST_F(WorkTest, WorkersHandTheirDecodesToTheMessageThread)
{
    auto& store = Store::get();
    std::atomic<int> runs { 0 };
    std::atomic<bool> madeOnWorker { false };
    store.queue("decode c", [&](Store& s)
    {
        ++runs;
        // On the first run the master is not decoded yet, so this is false and the job is
        // deferred. The second run finds the master and overwrites the flag with true.
        const bool got = sprite(set, "c")(s).isValid();
        madeOnWorker = got && ! juce::MessageManager::existsAndIsCurrentThread();
    }, false);
    ASSERT_TRUE(pumpUntil([&] { return store.counts().queued == 0; }));
    EXPECT_EQ(runs, 2); // deferred once, then made from the master the drain pass decoded
    EXPECT_TRUE(madeOnWorker);
    EXPECT_TRUE(store.masterCache().contains("w|c_x2"));
}

TEST_F(WorkTest, AJobThatKeepsDeferringRunsNineTimesThenCompletes)
{
    auto& store = Store::get();
    OnScreen painter;
    // A painter waiting for art is repainted when a job completes, so it shows whether the store
    // treats the stubborn job as done.
    store.await(painter, {});
    const int base = painter.peer().repaints;
    std::atomic<int> runs { 0 };
    store.queue("stubborn", [&](Store&)
    {
        ++runs;
        // Asks for another turn after the message thread's pass, on every run, so the job could
        // never finish by itself.
        Store::wantsMain() = true;
    }, false);
    ASSERT_TRUE(pumpUntil([&] { return store.counts().queued == 0; }));
    pumpFor(60);
    // The first run and eight retries, after which the job counts as complete: the painter is
    // repainted once and no retry record is left.
    EXPECT_EQ(runs, 9);
    EXPECT_EQ(painter.peer().repaints - base, 1);
    EXPECT_EQ(store.counts().retries, 0);
}

TEST_F(WorkTest, ParkedJobsWaitUntilTheStoreIsQuiet)
{
    auto& store = Store::get();
    OnScreen painter;
    store.await(painter, {}); // a waiting painter keeps the store busy
    std::atomic<double> quickEnd { 0 }, start1 { 0 }, start2 { 0 };
    store.queue("parked 1", [&](Store&) { start1 = now(); }, true);
    store.queue("parked 2", [&](Store&) { start2 = now(); }, true);
    // Well past the 100 ms of quiet a parked job needs, so only the waiting painter can be holding
    // these back.
    pumpFor(250);
    EXPECT_EQ(start1.load(), 0.0);

    // Its completion serves the waiting painter, which lets the store become quiet. The parked
    // jobs are then timed from here.
    store.queue("quick", [&](Store&) { quickEnd = now(); }, false);
    ASSERT_TRUE(pumpUntil([&] { return start2.load() > 0.0; }));
    // Asks for 95 ms rather than 100 to leave some slack between the clock readings.
    EXPECT_GE(start1 - quickEnd, 95.0); // 100 ms after the last activity
    EXPECT_EQ(store.counts().parked, 0);

    // One parked job per pass. The pass is called here rather than timed: the framework's
    // timer may run two passes back to back on a loaded machine.
    pumpFor(120); // quiet again
    store.queue("parked 3", [](Store&) {}, true);
    store.queue("parked 4", [](Store&) {}, true);
    store.drainMain();
    EXPECT_EQ(store.counts().parked, 1);
    ASSERT_TRUE(pumpUntil([&] { return store.counts().parked == 0 && store.counts().queued == 0; }));
}

TEST_F(WorkTest, AnUrgentDecodeOvertakesAParkedOne)
{
    auto& store = Store::get();
    juce::WaitableEvent release;
    std::atomic<int> parkedRuns { 0 };
    store.queue("parked wants b", [&](Store& s)
    {
        // Only on the first run. The job runs again once its master is decoded, and must not queue
        // a second blocker then.
        if (++parkedRuns == 1) // keep the store busy from now on: the parked decode must wait
            s.queue("blocker", [&](Store&) { release.wait(10000); }, false);
        (void) sprite(set, "b")(s);
    }, true);
    // The parked job has run once and its decode of b is now waiting for the message thread.
    ASSERT_TRUE(pumpUntil([&] { return store.counts().needs == 1; }));
    pumpFor(150);
    EXPECT_EQ(store.counts().needs, 1); // not quiet: it stays

    std::atomic<bool> made { false };
    // Wants the same master, but as an urgent job, so the decode goes ahead although the store is
    // still busy. The blocker holds one worker and leaves the other for this job.
    store.queue("urgent wants b", [&](Store& s) { made = sprite(set, "b")(s).isValid(); }, false);
    // The limit of 3 s is shorter than the blocker's 10 s, so success cannot come from the blocker
    // running out.
    EXPECT_TRUE(pumpUntil([&] { return made.load(); }, 3000));
    release.signal();
    EXPECT_TRUE(pumpUntil([&] { return store.counts().queued == 0; }));
    // Once to ask for the master and once after the decode, which served both jobs.
    EXPECT_EQ(parkedRuns, 2);
}

TEST_F(WorkTest, AwaitMergesAreasAndClipsThemToTheComponent)
{
    auto& store = Store::get();
    OnScreen painter(100, 100);
    // Queues an empty job and waits for a new repaint: a finished job of any key serves the
    // painters waiting at that time. Each call needs its own preceding await.
    auto settle = [&](const char* key)
    {
        const int base = painter.peer().repaints;
        store.queue(key, [](Store&) {}, false);
        return pumpUntil([&] { return painter.peer().repaints > base; });
    };

    store.await(painter, { 0, 0, 10, 10 });
    store.await(painter, { 20, 20, 5, 5 });
    ASSERT_TRUE(settle("one"));
    // The smallest rectangle around both: from (0, 0) to the far corner at (20 + 5, 20 + 5).
    EXPECT_EQ(painter.peer().areas.back(), juce::Rectangle<int>(0, 0, 25, 25));

    store.await(painter, { 0, 0, 10, 10 });
    store.await(painter, {});
    ASSERT_TRUE(settle("two"));
    // The whole component takes in the smaller area asked for before it.
    EXPECT_EQ(painter.peer().areas.back(), juce::Rectangle<int>(0, 0, 100, 100));

    store.await(painter, { 90, 90, 50, 50 });
    ASSERT_TRUE(settle("three"));
    // The area reached to 140 on both axes and is cut at 100, which leaves 10 by 10.
    EXPECT_EQ(painter.peer().areas.back(), juce::Rectangle<int>(90, 90, 10, 10));

    // A painter that is gone is skipped.
    {
        // Destroyed while still waiting, before the job that would have repainted it is queued.
        OnScreen gone;
        store.await(gone, {});
    }
    store.queue("four", [](Store&) {}, false);
    EXPECT_TRUE(pumpUntil([&] { return store.counts().queued == 0; }));
    pumpFor(20);
}
