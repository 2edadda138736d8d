/*
 * Drives the real editor with parameter changes, frames and made-up mouse and key events, and
 * checks which engine has the focus and what follows from it. The stage, the tabs and
 * focusEngine() all lead to stage.selectedLane, where 0 is engine A and 1 is engine B. A new focus
 * gives lightMix a target colour, frames then carry its current colour there, and applyLight()
 * hands a colour to the look and feel. The events the host recorded show whether a press began,
 * ended or avoided a parameter gesture.
 */
#include "EditorTestSupport.h"

#include "engine/Divisions.h"
#include "loomkit/ui/ParameterBinding.h"

namespace
{

using namespace editortest;
using stagetest::event;
using stagetest::left;
using stagetest::right;

class EditorFocus : public EditorFixture
{
};

TEST_F(EditorFocus, FocusingAnEngineFadesToItsLight)
{
    set("a_character", 1.0f); // Tape
    set("b_character", 3.0f); // Ghost
    // The editor takes up the machine setting on a frame. The first one is taken at once, without
    // a fade, so the fade tested below starts from Tape's exact colour.
    frames(1);
    ASSERT_EQ(editor->lightMix.current(), juce::Colour(0xffffa94d));

    // An index past the last engine is brought back into range: 7 selects lane 1, just as -1
    // further down selects lane 0.
    editor->focusEngine(7);
    EXPECT_EQ(editor->stage.selectedLane, 1);
    EXPECT_FLOAT_EQ(editor->lightMix.durationMs, 280.0f);
    EXPECT_EQ(editor->lightMix.target, juce::Colour(0xff86efc1));
    // The stage holds both ends of the fade from the start: the new light and, as outgoingLight,
    // the colour being left. Only lightMix.current() lags behind.
    EXPECT_EQ(editor->stage.light, juce::Colour(0xff86efc1));
    EXPECT_EQ(editor->stage.outgoingLight, juce::Colour(0xffffa94d));
    // The fade runs on frame time.
    frames(4, 2.0);
    // A long gap between two frames counts as 100 ms at most, so the jump in time cannot finish
    // the 280 ms fade by itself.
    EXPECT_NE(editor->lightMix.current(), juce::Colour(0xff86efc1));
    frames(20, 3.0);
    EXPECT_EQ(editor->lightMix.current(), juce::Colour(0xff86efc1));

    // Already focused: nothing; -1 focuses A.
    editor->lightMix.durationMs = 0.0f;
    // The zeroed duration is a marker: a focus that started a fade would write 280 again, so a 0
    // afterwards proves that the call did nothing.
    editor->focusEngine(1);
    EXPECT_FLOAT_EQ(editor->lightMix.durationMs, 0.0f);
    editor->focusEngine(-1);
    EXPECT_EQ(editor->stage.selectedLane, 0);

    // Hidden: at once.
    editor->showing = [] { return false; };
    // The focus on A just above started a fade, so the 0 read next was written by this call. The
    // colour must arrive without a single frame, since a hidden editor steps none.
    editor->focusEngine(1);
    EXPECT_FLOAT_EQ(editor->lightMix.durationMs, 0.0f);
    EXPECT_EQ(editor->lightMix.current(), juce::Colour(0xff86efc1));
}

TEST_F(EditorFocus, LightGoesToTheLookAndFeel)
{
    // The half-transparent alpha, 0x80, shows which colours keep the light's alpha and which
    // replace it. For accentLight, green goes from 169 to 169 + 0.26 * 86 = 191 (0xbf) and blue
    // from 77 to 123 (0x7b).
    const juce::Colour light(0x80ffa94d);
    editor->applyLight(light);
    auto& look = editor->lookAndFeel;
    EXPECT_EQ(look.accent, light);
    // Each of red, green and blue about 26 % of the way to white, truncated; alpha kept.
    EXPECT_EQ(look.accentLight, juce::Colour(0x80ffbf7b));
    // The menu highlight and the text selection take the light's red, green and blue but put their
    // own alpha, 0xe6 and 0x59, in place of 0x80. The caret takes the light unchanged.
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId), juce::Colour(0xe6ffa94d));
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedTextColourId), juce::Colour(0xff0b0d11));
    EXPECT_EQ(look.findColour(juce::TextEditor::highlightColourId), juce::Colour(0x59ffa94d));
    EXPECT_EQ(look.findColour(juce::CaretComponent::caretColourId), light);
}

TEST_F(EditorFocus, AStagePressOnLaneBFocusesItWithoutAGuard)
{
    set("b_character", 2.0f); // Bucket
    frames(1);
    // The stage runs for 240 steps of 12.5 before headPos is read, and nothing advances it between
    // that reading and the press, so the press lands on the head.
    for (int i = 0; i < 240; ++i)
        editor->stage.advance(12.5f);
    const auto head = editor->stage.lanes[1].headPos;
    editor->stage.mouseDown(event(editor->stage, head, left, 1000, head));
    EXPECT_EQ(editor->stage.selectedLane, 1);
    EXPECT_EQ(editor->lightMix.target, juce::Colour(0xffc46bff));
    // The press goes on into a drag: no guard closed it.
    editor->stage.mouseDrag(event(editor->stage, head + juce::Point<float>(10.0f, 0.0f), left, 1005, head));
    // If focusing from the stage ended open interactions, as a tab click does, it would cancel the
    // very press that caused it and this drag would open no gesture.
    EXPECT_GT(host->openGestures(), 0);
    editor->stage.mouseUp(event(editor->stage, head, 0, 1010, head));
    EXPECT_TRUE(host->balanced());
}

TEST_F(EditorFocus, EndControlInteractionsClosesAStageDrag)
{
    for (int i = 0; i < 240; ++i)
        editor->stage.advance(12.5f);
    const auto head = editor->stage.lanes[0].headPos;
    editor->stage.mouseDown(event(editor->stage, head, left, 1000, head));
    editor->stage.mouseDrag(event(editor->stage, head + juce::Point<float>(10.0f, 0.0f), left, 1010, head));
    ASSERT_GT(host->openGestures(), 0);
    // No mouseUp has been sent, so the call itself has to end the gesture.
    EXPECT_TRUE(editor->endControlInteractions());
    EXPECT_EQ(host->openGestures(), 0);

    // A tab click focuses only after ending the stage's gesture.
    editor->stage.mouseDown(event(editor->stage, head, left, 2000, head));
    editor->stage.mouseDrag(event(editor->stage, head + juce::Point<float>(10.0f, 0.0f), left, 2010, head));
    auto& tab = *editor->tabs[1];
    // x 60 is clear of the lamp, so this press asks for focus and toggles nothing.
    tab.mouseDown(event(tab, { 60.0f, 12.0f }, left, 2020));
    EXPECT_EQ(host->openGestures(), 0);
    EXPECT_EQ(editor->stage.selectedLane, 1);
}

TEST_F(EditorFocus, TabLampTogglesAndTheBodyFocuses)
{
    auto& tab = *editor->tabs[0];
    EXPECT_EQ(tab.getTitle(), "Engine A");
    EXPECT_EQ(tab.getProperties()["tamrel.controller.parameter"].toString(), "a_on");
    ASSERT_TRUE(tab.engineOn);

    // x 22.5 lies inside the lamp's hit square: one complete gesture turns A off.
    host->events.clear();
    // The toggle is complete on mouseDown: begin, change and end are all recorded before any
    // mouseUp.
    tab.mouseDown(event(tab, { 22.5f, 12.0f }, left));
    EXPECT_EQ(host->count('b', "a_on"), 1);
    EXPECT_EQ(host->count('e', "a_on"), 1);
    EXPECT_TRUE(host->balanced());
    EXPECT_LT(raw("a_on"), 0.5f);
    EXPECT_FALSE(tab.engineOn);

    // x 25 is on the letter: it focuses, nothing toggles.
    editor->focusEngine(1);
    // Focus was moved to B first, so lane 0 can only come from the click that follows.
    host->events.clear();
    tab.mouseDown(event(tab, { 25.0f, 12.0f }, left));
    EXPECT_EQ(editor->stage.selectedLane, 0);
    EXPECT_TRUE(host->events.empty());

    // Keys: Space and Return focus; Shift+Space does not.
    auto& b = *editor->tabs[1];
    // Returning false leaves the key unhandled, so JUCE can offer it to the parent components.
    EXPECT_FALSE(b.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' ')));
    EXPECT_EQ(editor->stage.selectedLane, 0);
    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(editor->stage.selectedLane, 1);
    EXPECT_TRUE(tab.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(editor->stage.selectedLane, 0);

    // A right click opens the learn menu and neither focuses nor toggles.
    int menus = 0;
    b.presentLearnMenu = [&] { ++menus; };
    host->events.clear();
    b.mouseDown(event(b, { 60.0f, 12.0f }, right));
    b.mouseDown(event(b, { 2.0f, 12.0f }, right));
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(editor->stage.selectedLane, 0);
    EXPECT_TRUE(host->events.empty());
    juce::PopupMenu menu;
    EXPECT_TRUE(loomkit::ui::addControllerLearnItem(menu, b)); // the menu learns "b_on"
    EXPECT_EQ(b.getProperties()["tamrel.controller.parameter"].toString(), "b_on");
}

TEST_F(EditorFocus, TabTexts)
{
    auto& tab = *editor->tabs[0];
    struct Case
    {
        float time, sync, character;
        const char* text;
        const char* word;
    };
    // The unit is chosen before rounding: 999.6 is below 1000 and stays in milliseconds, though it
    // prints as "1000 ms", while 1000.0 becomes "1.00 s". Character 5 is beyond the last machine
    // and reads as Ghost.
    const Case cases[] = {
        { 999.6f, 0, 0, "1000 ms", "Studio" }, { 1000.0f, 0, 1, "1.00 s", "Tape" },
        { 1500.0f, 0, 2, "1.50 s", "Bucket" }, { 250.0f, 0, 5, "250 ms", "Ghost" },
    };
    for (const auto& c : cases)
    {
        set("a_sync", c.sync);
        set("a_time", c.time);
        if (auto* p = processor->parameters.getRawParameterValue("a_character"))
            p->store(c.character); // out of range values arrive only raw
        // Without this call the texts would wait for the editor's own poll, which comes only every
        // twentieth frame.
        tab.refresh();
        EXPECT_EQ(tab.timeText, c.text) << c.time;
        EXPECT_EQ(tab.machineWord, c.word) << c.character;
    }
    // The light limits its index in the same way as the word, so 5 gives Ghost's colour and the
    // two cannot disagree.
    EXPECT_EQ(TessaronDelayAudioProcessorEditor::lightOf(5.0f), juce::Colour(0xff86efc1));

    set("a_sync", 1.0f);
    set("a_division", 13.0f);
    tab.refresh();
    // With sync on, the tab shows the label of the chosen division and the time in milliseconds no
    // longer matters.
    EXPECT_EQ(tab.timeText, juce::String(tsn::divisions()[13].label));
}

} // namespace
