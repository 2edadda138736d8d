// The checker's rules with the transport, the clocks and the settings under the test's
// control: when a check is due, the back-off, what an answer is read as and where it is
// kept, and how the stored answer compares with the running version.
#include "updates/CappedRead.h"
#include "updates/Checker.h"

#include "UpdatesTestSupport.h"

#include <map>

namespace
{

using tamrel::updates::Checker;
using tamrel::updates::Info;
using updatestest::ChangeCounter;

// In milliseconds: the cases below take 86400000 off it for a day. It never moves, so a time
// written by a check can be compared with it exactly.
constexpr juce::int64 now = 1765000000000; // wall clock of these tests

// The checkers made here call back into the fixture for their clock and their transport, so none
// may outlive it; the tests keep them in locals for that reason. The two clocks do different work.
// The wall clock stands at `now` and dates the stored answer, while `monotonic` moves when a test
// moves it and measures the back-off.
class CheckerRules : public updatestest::UpdatesTest
{
protected:
    // A checker whose requests are answered with `body` and counted.
    std::unique_ptr<Checker> makeChecker(const juce::String& body = R"({"latest":"1.2.0"})", bool succeeds = true)
    {
        // Clocks and transport are replaced before a check can be asked for, so no request of
        // these tests goes out to the network.
        auto checker = std::make_unique<Checker>();
        checker->setWallClock([] { return now; });
        checker->setClock([this] { return monotonic.load(); });
        // `body` and `succeeds` are copied into the function, because it is called long after
        // makeChecker() has returned. The pair it gives back is the text of the answer and whether
        // the transfer worked; a body that can't be read is a separate kind of failure, tried
        // further down.
        checker->setTransport([this, body, succeeds](const juce::URL& url)
        {
            ++requests;
            // `true` keeps the query parameters, which carry the product, the platform and the
            // version.
            lastUrl = url.toString(true);
            return std::pair { body, succeeds };
        });
        checker->configure("Zd4k", "1.1.19", "https://updates.tamrelaudio.com/api/updates");
        return checker;
    }

    // Runs one scheduled check and waits for it; true when a request was made.
    bool scheduledCheck(Checker& checker)
    {
        // The result comes from counting calls of the transport, not from anything the checker
        // reports. The count has to be compared after waitIdle(), since a request may still be
        // under way when requestCheck() returns.
        const int before = requests;
        checker.requestCheck(true);
        // EXPECT and not ASSERT: a fatal assertion returns without a value and doesn't compile in
        // a function that returns bool.
        EXPECT_TRUE(waitIdle(checker));
        return requests > before;
    }

    // Atomic because the transport counts while the test's own thread reads. `lastUrl` is a plain
    // string and has no such protection, so read it after waiting for the checker.
    std::atomic<int> requests { 0 };
    juce::String lastUrl;
    // Starts away from zero, because a `nextAttempt` of 0 means that there is no wait at all.
    std::atomic<juce::int64> monotonic { 5000000 };
};

TEST_F(CheckerRules, ACheckIsDueOnceADayHasPassed)
{
    struct Case
    {
        juce::String storedCheckedAt;
        bool due;
    };
    // An empty, zero or negative time counts as no earlier check. Otherwise the age decides, and
    // exactly one day is already enough: 86399999 ms is one short and not due, 86400000 is due. A
    // time in the future gives a negative age, which is less than a day.
    const Case cases[] = {
        { "", true },
        { "0", true },
        { "-5", true },
        { juce::String(now - 86399999), false },
        { juce::String(now - 86400000), true },
        { juce::String(now - 1000), false },
        { juce::String(now + 60000), false }, // a clock set back: wait for it
    };
    for (const auto& c : cases)
    {
        // Written anew for each case and before the checker is made. A due case ends in a
        // successful check that stores `now`, which would make the next case not due if it were
        // left in place.
        store("updates.Zd4k.checkedAt", c.storedCheckedAt);
        auto checker = makeChecker();
        EXPECT_EQ(scheduledCheck(*checker), c.due) << "checkedAt " << c.storedCheckedAt;
    }
}

TEST_F(CheckerRules, ASuccessfulCheckStoresTheAnswerAndIsNotRepeatedThatDay)
{
    {
        // The blanks around the version and the page have to be gone both from info() and from the
        // settings. The download is an object with one address for each platform, of which a
        // single one is kept.
        auto checker = makeChecker(R"({"latest":" 1.2.0 ","page":" https://www.tamrelaudio.com/b/1.2.0 ",
                                       "download":{"linux":"https://www.tamrelaudio.com/b/1.2.0.tar.gz"}})");
        ChangeCounter changes(*checker);
        ASSERT_TRUE(scheduledCheck(*checker));
        EXPECT_EQ(lastUrl, "https://updates.tamrelaudio.com/api/updates?product=Zd4k&platform=linux&version=1.1.19");
        EXPECT_EQ(changes.count, 1);
        EXPECT_EQ(checker->info(), (Info { "Zd4k", "1.1.19", "1.2.0", "https://www.tamrelaudio.com/b/1.2.0",
                                           "https://www.tamrelaudio.com/b/1.2.0.tar.gz" }));
        EXPECT_EQ(checker->checkedAt(), now);
        EXPECT_EQ(home.stored("updates.Zd4k.latest"), "1.2.0");
        EXPECT_EQ(home.stored("updates.Zd4k.page"), "https://www.tamrelaudio.com/b/1.2.0");
        EXPECT_EQ(home.stored("updates.Zd4k.download"), "https://www.tamrelaudio.com/b/1.2.0.tar.gz");
        EXPECT_EQ(home.stored("updates.Zd4k.checkedAt"), juce::String(now));
        EXPECT_TRUE(checker->updateAvailable());
        // The time just stored is `now`, so the age is 0 and the same checker asks nothing more.
        EXPECT_FALSE(scheduledCheck(*checker));
    }

    // The next process starts from the stored answer.
    auto next = makeChecker();
    // The first checker is gone with its scope, so these values can only come from the settings.
    // The transport would give the same version, but the last line shows that it isn't called.
    EXPECT_EQ(next->info().latest, "1.2.0");
    EXPECT_EQ(next->checkedAt(), now);
    EXPECT_FALSE(scheduledCheck(*next));
}

TEST_F(CheckerRules, FailuresBackOffAndASuccessResets)
{
    struct Case
    {
        int failures;
        juce::int64 least, most;
    };
    // The wait starts at 60000 ms and doubles with each failure, up to 21600000 ms (six hours);
    // the jitter adds at most a quarter. Nine failures give 60000 * 256 = 15360000, and with the
    // jitter up to 19200000. Ten would give 30720000, so the cap takes over, and it is applied
    // before the jitter: the upper bound is 27000000.
    const Case cases[] = {
        { 1, 60000, 75000 },
        { 2, 120000, 150000 },
        { 3, 240000, 300000 },
        { 9, 15360000, 19200000 },
        { 10, 21600000, 27000000 },
        { 11, 21600000, 27000000 },
        { 30, 21600000, 27000000 },
    };
    for (const auto& c : cases)
    {
        for (int round = 0; round < 25; ++round) // the jitter is random
        {
            auto checker = makeChecker();
            // Results are noted directly, without requests. The clock stands still meanwhile, so
            // the wait after the last failure can be measured from the same moment.
            for (int i = 0; i < c.failures; ++i)
                checker->noteResult(false);
            const auto backoff = checker->backoff();
            // The count itself stops at 16, so 30 failures are reported as 16.
            EXPECT_EQ(backoff.failures, std::min(c.failures, 16));
            EXPECT_GE(backoff.nextAttempt - monotonic, c.least) << c.failures << " failures";
            EXPECT_LE(backoff.nextAttempt - monotonic, c.most) << c.failures << " failures";
        }
    }

    auto checker = makeChecker();
    checker->noteResult(false);
    // One success clears the count and the waiting time together, however the failures went
    // before.
    checker->noteResult(true);
    EXPECT_EQ(checker->backoff().failures, 0);
    EXPECT_EQ(checker->backoff().nextAttempt, 0);
}

TEST_F(CheckerRules, AFailedCheckWaitsForItsBackOff)
{
    auto checker = makeChecker({}, false);
    ASSERT_TRUE(scheduledCheck(*checker));
    // Read back and not assumed, since the jitter puts it anywhere from 60000 to 75000.
    const auto wait = checker->backoff().nextAttempt - monotonic;
    EXPECT_GE(wait, 60000);
    EXPECT_EQ(checker->backoff().failures, 1);
    // One millisecond before the end the check is still refused; at the exact time it is allowed.
    // The refused attempt must not count as a failure, or the count below would be 3.
    monotonic += wait - 1;
    EXPECT_FALSE(scheduledCheck(*checker));
    monotonic += 1;
    EXPECT_TRUE(scheduledCheck(*checker));
    EXPECT_EQ(checker->backoff().failures, 2);
    EXPECT_EQ(checker->checkedAt(), 0); // only a success writes the time
}

TEST_F(CheckerRules, AnswersAreReadFromTheirMembers)
{
    struct Case
    {
        const char* body;
        bool succeeds;
        Info stored; // product and version are the checker's
    };
    // The version is taken from "latest", then "macVersion", then "version": the first that is not
    // empty and is text or a number, so an object is passed over. The download must be an object,
    // where "linux" goes before "mac" and "mac" serves when "linux" is absent. An answer that
    // yields no version is a failure as a whole, even if it has a page.
    const Case cases[] = {
        { R"({"latest":"2.0"})", true, { {}, {}, "2.0", {}, {} } },
        { R"({"version":"1.2.0"})", true, { {}, {}, "1.2.0", {}, {} } },
        { R"({"latest":"","macVersion":"1.2.0","version":"9"})", true, { {}, {}, "1.2.0", {}, {} } },
        { R"({"macVersion":"","version":"1.3"})", true, { {}, {}, "1.3", {}, {} } },
        { R"({"latest":2.5})", true, { {}, {}, "2.5", {}, {} } },
        { R"({"latest":"2","download":"https://x.example.com/d"})", true, { {}, {}, "2", {}, {} } },
        { R"({"latest":"2","download":{"linux":" https://l.example.com ","mac":"https://m.example.com"}})", true,
          { {}, {}, "2", {}, "https://l.example.com" } },
        { R"({"latest":"2","download":{"mac":"https://m.example.com"}})", true, { {}, {}, "2", {}, "https://m.example.com" } },
        { R"({"latest":"2","page":"https://p.example.com"})", true, { {}, {}, "2", "https://p.example.com", {} } },
        // The emptiness tests come before the trimming: a blank "latest" is no version.
        { R"({"latest":"   ","version":"3"})", false, {} },
        { R"({"latest":{},"version":"3"})", true, { {}, {}, "3", {}, {} } },
        { R"({"page":"https://p.example.com"})", false, {} },
        { R"(["latest","2.0"])", false, {} },
        { R"("2.0")", false, {} },
        { R"({"latest":"2.0")", false, {} },
        { "not json", false, {} },
        { "", false, {} },
    };
    for (const auto& c : cases)
    {
        // An old version that no case sends, so a failure that touched the stored answer would
        // show, and so would a success left over from the case before.
        store("updates.Zd4k.latest", "1.0");
        auto checker = makeChecker(c.body);
        ChangeCounter changes(*checker);
        // Not a scheduled check: the first success stores `now` as the time, and from then on the
        // daily rule would refuse the remaining cases.
        checker->requestCheck(false);
        ASSERT_TRUE(waitIdle(*checker));
        const auto info = checker->info();
        // The transport reports success in all these cases, so a failure counted here comes from
        // reading the body alone.
        EXPECT_EQ(checker->backoff().failures, c.succeeds ? 0 : 1) << c.body;
        EXPECT_EQ(changes.count, c.succeeds ? 1 : 0) << c.body;
        EXPECT_EQ(info.latest, c.succeeds ? c.stored.latest : juce::String("1.0")) << c.body;
        // Skipped after a failure, when page and download may still be those of an earlier case. A
        // success replaces them even with nothing: the case with an object as "latest" expects no
        // page although an earlier one stored a page.
        if (c.succeeds)
        {
            EXPECT_EQ(info.page, c.stored.page) << c.body;
            EXPECT_EQ(info.download, c.stored.download) << c.body;
        }
        EXPECT_EQ(home.stored("updates.Zd4k.latest"), c.succeeds ? c.stored.latest : juce::String("1.0")) << c.body;
    }
}

TEST_F(CheckerRules, TheStoredAnswerIsComparedWithTheRunningVersion)
{
    struct Case
    {
        const char* latest;
        const char* dismissed;
        bool newer, putOff;
    };
    // Versions are compared part by part as numbers, so 1.1.2 is older than 1.1.19 and 1.10 is
    // newer, where a comparison of text would get the first wrong. A missing part equals zero, and
    // a letter after the number makes 1.1.19b newer than 1.1.19.
    const Case cases[] = {
        { "", "", false, false },
        { "1.1.19", "", false, false },
        { "1.1.19.0", "", false, false },
        { "1.1.2", "", false, false },
        { "1.2", "", true, false },
        { "1.10", "", true, false },
        { "1.1.19b", "", true, false },
        { "1.2", "1.2", true, true },
        { "1.2", "1.2.0", true, false }, // put off byte for byte
        { "1.3", "1.2", true, false },
    };
    for (const auto& c : cases)
    {
        store("updates.Zd4k.latest", c.latest);
        store("updates.Zd4k.dismissed", c.dismissed);
        auto checker = makeChecker();
        EXPECT_EQ(checker->updateAvailable(), c.newer) << c.latest;
        EXPECT_EQ(checker->dismissed(), c.putOff) << c.latest;
    }
    // Never configured, so it has neither product nor version. The key is built all the same, with
    // nothing between its two dots.
    auto unknown = std::make_unique<Checker>();
    EXPECT_FALSE(unknown->updateAvailable());
    EXPECT_EQ(unknown->key("latest"), "updates..latest");
}

TEST_F(CheckerRules, NothingIsAskedWithoutAProductOrVersion)
{
    // Set up properly first and then configured again with one value empty. No time is stored, so
    // the check would otherwise be due and the missing value is what stops it.
    auto checker = makeChecker();
    checker->configure("", "1.1.19", "https://updates.tamrelaudio.com/api/updates");
    EXPECT_FALSE(scheduledCheck(*checker));
    checker->configure("Zd4k", "", "https://updates.tamrelaudio.com/api/updates");
    EXPECT_FALSE(scheduledCheck(*checker));
}

// A stream that hands out at most `step` bytes per read.
class TrickleStream : public juce::InputStream
{
public:
    TrickleStream(int total, int step) : left(total), most(step) {}
    // -1 is JUCE's value for an unknown length, so the reader has to find the end by reading.
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return left == 0; }
    int read(void* dest, int wanted) override
    {
        // The smallest of what is asked for, the step and what is left. At the end this is 0,
        // which tells the reader to stop.
        const int n = std::min({ wanted, most, left });
        std::memset(dest, 'x', static_cast<size_t>(n));
        left -= n;
        return n;
    }
    juce::int64 getPosition() override { return 0; }
    bool setPosition(juce::int64) override { return false; }

private:
    int left, most;
};

TEST(CappedRead, StopsAfterTheReadThatPassesTheLimit)
{
    using tamrel::updates::detail::readCapped;
    const auto never = [] { return false; };
    struct Case
    {
        int total, step;
        size_t kept;
    };
    // Reading stops once the total has reached 16384, and the last read is kept whole. Steps of
    // 1000 give 16000 after sixteen reads, so a seventeenth is made and 17000 bytes are kept.
    // Steps of 1024 land on 16384 exactly and no further read follows.
    const Case cases[] = {
        { 20000, 1024, 16384 },
        { 20000, 1000, 17000 },
        { 30000, 4096, 16384 },
        { 16383, 1024, 16383 },
        { 16384, 1024, 16384 },
        { 0, 1024, 0 },
    };
    for (const auto& c : cases)
    {
        TrickleStream stream(c.total, c.step);
        EXPECT_EQ(readCapped(stream, never, Checker::bodyLimit).getSize(), c.kept) << c.total << "/" << c.step;
    }
    // The second argument is asked before anything is kept: when it says stop from the start, the
    // result is empty although the stream has bytes to give.
    TrickleStream stream(20000, 1024);
    EXPECT_EQ(readCapped(stream, [] { return true; }, Checker::bodyLimit).getSize(), 0u);
}

} // namespace
