// One session in the real editor: a user preset saved from the box, edits, loading it back,
// undo and redo, A/B and Copy, program keys and both sheets; after each step the parameters,
// the preset name, the files on disk and the host's gestures are what the user expects.
#include "EditorTestSupport.h"

#include "tests/presets/ScratchFolder.h"
#include "tests/support/DrainMessages.h"
#include "tests/support/StandInDisplay.h"

#include <filesystem>

namespace
{

using namespace editortest;

class EditorEndToEnd : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        processor->midiLearn.shutdown(); // no system MIDI devices
        editor->presentMenu = [this](juce::PopupMenu menu, juce::PopupMenu::Options) { optionsMenu = std::move(menu); };
        editor->presetBox->presentMenu = [this](juce::PopupMenu menu, juce::PopupMenu::Options,
                                               std::function<void(int)> handler) {
            presetMenu = std::move(menu);
            choose = std::move(handler);
        };
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        testsupport::drainMessages();
    }

    // Clicks the header's preset name and picks the item with this text.
    void pick(const juce::String& text)
    {
        choose = nullptr;
        editor->header->presets()->onClick();
        ASSERT_TRUE(choose);
        for (juce::PopupMenu::MenuItemIterator it(presetMenu, true); it.next();)
            if (it.getItem().text == text && it.getItem().itemID != 0)
            {
                choose(it.getItem().itemID);
                testsupport::drainMessages();
                return;
            }
        FAIL() << "no item " << text;
    }
    void runOption(const juce::String& text)
    {
        editor->header->options()->onClick();
        for (juce::PopupMenu::MenuItemIterator it(optionsMenu, true); it.next();)
            if (it.getItem().text == text)
                return it.getItem().action();
        FAIL() << "no option " << text;
    }
    // Types a name into the open dialog and presses its button.
    void answer(const juce::String& typed)
    {
        const auto windows = editor->userPresetMenu->openWindows();
        ASSERT_FALSE(windows.empty());
        auto* window = windows.back();
        if (auto* field = window->getTextEditor("name"))
            field->setText(typed, false);
        window->exitModalState(1);
        testsupport::drainMessages();
    }
    void poll(double& t)
    {
        for (int i = 0; i < 21; ++i, t += 0.013)
            editor->onVBlank(t);
    }
    std::vector<std::string> files() const { return presets_test::filesIn(folder); }
    juce::String shown() const { return editor->header->getPresetName(); }
    bool key(int code, int mods = 0, juce::juce_wchar text = 0)
    {
        return editor->keyPressed(juce::KeyPress(code, juce::ModifierKeys(mods), text));
    }
    // Every gesture since the last check ended, and these parameters were touched.
    void expectGestures(std::initializer_list<const char*> touched, const char* step)
    {
        EXPECT_TRUE(host->balanced()) << step;
        for (const auto* id : touched)
            EXPECT_GT(host->count('v', id), 0) << step << " " << id;
        host->events.clear();
    }

    testsupport::StandInDisplay display;
    presets_test::ScratchFolder scratch;
    presets_test::ScopedHomes homes { scratch / "home", scratch / "home", scratch / "data" };
    const std::filesystem::path folder = scratch.path() / "home/.local/share/Tamrel Audio/Presets/Belvarine Delay";
    juce::PopupMenu presetMenu, optionsMenu;
    std::function<void(int)> choose;
};

TEST_F(EditorEndToEnd, ASessionThroughTheHeaderKeysAndSheets)
{
    double t = 1.0;
    const float defaultFeedback = raw("a_feedback");
    EXPECT_EQ(shown(), "Default");

    // Edits, then "Save preset..." from the box.
    set("a_feedback", 62.0f);
    set("b_level", -6.0f);
    host->events.clear();
    pick("Save preset...");
    answer("Night Dub");
    EXPECT_EQ(files(), std::vector<std::string> { "Night Dub.tmpreset" });
    poll(t);
    EXPECT_EQ(shown(), "Night Dub");
    EXPECT_TRUE(host->events.empty()); // saving moves no parameter

    // Change, then load it back: one complete gesture per parameter, one undo step.
    processor->guardedUndo()->beginNewTransaction("Feedback");
    set("a_feedback", 20.0f);
    (void) processor->parameters.copyState();
    poll(t);
    host->events.clear();
    pick("Night Dub");
    EXPECT_FLOAT_EQ(raw("a_feedback"), 62.0f);
    EXPECT_FLOAT_EQ(raw("b_level"), -6.0f);
    poll(t);
    EXPECT_EQ(shown(), "Night Dub");
    expectGestures({ "a_feedback" }, "load");
    EXPECT_EQ(files(), std::vector<std::string> { "Night Dub.tmpreset" });

    // Undo takes back the load only, redo brings it again.
    EXPECT_TRUE(editor->header->isUndoAvailable());
    editor->header->undo()->onClick();
    EXPECT_FLOAT_EQ(raw("a_feedback"), 20.0f);
    EXPECT_FLOAT_EQ(raw("b_level"), -6.0f); // saved before the load: the load left it
    poll(t);
    EXPECT_TRUE(editor->header->isRedoAvailable());
    editor->header->redo()->onClick();
    EXPECT_FLOAT_EQ(raw("a_feedback"), 62.0f);
    expectGestures({ "a_feedback" }, "undo and redo");

    // A/B: B is the untouched slot; the user preset's name goes with the switch.
    editor->header->wordCap(1)->onClick();
    EXPECT_TRUE(processor->activeSlotIsB.load());
    EXPECT_FLOAT_EQ(raw("a_feedback"), defaultFeedback);
    poll(t);
    EXPECT_TRUE(editor->header->isLit(1));
    EXPECT_EQ(shown(), "Default");
    editor->header->wordCap(0)->onClick();
    EXPECT_FLOAT_EQ(raw("a_feedback"), 62.0f);
    expectGestures({}, "slots");

    // Copy leaves A live and unchanged; B then holds A's settings.
    editor->header->wordCap(2)->onClick();
    EXPECT_FALSE(processor->activeSlotIsB.load());
    EXPECT_FLOAT_EQ(raw("a_feedback"), 62.0f);
    EXPECT_TRUE(key('a', 0, 'a'));
    EXPECT_TRUE(processor->activeSlotIsB.load());
    EXPECT_FLOAT_EQ(raw("a_feedback"), 62.0f);
    EXPECT_TRUE(key('a', 0, 'a'));
    expectGestures({}, "copy");

    // Program keys, with wrap.
    EXPECT_TRUE(key(']', 0, ']'));
    EXPECT_EQ(processor->getCurrentProgram(), 1);
    poll(t);
    EXPECT_EQ(shown(), processor->getProgramName(1));
    EXPECT_TRUE(key('[', 0, '['));
    EXPECT_TRUE(key('[', 0, '['));
    EXPECT_EQ(processor->getCurrentProgram(), 44);
    poll(t);
    EXPECT_EQ(shown(), processor->getProgramName(44));
    EXPECT_TRUE(host->balanced());
    host->events.clear();

    // Both sheets open and close; keys meanwhile reach only them.
    EXPECT_TRUE(key('/', juce::ModifierKeys::shiftModifier, '?'));
    ASSERT_NE(editor->shortcutSheet, nullptr);
    EXPECT_TRUE(editor->shortcutSheet->isVisible());
    EXPECT_FALSE(key(']', 0, ']'));
    EXPECT_TRUE(key(juce::KeyPress::escapeKey));
    EXPECT_FALSE(editor->shortcutSheet->isVisible());
    runOption("Controller...");
    ASSERT_NE(editor->controllerSheet, nullptr);
    EXPECT_TRUE(editor->controllerSheet->isVisible());
    EXPECT_TRUE(key(']', 0, ']'));
    EXPECT_EQ(processor->getCurrentProgram(), 44);
    EXPECT_TRUE(key(juce::KeyPress::escapeKey));
    EXPECT_FALSE(editor->controllerSheet->isVisible());
    EXPECT_TRUE(host->events.empty());
    EXPECT_EQ(files(), std::vector<std::string> { "Night Dub.tmpreset" });
}

} // namespace
