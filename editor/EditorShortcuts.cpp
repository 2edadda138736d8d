// The editor's keys and the rows of its shortcut sheet.
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include "core/TessaronDelayAudioProcessor.h"
#include "loomkit/ui/HostModifiers.h"

// Fills the one list that keyPressed() later runs keys through. Rows added by describe only
// document a gesture or key handled elsewhere, while rows added with a key also carry the action
// it triggers.
void TessaronDelayAudioProcessorEditor::buildShortcuts()
{
    auto& set = shortcuts;
    // Passes an empty key and an empty action, so such a row can never fire.
    const auto describe = [&set](const char* keys, const char* description) { set.add({}, keys, description, {}); };
    const auto key = [](int code, juce::ModifierKeys mods = {}) { return juce::KeyPress(code, mods, 0); };
    // JUCE maps this modifier to Ctrl on Windows and to Cmd on macOS.
    const auto command = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    // Pro Tools takes Ctrl for its own fine drag and Alt-click for reset; the controls follow it.
    const bool proTools = loomkit::ui::hostModifiers().isProTools();

    set.section = "CONTROLS";
    describe("Drag", "Adjust");
    describe(proTools ? "CTRL + drag" : "SHIFT + drag", "Fine adjust, 10x finer");
    describe("Wheel", "Step on the parameter grid");
    describe("SHIFT + wheel", "Fine steps");
    describe("Double-click", "Reset to default; value box: type an exact value");
    describe(proTools ? "ALT + click" : "CTRL + click", "Reset to default");
    describe("ARROWS", "Nudge one grid step; SHIFT = fine");

    set.section = "ECHO STAGE";
    describe("Drag a head node", "Sideways = time, up and down = depth");
    describe("Drag the lane rail", "Time only");
    describe("Drag the last repeat", "Feedback: grow the train outward");
    describe("ALT + drag", "Feedback, anywhere on the lane");
    describe("SHIFT + drag", "Fine adjust, 0.25x (the stage's own grammar)");
    describe("Wheel over a lane", "Feedback, 5 % steps; SHIFT = 1 %");
    describe("CTRL + wheel", "Time: one note value synced, one semitone free");
    describe("ALT + wheel", "Depth, 5 steps; SHIFT = 1");
    describe("Double-click", "Reset what is under the pointer: node = depth, rail = feedback");
    describe("Right-click a lane", "Lane menu: on, sync, reverse, resets, copy A to B");

    set.section = "ENGINE DECK";
    describe("Click a value", "Exact native entry; Return commits, Escape cancels");
    describe("Time: Edit", "Exact free time or a synced division menu");
    describe("Drag the time readout", "Scrub: note values synced, ms free; SHIFT = fine");
    describe("Wheel the time readout", "One note value synced, one semitone free; SHIFT = 10 cents");
    describe("Double-click the time", "Reset the value the readout is showing");
    describe("Wheel the Depth fader", "Stage position, 5 steps; SHIFT = 1");
    describe("Wheel the machine or the words", "Steps the machine, filter, pitch mode and routing");

    set.section = "BELVARINE DELAY";
    set.add(key('z', command), "Undo", [this] { undoOrRedo(false); });
    // Two key combinations share this row and its action, but the label names just one of them.
    set.add({ key('z', command.withFlags(juce::ModifierKeys::shiftModifier)), key('y', command) }, "CTRL SHIFT Z",
            "Redo", [this] { undoOrRedo(true); });
    set.add(key('['), "Previous preset", [this] { stepPreset(-1); });
    set.add(key(']'), "Next preset", [this] { stepPreset(+1); });
    set.add(key('1'), "Engine A's deck", [this] { focusEngine(0); });
    set.add(key('2'), "Engine B's deck", [this] { focusEngine(1); });
    set.add(key('a'), "Toggle the A / B slot", [this] { toggleSlot(); });
    set.add(key('b'), "Toggle bypass", [this] { toggleBypass(); });
    describe("?", "Open this shortcut sheet");
    describe("ESC", "Close this sheet");
}

// Offers the key to whatever is in front first: the controller sheet, then a focused text field,
// then the shortcut sheet, and last the shortcuts themselves. The order matters, because plain
// letters and digits are shortcuts here. Returning true tells JUCE that the key is used up.
bool TessaronDelayAudioProcessorEditor::keyPressed(const juce::KeyPress& key)
{
    if (controllerSheet != nullptr && controllerSheet->isVisible())
    {
        if (key == juce::KeyPress(juce::KeyPress::escapeKey))
        {
            controllerSheet->close();
            return true;
        }
        // Claims every key but Tab while this sheet is open, so that "a" cannot switch slots
        // behind it. Tab stays unclaimed and can still move the focus.
        return key.getKeyCode() != juce::KeyPress::tabKey;
    }

    // Someone typing "1" or "b" into a value box must not change the deck or the bypass.
    if (dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    if (shortcutSheet != nullptr && shortcutSheet->isVisible())
    {
        // Keys other than Escape are left unclaimed and also stop here, so no shortcut runs under
        // the open sheet.
        if (key.getKeyCode() != juce::KeyPress::escapeKey)
            return false;
        shortcutSheet->setVisible(false);
        // The callback is copied before it is called, so it stays alive even if it replaces or
        // deletes the sheet.
        if (auto closed = shortcutSheet->onClose)
            closed();
        return true;
    }

    // Tests the typed character and not the key code, since keyboard layouts put the question mark
    // on different keys.
    if (key.getTextCharacter() == '?')
    {
        showShortcutSheet();
        return true;
    }

    return shortcuts.perform(key);
}

// Switches to the other slot once open gestures have ended; if they cannot be ended, nothing
// changes. The label and the lit word follow the switch because both read the processor's new
// state.
void TessaronDelayAudioProcessorEditor::toggleSlot()
{
    if (! endControlInteractions())
        return;
    delayProcessor.setActiveSlot(! delayProcessor.activeSlotIsB.load());
    showProgramLabel();
    lightActiveSlot();
}

void TessaronDelayAudioProcessorEditor::toggleBypass()
{
    // Nothing happens when the parameter does not exist.
    auto* bypass = delayProcessor.parameters.getParameter("bypass");
    if (bypass == nullptr)
        return;
    // An open drag or coalesced run would otherwise share the "Bypass" step, and one
    // Undo would revert both.
    if (! endControlInteractions())
        return;
    // Without an undo manager the toggle still goes ahead, just without a named step of its own.
    if (auto* undo = delayProcessor.guardedUndo())
    {
        (void) delayProcessor.parameters.copyState(); // edits still waiting for the tree join their own step
        undo->beginNewTransaction(bypass->getName(32));
    }
    // The begin and end calls bracket the change so that a host sees one complete touch. The value
    // is normalised, so anything above 0.5 counts as on and flips to 0.
    bypass->beginChangeGesture();
    bypass->setValueNotifyingHost(bypass->getValue() > 0.5f ? 0.0f : 1.0f);
    bypass->endChangeGesture();
}
