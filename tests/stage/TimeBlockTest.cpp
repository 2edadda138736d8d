/*
 * Exercises one time block through direct calls to its mouse, wheel, key, tap and menu entry
 * points. Results are read in three places: the raw parameter values, the gestures logged by the
 * host recorder, and the undo description. The block has two modes, free time in milliseconds and
 * synced divisions, and many tests switch between them to show which parameter an action writes.
 * Parameter changes only mark the texts dirty, so the helpers refresh them before the block is
 * used. Teardown checks that the logged gestures balance, whatever the test did.
 */
#include "stage/TimeBlock.h"
#include "tests/stage/StageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace stagetest;

namespace
{

class TimeBlockTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        block = std::make_unique<TimeBlock>(*processor, 0);
        // Taps are timed by clockMs, so a test sets the interval by adding to it instead of
        // waiting. Blocks that a test creates later do not get this hook.
        block->tapClock = [this] { return clockMs; };
        block->setSize(236, 140);
        set("a_sync", 0.0f); // engine A starts synced
        set("a_time", 500.0f);
        block->refreshTexts();
        // Created after the setup writes, so the log starts empty.
        host = std::make_unique<HostRecorder>(*processor);
    }

    void TearDown() override
    {
        // The block goes first, while the recorder still listens, so gestures it ends on
        // destruction are logged before the balance check. The recorder then leaves the processor
        // before that is destroyed.
        block.reset();
        EXPECT_TRUE(host->balanced());
        host.reset();
        ProcessorFixture::TearDown();
    }

    // division is an index, not a note value: 13 is the one shown as "1/4".
    void setSynced(bool on, int division = 13)
    {
        set("a_sync", on ? 1.0f : 0.0f);
        set("a_division", static_cast<float>(division));
        block->refreshTexts();
    }
    // Parameter changes reach the state tree, and with it the undo manager, only on a flush.
    // copyState() forces that flush, so the description belongs to the edit just made.
    juce::String lastTransaction()
    {
        (void) processor->parameters.copyState();
        return processor->undoManager.getUndoDescription();
    }

    juce::Point<float> at { 40.0f, 60.0f }; // on the readout
    void press(int flags = left) { block->mouseDown(event(*block, at, flags, 1000, at)); }
    // The offset counts from the press point, not from the previous drag, so repeating the same
    // offset means no movement.
    void dragBy(float dx, float dy, int flags = left)
    {
        block->mouseDrag(event(*block, at + juce::Point<float>(dx, dy), flags, 1010, at));
    }
    // Comes up at the press point, not where the drag ended. Tests then expect the dragged value
    // to stand, so a release must not count as movement.
    void release() { block->mouseUp(event(*block, at, 0, 1020, at)); }
    void scrub(float dx, float dy, int flags = left)
    {
        press(flags);
        dragBy(dx, dy, flags);
        release();
    }
    void wheelAt(juce::int64 t, float dy, bool smooth = false, int flags = 0)
    {
        block->mouseWheelMove(event(*block, at, flags, t, at), wheel(dy, smooth));
    }

    double clockMs = 10000.0;
    std::unique_ptr<TimeBlock> block;
    std::unique_ptr<HostRecorder> host;
};

TEST_F(TimeBlockTest, ScrubArmsAfterThreePixelsWithGesturesOnTimeAndDivision)
{
    press();
    // The straight distance is about 4.2 pixels yet nothing may start, while 4 pixels along x
    // alone below do start it. The threshold therefore applies to each axis, not to the distance.
    dragBy(3.0f, -3.0f);
    EXPECT_TRUE(host->events.empty());
    EXPECT_FALSE(block->isScrubbing());
    dragBy(4.0f, 0.0f);
    EXPECT_TRUE(block->isScrubbing());
    // Both gestures open whichever mode is active, so a scrub brackets time and division together.
    EXPECT_EQ(host->count('b', "a_time"), 1);
    EXPECT_EQ(host->count('b', "a_division"), 1);
    release();
    EXPECT_EQ(host->count('e', "a_time"), 1);
    EXPECT_EQ(host->count('e', "a_division"), 1);
    EXPECT_EQ(lastTransaction(), "Delay time");
}

TEST_F(TimeBlockTest, FreeScrubDoublesPerHundredFiftyPixelsAndClamps)
{
    struct Case
    {
        float dx, dy;
        int flags;
        float expected;
    };
    // The value is 500 * 2^(pixels / 150), with right and up counting as more. Shift quarters the
    // rate, so 600 pixels act like 150 and give 1000. The long drags stop at the limits, 4000 and
    // 1.
    const Case cases[] = {
        { 150.0f, 0.0f, left, 1000.0f },
        { 0.0f, -150.0f, left, 1000.0f },
        { -150.0f, 0.0f, left, 250.0f },
        { 5000.0f, 0.0f, left, 4000.0f },
        { -5000.0f, 0.0f, left, 1.0f },
        { 600.0f, 0.0f, left | shift, 1000.0f },
    };
    for (const auto& c : cases)
    {
        set("a_time", 500.0f);
        scrub(c.dx, c.dy, c.flags);
        // The tolerance is a thousandth of the value. Losing the three arming pixels would give
        // about 986 instead of 1000 and fail, so they count towards the scrub.
        EXPECT_NEAR(raw("a_time"), c.expected, c.expected * 1e-3f) << c.dx << "," << c.dy;
    }
}

TEST_F(TimeBlockTest, ShiftChangesTheRateMidScrubWithoutAJump)
{
    press();
    dragBy(150.0f, 0.0f);
    EXPECT_NEAR(raw("a_time"), 1000.0f, 1.0f);
    // Were the shift rate applied to the whole way from the press, the time would fall back here
    // to 500 * 2^(37.5 / 150), about 595. The change of rate may only affect movement after it.
    dragBy(150.0f, 0.0f, left | shift); // no movement since the last event: no jump
    EXPECT_NEAR(raw("a_time"), 1000.0f, 1.0f);
    dragBy(750.0f, 0.0f, left | shift); // 600 px at a quarter
    EXPECT_NEAR(raw("a_time"), 2000.0f, 2.0f);
    release();
}

TEST_F(TimeBlockTest, SyncedScrubMovesTwentyFourPixelsPerDivision)
{
    struct Case
    {
        float dx;
        int flags;
        int expected;
    };
    // Whole steps of 24 pixels count: 23 gives none, and 96 with shift act like 24 and give one.
    // 2000 pixels would be 83 steps, so the index stops at 20, and at 0 the other way.
    const Case cases[] = { { 23.0f, left, 13 },       { 24.0f, left, 14 }, { -24.0f, left, 12 },
                           { 96.0f, left | shift, 14 }, { 2000.0f, left, 20 }, { -2000.0f, left, 0 } };
    for (const auto& c : cases)
    {
        setSynced(true, 13);
        host->events.clear();
        scrub(c.dx, 0.0f, c.flags);
        EXPECT_EQ(juce::roundToInt(raw("a_division")), c.expected) << c.dx;
        // Although the time gesture opens too, a synced scrub must leave the time itself alone.
        EXPECT_FLOAT_EQ(raw("a_time"), 500.0f);
    }
    // The same index is not written again.
    setSynced(true, 13);
    host->events.clear();
    press();
    dragBy(24.0f, 0.0f);
    // 30 and 40 pixels are still short of the second step at 48, so the index stays 14 and only
    // the first drag writes it.
    dragBy(30.0f, 0.0f);
    dragBy(40.0f, 0.0f);
    release();
    EXPECT_EQ(host->count('v', "a_division"), 1);
}

TEST_F(TimeBlockTest, DoubleClickResetsWhatTheReadoutShows)
{
    set("a_time", 1234.0f);
    // The point lies inside the 236 x 140 block but off the readout, so it must not reset
    // anything.
    block->mouseDoubleClick(event(*block, { 200.0f, 130.0f }, left, 1000, {}, 2)); // outside
    EXPECT_FLOAT_EQ(raw("a_time"), 1234.0f);

    block->mouseDoubleClick(event(*block, at, left, 1000, at, 2));
    // getDefaultValue() is in 0..1 and has to be converted before it can be compared with raw
    // milliseconds.
    EXPECT_FLOAT_EQ(raw("a_time"), param("a_time").convertFrom0to1(param("a_time").getDefaultValue()));
    EXPECT_EQ(lastTransaction(), "Reset delay time");
    EXPECT_EQ(host->count('b', "a_time"), 1);

    // Index 3 is not the default, so the reset shows. In synced mode the double click acts on the
    // division instead of the time.
    setSynced(true, 3);
    block->mouseDoubleClick(event(*block, at, left, 1000, at, 2));
    EXPECT_FLOAT_EQ(param("a_division").getValue(), param("a_division").getDefaultValue());
    EXPECT_EQ(host->count('b', "a_division"), 1);
}

TEST_F(TimeBlockTest, WheelStepsOnTheSemitoneGridInOneDelayTimeGesture)
{
    struct Case
    {
        float start;
        int flags;
        float expected;
    };
    // The grid is 2^(n/12) ms, so a step lands on a grid value instead of multiplying the current
    // time: 440 goes to 2^(106/12) = 456.14, not to 466.16. From 256, already on the grid, one
    // step gives 271.22. Shift moves a tenth of a semitone, 256 * 2^(0.1/12) = 257.48.
    const Case cases[] = { { 256.0f, 0, 271.22f }, { 440.0f, 0, 456.14f }, { 256.0f, shift, 257.48f } };
    juce::int64 t = 10000;
    for (const auto& c : cases)
    {
        set("a_time", c.start);
        t += 1000;
        block->mouseWheelMove(event(*block, at, c.flags, t, at), wheel(0.3f));
        // Ends the wheel gesture, so that each case stands on its own.
        block->endPointerAndWheel();
        EXPECT_NEAR(raw("a_time"), c.expected, 0.01f) << c.start;
    }
    EXPECT_EQ(lastTransaction(), "Delay time");
    // Notches: below 0.63 one step, 0.84 two; synced one division per step.
    setSynced(true, 10);
    wheelAt(20000, 0.62f);
    EXPECT_EQ(juce::roundToInt(raw("a_division")), 11);
    wheelAt(20010, 0.84f);
    EXPECT_EQ(juce::roundToInt(raw("a_division")), 13);
    wheelAt(20020, -0.1f);
    EXPECT_EQ(juce::roundToInt(raw("a_division")), 12);
    // Three wheel events 10 ms apart share one gesture, which ends only with the call below. The
    // log was not cleared, so this also shows that the free wheel moves above opened no division
    // gesture.
    EXPECT_EQ(host->count('b', "a_division"), 1);
    block->endPointerAndWheel();
    EXPECT_EQ(host->count('e', "a_division"), 1);
}

TEST_F(TimeBlockTest, TrackpadResidueCarriesAndDropsOnReversalOrPause)
{
    setSynced(true, 10);
    struct Step
    {
        juce::int64 t;
        float dy;
        int expected;
    };
    // A step costs 0.06: 0.05 + 0.05 makes one and leaves 0.04. At 1040 the residue of 0.05 is
    // dropped; had it been kept, the sum would be 0 and the next -0.02 could not reach -0.07 and
    // step down. The 640 ms before the last event are a pause, otherwise -0.05 - 0.02 would step
    // again.
    const Step steps[] = {
        { 1000, 0.05f, 10 }, { 1010, 0.05f, 11 }, // 0.04 left over
        { 1020, 0.03f, 12 },                      // 0.04 + 0.03 makes a step
        { 1030, 0.04f, 12 }, { 1040, -0.05f, 12 }, // reversal drops the residue
        { 1050, -0.02f, 11 },                      // -0.07
        { 1060, -0.04f, 11 }, { 1700, -0.02f, 11 }, // a pause drops -0.05
    };
    for (const auto& s : steps)
    {
        wheelAt(s.t, s.dy, true);
        EXPECT_EQ(juce::roundToInt(raw("a_division")), s.expected) << s.t;
    }
}

TEST_F(TimeBlockTest, TapTempoAveragesAndSwitchesSyncOffInCompleteGestures)
{
    setSynced(true, 13);
    host->events.clear();
    block->tap();
    // One tap gives no interval yet, so the first one must write nothing, not even sync.
    EXPECT_TRUE(host->events.empty());
    clockMs += 500.0;
    block->tap();
    EXPECT_FLOAT_EQ(raw("a_sync"), 0.0f);
    EXPECT_NEAR(raw("a_time"), 500.0f, 0.01f);
    EXPECT_EQ(host->count('b', "a_sync"), 1);
    EXPECT_EQ(host->count('e', "a_sync"), 1);
    clockMs += 400.0;
    block->tap();
    // The plain mean of 500 and 400 would be 450. The expected 440 fits a weight of 0.6 for the
    // new interval: 500 + 0.6 * (400 - 500).
    EXPECT_NEAR(raw("a_time"), 440.0f, 0.01f);
    // Each tap that sets the time opens and closes its own gesture, so two such taps make two
    // pairs.
    EXPECT_EQ(host->count('b', "a_time"), 2);
    EXPECT_EQ(host->count('e', "a_time"), 2);
    EXPECT_EQ(host->count('b', "a_sync"), 1); // already off: not written again

    clockMs += 3000.0; // too long: starts over, sets nothing
    block->tap();
    clockMs += 250.0;
    // Blending with the earlier 440 by the same weight would give 326, so 250 shows that the old
    // average is gone.
    block->tap();
    EXPECT_NEAR(raw("a_time"), 250.0f, 0.01f); // a fresh average
    EXPECT_TRUE(host->balanced());
}

TEST_F(TimeBlockTest, ReadoutTexts)
{
    struct Case
    {
        float ms;
        const char* main;
        const char* unit;
    };
    // The unit follows the time before rounding, so 999.6 still reads "1000" in ms while 1000.0
    // reads "1.00" in s. Halves round to the even number: 12.5 gives 12 and 13.5 gives 14.
    const Case cases[] = { { 999.6f, "1000", "ms" }, { 1000.0f, "1.00", "s" }, { 1500.0f, "1.50", "s" },
                           { 12.5f, "12", "ms" },    { 13.5f, "14", "ms" } };
    for (const auto& c : cases)
    {
        const auto texts = TimeBlock::freeTexts(c.ms);
        EXPECT_EQ(texts.first, c.main) << c.ms;
        EXPECT_EQ(texts.second, c.unit) << c.ms;
    }
    set("a_time", 999.6f);
    block->refreshTexts();
    EXPECT_EQ(block->getMainText() + block->getUnitText(), "1000ms");
    EXPECT_TRUE(block->getDetailText().isEmpty());
    // The property names the parameter the readout currently edits, so it has to change with the
    // mode, as checked again below for the division.
    EXPECT_EQ(block->getProperties()["tamrel.controller.parameter"].toString(), "a_time");
    setSynced(true, 13);
    EXPECT_EQ(block->getMainText(), "1/4");
    EXPECT_TRUE(block->getUnitText().isEmpty());
    EXPECT_EQ(block->getDetailText(), "500.0 ms at 120.0 bpm");
    EXPECT_EQ(block->getProperties()["tamrel.controller.parameter"].toString(), "a_division");
    // A quarter at 0.5 bpm would last 120000 ms, but the text is expected to show 60000.0, the
    // length at 1 bpm, while still naming the published tempo.
    publish(Published::tempo, 0.5f);
    block->refreshTexts();
    EXPECT_EQ(block->getDetailText(), "60000.0 ms at 0.5 bpm");
}

TEST_F(TimeBlockTest, ParameterChangesMarkTheTextsDirty)
{
    block->textsDirty = false;
    set("a_timeMode", 1.0f);
    // exchange() reads and clears the flag in one step, so the check after b_time sees only what
    // that change did. Engine B's time must not disturb this block, which belongs to engine A.
    EXPECT_TRUE(block->textsDirty.exchange(false));
    set("b_time", 800.0f);
    EXPECT_FALSE(block->textsDirty.load());
}

TEST_F(TimeBlockTest, ReturnOpensTheEntryWhenFreeAndTheMenuChoosesADivision)
{
    const auto withMods = [](int m) { return juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys(m), 0); };
    // With a modifier held the key must be reported as unused and the entry must stay closed.
    for (int m : { shift, ctrl, alt })
    {
        EXPECT_FALSE(block->keyPressed(withMods(m)));
        EXPECT_FALSE(block->getExactEntry().isVisible());
    }
    EXPECT_TRUE(block->keyPressed(withMods(0)));
    EXPECT_TRUE(block->getExactEntry().isVisible());
    EXPECT_TRUE(block->getExactEntry().isEditing());
    block->getExactEntry().getTextEditor().setText("250", false);
    EXPECT_TRUE(block->getExactEntry().commitEdit());
    EXPECT_NEAR(raw("a_time"), 250.0f, 0.01f);

    block->openExact();
    // Closes an open entry without a commit from the test, unlike the case above.
    block->endInteraction();
    EXPECT_FALSE(block->getExactEntry().isVisible());

    setSynced(true, 13);
    const auto menu = block->divisionMenu();
    // One item for each division index from 0 to 20. Item ids are the index plus one, because a
    // popup menu returns 0 when dismissed; index 13 is therefore ticked as 14.
    EXPECT_EQ(menu.getNumItems(), 21);
    juce::PopupMenu::MenuItemIterator it(menu);
    int ticked = -1;
    while (it.next())
        if (it.getItem().isTicked)
            ticked = it.getItem().itemID;
    EXPECT_EQ(ticked, 14);
    host->events.clear();
    // 0 is a dismissed menu and 22 lies past the last id, 21. Neither may open a gesture or write
    // a value.
    block->chooseDivision(0);
    block->chooseDivision(22);
    EXPECT_TRUE(host->events.empty());
    block->chooseDivision(14); // the ticked one: written again
    EXPECT_EQ(host->count('b', "a_division"), 1);
    EXPECT_EQ(lastTransaction(), "Delay division");
    // Id 1 is the first division, index 0. Choosing one leaves sync on.
    block->chooseDivision(1);
    EXPECT_EQ(juce::roundToInt(raw("a_division")), 0);
    EXPECT_FLOAT_EQ(raw("a_sync"), 1.0f);
}

TEST_F(TimeBlockTest, PopupClickNeverScrubs)
{
    press(right);
    // 100 pixels are far beyond the arming threshold, so only the right button keeps this from
    // becoming a scrub.
    dragBy(100.0f, 0.0f, right);
    release();
    EXPECT_TRUE(host->events.empty());
    EXPECT_FLOAT_EQ(raw("a_time"), 500.0f);
}

TEST_F(TimeBlockTest, GesturesEndOnHideDisableFocusLossWheelAndDestruction)
{
    enum What { hide, disable, disableParent, focus, wheelOver, otherPress, destroy };
    for (auto what : { hide, disable, disableParent, focus, wheelOver, otherPress, destroy })
    {
        // A fresh parent for each case, so that a disabled one does not carry over. The two calls
        // after addAndMakeVisible undo what the hide and disable cases did to the block itself.
        juce::Component parent;
        parent.addAndMakeVisible(*block);
        block->setVisible(true);
        block->setEnabled(true);
        host->events.clear();
        press();
        dragBy(50.0f, 0.0f);
        // Time and division are both open, so each ending has two gestures to close.
        ASSERT_EQ(host->openGestures(), 2);
        switch (what)
        {
            case hide: block->setVisible(false); break;
            case disable: block->setEnabled(false); break;
            case disableParent: parent.setEnabled(false); break;
            case focus: block->focusLost(juce::Component::focusChangedDirectly); break;
            // The wheel move opens a gesture of its own, which the second call closes before the
            // count is taken.
            case wheelOver: wheelAt(6000, 0.5f); block->endPointerAndWheel(); break;
            // A second press without a release must end the running scrub. It opens nothing
            // itself, as it has not moved yet.
            case otherPress: press(); break;
            case destroy:
                block.reset();
                block = std::make_unique<TimeBlock>(*processor, 0);
                block->setSize(236, 140);
                break;
        }
        // what prints as its number in the enum, from 0 for hide to 6 for destroy.
        EXPECT_EQ(host->openGestures(), 0) << what;
        EXPECT_TRUE(host->balanced()) << what;
        // Detaches the block before the parent goes out of scope. After destroy the new block was
        // never a child, and the call does nothing.
        parent.removeChildComponent(block.get());
    }
}

TEST_F(TimeBlockTest, BeforeInteractionRunsFirstAndMayDestroyTheBlock)
{
    int calls = 0;
    block->beforeInteraction = [&] { ++calls; };
    // The press, the tap and the wheel move run the hook once each and openExact() twice, which
    // makes five; the release adds none.
    press();
    release();
    block->tap();
    block->mouseWheelMove(event(*block, at, 0, 1000, at), wheel(0.5f));
    block->openExact();
    EXPECT_EQ(calls, 5); // the entry's own hook runs it once more as it opens
    block->endInteraction();

    // The hook destroys the block while its own handler is still running, so after the hook
    // returns the handler must not touch any member before knowing that the block still exists.
    // The wheel handler is held to the same rule below.
    block->beforeInteraction = [&] { block.reset(); };
    press();
    EXPECT_EQ(block, nullptr);
    block = std::make_unique<TimeBlock>(*processor, 0);
    block->setSize(236, 140);
    block->beforeInteraction = [&] { block.reset(); };
    block->mouseWheelMove(event(*block, at, 0, 1000, at), wheel(0.5f));
    EXPECT_EQ(block, nullptr);
    block = std::make_unique<TimeBlock>(*processor, 0);
    EXPECT_TRUE(host->balanced());
}

TEST_F(TimeBlockTest, EngineBEditsItsOwnParameters)
{
    set("b_sync", 0.0f);
    set("b_time", 400.0f);
    TimeBlock b(*processor, 1);
    b.setSize(236, 140);
    // Read back instead of assuming 400, since the parameter may round what it is given. A drag of
    // 150 pixels then has to double exactly this value.
    const auto before = raw("b_time");
    b.mouseDown(event(b, at, left, 1000, at));
    b.mouseDrag(event(b, at + juce::Point<float>(150.0f, 0.0f), left, 1010, at));
    b.mouseUp(event(b, at, 0, 1020, at));
    EXPECT_NEAR(raw("b_time"), before * 2.0f, before * 1e-3f);
    // The fixture's block for engine A exists at the same time, and its time must stay as the
    // setup left it.
    EXPECT_FLOAT_EQ(raw("a_time"), 500.0f);
    EXPECT_EQ(b.getTitle(), "Engine B time");
    EXPECT_EQ(b.getSyncKey().getProperties()["tamrel.controller.parameter"].toString(), "b_sync");
}

} // namespace
