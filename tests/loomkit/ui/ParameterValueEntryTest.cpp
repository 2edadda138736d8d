/*
 * Drives a value box with synthetic mouse, wheel and key events and checks what comes out at the
 * other end: the gestures and values the host hears, and the steps left in the undo history. The
 * fixture's destructor also fails a test that leaves a gesture open or sends a value outside one,
 * so the tests need not repeat that check. Text typed into the editor takes effect through the
 * message queue, which has to be drained before the result is looked at. The parser tests at the
 * end call the number parser directly, once under a comma-decimal locale.
 */
#include "loomkit/ui/ParameterValueEntry.h"

#include "loomkit/ui/ParseNumberWithSuffix.h"
#include "ParameterControlTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using loomkit::ui::FeelSpec;
using loomkit::ui::ParameterValueEntry;
using loomkit::ui::parseNumberWithSuffix;
using namespace controltest;

namespace
{

class ParameterValueEntryTest : public ::testing::Test
{
protected:
    // Runs before the members are destroyed, so the recorder is still listening when the box goes
    // and hears any gesture the box closes on its way out.
    ~ParameterValueEntryTest() override
    {
        box.reset();
        EXPECT_FALSE(host.anyOpen()) << "a host gesture was left open";
        for (const auto& fault : host.faults)
            ADD_FAILURE() << fault;
    }

    std::unique_ptr<ParameterValueEntry> makeBox(const juce::String& id)
    {
        // The undo guard is passed as a pointer into the processor, so the processor has to
        // outlive the box; the order of the fixture's members sees to that.
        auto b = std::make_unique<ParameterValueEntry>(processor.parameter(id), "Level", "Level - how loud",
                                                       &processor.undoGuard);
        b->setBounds(0, 0, 120, 44);
        // Coarse step 5, fine step 1: the wheel and arrow key tests count in these.
        b->setFeel(linearGrid(5.0, 1.0));
        return b;
    }

    // Types `text` into the open editor and presses Return.
    void typeAndReturn(const juce::String& text)
    {
        auto& editor = box->getTextEditor();
        editor.setText(text, true);
        editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // Return is only queued by the line before; without the drain the caller would still see
        // the editor open and no events.
        drainMessages();
    }

    // The undo history holds exactly one step, and undoing it restores `before`.
    void expectOneUndoStepBackTo(const juce::String& id, float before)
    {
        // The change may still be waiting for the parameter state's timer; without the flush there
        // might be no step to undo yet.
        processor.flushToTree();
        ASSERT_TRUE(processor.undoGuard.canUndo());
        // Undo moves the parameter with no gesture around it, which the recorder would otherwise
        // log as a fault and the fixture's destructor would report.
        host.recordValues = false; // undo is not a gesture of ours
        processor.undoGuard.undo();
        EXPECT_FLOAT_EQ(processor.valueOf(id), before);
        EXPECT_FALSE(processor.undoGuard.canUndo()) << "more than one undo step";
        host.recordValues = true;
    }

    // Moves "level" as the host would, outside the undo history.
    void setLevel(float v)
    {
        // The order matters: recording is off before the value moves, and the history is cleared
        // only after the flush, because the flush is what puts the change into it. Clearing first
        // would leave a step that expectOneUndoStepBackTo counts as a second one.
        host.recordValues = false;
        processor.set("level", v);
        processor.flushToTree();
        processor.undoManager.clearUndoHistory();
        host.recordValues = true;
        host.clear();
    }

    // Declared first, so JUCE is running before the processor and the box are made and is shut
    // down after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    ControlProcessor processor;
    HostRecorder host { processor };
    std::unique_ptr<ParameterValueEntry> box = makeBox("level");
    // Bound to the box made above, not to the unique_ptr: a test that replaces the box needs a
    // Pointer of its own.
    Pointer pointer { *box };
};

} // namespace

TEST_F(ParameterValueEntryTest, TypedValueIsOneGestureAndOneUndoStep)
{
    EXPECT_FLOAT_EQ(box->getShownValue(), 50.0f);
    // The press alone opens the editor; no release is sent.
    pointer.down({ 10, 10 });
    ASSERT_TRUE(box->isEditing());
    EXPECT_EQ(box->getTextEditor().getText(), "50.0");

    // The blanks around the number are dropped, so this is read as 42.
    typeAndReturn(" 42 ");

    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(host.events, (Events { "begin level", "level=42.00", "end level" }));
    EXPECT_FLOAT_EQ(box->getShownValue(), 42.0f);
    expectOneUndoStepBackTo("level", 50.0f);
}

TEST_F(ParameterValueEntryTest, UnchangedTextSendsNothing)
{
    pointer.key(juce::KeyPress::returnKey, ctrl); // Return opens the editor with any modifiers
    ASSERT_TRUE(box->isEditing());
    // The same text the editor opened with: Return closes it without a gesture, so the host hears
    // nothing and no undo step appears.
    typeAndReturn("50.0");
    EXPECT_FALSE(box->isEditing());
    EXPECT_TRUE(host.events.empty());
    EXPECT_FALSE(processor.undoGuard.canUndo());
}

TEST_F(ParameterValueEntryTest, RefusedTextKeepsTheEditorOpenWithTheMessage)
{
    const juce::String message = "Invalid value. Enter 0.0 to 100.0";
    // Covers text that is no number, numbers outside 0 to 100 (150 and -0.5), a suffix the box has
    // not been given, a comma as decimal sign, and 1e39, which is too large for a float.
    for (const char* text : { "abc", "150", "-0.5", "", "12 %", "1e39", "nan", "inf", "4,5", "1.5.2" })
    {
        SCOPED_TRACE(text);
        pointer.down({ 10, 10 });
        ASSERT_TRUE(box->isEditing());
        typeAndReturn(text);

        EXPECT_TRUE(box->isEditing());
        EXPECT_TRUE(box->isInvalid());
        EXPECT_EQ(box->getTextEditor().getTooltip(), message);
        EXPECT_EQ(box->getDescription(), message);
        // The refused text stays as typed, so the user can correct it.
        EXPECT_EQ(box->getTextEditor().getText(), text);

        // One more character clears the error look; leaving the box drops the edit.
        box->getTextEditor().insertTextAtCaret("x");
        // The text change also arrives through the queue, so the error look goes only after this.
        drainMessages();
        EXPECT_FALSE(box->isInvalid());
        EXPECT_EQ(box->getTextEditor().getTooltip(), "Level - how loud");
        // Called by hand, since no real window gives or takes the focus here.
        box->getTextEditor().onFocusLost();
        EXPECT_FALSE(box->isEditing());
    }
    EXPECT_TRUE(host.events.empty());
    EXPECT_FLOAT_EQ(processor.valueOf("level"), 50.0f);
}

TEST_F(ParameterValueEntryTest, TypedValuesLandOnTheParameterGrid)
{
    box = makeBox("steps");
    // The fixture's pointer still refers to the box replaced above, so this test needs its own.
    Pointer p { *box };
    const struct
    {
        const char* typed;
        // The grid is 0.5 and a value goes to the nearest point, halves upwards: 3.3 is 6.6 steps
        // and becomes 7, or 3.5; 3.2 is 6.4 steps and becomes 6, or 3.0; 3.25 is exactly 6.5 steps
        // and becomes 3.5.
        float expected;
    } cases[] = { { "3.3", 3.5f }, { "3.2", 3.0f }, { "3.25", 3.5f }, { "10", 10.0f }, { "0.1", 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        p.down({ 10, 10 });
        typeAndReturn(c.typed);
        EXPECT_FALSE(box->isEditing());
        EXPECT_FLOAT_EQ(processor.valueOf("steps"), c.expected);
    }
}

TEST_F(ParameterValueEntryTest, EscapeCancelsTheEdit)
{
    pointer.down({ 10, 10 });
    box->getTextEditor().setText("77", true);
    // Sent to the box itself rather than to its editor; the box reports the key as handled and
    // drops the 77.
    EXPECT_TRUE(pointer.key(juce::KeyPress::escapeKey));
    EXPECT_FALSE(box->isEditing());
    drainMessages();
    EXPECT_TRUE(host.events.empty());
}

TEST_F(ParameterValueEntryTest, WheelBurstIsOneGestureAndOneAdjustValueStep)
{
    BurstClock clock { box->idleEnd() };
    for (int i = 0; i < 3; ++i)
        clock.step([&] { pointer.notch(+1); });
    // Three coarse steps from 50, and no end yet: the gesture stays open until the burst has been
    // idle long enough.
    EXPECT_EQ(host.events, (Events { "begin level", "level=55.00", "level=60.00", "level=65.00" }));
    processor.flushToTree();
    EXPECT_EQ(processor.undoManager.getUndoDescription(), "Adjust value");

    // Moves the test's own clock until the idle end closes the gesture, with 1000 ms as the limit,
    // so no real time passes.
    clock.advance(1000, [&] { return !host.anyOpen(); });
    ASSERT_FALSE(host.anyOpen());
    EXPECT_EQ(host.count("begin"), 1);
    EXPECT_EQ(host.count("end"), 1);
    expectOneUndoStepBackTo("level", 50.0f);
}

TEST_F(ParameterValueEntryTest, ArrowKeysStepAndOtherModifiersAreNotHandled)
{
    EXPECT_TRUE(pointer.key(juce::KeyPress::upKey));
    EXPECT_TRUE(pointer.key(juce::KeyPress::upKey, shift)); // fine step
    EXPECT_TRUE(pointer.key(juce::KeyPress::leftKey));
    // With Ctrl or Alt the key is returned as not handled, and no value is sent for it.
    EXPECT_FALSE(pointer.key(juce::KeyPress::upKey, ctrl));
    EXPECT_FALSE(pointer.key(juce::KeyPress::upKey, alt));
    box->closeGestureAndRepaint();
    // Left without Shift takes 56 to 55, the next multiple of 5 below, and not to 51. One gesture
    // covers all three keys and ends only at the explicit close.
    EXPECT_EQ(host.events, (Events { "begin level", "level=55.00", "level=56.00", "level=55.00", "end level" }));
}

TEST_F(ParameterValueEntryTest, PressDuringWheelBurstEndsItFirst)
{
    pointer.notch(+1);
    pointer.down({ 10, 10 });
    // The wheel gesture is closed by the press itself, with no idle time in between, so it cannot
    // overlap one started by the typed value.
    EXPECT_EQ(host.events, (Events { "begin level", "level=55.00", "end level" }));
    EXPECT_TRUE(box->isEditing());
}

TEST_F(ParameterValueEntryTest, ResetClickSendsTheDefaultAsOneGesture)
{
    setLevel(80.0f);
    pointer.down({ 10, 10 }, left | ctrl); // Command-click is Ctrl-click here
    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(host.events, (Events { "begin level", "level=50.00", "end level" }));
    expectOneUndoStepBackTo("level", 80.0f);

    // Already at the default: nothing at all.
    setLevel(50.0f);
    pointer.down({ 10, 10 }, left | ctrl);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(ParameterValueEntryTest, OtherPressesDoNotReset)
{
    pointer.down({ 10, 10 }, right);
    EXPECT_FALSE(box->isEditing());
    pointer.down({ 10, 10 }, left | ctrl | shift);
    EXPECT_TRUE(box->isEditing()); // not exactly the reset modifier: an ordinary click
    EXPECT_TRUE(host.events.empty());
}

TEST_F(ParameterValueEntryTest, DestroyingTheBoxMidBurstEndsTheGesture)
{
    pointer.notch(-1);
    ASSERT_TRUE(host.anyOpen());
    box.reset();
    // The end has to come from the box's destructor, as nothing else is left to send it.
    EXPECT_EQ(host.events, (Events { "begin level", "level=45.00", "end level" }));
}

TEST_F(ParameterValueEntryTest, RefusingOwnerBlocksEverything)
{
    box->canInteract = [] { return false; };
    pointer.down({ 10, 10 });
    pointer.down({ 10, 10 }, left | ctrl);
    pointer.notch(+1);
    // The key still counts as handled although it changes nothing.
    EXPECT_TRUE(pointer.key(juce::KeyPress::upKey));
    EXPECT_FALSE(box->isEditing());
    EXPECT_TRUE(host.events.empty());
}

TEST(ParseNumberWithSuffix, ReadsOnlyAWholeFiniteFloat)
{
    const struct
    {
        const char* text;
        const char* suffix;
        // nullopt stands for refused text. The suffix is matched without regard to case (12ms with
        // MS), needs a number before it and must come last. 3.4e38 still fits a float, 1e39 does
        // not.
        std::optional<float> expected;
    } cases[] = {
        { " 42 ", "", 42.0f },       { "1e2", "", 100.0f },       { "-3.5", "", -3.5f },
        { "", "", std::nullopt },    { "   ", "", std::nullopt }, { "12 %", "", std::nullopt },
        { "12 %", "%", 12.0f },      { "12ms", "MS", 12.0f },     { "ms", "ms", std::nullopt },
        { "12 ms x", "ms", std::nullopt }, { "1e39", "", std::nullopt }, { "-1e39", "", std::nullopt },
        { "inf", "", std::nullopt }, { "nan", "", std::nullopt }, { "3.4e38", "", 3.4e38f },
        { "1.5x", "", std::nullopt }, { "1,5", "", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.text + "\" suffix \"" + c.suffix + "\"");
        EXPECT_EQ(parseNumberWithSuffix(c.text, c.suffix), c.expected);
    }
}

// A host may run with a comma-decimal locale; typed values still use '.'.
TEST(ParseNumberWithSuffix, IgnoresACommaDecimalLocale)
{
    const auto folder = juce::File::createTempFile("locale");
    ASSERT_TRUE(folder.createDirectory());
    // Builds the locale in a folder of the test's own, so the machine need not have it installed.
    const auto command = "localedef -i de_DE -f UTF-8 \"" + folder.getChildFile("de_DE.UTF-8").getFullPathName()
                         + "\" >/dev/null 2>&1";
    const char* oldLocPath = std::getenv("LOCPATH");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    const std::string savedLocPath = oldLocPath != nullptr ? oldLocPath : "";
    if (std::system(command.toRawUTF8()) == 0)
        ::setenv("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
    // Copied for the same reason: a later setlocale call may overwrite the string.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (german == nullptr)
    {
        folder.deleteRecursively();
        GTEST_SKIP() << "no de_DE.UTF-8 locale could be made (localedef and the locales data are needed)";
    }

    // Proves that the C library now reads a comma as the decimal sign; without this the checks
    // below could pass under the old locale and show nothing.
    EXPECT_EQ(std::strtod("1,5", nullptr), 1.5) << "the locale did not take effect";
    const auto dot = parseNumberWithSuffix("1.5", "");
    const auto comma = parseNumberWithSuffix("1,5", "");
    const auto suffixed = parseNumberWithSuffix("-2.25 dB", "dB");

    // Locale and LOCPATH belong to the whole process, so both are put back before the results are
    // compared and other tests run.
    std::setlocale(LC_NUMERIC, before.c_str());
    if (oldLocPath != nullptr)
        ::setenv("LOCPATH", savedLocPath.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
    folder.deleteRecursively();

    EXPECT_EQ(dot, 1.5f);
    EXPECT_EQ(comma, std::nullopt);
    EXPECT_EQ(suffixed, -2.25f);
}
