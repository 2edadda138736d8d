/*
 * Drives a depth slider with synthetic pointer, wheel, key and text input, then checks the
 * parameter value it leaves and the gesture events the host sees. Each test gets a fresh
 * processor, a rail on its a_depth parameter and a recorder on the same processor. Input goes in
 * through small helpers, and results come back through depth() and the recorder. The pointer
 * helpers share the last press position, so press() has to come before dragTo() and release().
 */
#include "stage/DepthRail.h"
#include "tests/stage/StageTestSupport.h"

#include <gtest/gtest.h>

using namespace stagetest;

namespace
{

class DepthRailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TessaronDelayAudioProcessor>();
        rail = std::make_unique<DepthRail>(param(), "Depth", processor->guardedUndo());
        rail->setSize(236, 110);
        host = std::make_unique<HostRecorder>(*processor);
    }
    void TearDown() override
    {
        // The rail goes first so that a gesture closed by its destruction still counts in the
        // balance; the recorder goes before the processor it was built on.
        rail.reset();
        EXPECT_TRUE(host->balanced());
        host.reset();
        processor.reset();
    }

    juce::RangedAudioParameter& param() { return *processor->parameters.getParameter("a_depth"); }
    float depth() { return processor->parameters.getRawParameterValue("a_depth")->load(); }
    // Changes the value without a begin or end gesture, so the gesture counts in the tests come
    // from the rail alone.
    void setDepth(float v) { param().setValueNotifyingHost(param().convertTo0to1(v)); }
    // copyState() flushes pending parameter values into the state tree, so the undo manager has
    // the change before its description is read.
    juce::String lastTransaction()
    {
        (void) processor->parameters.copyState();
        return processor->undoManager.getUndoDescription();
    }

    void press(float x, int flags = left) { rail->mouseDown(event(*rail, { x, 70.0f }, flags, 1000, { x, 70.0f })); down = x; }
    void dragTo(float x, int flags = left) { rail->mouseDrag(event(*rail, { x, 70.0f }, flags, 1010, { down, 70.0f })); }
    // The release carries the press position even after a drag, so tests that drag read the depth
    // first.
    void release() { rail->mouseUp(event(*rail, { down, 70.0f }, 0, 1020, { down, 70.0f })); }
    void wheelAt(juce::int64 t, float dy, bool smooth = false, int flags = 0)
    {
        rail->mouseWheelMove(event(*rail, { 100.0f, 70.0f }, flags, t), wheel(dy, smooth));
    }
    bool key(int code, int m = 0) { return rail->keyPressed(juce::KeyPress(code, juce::ModifierKeys(m), 0)); }

    std::unique_ptr<TessaronDelayAudioProcessor> processor;
    std::unique_ptr<DepthRail> rail;
    std::unique_ptr<HostRecorder> host;
    float down = 0.0f;
};

TEST_F(DepthRailTest, PointerMapsMarginToMarginAndTheCapFollowsAtAnyWidth)
{
    for (int width : { 236, 400 })
    {
        rail->setSize(width, 110);
        // The travel is the width less 30 px at each end: 176 at 236 wide, 340 at 400. Three
        // quarters along it is -100 + 0.75 * 200 = 50.
        const float t = static_cast<float>(width) - 60.0f;
        struct Case
        {
            float x, expected;
        };
        const Case cases[] = { { 30.0f, -100.0f }, { 30.0f + t, 100.0f }, { 30.0f + t * 0.75f, 50.0f },
                               { 0.0f, -100.0f }, { static_cast<float>(width), 100.0f } };
        for (const auto& c : cases)
        {
            setDepth(c.x < width / 2 ? 80.0f : -80.0f); // far from the pointer: no grab offset
            press(c.x);
            release();
            EXPECT_NEAR(depth(), c.expected, 0.01f) << width << " " << c.x;
            // The cap's centre is where the pointer set it.
            const float centre = rail->capLeft(depth() / 100.0f) + 28.0f;
            // Presses at 0 and at the full width lie in the margins, so the expected centre is
            // clamped to the ends of the travel.
            EXPECT_NEAR(centre, juce::jlimit(30.0f, 30.0f + t, c.x), 0.01f) << width;
        }
    }
    EXPECT_FLOAT_EQ(rail->capLeft(-1.0f), 2.0f); // 236 wide: the drawn cap spans 2 .. 234
    // Two widths times five presses, one gesture each.
    EXPECT_EQ(host->count('b', "a_depth"), 10);
}

TEST_F(DepthRailTest, GrabNearTheCapDoesNotJumpAndShiftIsFine)
{
    setDepth(0.0f); // centre line at 118
    press(126.0f);   // 8 px off: grabbed
    EXPECT_NEAR(depth(), 0.0f, 0.01f);
    dragTo(126.0f + 44.0f); // a quarter of the travel
    EXPECT_NEAR(depth(), 50.0f, 0.01f);
    release();

    setDepth(0.0f);
    press(131.0f); // 13 px off: jumps under the pointer
    EXPECT_NEAR(depth(), 13.0f / 176.0f * 200.0f, 0.01f);
    release();

    setDepth(0.0f);
    press(118.0f);
    dragTo(168.0f, left | shift); // 50 px fine is 5 px
    EXPECT_NEAR(depth(), 5.0f / 176.0f * 200.0f, 0.01f);
    release();
    EXPECT_TRUE(host->balanced());
}

TEST_F(DepthRailTest, DoubleClickGoesNeutralInOneGesture)
{
    setDepth(60.0f);
    host->events.clear();
    // Taken as a plain press, x = 50 would give about -77, so a depth of 0 shows that the position
    // is ignored.
    rail->mouseDoubleClick(event(*rail, { 50.0f, 70.0f }, left, 1000, { 50.0f, 70.0f }, 2));
    EXPECT_FLOAT_EQ(depth(), 0.0f);
    EXPECT_EQ(host->count('b', "a_depth"), 1);
    EXPECT_EQ(host->count('e', "a_depth"), 1);
}

TEST_F(DepthRailTest, ArrowsAndWheelStepInOneDepthTransaction)
{
    // Plain arrows go to the next multiple of 5, so 7 becomes 10 rather than 12; with shift the
    // step is 1.
    setDepth(7.0f);
    EXPECT_TRUE(key(juce::KeyPress::rightKey));
    EXPECT_FLOAT_EQ(depth(), 10.0f);
    EXPECT_TRUE(key(juce::KeyPress::rightKey));
    EXPECT_FLOAT_EQ(depth(), 15.0f);
    EXPECT_TRUE(key(juce::KeyPress::leftKey, shift));
    EXPECT_FLOAT_EQ(depth(), 14.0f);
    for (int m : { ctrl, alt })
        EXPECT_FALSE(key(juce::KeyPress::rightKey, m));
    EXPECT_FALSE(key(juce::KeyPress::upKey));
    EXPECT_FALSE(key(juce::KeyPress::downKey));
    // The three steps taken so far share one gesture, and the refused keys opened none.
    EXPECT_EQ(host->count('b', "a_depth"), 1);
    rail->endPointerAndWheel();
    EXPECT_EQ(lastTransaction(), "Depth");

    setDepth(7.0f);
    struct Step
    {
        juce::int64 t;
        float dy;
        bool smooth;
        float expected;
    };
    // Smooth deltas add up until they are worth a step: 0.05 does nothing, 0.02 more makes 0.07
    // and moves 20 to 25. The last two would add up to -0.07 and step down in the same way, but
    // the 660 ms between them drops what was gathered.
    const Step steps[] = {
        { 2000, 0.42f, false, 10.0f }, { 2010, 1.0f, false, 20.0f }, // a notch; two notches
        { 2020, 0.05f, true, 20.0f },  { 2030, 0.02f, true, 25.0f },  // residue 0.01 left
        { 2040, -0.05f, true, 25.0f }, { 2700, -0.02f, true, 25.0f }, // reversal, then a pause
    };
    for (const auto& s : steps)
    {
        wheelAt(s.t, s.dy, s.smooth);
        EXPECT_FLOAT_EQ(depth(), s.expected) << s.t;
    }
}

TEST_F(DepthRailTest, ReadoutTakesTypedPercentagesAndRefusesJunk)
{
    auto& box = rail->getReadout();
    // The second literal is split because a hex escape takes in all hex digits after it, and would
    // swallow the 35.
    const char* accepted[] = { "-35", ("\xe2\x88\x92" "35"), "35 %", "-35%" };
    const float expected[] = { -35.0f, -35.0f, 35.0f, -35.0f };
    for (int i = 0; i < 4; ++i)
    {
        // Starts from 0 so that a repeated -35 cannot pass on the value left by the previous
        // entry.
        setDepth(0.0f);
        box.beginEdit();
        box.getTextEditor().setText(juce::String::fromUTF8(accepted[i]), false);
        EXPECT_TRUE(box.commitEdit()) << accepted[i];
        EXPECT_FLOAT_EQ(depth(), expected[i]) << accepted[i];
    }
    // A number out of range is refused like a wrong unit or no number at all, not clamped to 100.
    for (const char* junk : { "abc", "35 ms", "", "200" })
    {
        box.beginEdit();
        box.getTextEditor().setText(junk, false);
        EXPECT_FALSE(box.commitEdit()) << junk;
        rail->endInteraction();
        EXPECT_FALSE(box.isEditing());
    }
    EXPECT_EQ(box.textFunction(-35.0f), "-35 %");
}

TEST_F(DepthRailTest, DisabledRailIgnoresInputAndPopupNeverDrags)
{
    rail->setEnabled(false);
    press(200.0f);
    wheelAt(1000, 0.42f);
    EXPECT_FALSE(key(juce::KeyPress::rightKey));
    rail->setEnabled(true);
    press(200.0f, right);
    dragTo(40.0f, right);
    release();
    EXPECT_FALSE(rail->isDragging());
    // Covers both halves: neither the disabled rail nor the right button may reach the host.
    EXPECT_TRUE(host->events.empty());
}

TEST_F(DepthRailTest, GesturesEndOnHideDisableFocusAndDestruction)
{
    enum What { hide, disable, disableParent, focus, wheelOver, destroy };
    for (auto what : { hide, disable, disableParent, focus, wheelOver, destroy })
    {
        juce::Component parent;
        parent.addAndMakeVisible(*rail);
        rail->setEnabled(true);
        host->events.clear();
        press(100.0f);
        dragTo(150.0f);
        // Without an open drag the checks below would pass with nothing to end.
        ASSERT_TRUE(rail->isDragging());
        switch (what)
        {
            case hide: rail->setVisible(false); break;
            case disable: rail->setEnabled(false); break;
            case disableParent: parent.setEnabled(false); break;
            case focus: rail->focusLost(juce::Component::focusChangedDirectly); break;
            case wheelOver: wheelAt(5000, 0.42f); rail->endPointerAndWheel(); break;
            case destroy:
                // The gesture must end in the destructor; a new rail then takes its place for the
                // cleanup below and TearDown.
                rail.reset();
                rail = std::make_unique<DepthRail>(param(), "Depth", processor->guardedUndo());
                rail->setSize(236, 110);
                break;
        }
        EXPECT_EQ(host->openGestures(), 0) << what;
        EXPECT_TRUE(host->balanced()) << what;
        // Detached only after the checks, so that leaving the parent cannot be what ended the
        // gesture.
        parent.removeChildComponent(rail.get());
        rail->setVisible(true);
    }
}

} // namespace
