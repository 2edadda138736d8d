// The header's side: the schedule's switches, the cue from the stored answer, Later and
// Download.
#include "updates/Watch.h"

#include "UpdatesTestSupport.h"

namespace
{

using tamrel::updates::Cue;
using tamrel::updates::Watch;

// Keeps a copy of each cue in order of arrival, so a test can check both how often the listener
// was called and what it was told last.
class CueRecorder : public Watch::Listener
{
public:
    void updateCueChanged(const Cue& cue) override { cues.push_back(cue); }
    std::vector<Cue> cues;
};

class WatchTest : public updatestest::UpdatesTest
{
protected:
    // A watch whose checker answers `latest` without the network; requests are counted.
    std::unique_ptr<Watch> makeWatch(const juce::String& latest = "1.2.0")
    {
        // The lambdas here capture the fixture, so the watch must not outlive it. They read the
        // flags when called, so a test may change a flag after the watch is built.
        auto watch = std::make_unique<Watch>("Zd4k", "1.1.19", [this] { return showing; });
        watch->switchedOffByEnvironment = [this] { return environmentOff; };
        watch->checker().setTransport([this, latest](const juce::URL&)
        {
            // The counter is atomic, so it can be raised from whichever thread runs the transport.
            ++requests;
            return std::pair { juce::String(R"({"latest":")") + latest + "\"}", true };
        });
        return watch;
    }

    // Starts a check and waits for it to end and for its messages to arrive, so callers can test
    // counts and cues right away. A failed ASSERT here leaves only this helper, and the calling
    // test goes on.
    void tick(Watch& watch)
    {
        watch.tick();
        ASSERT_TRUE(waitIdle(watch.checker()));
    }

    bool showing = true, environmentOff = false;
    std::atomic<int> requests { 0 };
};

TEST_F(WatchTest, SwitchesStopRequestsButNotTheStoredCue)
{
    struct Case
    {
        const char* name;
        bool environmentOff, showing;
        const char* setting; // "checkForUpdates", or null when missing
        bool asks;
    };
    const Case cases[] = {
        { "default", false, true, nullptr, true },
        { "setting on", false, true, "1", true },
        { "setting off", false, true, "0", false },
        { "environment", true, true, nullptr, false },
        { "environment and setting", true, true, "1", false },
        { "header hidden", false, false, nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The stored 1.1.25 is newer than the running 1.1.19, so each row starts with a cue to
        // show.
        std::map<juce::String, juce::String> values { { "updates.Zd4k.latest", "1.1.25" } };
        if (c.setting != nullptr)
            values["checkForUpdates"] = c.setting;
        home.write(values);
        environmentOff = c.environmentOff;
        showing = c.showing;
        requests = 0;
        // Built after the settings are written, because the cue is checked before the first tick
        // and can then come only from the stored answer.
        auto watch = makeWatch();
        EXPECT_TRUE(watch->cue().shown);
        EXPECT_EQ(watch->cue().latest, "1.1.25");
        tick(*watch);
        EXPECT_EQ(requests, c.asks ? 1 : 0);
        EXPECT_TRUE(watch->cue().shown);
        EXPECT_EQ(watch->cue().latest, c.asks ? "1.2.0" : "1.1.25");
    }
}

TEST_F(WatchTest, TheDefaultSwitchIsTheEnvironmentVariable)
{
    // The test suite runs with the variable set; the switch reads it as it stands.
    EXPECT_EQ(Watch::environmentSaysNo(), std::getenv("TAMREL_NO_UPDATE_CHECK") != nullptr);
}

TEST_F(WatchTest, LaterHidesTheCueUntilANewerVersion)
{
    store("updates.Zd4k.checkedAt", "0");
    auto watch = makeWatch("1.2.0");
    CueRecorder recorder;
    watch->addListener(&recorder);
    EXPECT_FALSE(watch->cue().shown);
    EXPECT_FALSE(watch->later()); // nothing to put off yet

    tick(*watch);
    ASSERT_TRUE(watch->cue().shown);
    ASSERT_EQ(recorder.cues.size(), 1u);
    // The answer from the transport carries only a version, so the last member is expected to be
    // empty.
    EXPECT_EQ(recorder.cues.back(), (Cue { true, "1.2.0", "1.1.19", {} }));

    EXPECT_TRUE(watch->later());
    EXPECT_FALSE(watch->cue().shown);
    // Later stores the version that was put off, not a plain flag. That is why 1.2.0 stays hidden
    // below while 1.3 shows again.
    EXPECT_EQ(home.stored("updates.Zd4k.dismissed"), "1.2.0");
    ASSERT_EQ(recorder.cues.size(), 2u);

    // The same answer again keeps it hidden; a newer one shows it.
    store("updates.Zd4k.checkedAt", "0");
    // The check time is set back and the checker configured again before the tick, which must then
    // make request number two.
    watch->checker().configure("Zd4k", "1.1.19", {});
    tick(*watch);
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(watch->cue().shown);

    // This transport does not raise the request counter, which stays at 2 from here on.
    watch->checker().setTransport([](const juce::URL&) { return std::pair { juce::String(R"({"latest":"1.3"})"), true }; });
    store("updates.Zd4k.checkedAt", "0");
    watch->checker().configure("Zd4k", "1.1.19", {});
    tick(*watch);
    EXPECT_TRUE(watch->cue().shown);
    EXPECT_EQ(watch->cue().latest, "1.3");
    // The recorder is declared after the watch and so is destroyed first; it has to be removed
    // before that.
    watch->removeListener(&recorder);
}

TEST_F(WatchTest, DownloadOpensTheReleasePageOrTheDownloadsPage)
{
    std::vector<juce::String> opened;
    // The opener outlasts the watches and holds a reference to the local list, so it is reset
    // before the test ends. Returning true lets download() report success.
    tamrel::updates::setPageOpener([&](const juce::String& address) { opened.push_back(address); return true; });
    store("updates.Zd4k.latest", "1.2");
    store("updates.Zd4k.page", "https://www.tamrelaudio.com/belvarine/1.2");
    {
        auto watch = makeWatch();
        EXPECT_TRUE(watch->download());
    }
    store("updates.Zd4k.page", "");
    {
        // A second watch is built after the page setting has changed, so each download works from
        // its own stored page.
        auto watch = makeWatch();
        EXPECT_TRUE(watch->download());
    }
    tamrel::updates::setPageOpener({});
    EXPECT_EQ(opened, (std::vector<juce::String> { "https://www.tamrelaudio.com/belvarine/1.2",
                                                     "https://www.tamrelaudio.com/downloads" }));
}

} // namespace
