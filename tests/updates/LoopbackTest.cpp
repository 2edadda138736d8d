// The checker through the real transport (JUCE's web stream on libcurl) against a small
// server of the test's own on 127.0.0.1.
#include "updates/Checker.h"
#include "updates/Endpoint.h"
#include "updates/RequestWorker.h"
#include "updates/Watch.h"

#include "LoopbackServer.h"
#include "UpdatesTestSupport.h"

#include <chrono>

namespace
{

using tamrel::updates::Checker;
using updatestest::ChangeCounter;
using updatestest::LogCounter;
using updatestest::LoopbackServer;
using updatestest::Response;

using Clock = std::chrono::steady_clock;

// A steady clock, so a change of the system time can't spoil the limits tested below.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class Loopback : public updatestest::UpdatesTest
{
protected:
    // The clocks and the transport stay the real ones. A shorter deadline lets the cases that hang
    // finish in 1.5 s instead of 12.
    std::unique_ptr<Checker> makeChecker(const std::string& address, int deadlineMs = Checker::deadlineMs)
    {
        auto checker = std::make_unique<Checker>();
        checker->setDeadline(deadlineMs);
        checker->configure("Zd4k", "1.1.19", address);
        return checker;
    }
};

TEST_F(Loopback, AGoodAnswerIsStoredAndShowsTheCue)
{
    LoopbackServer server([](const std::string&)
    {
        return Response::reply(200, R"({"latest":"1.2.0","page":"https://www.tamrelaudio.com/belvarine/1.2.0",)"
                                    R"("download":{"linux":"https://www.tamrelaudio.com/belvarine-1.2.0.tar.gz"}})");
    });
    // The watch is given no address, so it reaches this server through the stored override, which
    // must be there before it asks.
    store(tamrel::updates::endpoint::overrideKey, server.address());

    tamrel::updates::Watch watch("Zd4k", "1.1.19", [] { return true; });
    // Fixed to no, so the result doesn't depend on the machine's environment.
    watch.switchedOffByEnvironment = [] { return false; };
    // Nothing is stored yet, so there is nothing to show; the tick is what starts the first check.
    EXPECT_FALSE(watch.cue().shown);
    watch.tick();
    ASSERT_TRUE(waitIdle(watch.checker()));

    EXPECT_TRUE(watch.cue().shown);
    EXPECT_EQ(watch.cue().latest, "1.2.0");
    EXPECT_EQ(watch.cue().version, "1.1.19");
    EXPECT_EQ(home.stored("updates.Zd4k.latest"), "1.2.0");
    EXPECT_EQ(home.stored("updates.Zd4k.page"), "https://www.tamrelaudio.com/belvarine/1.2.0");
    EXPECT_EQ(home.stored("updates.Zd4k.download"), "https://www.tamrelaudio.com/belvarine-1.2.0.tar.gz");
    EXPECT_TRUE(home.stored("updates.Zd4k.checkedAt").has_value());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
              "GET /api/updates?product=Zd4k&platform=linux&version=1.1.19 HTTP/1.1");
    EXPECT_NE(requests[0].find("\r\nAccept: application/json\r\n"), std::string::npos);

    // Checked today: the next ticks ask nothing.
    watch.tick();
    // A request started by mistake would be finished and counted by now, so the count below would
    // show it.
    ASSERT_TRUE(waitIdle(watch.checker()));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(Loopback, BadAnswersAreFailuresThatKeepTheStoredAnswer)
{
    std::string padding(20000, ' ');
    struct Case
    {
        const char* name;
        std::function<Response(const std::string&)> respond;
        int deadlineMs;
    };
    // Several bodies hold a version that would be accepted on its own, so the failure must come
    // from something else. With 404 and 500 it is the status. In the long body the version stands
    // behind 20000 characters, and the part kept is broken JSON. The drip sends 416 bytes at 10 ms
    // each, over 4 s: its JSON is complete after 16 bytes, but the 1.5 s deadline ends the request
    // before the announced length is reached.
    const Case cases[] = {
        { "404", [](auto&) { return Response::reply(404, R"({"latest":"2.0"})"); }, Checker::deadlineMs },
        { "500", [](auto&) { return Response::reply(500, R"({"latest":"2.0"})"); }, Checker::deadlineMs },
        { "empty body", [](auto&) { return Response::reply(200, ""); }, Checker::deadlineMs },
        { "not JSON", [](auto&) { return Response::reply(200, "<html>latest 2.0</html>"); }, Checker::deadlineMs },
        { "JSON array", [](auto&) { return Response::reply(200, R"([{"latest":"2.0"}])"); }, Checker::deadlineMs },
        { "no version", [](auto&) { return Response::reply(200, R"({"page":"https://x.example.com"})"); },
          Checker::deadlineMs },
        { "cut at the body limit", [](auto&)
          { return Response::reply(200, R"({"pad":")" + std::string(20000, 'x') + R"(","latest":"2.0"})"); },
          Checker::deadlineMs },
        { "redirect loop", [](auto&) { return Response::reply(302, "", "Location: /api/updates?again=1\r\n"); },
          Checker::deadlineMs },
        { "redirect to another scheme", [](auto&) { return Response::reply(302, "", "Location: ftp://127.0.0.1/\r\n"); },
          Checker::deadlineMs },
        { "never answers", [](auto&) { return Response::never(); }, 1500 },
        { "slow drip", [](auto&) { return Response::drip(R"({"latest":"2.0"})" + std::string(400, ' '), 10); }, 1500 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Newer than the running 1.1.19, so the update must still be on offer after the failure.
        store("updates.Zd4k.latest", "1.3");
        LoopbackServer server(c.respond);
        auto checker = makeChecker(server.address(), c.deadlineMs);
        ChangeCounter changes(*checker);
        LogCounter log;
        const auto start = Clock::now();
        checker->requestCheck(false);
        ASSERT_TRUE(waitIdle(*checker, 8000));
        // Leaves 1.5 s beyond the deadline, so the two cases that hang have to end within 3 s.
        EXPECT_LT(secondsSince(start), c.deadlineMs / 1000.0 + 1.5);
        // Not exactly one, because the redirect loop asks several times.
        EXPECT_GE(server.requestCount(), 1);
        EXPECT_EQ(checker->backoff().failures, 1);
        // A point on the real clock and not a length of time, so the shortest wait is all that can
        // be tested for.
        EXPECT_GE(checker->backoff().nextAttempt, 60000);
        EXPECT_EQ(changes.count, 0);
        EXPECT_EQ(log.lines, 0);
        EXPECT_EQ(checker->info().latest, "1.3");
        EXPECT_TRUE(checker->updateAvailable());
        EXPECT_EQ(home.stored("updates.Zd4k.latest"), "1.3");
        // With no time written, the back-off and not the daily rule decides when to ask again.
        EXPECT_FALSE(home.stored("updates.Zd4k.checkedAt").has_value());
    }
}

TEST_F(Loopback, RedirectsAreFollowedTwiceAtMost)
{
    for (int redirects : { 1, 2, 3 })
    {
        SCOPED_TRACE(redirects);
        std::atomic<int> served { 0 };
        LoopbackServer server([&](const std::string&)
        {
            // `served++` compares the old value, and load() then gives the new one: the first two
            // redirects lead to hop1 and hop2. The counter is declared before the server, so it is
            // still there while the serving thread uses it.
            if (served++ < redirects)
                return Response::reply(302, "", "Location: /api/updates/hop" + std::to_string(served.load()) + "\r\n");
            return Response::reply(200, R"({"latest":"1.2"})");
        });
        auto checker = makeChecker(server.address());
        checker->requestCheck(false);
        ASSERT_TRUE(waitIdle(*checker));
        // Two redirects and the answer make three requests. With three redirects the third request
        // brings another 302, which isn't followed: the count is three again, but the check has
        // failed.
        EXPECT_EQ(checker->backoff().failures, redirects <= 2 ? 0 : 1);
        EXPECT_EQ(server.requestCount(), std::min(redirects, 2) + 1);
    }
}

TEST_F(Loopback, ARefusedConnectionIsAFailure)
{
    auto checker = makeChecker("http://127.0.0.1:" + std::to_string(LoopbackServer::refusedPort()) + "/api/updates");
    LogCounter log;
    checker->requestCheck(false);
    ASSERT_TRUE(waitIdle(*checker));
    EXPECT_EQ(checker->backoff().failures, 1);
    EXPECT_EQ(log.lines, 0);
}

TEST_F(Loopback, ABodyJustUnderTheLimitIsRead)
{
    auto body = std::string(R"({"latest":"1.2","pad":")");
    // The text so far has 23 characters and two more close it, so 16359 are filled in and the body
    // has exactly 16384. A body of exactly the limit is thus still read whole.
    body += std::string(16384 - body.size() - 2, 'x') + "\"}";
    ASSERT_EQ(body.size(), 16384u);
    LoopbackServer server([&](const std::string&) { return Response::reply(200, body); });
    auto checker = makeChecker(server.address());
    checker->requestCheck(false);
    ASSERT_TRUE(waitIdle(*checker));
    EXPECT_EQ(checker->backoff().failures, 0);
    EXPECT_EQ(checker->info().latest, "1.2");
}

// Closing the last editor while a request hangs: the message thread must not wait for
// the network.
TEST_F(Loopback, ReleasingTheCheckerDuringACheckReturnsAtOnce)
{
    // One server for all rounds. It holds the silent connections open, so its count of requests
    // grows by one in each round.
    LoopbackServer server([](const std::string&) { return Response::never(); });
    double longest = 0;
    for (int round = 0; round < 6; ++round)
    {
        auto checker = makeChecker(server.address());
        checker->requestCheck(false);
        // Waits until the request has arrived, so the checker is released while its worker is
        // really waiting for an answer.
        ASSERT_TRUE(uitest::pumpUntil([&] { return server.requestCount() == round + 1; }, 5000));
        // From 0 to 850 ms in steps of 170, so the release falls at a different point of the wait
        // each time.
        juce::Thread::sleep(round * 170); // somewhere inside the stream's wait
        const auto start = Clock::now();
        // The clock is read right before and after this line, so the time measured is that of the
        // destructor alone.
        checker.reset();
        longest = std::max(longest, secondsSince(start));
    }
    std::cout << "longest wait of the message thread: " << longest * 1000 << " ms\n";
    EXPECT_LT(longest, 0.1);
    // The cancelled workers leave on their own, announce nothing and store nothing.
    auto& joiner = tamrel::updates::detail::Joiner::instance();
    // The workers outlive their checkers and are counted here until they have ended. Looking at
    // the settings before that could miss a late write.
    EXPECT_TRUE(uitest::pumpUntil([&] { return joiner.pending() == 0; }, 3000));
    EXPECT_FALSE(home.stored("updates.Zd4k.checkedAt").has_value());
}

// The deadline with the real clock, once: bytes that keep dripping above curl's own
// low-speed floor, so only the 12 s deadline ends the request.
TEST_F(Loopback, TheDeadlineEndsADripAfterTwelveSeconds)
{
    // 20000 bytes at 4 ms each need at least 80 s, so the body can't end by itself before the
    // deadline. The rate stays at or below 250 bytes a second.
    LoopbackServer server([](const std::string&) { return Response::drip(std::string(20000, ' '), 4); });
    auto checker = makeChecker(server.address());
    const auto start = Clock::now();
    checker->requestCheck(false);
    ASSERT_TRUE(waitIdle(*checker, 20000));
    const auto took = secondsSince(start);
    std::cout << "request ended after " << took << " s\n";
    // The lower bound shows that nothing else ended the request first; the upper one allows 1.5 s
    // for noticing the deadline and finishing.
    EXPECT_GE(took, 12.0);
    EXPECT_LT(took, 13.5);
    EXPECT_EQ(checker->backoff().failures, 1);
}

} // namespace

namespace
{

// With the real clock: a server that accepts and then says nothing. The stream's own
// low-speed rule (under 100 bytes a second for the 5 s connection timeout) may end it
// first; either way it ends within the 12 s deadline.
TEST_F(Loopback, ASilentServerIsGivenUpWithinTheDeadline)
{
    LoopbackServer server([](const std::string&) { return Response::never(); });
    auto checker = makeChecker(server.address());
    const auto start = Clock::now();
    checker->requestCheck(false);
    // Waits longer than the deadline, so a request that overruns it fails on the measured time and
    // not on this wait.
    ASSERT_TRUE(waitIdle(*checker, 20000));
    const auto took = secondsSince(start);
    std::cout << "silent server given up after " << took << " s\n";
    // There is no lower bound, since either rule may be the one that ends the request.
    EXPECT_LT(took, 13.2);
    EXPECT_EQ(checker->backoff().failures, 1);
}

} // namespace
