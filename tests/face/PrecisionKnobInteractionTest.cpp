/*
 * Drives a PrecisionKnob with made-up pointer, wheel and key events and checks the parameter's
 * value together with the host's record of gesture begins, values and ends. An input first runs
 * the beforeInteraction hook, which may refuse it by disabling, hiding or even deleting the knob,
 * and then acts on the parameter. A drag's gesture lasts until its release, while wheel and key
 * steps share one that stays open until endInteraction, another kind of input, or the loss of the
 * knob closes it. The fixture destroys the knob after a test and then checks that no gesture is
 * left open.
 */
#include "face/PrecisionKnob.h"

#include "FaceTestSupport.h"
#include "loomkit/ui/ControllerContext.h"

#include <cmath>
#include <memory>

using namespace facetest;
using tsnui::PrecisionKnob;

namespace
{

// The parent that offers controller learning. It keeps the ids it is handed, so a test can see
// which parameter the menu entry passes on.
class Learner : public juce::Component, public loomkit::ui::ControllerContext
{
public:
    void learnController(const juce::String& parameterId) override { learned.add(parameterId); }
    juce::StringArray learned;
};

// A stacked knob over "level" (0..100, default 50; steps of 5, fine 1) inside a parent.
class KnobTest : public ::testing::Test
{
protected:
    KnobTest()
    {
        knob = std::make_unique<PrecisionKnob>(processor.state, "level", "Level", 20.0, linearGrid(5.0, 1.0),
                                               PrecisionKnob::Layout::stacked);
        parent.setSize(200, 200);
        parent.addAndMakeVisible(*knob);
        knob->setBounds(10, 10, 100, 110);
        knob->beforeInteraction = [this] { ++touches; };
        // 40 lies on the grid of 5 and away from the default of 50, so both a step and a reset
        // show as a change. The call also empties the record, and tests start with no events.
        setLevel(40.0f);
    }

    ~KnobTest() override
    {
        // The knob goes first, while the processor and the recorder still live, so that a gesture
        // it holds open can end and be recorded before the balance is checked.
        knob.reset();
        expectBalanced(host);
    }

    // The test's own moves, outside any gesture and not recorded.
    void setLevel(float v)
    {
        // The record is emptied at the end, so a gesture open across this call would later show an
        // end without its begin and fail the balance check.
        host.recordValues = false;
        processor.set("level", v);
        host.recordValues = true;
        host.clear();
    }

    // In the slider's own coordinates, as the pointer helpers expect. It needs a living knob.
    juce::Point<float> mid() { return knob->slider.getLocalBounds().getCentre().toFloat(); }
    float level() { return processor.valueOf("level"); }

    FaceProcessor processor;
    HostRecorder host { processor };
    Learner parent;
    std::unique_ptr<PrecisionKnob> knob;
    int touches = 0;
};

TEST_F(KnobTest, ConstructionBindsAndMarksTheSlider)
{
    auto& s = knob->slider;
    EXPECT_EQ(knob->getName(), "level");
    EXPECT_EQ(s.getProperties()["tamrel.controller.parameter"].toString(), "level");
    EXPECT_TRUE((bool) s.getProperties()["belvarinePrecision"]);
    EXPECT_EQ(s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ(s.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE(s.getVelocityBasedMode());
    EXPECT_DOUBLE_EQ(s.getVelocitySensitivity(), 0.85);
    EXPECT_EQ(s.getVelocityThreshold(), 1);
    EXPECT_DOUBLE_EQ(s.getVelocityOffset(), 0.05);
    EXPECT_FALSE(s.getVelocityModeIsSwappable());
    EXPECT_TRUE(s.getWantsKeyboardFocus());
    EXPECT_EQ(s.getName(), "Level");
    // The fixture moved the parameter, not the slider, so 40 here shows that the attachment
    // carries parameter changes to the slider.
    EXPECT_DOUBLE_EQ(s.getValue(), 40.0);
    // The attachment sets the parameter's default as the double-click value.
    EXPECT_DOUBLE_EQ(s.getDoubleClickReturnValue(), 50.0);
    EXPECT_FALSE(knob->getReadout().labelShown);
    EXPECT_EQ(knob->getReadout().getComponentID(), "level");
}

TEST_F(KnobTest, DragIsOneGestureAndFineDragMovesLess)
{
    // Velocity drag: quick moves of 20 pixels per event; Shift hands the framework a tenth.
    const auto dragUp = [this](int mods)
    {
        // A new pointer for each drag, so no position or button carries over from the one before.
        Pointer p(knob->slider);
        const auto c = mid();
        p.down(c, mods);
        for (int i = 1; i <= 3; ++i)
            p.drag(c - juce::Point<float>(0.0f, 20.0f * (float) i), mods);
        p.up(c - juce::Point<float>(0.0f, 60.0f), mods);
    };
    dragUp(left);
    const float plain = level() - 40.0f;
    // By the velocity curve of the next test, 20 pixels per event move about 1.7, so three events
    // give about 5.2.
    EXPECT_GT(plain, 2.0f);
    EXPECT_EQ(host.count("begin level"), 1);
    EXPECT_EQ(host.count("end level"), 1);
    EXPECT_EQ(host.events.front(), "begin level");
    EXPECT_EQ(host.events.back(), "end level");
    EXPECT_EQ(touches, 1);

    setLevel(40.0f);
    dragUp(left | shift);
    const float fine = level() - 40.0f;
    EXPECT_GT(fine, 0.0f);
    // The curve is not linear, so a tenth of the travel is not a tenth of the change: 2 pixels per
    // event give about 0.25, in all about 0.76, or 15 % of the plain drag. The limit of 30 %
    // leaves room.
    EXPECT_LT(fine, plain * 0.3f);
}

TEST_F(KnobTest, DragFollowsTheVelocityCurve)
{
    // One event 9 pixels up: speed 0.2 x 0.85 x (1 + sin(pi x (1.5 + 0.05 + 8 / 200))) of the range.
    Pointer p(knob->slider);
    const auto c = mid();
    p.down(c);
    p.drag(c - juce::Point<float>(0.0f, 9.0f));
    p.up(c - juce::Point<float>(0.0f, 9.0f));
    const double speed = 0.2 * 0.85 * (1.0 + std::sin(juce::MathConstants<double>::pi * (1.5 + 0.05 + 8.0 / 200.0)));
    // The speed comes to 0.00675, so the level ends near 40.675. The release is at the place of
    // the last drag and adds no travel.
    EXPECT_NEAR(level(), 40.0 + 100.0 * speed, 0.01);
}

TEST_F(KnobTest, ResetsAreOneCompleteGesture)
{
    Pointer p(knob->slider);
    p.doubleClick(mid());
    EXPECT_FLOAT_EQ(level(), 50.0f);
    // The exact record matters: the presses inside a double-click must not leave an extra, empty
    // begin and end beside the reset.
    EXPECT_EQ(host.events, (Events { "begin level", "level=50.00", "end level" }));

    // Ctrl-click (the reset click here) does the same.
    setLevel(10.0f);
    p.down(mid(), left | ctrl);
    p.up(mid(), left | ctrl);
    EXPECT_FLOAT_EQ(level(), 50.0f);
    EXPECT_EQ(host.events, (Events { "begin level", "level=50.00", "end level" }));
}

TEST_F(KnobTest, ArrowKeysStepOnTheGridInOneGesture)
{
    // A key with Ctrl or Alt is neither acted on nor consumed, so it stays free for whoever
    // handles it next.
    struct Case
    {
        int key, mods;
        float expected;
        bool consumed;
    };
    const Case cases[] = {
        { juce::KeyPress::upKey, 0, 45.0f, true },      { juce::KeyPress::rightKey, 0, 45.0f, true },
        { juce::KeyPress::downKey, 0, 35.0f, true },    { juce::KeyPress::leftKey, 0, 35.0f, true },
        { juce::KeyPress::upKey, shift, 41.0f, true },  { juce::KeyPress::downKey, shift, 39.0f, true },
        { juce::KeyPress::upKey, ctrl, 40.0f, false },  { juce::KeyPress::upKey, alt, 40.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        setLevel(40.0f);
        Pointer p(knob->slider);
        EXPECT_EQ(p.key(c.key, c.mods), c.consumed);
        EXPECT_FLOAT_EQ(level(), c.expected);
        if (c.consumed)
        {
            // Keys share the wheel's gesture, which is why the wheel's query answers for them.
            EXPECT_TRUE(knob->slider.isWheelGestureOpen());
            p.key(c.key, c.mods); // a second step stays in the gesture
            EXPECT_EQ(host.count("begin level"), 1);
        }
        // Closes the burst before the next case calls setLevel, which empties the record.
        knob->endInteraction();
        expectBalanced(host);
    }
}

TEST_F(KnobTest, WheelNotchesAndTrackpadTravel)
{
    auto& s = knob->slider;
    juce::int64 t = 1000000;
    // The times are chosen here, so the pauses between events do not depend on how fast the test
    // runs.
    wheelAt(s, t += 10, wheelOf(0.42f, false));
    EXPECT_FLOAT_EQ(level(), 45.0f);
    wheelAt(s, t += 10, wheelOf(1.0f, false)); // round(1 / 0.42) = 2 notches
    EXPECT_FLOAT_EQ(level(), 55.0f);
    wheelAt(s, t += 10, wheelOf(0.1f, false)); // a small notch still steps once
    EXPECT_FLOAT_EQ(level(), 60.0f);
    wheelAt(s, t += 10, wheelOf(0.42f, false), shift);
    EXPECT_FLOAT_EQ(level(), 61.0f);
    EXPECT_EQ(host.count("begin level"), 1);

    // Trackpad: 0.04 + 0.04 is one step with 0.02 left; after a pause of more than 500 ms
    // the rest is gone, so 0.04 more makes no step.
    wheelAt(s, t += 10, wheelOf(0.04f, true));
    EXPECT_FLOAT_EQ(level(), 61.0f);
    wheelAt(s, t += 10, wheelOf(0.04f, true));
    // From 61 the step goes to 65, not 66.
    EXPECT_FLOAT_EQ(level(), 65.0f); // off the grid, a step first lands on the next grid point
    wheelAt(s, t += 501, wheelOf(0.04f, true));
    EXPECT_FLOAT_EQ(level(), 65.0f);
    // A change of direction drops the rest too: -0.04 after +0.04 makes no step.
    wheelAt(s, t += 10, wheelOf(-0.04f, true));
    EXPECT_FLOAT_EQ(level(), 65.0f);
    wheelAt(s, t += 10, wheelOf(-0.04f, true));
    // The two downward moves add up to -0.08, past one step of 0.06, and 65 is on the grid, so a
    // full step of 5 follows.
    EXPECT_FLOAT_EQ(level(), 60.0f);
    // The pause of 501 ms between two events cleared the trackpad's rest but did not split the
    // gesture.
    EXPECT_EQ(host.count("begin level"), 1);
    EXPECT_TRUE(s.isWheelGestureOpen());
    // Nine wheel events, nine calls of the hook: it runs also for those too small to make a step.
    EXPECT_EQ(touches, 9);
}

TEST_F(KnobTest, WheelWithAButtonHeldDoesNothing)
{
    // The held button is told by the event's modifiers alone; no press came before. The event is
    // dropped ahead of the hook, so touches stays 0.
    wheelAt(knob->slider, 5000, wheelOf(0.42f, false), left);
    EXPECT_FLOAT_EQ(level(), 40.0f);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(touches, 0);
}

TEST_F(KnobTest, WheelAfterALostReleaseEndsTheDragFirst)
{
    Pointer p(knob->slider);
    p.down(mid());
    p.drag(mid() - juce::Point<float>(0.0f, 5.0f));
    ASSERT_TRUE(knob->slider.dragActive);
    // No release was sent, but this event carries no button, which shows that the drag is over.
    // Its gesture has to end before the wheel opens another, or two would overlap on one
    // parameter.
    wheelAt(knob->slider, juce::Time::currentTimeMillis() + 100000, wheelOf(0.42f, false));
    EXPECT_FALSE(knob->slider.dragActive);
    EXPECT_EQ(host.count("begin level"), 2);
    EXPECT_EQ(host.count("end level"), 1); // the drag's; the wheel's is still open
    knob->endInteraction();
}

TEST_F(KnobTest, PressDuringAWheelBurstEndsTheBurstFirst)
{
    wheelAt(knob->slider, 7000, wheelOf(0.42f, false));
    ASSERT_TRUE(knob->slider.isWheelGestureOpen());
    Pointer p(knob->slider);
    p.down(mid());
    EXPECT_FALSE(knob->slider.isWheelGestureOpen());
    // Stops the test before the indexing below could run past the record: begin, value and end of
    // the burst, then the begin of the press.
    ASSERT_GE(host.events.size(), 4u);
    EXPECT_EQ(host.events[2], "end level");
    EXPECT_EQ(host.events[3], "begin level");
    p.up(mid());

    // A double-click during a burst ends it, then resets as one gesture.
    setLevel(20.0f);
    wheelAt(knob->slider, 8000, wheelOf(0.42f, false));
    p.doubleClick(mid());
    EXPECT_EQ(host.events, (Events { "begin level", "level=25.00", "end level", "begin level", "level=50.00", "end level" }));
}

TEST_F(KnobTest, ReadoutClickDuringAWheelBurstEndsTheBurstBeforeTheEntryOpens)
{
    wheelAt(knob->slider, 9000, wheelOf(0.42f, false));
    knob->getReadout().beginEdit();
    EXPECT_EQ(host.events, (Events { "begin level", "level=45.00", "end level" }));
    EXPECT_TRUE(knob->getReadout().isEditing());
    // One call for the wheel and one for opening the entry. Opening it adds nothing to the host's
    // record; only a committed value would.
    EXPECT_EQ(touches, 2);
}

TEST_F(KnobTest, TypedEntryThroughTheReadout)
{
    auto& readout = knob->getReadout();
    readout.beginEdit();
    readout.getTextEditor().setText("72.5", false);
    EXPECT_TRUE(readout.commitEdit());
    EXPECT_FLOAT_EQ(level(), 72.5f);
    EXPECT_EQ(host.events, (Events { "begin level", "level=72.50", "end level" }));

    host.clear();
    readout.beginEdit();
    readout.getTextEditor().setText("250", false);
    // 250 lies above the range's end of 100. The entry is refused rather than clamped, and stays
    // open with the text marked as invalid, so the user can correct it.
    EXPECT_FALSE(readout.commitEdit());
    EXPECT_TRUE(readout.isInvalid());
    EXPECT_TRUE(readout.isEditing());
    EXPECT_TRUE(host.events.empty());

    // Touching the slider ends the entry (and drops its error) before it acts.
    Pointer(knob->slider).key(juce::KeyPress::upKey);
    EXPECT_FALSE(readout.isEditing());
    EXPECT_FALSE(readout.isInvalid());
    // The refused 250 is dropped, so the step starts from the committed 72.5 and lands on the next
    // grid point.
    EXPECT_FLOAT_EQ(level(), 75.0f);
    knob->endInteraction();
}

TEST_F(KnobTest, PopupClicksNeverChangeTheValue)
{
    Pointer p(knob->slider);
    p.down(mid(), right);
    p.drag(mid() - juce::Point<float>(0.0f, 30.0f), right);
    p.up(mid() - juce::Point<float>(0.0f, 30.0f), right);
    EXPECT_FLOAT_EQ(level(), 40.0f);
    EXPECT_TRUE(host.events.empty());
    // The press runs the hook once; the drag and the release that follow add no call.
    EXPECT_EQ(touches, 1);
    // Inside the controller context the menu offers learning.
    auto menu = knob->slider.makePopupMenu();
    // The menu is built without being shown, so its entry can be read and its action run with no
    // display.
    ASSERT_TRUE(menu.has_value());
    juce::PopupMenu::MenuItemIterator it(*menu);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, "Learn controller");
    it.getItem().action();
    EXPECT_EQ(parent.learned, juce::StringArray { "level" });

    // Outside any context a right press is swallowed as well.
    parent.removeChildComponent(knob.get());
    // The knob has no parent now, so no context can be found above it, yet the press must not fall
    // through and start a drag.
    p.down(mid(), right);
    p.drag(mid() - juce::Point<float>(0.0f, 30.0f), right);
    p.up(mid(), right);
    EXPECT_FLOAT_EQ(level(), 40.0f);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(KnobTest, RightClickDuringADragEndsTheDrag)
{
    Pointer p(knob->slider);
    p.down(mid());
    p.drag(mid() - juce::Point<float>(0.0f, 4.0f));
    const float dragged = level();
    p.down(mid(), right);
    EXPECT_FALSE(knob->slider.dragActive);
    EXPECT_EQ(host.count("end level"), 1);
    // The drag ends where it was: the value is kept, not put back to the one before the press.
    EXPECT_FLOAT_EQ(level(), dragged);
}

// Something ends the knob's interaction in the middle of a drag, a wheel burst or an entry.
TEST_F(KnobTest, EveryScenarioEndsItsGestures)
{
    // Every way to lose the knob is crossed with every way to hold a gesture open, 5 x 4 = 20
    // cases.
    enum class Cut { hide, disable, disableParent, unavailable, destroy };
    enum class Open { drag, wheel, keys, entryBurst };
    juce::int64 wheelTime = 10000000;
    for (auto cut : { Cut::hide, Cut::disable, Cut::disableParent, Cut::unavailable, Cut::destroy })
        for (auto open : { Open::drag, Open::wheel, Open::keys, Open::entryBurst })
        {
            // The trace number reads as cut and open: 31 is unavailable during a wheel burst.
            SCOPED_TRACE((int) cut * 10 + (int) open);
            // A destroy case leaves no knob behind, so the next one builds its own. The flags are
            // set back below because the cuts before may have hidden or disabled the knob or its
            // parent.
            if (knob == nullptr)
            {
                knob = std::make_unique<PrecisionKnob>(processor.state, "level", "Level", 20.0,
                                                       linearGrid(5.0, 1.0), PrecisionKnob::Layout::stacked);
                parent.addAndMakeVisible(*knob);
                knob->setBounds(10, 10, 100, 110);
            }
            knob->setVisible(true);
            knob->setEnabled(true);
            parent.setEnabled(true);
            host.clear();

            Pointer p(knob->slider);
            switch (open)
            {
                case Open::drag:
                    p.down(mid());
                    p.drag(mid() - juce::Point<float>(0.0f, 6.0f));
                    break;
                case Open::wheel: wheelAt(knob->slider, wheelTime += 1000, wheelOf(0.42f, false)); break;
                case Open::keys: p.key(juce::KeyPress::upKey); break;
                case Open::entryBurst: Pointer(knob->getReadout()).key(juce::KeyPress::upKey); break;
            }
            // Without an open gesture the balance check after the cut would pass and prove
            // nothing.
            ASSERT_TRUE(host.anyOpen());

            switch (cut)
            {
                case Cut::hide: knob->setVisible(false); break;
                case Cut::disable: knob->setEnabled(false); break;
                case Cut::disableParent: parent.setEnabled(false); break;
                case Cut::unavailable: EXPECT_TRUE(knob->setAvailable(false)); break;
                case Cut::destroy: knob.reset(); break;
            }
            // Checked straight after the cut: the gesture has to end there and may not wait for a
            // release or a later event.
            expectBalanced(host);
            // After a destroy the pointer's target is gone, so no release can be sent.
            if (open == Open::drag && knob != nullptr)
            {
                p.up(mid()); // the late release changes nothing
                expectBalanced(host);
            }
        }
    parent.setEnabled(true);
}

TEST_F(KnobTest, AGuardThatDeletesTheKnobStopsTheAction)
{
    // The hook belongs to the knob it deletes, so once it returns neither the slider nor the
    // readout may touch its members; they have to notice the deletion and leave.
    knob->beforeInteraction = [this] { knob.reset(); };
    Pointer(knob->slider).down({ 20.0f, 20.0f });
    EXPECT_EQ(knob, nullptr);

    // Gives each kind of input a fresh knob with the deleting hook. The bounds are set so that the
    // point (20, 20) has a laid-out slider to land on.
    const auto again = [this](auto action)
    {
        knob = std::make_unique<PrecisionKnob>(processor.state, "level", "Level", 20.0, linearGrid(5.0, 1.0),
                                               PrecisionKnob::Layout::stacked);
        knob->setBounds(0, 0, 100, 110);
        knob->beforeInteraction = [this] { knob.reset(); };
        action(*knob);
        EXPECT_EQ(knob, nullptr);
    };
    again([](PrecisionKnob& k) { Pointer(k.slider).doubleClick({ 20.0f, 20.0f }); });
    again([](PrecisionKnob& k) { wheelAt(k.slider, 123456, wheelOf(0.42f, false)); });
    again([](PrecisionKnob& k) { Pointer(k.slider).key(juce::KeyPress::upKey); });
    again([](PrecisionKnob& k) { Pointer(k.slider).down({ 20.0f, 20.0f }, right); });
    again([](PrecisionKnob& k) { k.getReadout().beginEdit(); });
    again([](PrecisionKnob& k) { Pointer(k.getReadout()).key(juce::KeyPress::upKey); });
    // None of the inputs above got as far as opening a gesture.
    EXPECT_FLOAT_EQ(level(), 40.0f);
    EXPECT_TRUE(host.events.empty());

    // A hook that wipes a knob mid-drag: the drag's gesture still ends.
    knob = std::make_unique<PrecisionKnob>(processor.state, "level", "Level", 20.0, linearGrid(5.0, 1.0),
                                           PrecisionKnob::Layout::stacked);
    knob->setBounds(0, 0, 100, 110);
    Pointer p(knob->slider);
    p.down(mid());
    p.drag(mid() - juce::Point<float>(0.0f, 4.0f));
    knob->beforeInteraction = [this] { knob.reset(); };
    // The wheel carries no button, so it meets the unfinished drag and runs the hook, which
    // deletes the knob. The fixture's destructor then checks that the drag's begin got its end.
    wheelAt(knob->slider, 223456, wheelOf(0.42f, false));
    EXPECT_EQ(knob, nullptr);
}

TEST_F(KnobTest, AHookThatDisablesTheKnobRefusesTheAction)
{
    // The knob survives this hook but is disabled when it returns, so the guard has to look at the
    // state again after the call, not only before it.
    knob->beforeInteraction = [this] { knob->setEnabled(false); };
    Pointer(knob->slider).key(juce::KeyPress::upKey);
    EXPECT_FLOAT_EQ(level(), 40.0f);
    knob->setEnabled(true);
    knob->beforeInteraction = [this] { knob->setVisible(false); };
    Pointer p(knob->slider);
    p.down(mid());
    // The press was refused, so the drag and the release have no gesture to continue or end. The
    // fixture checks the balance afterwards.
    p.drag(mid() - juce::Point<float>(0.0f, 6.0f));
    p.up(mid());
}

TEST_F(KnobTest, NestedGuardsRefuse)
{
    bool nested = true;
    // The hook asks for the guard while the guard is running. The inner call gets false, which
    // prevents endless recursion, and the outer key step still goes through: 40 to 45.
    knob->beforeInteraction = [&] { nested = knob->slider.interactionGuard(); };
    Pointer(knob->slider).key(juce::KeyPress::upKey);
    EXPECT_FALSE(nested);
    EXPECT_FLOAT_EQ(level(), 45.0f);
    EXPECT_FALSE(knob->isBusy());
    knob->endInteraction();
}

TEST_F(KnobTest, StateAndGlow)
{
    // A forced state of 0 or more replaces the one worked out from the mouse, and -1 gives it
    // back. A disabled knob reports 0 even while 1 is forced.
    EXPECT_EQ(knob->stateNow(), 0);
    knob->getProperties().set("lkForceState", 2);
    EXPECT_EQ(knob->stateNow(), 2);
    knob->getProperties().set("lkForceState", -1);
    EXPECT_EQ(knob->stateNow(), 0);
    knob->getProperties().set("lkForceState", 1);
    EXPECT_EQ(knob->stateNow(), 1);
    knob->setEnabled(false);
    EXPECT_EQ(knob->stateNow(), 0);
    // The rest strength of 0.7 grows by 1.3 for state 1 and by 2.2 for state 2.
    EXPECT_FLOAT_EQ(PrecisionKnob::glowStrength(0), 0.7f);
    EXPECT_FLOAT_EQ(PrecisionKnob::glowStrength(1), 0.91f);
    EXPECT_FLOAT_EQ(PrecisionKnob::glowStrength(2), 1.54f);
}

TEST_F(KnobTest, SetAvailable)
{
    // isEnabled() also counts the parents, so a knob under a disabled parent already reads as
    // unavailable. Writing its own flag then would keep it disabled after the parent comes back.
    EXPECT_TRUE(knob->setAvailable(true));
    EXPECT_TRUE(knob->isEnabled());
    EXPECT_TRUE(knob->setAvailable(false));
    EXPECT_FALSE(knob->isEnabled());
    knob->setEnabled(true);
    parent.setEnabled(false);
    EXPECT_TRUE(knob->setAvailable(false)); // already unavailable through its parent: its own flag stays
    parent.setEnabled(true);
    EXPECT_TRUE(knob->isEnabled());
}

} // namespace
