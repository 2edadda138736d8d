// The header's actions, the options menu, the keys and the controller sheet of the editor.
#include "EditorTestSupport.h"

#include "loomkit/ui/Settings.h"
#include "tests/family/art/ArtTestSupport.h"

namespace
{

using namespace editortest;
using stagetest::event;
using stagetest::left;

// JUCE maps this flag to Cmd on macOS and to Ctrl elsewhere, so the same undo and redo presses
// hold on each platform.
constexpr int command = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

// JUCE compares two key presses by modifiers, by code without regard to case, and by text
// character only where both have one. Leaving text at 0 therefore matches on code and modifiers
// alone, while the "?" press needs its text, because its code is that of '/'.
juce::KeyPress press(int code, int mods = 0, juce::juce_wchar text = 0)
{
    return juce::KeyPress(code, juce::ModifierKeys(mods), text);
}

// Drives the editor by calling its handlers directly: caps through onClick, keys through
// keyPressed. No mouse or native key event is involved, so the checks cover what the handlers do
// and not how an event finds them.
class EditorActions : public EditorFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first, because it provides the processor that the next statement
        // uses.
        EditorFixture::SetUp();
        // The instance's engine would reach for the system's MIDI devices.
        processor->midiLearn.shutdown();
    }

    // Looks the header up on each call. makeHeader() replaces the object, so a reference or a cap
    // kept across that call would dangle.
    tamrel::family::Header& header() { return *editor->header; }
    // Runs the cap's handler whatever its enabled state, which lets a test press a disabled cap.
    // The ASSERTs return from this helper only: after a failure the calling test goes on with its
    // next statement.
    void click(tamrel::family::detail::Cap* cap)
    {
        ASSERT_NE(cap, nullptr);
        ASSERT_TRUE(cap->onClick);
        cap->onClick();
    }
    // The result tells whether the editor consumed the key. False leaves it to whoever is next in
    // line, such as a text field or the host.
    bool key(const juce::KeyPress& k) { return editor->keyPressed(k); }
    // Parameter changes reach the value tree, and with it the undo manager, only when they are
    // flushed. copyState() forces that flush, so the description returned belongs to the latest
    // change and not to an older step.
    juce::String lastStep()
    {
        (void) processor->parameters.copyState();
        return processor->undoManager.getUndoDescription();
    }
    bool slotB() const { return processor->activeSlotIsB.load(); }
    juce::String shownName() const { return editor->header->getPresetName(); }
};

// Checks the header as first built, then rebuilds it for a set of machine values and looks at the
// accent each one gives.
TEST_F(EditorActions, HeaderIsBuiltWiredAndLitByTheFocusedMachine)
{
    ASSERT_NE(editor->header, nullptr);
    EXPECT_EQ(header().getParentComponent(), editor.get());
    EXPECT_EQ(header().getTitle(), "BELVARINE DELAY header");
    EXPECT_EQ(header().getWidth(), 1240);
    EXPECT_TRUE(header().isLit(0));
    EXPECT_FALSE(header().isLit(1));
    EXPECT_FALSE(header().isUndoAvailable());
    EXPECT_EQ(shownName(), "Default");

    // Engine B focused: its raw machine value, rounded and clamped, picks the accent.
    editor->stage.selectedLane = 1;
    // The raw value is written directly, so that values outside the parameter's range can reach
    // makeHeader(). The kept value is put back after the loop.
    auto* raw = editor->machineRaw[1];
    const float kept = raw->load();
    // 3.6 rounds to 4 and is clamped to 3, so it shares its colour with 3.0 and 7.0. -1 is clamped
    // to 0, and 1.4 rounds down to 1.
    const std::pair<float, juce::uint32> cases[] = {
        { 3.0f, 0xff86efc1 }, { 3.6f, 0xff86efc1 }, { 7.0f, 0xff86efc1 }, { -1.0f, 0xff6fd8ff }, { 1.4f, 0xffffa94d },
    };
    for (auto [value, accent] : cases)
    {
        raw->store(value);
        editor->makeHeader();
        EXPECT_EQ(header().theme.accent.getARGB(), accent) << value;
    }
    raw->store(kept);
    EXPECT_EQ(editor->getNumChildComponents(), editor->getNumChildComponents());
    // makeHeader() has run five more times by now. Counting the children by type shows that no
    // earlier header stayed behind in the editor.
    int headers = 0;
    for (auto* child : editor->getChildren())
        headers += dynamic_cast<tamrel::family::Header*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(headers, 1); // the old header went with its replacement
}

// Follows one parameter, a_feedback, through the two slots. Each stage gives it a different value
// (70, 25, 44, 10), so a wrong result also shows which state leaked into which slot.
TEST_F(EditorActions, SlotWordsSwitchAndCopyLosesNothing)
{
    set("a_feedback", 70.0f);
    set("a_time", 321.0f);
    editor->stepPreset(+1);
    editor->stepPreset(-1); // program 0 again, but the edits are gone: make them anew
    set("a_feedback", 70.0f);

    // The lit word runs the switch: the live edits stay.
    click(header().wordCap(0));
    EXPECT_FALSE(slotB());
    EXPECT_FLOAT_EQ(raw("a_feedback"), 70.0f);

    click(header().wordCap(1));
    EXPECT_TRUE(slotB());
    EXPECT_TRUE(header().isLit(1));
    EXPECT_FALSE(header().isLit(0));
    // B has to start with a value other than A's 70, or the switch back to A could pass without
    // restoring anything.
    const float fresh = raw("a_feedback");
    EXPECT_NE(fresh, 70.0f);
    set("a_feedback", 25.0f);
    // The same rule for B: pressing the word of the slot that is already active must not reload
    // its stored state over the live 25.
    click(header().wordCap(1));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 25.0f);

    // Leaving A stored its live 70, not the preset's value, and coming back restores it.
    click(header().wordCap(0));
    EXPECT_FALSE(slotB());
    EXPECT_FLOAT_EQ(raw("a_feedback"), 70.0f);

    // Copy: A stays live with its parameters and label; B holds A's settings and program.
    editor->stepPreset(+3);
    const int program = processor->getCurrentProgram();
    set("a_feedback", 44.0f);
    const auto label = shownName();
    // The whole state is compared as XML, so a change to any stored parameter shows, not just one
    // to a_feedback.
    const auto before = processor->parameters.copyState().toXmlString();
    // Earlier switches have filled the event list. Clearing it here makes the later empty check
    // speak for the copy alone: the host hears nothing of it, as no live value moves.
    host->events.clear();
    click(header().wordCap(2));
    EXPECT_FALSE(slotB());
    EXPECT_EQ(processor->parameters.copyState().toXmlString(), before);
    EXPECT_EQ(shownName(), label);
    EXPECT_TRUE(host->events.empty());
    EXPECT_TRUE(header().isLit(0));

    set("a_feedback", 10.0f); // live edits after the copy are not in B
    click(header().wordCap(1));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 44.0f);
    // The program number travels with the copied settings, so the switch to B leaves the host's
    // current program where it was.
    EXPECT_EQ(processor->getCurrentProgram(), program);
    click(header().wordCap(0));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 10.0f);
    EXPECT_TRUE(host->balanced());
}

// Programs run from 0 to 44. Each way of stepping goes through the same checks, so keys, caps and
// the header's callback must agree at both ends of the list.
TEST_F(EditorActions, ProgramsStepWithWrapAndDropAUserPresetName)
{
    // An ASSERT, because the expected wraps between 0 and 44 below hold for exactly 45 programs.
    ASSERT_EQ(processor->getNumPrograms(), 45);
    struct Case
    {
        int from;
        std::function<void()> act;
        int to;
    };
    // The last case asks for -5 from program 0 and expects 44, not 40: the distance is not carried
    // on past the end of the list. The other cases move by one, two of them across the wrap.
    const Case cases[] = {
        { 44, [&] { key(press(']', 0, ']')); }, 0 },
        { 0, [&] { key(press('[', 0, '[')); }, 44 },
        { 10, [&] { click(header().next()); }, 11 },
        { 10, [&] { click(header().previous()); }, 9 },
        { 0, [&] { header().onPresetStep(-5); }, 44 },
    };
    for (const auto& c : cases)
    {
        // Each case sets its own starting program, so none depends on where the one before it
        // ended.
        processor->setCurrentProgram(c.from);
        c.act();
        EXPECT_EQ(processor->getCurrentProgram(), c.to) << c.from;
        // The processor, the editor's record of the shown program and the header's text are
        // separate copies of one fact, and a step has to move all three.
        EXPECT_EQ(editor->shownProgram, c.to);
        EXPECT_EQ(shownName(), processor->getProgramName(c.to));
    }

    // A restore that recorded a user preset shows its name; a step drops it.
    processor->shownPreset.showRestored(3, "My Dub");
    editor->showRecordedPreset();
    EXPECT_EQ(shownName(), "My Dub");
    // Matching the serial to the restore count marks this record as already shown, so it is not
    // taken for a new restore later.
    EXPECT_EQ(editor->seenPresetRecordSerial, processor->shownPreset.restoreCount.load());
    key(press(']', 0, ']'));
    EXPECT_EQ(shownName(), processor->getProgramName(processor->getCurrentProgram()));
    EXPECT_TRUE(processor->shownPreset.read().userName.isEmpty());

    // A slot switch drops it too.
    processor->shownPreset.showRestored(3, "My Dub");
    editor->showRecordedPreset();
    click(header().wordCap(1));
    EXPECT_EQ(shownName(), processor->getProgramName(processor->getCurrentProgram()));

    // The host changes the program while a user preset shows: the next poll shows the program.
    processor->shownPreset.showRestored(3, "My Dub");
    editor->showRecordedPreset();
    processor->setCurrentProgram(7);
    frames(21);
    EXPECT_EQ(shownName(), processor->getProgramName(7));
    // JUCE keeps combo box id 0 for "nothing selected", so ids are the program number plus one:
    // program 7 is id 8.
    EXPECT_EQ(editor->presetBox->getSelectedId(), 8);
    EXPECT_TRUE(editor->userPresetMenu->shownName.isEmpty());
}

// Walks one edit through undo and redo, first by cap and then by key. After a cap press frames are
// run before the undo and redo lights are read.
TEST_F(EditorActions, UndoAndRedoGoThroughTheGuardedUndo)
{
    auto* undo = processor->guardedUndo();
    frames(20);
    EXPECT_FALSE(header().isUndoAvailable());
    EXPECT_FALSE(header().isRedoAvailable());
    // The helper calls the handler although the cap is unlit, so the handler itself has to cope
    // with an empty history.
    click(header().undo()); // disabled: nothing happens
    EXPECT_FALSE(undo->canUndo());

    // Opens a named transaction so that the edit is a step of its own. The change enters it only
    // when copyState() below flushes the parameter to the tree; before that there would be nothing
    // to undo.
    undo->beginNewTransaction("Feedback");
    set("a_feedback", 80.0f);
    (void) processor->parameters.copyState();
    frames(20, 2.0);
    EXPECT_TRUE(header().isUndoAvailable());
    click(header().undo());
    EXPECT_NE(raw("a_feedback"), 80.0f);
    frames(20, 3.0);
    EXPECT_FALSE(header().isUndoAvailable());
    EXPECT_TRUE(header().isRedoAvailable());
    // This key and CTRL SHIFT Z below both redo. They are the two keys counted in the Redo row,
    // whose text names only the second.
    EXPECT_TRUE(key(press('y', command)));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 80.0f);
    EXPECT_TRUE(key(press('z', command)));
    EXPECT_NE(raw("a_feedback"), 80.0f);
    EXPECT_TRUE(key(press('Z', command | shift)));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 80.0f);
}

// Pins the shortcut list as text. Each row becomes section, key text, description and number of
// bound keys, with "run" added when the row has an action.
TEST_F(EditorActions, ShortcutRowsAreTheBuiltSet)
{
    juce::StringArray lines;
    for (const auto& row : editor->shortcuts.rows)
        lines.add(row.section + " | " + row.keyText + " | " + row.description + " | " + juce::String(row.keys.size())
                  + (row.action ? " | run" : ""));
    // Rows with 0 keys and no "run" only document a gesture. "?" and ESC are among them although
    // the editor reacts to both, so those two are handled outside the row list.
    const juce::StringArray expected {
        "CONTROLS | Drag | Adjust | 0",
        "CONTROLS | SHIFT + drag | Fine adjust, 10x finer | 0",
        "CONTROLS | Wheel | Step on the parameter grid | 0",
        "CONTROLS | SHIFT + wheel | Fine steps | 0",
        "CONTROLS | Double-click | Reset to default; value box: type an exact value | 0",
        "CONTROLS | CTRL + click | Reset to default | 0",
        "CONTROLS | ARROWS | Nudge one grid step; SHIFT = fine | 0",
        "ECHO STAGE | Drag a head node | Sideways = time, up and down = depth | 0",
        "ECHO STAGE | Drag the lane rail | Time only | 0",
        "ECHO STAGE | Drag the last repeat | Feedback: grow the train outward | 0",
        "ECHO STAGE | ALT + drag | Feedback, anywhere on the lane | 0",
        "ECHO STAGE | SHIFT + drag | Fine adjust, 0.25x (the stage's own grammar) | 0",
        "ECHO STAGE | Wheel over a lane | Feedback, 5 % steps; SHIFT = 1 % | 0",
        "ECHO STAGE | CTRL + wheel | Time: one note value synced, one semitone free | 0",
        "ECHO STAGE | ALT + wheel | Depth, 5 steps; SHIFT = 1 | 0",
        "ECHO STAGE | Double-click | Reset what is under the pointer: node = depth, rail = feedback | 0",
        "ECHO STAGE | Right-click a lane | Lane menu: on, sync, reverse, resets, copy A to B | 0",
        "ENGINE DECK | Click a value | Exact native entry; Return commits, Escape cancels | 0",
        "ENGINE DECK | Time: Edit | Exact free time or a synced division menu | 0",
        "ENGINE DECK | Drag the time readout | Scrub: note values synced, ms free; SHIFT = fine | 0",
        "ENGINE DECK | Wheel the time readout | One note value synced, one semitone free; SHIFT = 10 cents | 0",
        "ENGINE DECK | Double-click the time | Reset the value the readout is showing | 0",
        "ENGINE DECK | Wheel the Depth fader | Stage position, 5 steps; SHIFT = 1 | 0",
        "ENGINE DECK | Wheel the machine or the words | Steps the machine, filter, pitch mode and routing | 0",
        "BELVARINE DELAY | CTRL Z | Undo | 1 | run",
        "BELVARINE DELAY | CTRL SHIFT Z | Redo | 2 | run",
        "BELVARINE DELAY | [ | Previous preset | 1 | run",
        "BELVARINE DELAY | ] | Next preset | 1 | run",
        "BELVARINE DELAY | 1 | Engine A's deck | 1 | run",
        "BELVARINE DELAY | 2 | Engine B's deck | 1 | run",
        "BELVARINE DELAY | A | Toggle the A / B slot | 1 | run",
        "BELVARINE DELAY | B | Toggle bypass | 1 | run",
        "BELVARINE DELAY | ? | Open this shortcut sheet | 0",
        "BELVARINE DELAY | ESC | Close this sheet | 0",
    };
    // Comparing the joined text makes the order count as well, so a moved, missing, added or
    // reworded row fails.
    EXPECT_EQ(lines.joinIntoString("\n"), expected.joinIntoString("\n"));
}

// Checks who gets a key first. An open sheet comes before the shortcut rows, and what it does with
// a foreign key differs: the shortcut sheet lets it pass unused, the controller sheet consumes it.
TEST_F(EditorActions, KeysReachTheShortcutsInTheirOrder)
{
    // Modifiers must match; the code compares without case.
    EXPECT_FALSE(key(press('a', shift)));
    EXPECT_FALSE(slotB());
    // An upper-case code with no modifiers still matches the A row. The Shift flag is what refused
    // the press before it, not the letter's case.
    EXPECT_TRUE(key(press('A')));
    EXPECT_TRUE(slotB());
    EXPECT_TRUE(header().isLit(1));
    EXPECT_TRUE(key(press('a', 0, 'a')));
    EXPECT_FALSE(slotB());
    // No row claims this key, so it must come back as unused and stay available to the host.
    EXPECT_FALSE(key(press('q', 0, 'q')));

    EXPECT_TRUE(key(press('2', 0, '2')));
    EXPECT_EQ(editor->stage.selectedLane, 1);
    EXPECT_TRUE(key(press('1', 0, '1')));
    EXPECT_EQ(editor->stage.selectedLane, 0);

    // "?" opens the sheet; while it shows, only Escape is its own.
    EXPECT_TRUE(key(press('/', shift, '?')));
    ASSERT_NE(editor->shortcutSheet, nullptr);
    EXPECT_TRUE(editor->shortcutSheet->isVisible());
    EXPECT_EQ(editor->shortcutSheet->getBounds(), editor->getLocalBounds());
    // Both keys work while the sheet is closed. Now they return false and the program stays at 0,
    // so the rows are not consulted behind the sheet.
    EXPECT_FALSE(key(press('/', shift, '?')));
    EXPECT_FALSE(key(press(']', 0, ']')));
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    int closes = 0;
    // Takes the place of any handler already in onClose and counts the calls, to show that one
    // Escape closes the sheet exactly once.
    editor->shortcutSheet->onClose = [&] { ++closes; };
    EXPECT_TRUE(key(press(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(editor->shortcutSheet->isVisible());
    EXPECT_EQ(closes, 1);

    // The controller sheet swallows every key but Tab, and closes on a plain Escape.
    editor->openControllerSheet();
    ASSERT_NE(editor->controllerSheet, nullptr);
    EXPECT_TRUE(editor->controllerSheet->isVisible());
    auto* undo = processor->guardedUndo();
    // A real undo step is made ready first. CTRL Z then returns true while feedback stays at 80,
    // which tells a swallowed key from one that found nothing to undo; the same key works once the
    // sheet is closed.
    undo->beginNewTransaction("Feedback");
    set("a_feedback", 80.0f);
    (void) processor->parameters.copyState();
    EXPECT_TRUE(key(press('z', command)));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 80.0f);
    // Returning false for Tab leaves it to JUCE's own focus traversal, so the sheet's controls
    // stay reachable by keyboard.
    EXPECT_FALSE(key(press(juce::KeyPress::tabKey)));
    // Escape with Shift is consumed like any other key but does not close the sheet, since the
    // modifiers count too.
    EXPECT_TRUE(key(press(juce::KeyPress::escapeKey, shift)));
    EXPECT_TRUE(editor->controllerSheet->isVisible());
    EXPECT_TRUE(key(press(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(editor->controllerSheet->isVisible());
    EXPECT_TRUE(key(press('z', command)));
    EXPECT_NE(raw("a_feedback"), 80.0f);
}

// A focused text field keeps its keys: the editor sits on a window so focus is real.
TEST_F(EditorActions, AFocusedTextFieldKeepsItsKeys)
{
    // JUCE gives keyboard focus only to a component that is showing, which needs a top-level
    // component with a peer. This local window supplies one around the fixture's editor.
    struct Window : juce::Component
    {
        // The fake peer stands in for a native window. The component owns the peer from here on
        // and deletes it when it leaves the desktop.
        juce::ComponentPeer* createNewPeer(int, void*) override { return new arttest::FakePeer(*this); }
    } window;
    window.setSize(1240, 840);
    window.addAndMakeVisible(*editor);
    window.addToDesktop(0);
    window.setVisible(true);
    juce::TextEditor field;
    editor->addAndMakeVisible(field);
    field.setBounds(10, 600, 100, 20);
    field.grabKeyboardFocus();
    ASSERT_TRUE(field.hasKeyboardFocus(false));

    // Called on the editor directly, so the false comes from the editor's own look at the focused
    // field and not from the order in which JUCE offers keys.
    EXPECT_FALSE(key(press(']', 0, ']')));
    EXPECT_FALSE(key(press('/', shift, '?')));
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    // The sheet is made on first use, so a null pointer counts as closed just as a hidden sheet
    // does.
    EXPECT_TRUE(editor->shortcutSheet == nullptr || ! editor->shortcutSheet->isVisible());

    // The editor belongs to the fixture and outlives both locals, so the field is taken out of it
    // and the editor out of the window before either is destroyed.
    editor->removeChildComponent(&field);
    window.removeChildComponent(editor.get());
    window.removeFromDesktop();
}

// A key can arrive while the mouse still holds a head. The drag must be closed before bypass
// begins, so that the host sees paired gestures and undo sees two separate steps.
TEST_F(EditorActions, BypassEndsTheOpenDragAndTakesOneUndoStepOfItsOwn)
{
    set("a_sync", 0.0f);
    // 240 steps of 12.5 ms make 3 seconds of animation, enough for the heads to settle before a
    // position is read from them.
    for (int i = 0; i < 240; ++i)
        editor->stage.advance(12.5f);
    (void) lastStep();
    const float time = raw("a_time");
    auto& stage = editor->stage;
    // A copy, so it stays the point of the press while the head itself moves with the drag.
    const auto head = stage.lanes[0].headPos;
    stage.mouseDown(event(stage, head, left, 1000, head));
    stage.mouseDrag(event(stage, head + juce::Point<float>(120.0f, 0.0f), left, 1010, head));
    // Without an open gesture and a changed time the checks below would pass for the wrong reason,
    // so both are asserted.
    ASSERT_GT(host->openGestures(), 0);
    const float dragged = raw("a_time");
    ASSERT_NE(dragged, time);

    EXPECT_TRUE(key(press('b', 0, 'b')));
    EXPECT_EQ(host->openGestures(), 0);
    EXPECT_TRUE(host->balanced());
    EXPECT_EQ(host->count('b', "bypass"), 1);
    EXPECT_FLOAT_EQ(raw("bypass"), 1.0f);
    EXPECT_EQ(lastStep(), "Bypass");

    // One undo takes back bypass alone. Had the two changes shared a transaction, a_time would
    // fall back to its value before the drag.
    processor->guardedUndo()->undo();
    EXPECT_FLOAT_EQ(raw("bypass"), 0.0f);
    EXPECT_FLOAT_EQ(raw("a_time"), dragged); // the drag is its own step
    // The button comes up after its gesture was already ended by the key. This late release must
    // not send the host a second end.
    stage.mouseUp(event(stage, head, 0, 1020, head));
    EXPECT_TRUE(host->balanced());
}

// Focuses engine B with a machine of its own and opens the shortcut sheet first, so one call can
// show the colour, the armed parameter and the closing of the other sheet.
TEST_F(EditorActions, LearnControllerOpensTheSheetInTheFocusedLightArmed)
{
    set("b_character", 1.0f); // Tape
    editor->focusEngine(1);
    frames(2);
    editor->showShortcutSheet();
    ASSERT_TRUE(editor->shortcutSheet->isVisible());
    int closes = 0;
    editor->shortcutSheet->onClose = [&] { ++closes; };

    editor->learnController("b_feedback");
    ASSERT_NE(editor->controllerSheet, nullptr);
    auto* sheet = editor->controllerSheet.get();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->getBounds(), editor->getLocalBounds());
    EXPECT_FALSE(editor->shortcutSheet->isVisible());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(processor->midiLearn.armedParameter, "b_feedback");
    // This is the colour of machine 1, which b_character was set to, so the sheet follows the
    // focused engine. Accent and signal both take it.
    EXPECT_EQ(sheet->look.theme.accent.getARGB(), 0xffffa94du);
    EXPECT_EQ(sheet->look.theme.signal.getARGB(), 0xffffa94du);
    EXPECT_FLOAT_EQ(sheet->look.theme.stroke, 2.0f);

    // Reopening reuses the sheet.
    sheet->close();
    // Closing only hides the sheet, which is why the pointer taken earlier is still valid and can
    // be compared.
    editor->openControllerSheet();
    EXPECT_EQ(editor->controllerSheet.get(), sheet);
    EXPECT_TRUE(sheet->isVisible());
}

// The options live in a settings file that outlasts a test, so defaults are written both before
// and after each one. A second editor is held for checks across instances.
class OptionsMenu : public EditorActions
{
protected:
    // Every test starts from the three options' defaults written to the file.
    static void writeDefaults()
    {
        loomkit::ui::Settings settings;
        settings.setValue("showTooltips", true);
        settings.setValue("checkForUpdates", true);
        settings.setValue("reduceVisualEffects", false);
    }
    void SetUp() override
    {
        // Written before the editor exists, so that whatever it reads while opening is already the
        // default.
        writeDefaults();
        EditorActions::SetUp();
    }
    void TearDown() override
    {
        // The second editor goes before its processor, since an editor refers to its processor
        // until it is destroyed. The file is reset last, after both editors are gone.
        editor2.reset();
        processor2.reset();
        EditorActions::TearDown();
        writeDefaults();
    }

    // Holds copies of the menu item's fields, so an entry and its action stay usable after the
    // menu is destroyed, and even after the editor is.
    struct Entry
    {
        juce::String text;
        bool ticked, header;
        std::function<void()> action;
    };
    static std::vector<Entry> entries(const juce::PopupMenu& menu)
    {
        std::vector<Entry> out;
        // The second argument makes the iterator enter submenus too, so an item moved into one
        // would still be listed.
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        {
            const auto& i = it.getItem();
            out.push_back({ i.text, i.isTicked, i.isSectionHeader, i.action });
        }
        return out;
    }
    // Writes one character per entry: "#" for a section header, "+" for ticked, "-" for unticked.
    // A default menu reads "#++---".
    static juce::String ticks(const std::vector<Entry>& menu)
    {
        juce::String s;
        for (const auto& e : menu)
            s << (e.header ? "#" : e.ticked ? "+" : "-");
        return s;
    }
    // Builds a fresh menu on each call, so the action reflects the settings at that moment. An
    // unknown text gives an empty function, and calling that throws, so a renamed item cannot go
    // unnoticed.
    std::function<void()> action(const juce::String& text)
    {
        for (const auto& e : entries(editor->buildOptionsMenu()))
            if (e.text == text)
                return e.action;
        return {};
    }

    std::unique_ptr<TessaronDelayAudioProcessor> processor2;
    std::unique_ptr<TessaronDelayAudioProcessorEditor> editor2;
};

TEST_F(OptionsMenu, ItemsAndTicksComeFromTheSharedSettings)
{
    const auto menu = entries(editor->buildOptionsMenu());
    juce::StringArray texts;
    for (const auto& e : menu)
        texts.add(e.text);
    // The texts must match to the byte, because action() finds items by them. The keyboard item
    // ends in the single ellipsis character, the controller item in three full stops.
    EXPECT_EQ(texts.joinIntoString("|"), juce::String::fromUTF8("OPTIONS|Show tooltips|Check for updates|Reduce visual "
                                                                 "effects|Keyboard shortcuts\xe2\x80\xa6|Controller..."));
    EXPECT_EQ(ticks(menu), "#++---");

    juce::File file;
    {
        // Changed through an object of the test's own, not through the menu. The next build gives
        // "#+-+--", so ticks are read from the settings each time and not remembered by the
        // editor. The scope ends before the file is overwritten.
        loomkit::ui::Settings settings;
        settings.setValue("checkForUpdates", false);
        settings.setValue("reduceVisualEffects", true);
        EXPECT_EQ(ticks(entries(editor->buildOptionsMenu())), "#+-+--");
        file = settings.file().settingsFile();
    }

    // An unreadable file, as a new editor finds it: updates ticked, reduce unticked.
    close();
    // The tag is cut off, so the XML cannot be parsed. The 0 it seems to hold for updates must not
    // be used: the tick comes back on.
    ASSERT_TRUE(file.replaceWithText("<PROPERTIES><VALUE name=\"checkForUpdates\" val=\"0\"/"));
    open();
    EXPECT_EQ(ticks(entries(editor->buildOptionsMenu())), "#++---");

    // Shown over the options cap, at least 200 px wide, or 300 at 1860.
    std::vector<juce::PopupMenu::Options> shown;
    // Stores the options in place of opening a real menu. The first call comes through the
    // header's cap and the second directly.
    editor->presentMenu = [&](juce::PopupMenu, juce::PopupMenu::Options o) { shown.push_back(o); };
    header().options()->onClick();
    editor->setSize(1860, 1260);
    editor->showOptionsMenu();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].getTargetComponent(), header().options());
    EXPECT_EQ(shown[0].getMinimumWidth(), 200);
    // The width grows with the editor: 1860 / 1240 is 1.5, and 200 times 1.5 is 300.
    EXPECT_EQ(shown[1].getMinimumWidth(), 300);
}

TEST_F(OptionsMenu, ChoicesSwitchTheEditorsAndOpenTheSheets)
{
    loomkit::ui::Settings settings;
    action("Reduce visual effects")();
    // The fallback passed to each read is the opposite of the expected value, so a key that was
    // never written fails the check too.
    EXPECT_TRUE(settings.getBoolValue("reduceVisualEffects", false));
    // Fewer frames are drawn with reduced effects: one every 30 ms, about 33 a second, against one
    // every 12.5 ms, or 80 a second.
    EXPECT_DOUBLE_EQ(editor->frameInterval, 0.03);
    EXPECT_TRUE(editor->stage.reducedEffects);
    EXPECT_EQ(editor->stage.quietFrames, 0);
    action("Reduce visual effects")();
    EXPECT_FALSE(settings.getBoolValue("reduceVisualEffects", true));
    EXPECT_DOUBLE_EQ(editor->frameInterval, 0.0125);
    EXPECT_FALSE(editor->stage.reducedEffects);

    action("Check for updates")();
    EXPECT_FALSE(settings.getBoolValue("checkForUpdates", true));

    // Tooltips off in one editor: off in every editor of the process.
    processor2 = std::make_unique<TessaronDelayAudioProcessor>();
    processor2->midiLearn.shutdown();
    // createEditor() hands ownership to the caller, and editor2 takes it.
    editor2.reset(dynamic_cast<TessaronDelayAudioProcessorEditor*>(processor2->createEditor()));
    // The second editor must start with tips on, or finding them off after the choice would prove
    // nothing.
    ASSERT_TRUE(editor2->tooltips.cardWindow().areTipsEnabled());
    action("Show tooltips")();
    EXPECT_FALSE(editor->tooltips.cardWindow().areTipsEnabled());
    EXPECT_FALSE(editor2->tooltips.cardWindow().areTipsEnabled());
    EXPECT_FALSE(settings.getBoolValue("showTooltips", true));

    action(juce::String::fromUTF8("Keyboard shortcuts\xe2\x80\xa6"))();
    ASSERT_NE(editor->shortcutSheet, nullptr);
    EXPECT_TRUE(editor->shortcutSheet->isVisible());
    action("Controller...")();
    ASSERT_NE(editor->controllerSheet, nullptr);
    EXPECT_TRUE(editor->controllerSheet->isVisible());
    // Only one sheet shows at a time: opening the controller sheet hides the shortcut sheet left
    // open above.
    EXPECT_FALSE(editor->shortcutSheet->isVisible());
}

// A popup menu can outlive the editor that built it. Its actions are kept here, the editor is
// closed, and each is then run: none may touch the dead editor or change a setting.
TEST_F(OptionsMenu, AChoiceAfterTheEditorClosedDoesNothing)
{
    const auto menu = entries(editor->buildOptionsMenu());
    close();
    loomkit::ui::Settings settings;
    // The section header carries no action, and calling an empty function would throw, hence the
    // test.
    for (const auto& e : menu)
        if (e.action)
            e.action();
    EXPECT_TRUE(settings.getBoolValue("showTooltips", false));
    EXPECT_TRUE(settings.getBoolValue("checkForUpdates", false));
    EXPECT_FALSE(settings.getBoolValue("reduceVisualEffects", true));
}

} // namespace
