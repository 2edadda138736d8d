/*
 * Checks when a tooltip opens and closes, using a simulated clock instead of real waiting. Each
 * poll hands the policy the time, the pointer, the button state and the key of the tip under the
 * pointer; the answer is 0 while no card is open. The policy keeps its state between polls, so the
 * order of calls within a test matters, and moving now without polling stands for time that the
 * policy did not see. The last test covers tipKey, which builds such keys.
 */
#include "loomkit/ui/TooltipPolicy.h"

#include <gtest/gtest.h>

using loomkit::ui::TooltipPolicy;
using P = juce::Point<float>;

namespace
{

// Drives the policy the way the framework's 123 ms tooltip poll would, with
// the time and pointer under the test's control.
class TooltipPolicyTest : public ::testing::Test
{
protected:
    int poll(P at, const juce::String& key = "k|Mix", bool pressed = false)
    {
        return policy.poll(now, at, pressed, key);
    }

    // Rests at `at` from now for `ms`, polling every 10 ms; the time the card opened, or -1.
    int restFor(int ms, P at = { 100, 100 }, const juce::String& key = "k|Mix")
    {
        // The unsigned difference stays right when now wraps past zero. When a card opens, now
        // stays at the opening poll, so callers can go on from that moment; after a failed wait it
        // lies just beyond ms.
        const auto start = now;
        for (; now - start <= static_cast<juce::uint32>(ms); now += 10)
            if (poll(at, key) != 0)
                return static_cast<int>(now - start);
        return -1;
    }

    TooltipPolicy policy;
    juce::uint32 now = 100000;
};

} // namespace

TEST_F(TooltipPolicyTest, FirstCardAfterTheFirstDelayAndSmallDriftsDoNotRestartIt)
{
    poll({ 100, 100 });
    now += 400;
    EXPECT_EQ(poll({ 102, 100 }), 0) << "2 px is still at rest";
    now += 450;
    EXPECT_EQ(poll({ 102, 100 }), TooltipPolicy::firstShowing) << "850 ms after coming to rest";

    // Resets the policy but not the clock, so the second half runs at later times with no rest,
    // card or seen tip carried over.
    TooltipPolicy fresh;
    policy = fresh;
    poll({ 100, 100 });
    now += 400;
    poll({ 104, 100 }); // 4 px: the wait starts again
    now += 450;
    EXPECT_EQ(poll({ 104, 100 }), 0);
    // 450 + 400 = 850 ms since the 4 px move, though 1250 ms since the first poll.
    now += 400;
    EXPECT_NE(poll({ 104, 100 }), 0);
}

TEST_F(TooltipPolicyTest, OpenCardToleratesTenPixels)
{
    poll({ 100, 100 });
    ASSERT_GE(restFor(900), 850);
    EXPECT_NE(poll({ 109, 100 }), 0) << "9 px keeps the card";
    // The distance counts from where the pointer came to rest, at 100. From the previous poll at
    // 109 it would be just 2 px and the card would stay.
    EXPECT_EQ(poll({ 111, 100 }), 0) << "11 px closes it";
    EXPECT_FALSE(policy.showing);
    EXPECT_TRUE(policy.closedOnce);
}

TEST_F(TooltipPolicyTest, QuickReShowJustAfterACardClosed)
{
    ASSERT_EQ(restFor(900, { 100, 100 }, "k|Mix"), 850);
    // restFor starts at this same time, so its result counts from the moment the first card
    // closed.
    poll({ 300, 100 }, "k|Feedback"); // another tip closes the card
    EXPECT_EQ(restFor(900, { 300, 100 }, "k|Feedback"), 400);

    // Later than 900 ms after the close, the full delay is back.
    poll({ 500, 100 }, "k|Width");
    now += 1000;
    poll({ 600, 100 }, "k|Level");
    EXPECT_EQ(restFor(900, { 600, 100 }, "k|Level"), 850);
}

TEST_F(TooltipPolicyTest, SeenTipWaitsLongerAndIsMarkedSeen)
{
    ASSERT_EQ(restFor(900), 850);
    poll({ 300, 100 }, ""); // off the tip
    // Gets past the 900 ms in which a quick re-show would apply, so that the longer delay for a
    // seen tip can be observed.
    now += 2000;
    poll({ 100, 100 });
    EXPECT_EQ(restFor(2000), 1800);
    EXPECT_EQ(policy.shownKind, TooltipPolicy::seenBefore);
}

TEST_F(TooltipPolicyTest, PressSilencesTheTipUntilThePointerLeavesAndAllTipsForAWhile)
{
    ASSERT_EQ(restFor(900), 850);
    policy.touch(now, "k|Mix");
    EXPECT_FALSE(policy.showing);
    EXPECT_EQ(restFor(3000), -1) << "the pressed tip stays silent while the pointer stays on it";

    poll({ 300, 100 }, "k|Feedback"); // another tip: silent for 1200 ms after the press only
    const auto pressAt = now;
    // The key differs from the tip under the pointer, so the silence tied to the pressed tip does
    // not apply and just the general one is measured.
    policy.touch(pressAt, "k|Other");
    poll({ 300, 100 }, "k|Feedback");
    const auto opened = restFor(3000, { 300, 100 }, "k|Feedback");
    // This alone would also hold after a wait that timed out, as now has moved on by then; the
    // check for -1 rules that out.
    EXPECT_GE(now - pressAt, 1200u);
    EXPECT_NE(opened, -1);

    // Back on the pressed control after leaving it: it shows again.
    poll({ 300, 100 }, "");
    poll({ 100, 100 }, "k|Mix");
    EXPECT_NE(restFor(2000, { 100, 100 }, "k|Mix"), -1);
}

TEST_F(TooltipPolicyTest, TheSilenceAfterAPressLastsItsTimeAcrossTheCounterWrap)
{
    // The wait for rest runs during the silence, so a card opens after 1200 ms and not after 1200
    // + 850. A press at time 0 must count as a press, and without a press a high counter must not
    // look like a silence that is still running.
    const struct
    {
        const char* what;
        juce::uint32 at;
        bool pressed;
        int opensAfter;
    } rows[] = {
        { "mid-range", 100000u, true, 1200 },
        { "the silence ends past the wrap", 0xffffffffu - 500u, true, 1200 },
        { "pressed on the last millisecond", 0xffffffffu, true, 1200 },
        { "pressed on the first millisecond", 0u, true, 1200 },
        { "never pressed, the counter high", 0xc0000000u, false, 850 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        policy = TooltipPolicy();
        now = row.at;
        poll({ 300, 100 }, "k|Feedback");
        if (row.pressed)
            policy.touch(now, "k|Other");
        EXPECT_EQ(restFor(3000, { 300, 100 }, "k|Feedback"), row.opensAfter);
    }
}

TEST_F(TooltipPolicyTest, HeldButtonClosesAndSuppresses)
{
    ASSERT_EQ(restFor(900), 850);
    // The button is up again in the polls that follow, yet the tip stays silent because the
    // pointer has not left it.
    EXPECT_EQ(poll({ 100, 100 }, "k|Mix", true), 0);
    EXPECT_FALSE(policy.showing);
    EXPECT_EQ(policy.suppressedKey, "k|Mix");
    EXPECT_EQ(restFor(2000), -1);
}

TEST_F(TooltipPolicyTest, EmptyKeyNeverOpens)
{
    EXPECT_EQ(restFor(5000, { 100, 100 }, ""), -1);
}

TEST_F(TooltipPolicyTest, SeenSetStopsGrowingAt1024)
{
    for (int i = 0; i < 1024; ++i)
        policy.seenKeys.insert("k|" + juce::String(i));

    // A full set does not stop a card from opening; the new key is just not stored. Had it been
    // stored, the last wait of 900 ms would end before the 1800 ms delay and give -1.
    poll({ 100, 100 }, "k|new");
    EXPECT_EQ(restFor(900, { 100, 100 }, "k|new"), 850);
    EXPECT_EQ(policy.seenKeys.count("k|new"), 0u);
    poll({ 300, 100 }, "");
    now += 2000;
    poll({ 100, 100 }, "k|new");
    EXPECT_EQ(restFor(900, { 100, 100 }, "k|new"), 850) << "never remembered, so never the seen delay";
}

// A key is the address in hex, a bar and the tip's title, or its whole text when it has no title.
// The address keeps two controls with the same title apart, and leaving out the body stops a
// changing value from looking like a new tip. An empty tip gives an empty key, for which the
// policy opens no card.
TEST(TooltipTipKey, AddressAndTitleMakeTheKey)
{
    int a = 0, b = 0;
    const auto emDash = juce::String::fromUTF8(" \xe2\x80\x94 ");
    const auto keyA = loomkit::ui::detail::tipKey(&a, "Mix" + emDash + "at 40 %");
    EXPECT_TRUE(keyA.endsWith("|Mix"));
    EXPECT_EQ(keyA.upToFirstOccurrenceOf("|", false, false),
              juce::String::toHexString(static_cast<juce::int64>(reinterpret_cast<std::uintptr_t>(&a))));
    EXPECT_FALSE(keyA.startsWith("0")) << "no leading zeros";
    EXPECT_EQ(keyA, loomkit::ui::detail::tipKey(&a, "Mix" + emDash + "at 60 %")) << "a live value keeps the key";
    EXPECT_NE(keyA, loomkit::ui::detail::tipKey(&b, "Mix" + emDash + "at 40 %"));
    EXPECT_TRUE(loomkit::ui::detail::tipKey(&a, "no title").endsWith("|no title"));
    EXPECT_EQ(loomkit::ui::detail::tipKey(&a, ""), "");
}
