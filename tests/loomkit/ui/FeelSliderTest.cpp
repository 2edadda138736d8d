/*
 * Drives a slider with simulated mouse, wheel and key input and compares the gesture and value
 * events the host receives with an exact expected list. Each input path must send its values
 * between one "begin" and one "end", whether it finishes normally, is cut off by another input or
 * loses its slider halfway. The fixture binds the slider to "pan", and its destructor fails the
 * test when a gesture is left open. The menu tests catch the popup instead of showing it and call
 * its items directly. The last two tests cover the helpers that link any control to controller
 * learning.
 */
#include "loomkit/ui/FeelSlider.h"

#include "loomkit/ui/ControllerContext.h"
#include "loomkit/ui/ParameterBinding.h"
#include "ParameterControlTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using loomkit::ui::FeelSlider;
using loomkit::ui::FeelSpec;
using namespace controltest;

namespace
{

// Keeps the menu a popup press would show (menus cannot be shown without a display).
class MenuCatchingSlider : public FeelSlider
{
public:
    // Empty until the slider asks for a menu of its own, so it also proves that no menu was
    // wanted.
    std::optional<juce::PopupMenu> shown;

protected:
    void showPopupMenu(juce::PopupMenu menu) override { shown = std::move(menu); }
};

class Learner : public juce::Component, public loomkit::ui::ControllerContext
{
public:
    // Records the ids in call order, so a repeated or wrong call would show.
    void learnController(const juce::String& parameterId) override { learned.push_back(parameterId); }
    std::vector<juce::String> learned;
};

std::vector<juce::String> itemTexts(const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.push_back(it.getItem().text);
    return texts;
}

// Runs the item's action directly instead of through a menu window. Items without an action are
// skipped, the first match ends the search, and a missing text fails the test.
void choose(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
            return it.getItem().action();
    ADD_FAILURE() << "no item " << text;
}

// A vertical-drag knob over "pan" (-10..10): 200 px for the whole range, so
// one pixel moves the value by 0.1.
class FeelSliderTest : public ::testing::Test
{
protected:
    FeelSliderTest()
    {
        // The slider is a child of a controller context, which is what makes the learn item
        // available by default.
        context.setSize(200, 200);
        context.addAndMakeVisible(*slider);
        slider->setSliderStyle(juce::Slider::RotaryVerticalDrag);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        slider->setMouseDragSensitivity(200);
        slider->setBounds(0, 0, 100, 100);
        FeelSpec spec;
        // Steps of 1.0, or 0.1 when fine. Snapping and the detent stay as FeelSpec has them until
        // a test changes them through useFeel().
        spec.kind = FeelSpec::linearGrid;
        spec.coarse = 1.0;
        spec.fine = 0.1;
        spec.resetValue = 0.0;
        slider->setFeel(spec);
        slider->bind(processor.state, "pan");
    }

    ~FeelSliderTest() override
    {
        // The slider is destroyed before the check, so a gesture that its destructor ends does not
        // count as left open. It does no harm when the test has already destroyed it.
        slider.reset();
        EXPECT_FALSE(host.anyOpen()) << "a host gesture was left open";
        for (const auto& fault : host.faults)
            ADD_FAILURE() << fault;
    }

    void setPan(float v)
    {
        // Recording is off while the start value is set, so that the change does not look like one
        // made by the slider. Clearing afterwards gives the test an empty event list.
        host.recordValues = false;
        processor.set("pan", v);
        host.recordValues = true;
        host.clear();
    }

    // Press at the centre, drag `dy` pixels up in one move and release.
    float dragUp(float dy, int mods = left)
    {
        pointer.down({ 50, 50 }, mods);
        // Up means a smaller y, so a negative `dy` drags down. A single move keeps the result free
        // of steps in between.
        pointer.drag({ 50, 50 - dy }, mods);
        pointer.up({ 50, 50 - dy }, mods);
        return processor.valueOf("pan");
    }

    void useFeel(const std::function<void(FeelSpec&)>& change)
    {
        // Changes a copy and sets it as a whole, so fields the test does not name keep their
        // values.
        auto spec = slider->getFeel();
        change(spec);
        slider->setFeel(spec);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    ControlProcessor processor;
    HostRecorder host { processor };
    Learner context;
    std::unique_ptr<MenuCatchingSlider> slider = std::make_unique<MenuCatchingSlider>();
    Pointer pointer { *slider };
};

} // namespace

TEST_F(FeelSliderTest, DragIsOneGesture)
{
    pointer.down({ 50, 50 });
    pointer.drag({ 50, 45 });
    pointer.drag({ 50, 40 });
    pointer.drag({ 50, 30 });
    pointer.up({ 50, 30 });
    // Values follow the distance from the press: 5, 10 and 20 pixels give 0.5, 1.0 and 2.0.
    EXPECT_EQ(host.events, (Events { "begin pan", "pan=0.50", "pan=1.00", "pan=2.00", "end pan" }));
}

TEST_F(FeelSliderTest, FineDragMovesAtATenthAndChangingSpeedDoesNotJump)
{
    EXPECT_NEAR(dragUp(20), 2.0f, 1e-4);
    setPan(0);
    // Shift divides the movement by ten, so 20 pixels give 0.2 instead of 2.0.
    EXPECT_NEAR(dragUp(20, left | shift), 0.2f, 1e-4);

    setPan(0);
    // Each move counts from the previous one at its own speed. Scaling the whole distance at the
    // new speed would jump to 3.0 when Shift is let go.
    pointer.down({ 50, 50 }, left | shift);
    pointer.drag({ 50, 30 }, left | shift); // 20 px fine: 0.2
    pointer.drag({ 50, 20 }, left);         // 10 px normal: +1.0 from there
    pointer.up({ 50, 20 });
    EXPECT_NEAR(processor.valueOf("pan"), 1.2f, 1e-4);
}

TEST_F(FeelSliderTest, DraggedValuesSnapToTheGridAndTheDetent)
{
    useFeel([](FeelSpec& s)
            {
                // Grid lines at whole numbers pull from 0.15 away, while the detent at 0 pulls
                // from 0.5 away. 31 pixels make 3.1 and snap to 3; 32 make 3.2 and stay.
                s.snapStep = 1.0;
                s.snapTolerance = 0.15;
                s.detentValue = 0.0;
                s.detentWidth = 0.5;
            });
    const struct
    {
        float pixels;
        int mods;
        float expected;
    } cases[] = {
        { 31, left, 3.0f },          // within the tolerance of 3
        { 32, left, 3.2f },          // outside it
        { 4, left, 0.0f },           // inside the detent
        { -4, left, 0.0f },
        { 6, left, 0.6f },           // beyond the detent, far from 1
        { 1, left | shift, 0.01f },  // the fine drag never snaps
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pixels);
        setPan(0);
        EXPECT_NEAR(dragUp(c.pixels, c.mods), c.expected, 1e-4);
    }

    // Without a snapping grid nothing snaps, not even to the detent.
    useFeel([](FeelSpec& s) { s.snapStep = 0.0; });
    // The detent is still set in the spec, but a snap step of 0 switches it off as well: 4 pixels
    // give 0.4, where they gave 0 above.
    setPan(0);
    EXPECT_NEAR(dragUp(4), 0.4f, 1e-4);
}

TEST_F(FeelSliderTest, WheelBurstIsOneGestureAndOneUndoStep)
{
    // The clock is made from the slider's idleEnd(), which decides when a wheel burst is over; a
    // notch itself has no release that could end the gesture.
    BurstClock clock { slider->idleEnd() };
    for (int i = 0; i < 3; ++i)
        clock.step([&] { pointer.notch(+1); });
    EXPECT_TRUE(slider->isWheelGestureOpen());
    // No "end" yet: the three notches share one gesture, which stays open for another.
    EXPECT_EQ(host.events, (Events { "begin pan", "pan=1.00", "pan=2.00", "pan=3.00" }));

    clock.advance(1000, [&] { return !host.anyOpen(); });
    ASSERT_FALSE(host.anyOpen());
    EXPECT_EQ(host.events.back(), "end pan");
    EXPECT_EQ(host.count("begin"), 1);

    // The values have to reach the tree before the undo, or there would be nothing complete to
    // take back. Recording stops because the undo changes the value too.
    processor.flushToTree();
    host.recordValues = false;
    processor.undoGuard.undo();
    // One undo takes back all three notches, from 3 to 0.
    EXPECT_FLOAT_EQ(processor.valueOf("pan"), 0.0f);
    EXPECT_FALSE(processor.undoGuard.canUndo()) << "more than one undo step";
}

TEST_F(FeelSliderTest, PressDuringWheelBurstEndsItFirst)
{
    pointer.notch(-1);
    pointer.down({ 50, 50 });
    pointer.drag({ 50, 40 });
    pointer.up({ 50, 40 });
    // The wheel's gesture closes before the drag's opens, so the two never nest. The drag starts
    // from the wheel's value: -1 plus 10 pixels gives 0.
    EXPECT_EQ(host.events, (Events { "begin pan", "pan=-1.00", "end pan", "begin pan", "pan=0.00", "end pan" }));
}

TEST_F(FeelSliderTest, KeysStepOnTheGrid)
{
    EXPECT_TRUE(pointer.key(juce::KeyPress::upKey));
    EXPECT_TRUE(pointer.key(juce::KeyPress::upKey, shift));
    // From 1.10 a coarse step down lands on the next grid line, 1.00, and not on 0.10.
    EXPECT_TRUE(pointer.key(juce::KeyPress::leftKey));
    EXPECT_FALSE(pointer.key(juce::KeyPress::upKey, ctrl)); // handed to the framework, which leaves it
    // Key steps share one open gesture, and this closes it so that the list is complete.
    slider->endInteraction();
    EXPECT_EQ(host.events, (Events { "begin pan", "pan=1.00", "pan=1.10", "pan=1.00", "end pan" }));
}

TEST_F(FeelSliderTest, ResetClickSetsTheResetValueAsOneGesture)
{
    dragUp(10); // leaves the framework's drag state behind
    setPan(4);
    pointer.down({ 50, 50 }, left | ctrl); // Command-click is Ctrl-click here
    pointer.drag({ 50, 20 }, left | ctrl); // no drag follows a reset
    pointer.up({ 50, 20 }, left | ctrl);
    EXPECT_EQ(host.events, (Events { "begin pan", "pan=0.00", "end pan" }));

    host.clear();
    // The value is at the reset value already, so not even an empty gesture is sent.
    pointer.down({ 50, 50 }, left | ctrl); // already there: nothing
    pointer.up({ 50, 50 }, left | ctrl);
    EXPECT_TRUE(host.events.empty());

    setPan(4);
    pointer.down({ 50, 50 }); // a double-click resets too
    pointer.up({ 50, 50 });
    pointer.doubleClick({ 50, 50 });
    // The first click is a gesture without a value; the reset then comes in a gesture of its own.
    EXPECT_EQ(host.events, (Events { "begin pan", "end pan", "begin pan", "pan=0.00", "end pan" }));
}

TEST_F(FeelSliderTest, CtrlClickDragsWhenResetIsOff)
{
    // Despite its name, the flag governs the Ctrl-click reset too. With it off the press is a
    // normal drag: 4 plus 10 pixels gives 5.
    useFeel([](FeelSpec& s) { s.resetOnDoubleClick = false; });
    setPan(4);
    pointer.down({ 50, 50 }, left | ctrl);
    pointer.drag({ 50, 40 }, left | ctrl);
    pointer.up({ 50, 40 }, left | ctrl);
    EXPECT_EQ(host.events, (Events { "begin pan", "pan=5.00", "end pan" }));
    EXPECT_FALSE(slider->shown.has_value()); // Ctrl never opens a menu here
}

TEST_F(FeelSliderTest, PopupOffersLearnAndResetInsideAControllerContext)
{
    setPan(4);
    // The menu is asked for on the press, without a release, and opens no gesture.
    pointer.down({ 50, 50 }, right);
    ASSERT_TRUE(slider->shown.has_value());
    EXPECT_EQ(itemTexts(*slider->shown), (std::vector<juce::String> { "Learn controller", "Reset to default" }));
    EXPECT_TRUE(host.events.empty());

    choose(*slider->shown, "Learn controller");
    EXPECT_EQ(context.learned, (std::vector<juce::String> { "pan" }));

    choose(*slider->shown, "Reset to default");
    EXPECT_EQ(host.events, (Events { "begin pan", "pan=0.00", "end pan" }));

    // The reset item needs reset enabled and a reset value within the range.
    useFeel([](FeelSpec& s) { s.resetValue = 20.0; });
    EXPECT_EQ(itemTexts(*slider->makePopupMenu()), (std::vector<juce::String> { "Learn controller" }));
}

TEST_F(FeelSliderTest, PopupWithoutLearningGoesToTheFramework)
{
    // No controller context above the slider.
    context.removeChildComponent(slider.get());
    pointer.down({ 50, 50 }, right);
    pointer.up({ 50, 50 }, right);
    // Without a learn item the slider builds no menu of its own, so the catching override is not
    // called.
    EXPECT_FALSE(slider->shown.has_value());

    // No parameter id on the slider.
    context.addChildComponent(*slider);
    // The context is back, and now the emptied id alone is enough to prevent the menu.
    slider->getProperties().set(loomkit::ui::controllerParameterProperty, juce::String());
    EXPECT_FALSE(slider->makePopupMenu().has_value());
}

TEST_F(FeelSliderTest, DestroyedMidGestureStillEndsIt)
{
    pointer.down({ 50, 50 });
    pointer.drag({ 50, 40 });
    // The destructor has to send the missing "end", or the host would go on treating the parameter
    // as held.
    slider.reset();
    EXPECT_EQ(host.events, (Events { "begin pan", "pan=1.00", "end pan" }));

    slider = std::make_unique<MenuCatchingSlider>();
    slider->bind(processor.state, "pan");
    host.clear();
    // The fixture's pointer was made for the slider that is gone, so the new one needs its own.
    // The parameter kept its value of 1, which is why one notch gives 2.
    Pointer wheel { *slider };
    wheel.notch(+1);
    slider.reset();
    EXPECT_EQ(host.events, (Events { "begin pan", "pan=2.00", "end pan" }));
}

TEST_F(FeelSliderTest, HooksGuardEveryInteraction)
{
    int before = 0;
    slider->beforeInteraction = [&] { ++before; };
    slider->canInteract = [] { return false; };
    pointer.down({ 50, 50 });
    pointer.drag({ 50, 30 });
    pointer.up({ 50, 30 });
    pointer.notch(+1);
    // The key counts as handled although nothing changes, so it is not passed on to another
    // component.
    EXPECT_TRUE(pointer.key(juce::KeyPress::upKey));
    // One call each for the press, the notch and the key; the drag and release after a refused
    // press add none. The hook runs even when the interaction is then refused.
    EXPECT_EQ(before, 3);
    EXPECT_TRUE(host.events.empty());
}

TEST(ControllerLearnItem, NeedsAParameterIdAndAnEnclosingContext)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Learner outer;
    Learner lone; // a context itself, with no context above it
    lone.getProperties().set(loomkit::ui::controllerParameterProperty, "a_feedback");
    juce::PopupMenu menu;
    // The search starts above the control, so being a context itself does not help.
    EXPECT_FALSE(loomkit::ui::addControllerLearnItem(menu, lone));

    auto control = std::make_unique<juce::Component>();
    outer.addChildComponent(*control);
    EXPECT_FALSE(loomkit::ui::addControllerLearnItem(menu, *control)); // no id
    control->getProperties().set(loomkit::ui::controllerParameterProperty, "a_feedback");
    ASSERT_TRUE(loomkit::ui::addControllerLearnItem(menu, *control));
    EXPECT_EQ(itemTexts(menu), (std::vector<juce::String> { "Learn controller" }));

    // The action must notice that its control is gone, even though the context that would receive
    // the call still exists.
    control.reset(); // the menu outlives its control: choosing does nothing
    choose(menu, "Learn controller");
    EXPECT_TRUE(outer.learned.empty());
}

TEST(ControllerLearnItem, AttachMarksTheButtonWithItsParameter)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ControlProcessor processor;
    juce::ToggleButton button;
    auto attachment = loomkit::ui::attach(processor.state, "level", button);
    // The property is what the learn item later reads to find the parameter, so attaching alone
    // makes the button learnable.
    EXPECT_EQ(button.getProperties()[loomkit::ui::controllerParameterProperty].toString(), "level");
    attachment.reset();
}
