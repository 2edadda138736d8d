// The header's update cue from a real answer of a server on 127.0.0.1, the notice it
// opens, and Later.
#include "family/HeaderUpdates.h"

#include "tests/family/art/ArtTestSupport.h"
#include "tests/loomkit/ui/UiTestSupport.h"
#include "tests/updates/LoopbackServer.h"

#include <gtest/gtest.h>

namespace
{

using tamrel::family::Header;
using tamrel::family::HeaderUpdates;
using updatestest::LoopbackServer;
using updatestest::Response;

TEST(HeaderUpdates, TheCueComesFromTheServersAnswerAndLaterPutsItOff)
{
    uitest::TemporaryHome home;
    LoopbackServer server([](const std::string&)
    {
        return Response::reply(200, R"({"latest":"1.2.0","page":"https://www.tamrelaudio.com/belvarine/1.2.0"})");
    });
    home.write({ { "updates.endpoint", juce::String(server.address()) } });

    arttest::OnScreen editor(1240, 840);
    Header::Spec spec;
    spec.title = "BELVARINE";
    Header header({}, spec);
    editor.addAndMakeVisible(header);
    header.fitWidth(1240, 1.0f);
    header.setBounds(0, 0, 1240, 48);

    HeaderUpdates updates(header, editor, "Zd4k", "1.1.19");
    updates.watch().switchedOffByEnvironment = [] { return false; };
    EXPECT_FALSE(header.showsUpdate());
    EXPECT_FALSE(header.update()->isVisible());

    updates.watch().tick();
    ASSERT_TRUE(uitest::pumpUntil([&] { return !updates.watch().checker().isBusy() && header.showsUpdate(); }, 10000));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(header.getUpdateVersion(), "1.2.0");
    EXPECT_EQ(header.cueWords(), "Update 1.2.0");
    EXPECT_TRUE(header.update()->isVisible());

    header.update()->triggerClick();
    testsupport::drainMessages();
    auto* notice = updates.notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_GE(notice->getY(), header.getBottom());
    EXPECT_LE(notice->getRight(), editor.getWidth());
    EXPECT_TRUE(notice->download.isVisible());

    notice->later.triggerClick();
    testsupport::drainMessages();
    EXPECT_EQ(updates.notice(), nullptr);
    EXPECT_FALSE(header.showsUpdate());
    EXPECT_EQ(home.stored("updates.Zd4k.dismissed"), "1.2.0");
}

} // namespace
