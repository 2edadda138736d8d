// The update notice card: what it says, which buttons it shows, and Download and Later
// through the header's watch.
#include "family/UpdateNotice.h"

#include "tests/loomkit/ui/UiTestSupport.h"
#include "tests/support/DrainMessages.h"

#include <gtest/gtest.h>

namespace
{

using tamrel::family::UpdateNotice;
using tamrel::updates::Cue;

TEST(UpdateNotice, ButtonsShowOnlyWhileAnUpdateIsShown)
{
    // The card follows no watch here, so its state comes from setCue() alone and the clicks reach
    // only the callbacks set below.
    UpdateNotice notice({});
    EXPECT_FALSE(notice.download.isVisible());
    EXPECT_FALSE(notice.later.isVisible());
    EXPECT_EQ(notice.download.getProperties()["tamrelRole"].toString(), "lit");
    EXPECT_EQ(notice.later.getProperties()["tamrelRole"].toString(), "plain");

    notice.setCue({ true, "1.2.0", "1.1.19", {} });
    EXPECT_TRUE(notice.download.isVisible());
    EXPECT_TRUE(notice.later.isVisible());
    EXPECT_EQ(notice.download.getButtonText(), "Download 1.2.0");
    EXPECT_EQ(notice.later.getButtonText(), "Later");
    EXPECT_LE(notice.later.getRight(), notice.getWidth());
    EXPECT_LT(notice.download.getRight(), notice.later.getX());

    int downloads = 0, laters = 0, closes = 0;
    notice.onDownload = [&] { ++downloads; };
    notice.onLater = [&] { ++laters; };
    notice.onClose = [&] { ++closes; };
    // triggerClick() posts a message instead of clicking at once, so the counts are right only
    // after the queue has been drained.
    notice.download.triggerClick();
    notice.later.triggerClick();
    testsupport::drainMessages();
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(laters, 1);
    EXPECT_TRUE(notice.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // A count of one also shows that neither click above called onClose; only the Escape key did.
    EXPECT_EQ(closes, 1);

    // The versions are the same as before, so the shown flag alone hides the buttons.
    notice.setCue({ false, "1.2.0", "1.1.19", {} });
    EXPECT_FALSE(notice.download.isVisible());
    EXPECT_FALSE(notice.later.isVisible());
}

TEST(UpdateNotice, FollowsTheWatch)
{
    // The temporary home already holds the result of an earlier check, which the watch reads to
    // build its cue.
    uitest::TemporaryHome home;
    home.write({ { "updates.Zd4k.latest", "1.2.0" }, { "updates.Zd4k.page", "https://www.tamrelaudio.com/b/1.2.0" },
                 { "updates.Zd4k.checkedAt", "1" } });
    std::vector<juce::String> opened;
    // The opener records addresses instead of opening a browser. It refers to the local list, so
    // it must be taken out again before the test returns.
    tamrel::updates::setPageOpener([&](const juce::String& address) { opened.push_back(address); return true; });
    {
        // The watch is declared before the card and so outlives it, even if the test stops early
        // at a failed assertion.
        tamrel::updates::Watch watch("Zd4k", "1.1.19", [] { return false; });
        auto notice = std::make_unique<UpdateNotice>(tamrel::family::Theme {});
        notice->follow(watch);
        EXPECT_EQ(notice->cue(), (Cue { true, "1.2.0", "1.1.19", "https://www.tamrelaudio.com/b/1.2.0" }));
        ASSERT_TRUE(notice->download.isVisible());

        notice->download.triggerClick();
        testsupport::drainMessages();
        EXPECT_EQ(opened, std::vector<juce::String> { "https://www.tamrelaudio.com/b/1.2.0" });
        ASSERT_NE(notice, nullptr); // Download leaves the card open

        // The card is deleted from inside its own callback, as an owner may do. Nothing on the
        // click's path may touch the card once onClose has been called.
        notice->onClose = [&] { notice.reset(); };
        notice->later.triggerClick();
        testsupport::drainMessages();
        EXPECT_EQ(notice, nullptr);
        // Later hides the cue in the watch itself and stores the dismissed version, 1.2.0.
        EXPECT_FALSE(watch.cue().shown);
        EXPECT_EQ(home.stored("updates.Zd4k.dismissed"), "1.2.0");
    }
    tamrel::updates::setPageOpener({});
}

} // namespace
