/*
 * Walks the save, rename and delete dialogs of the preset menu and checks the files they leave
 * behind. A test opens a dialog through the box or directly on the menu, closes it with answer(),
 * where 1 is the action button and 0 cancels, and may then find a second dialog: a question about
 * replacing, or an error notice. Files on disk, the menu's shown name and the processor's record
 * are compared separately, because a save changes the first two but not the record. Later tests
 * make writes fail and close the menu while a dialog is pending.
 */
#include "PresetBoxTestSupport.h"

#include "presets/PresetFormat.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace presetbox_test;

namespace
{

class UserPresetMenuTest : public PresetBoxFixture
{
protected:
    std::string bytes(const std::string& file) const { return presets_test::readFile(folder / file); }

    float storedMix(const std::string& file)
    {
        // Reads the file through the store, so it also proves that the file loads. EXPECT is used
        // because a function returning a value cannot hold an ASSERT. The result -1 means no mix
        // was stored and matches none of the percentages compared here.
        tamrel::presets::Preset preset;
        EXPECT_TRUE(menu->adapter.makeStore().load((folder / file).string(), preset).succeeded()) << file;
        for (const auto& [paramId, v] : preset.params)
            if (paramId == "mix")
                return param("mix").convertFrom0to1(v);
        return -1.0f;
    }

    tamrel::presets::Entry entry(const std::string& name) const
    {
        // Lists the folder anew on each call and matches the name with its exact case. Without a
        // match the returned entry is empty.
        for (const auto& e : menu->adapter.makeStore().list())
            if (e.name == name)
                return e;
        return {};
    }
};

TEST_F(UserPresetMenuTest, SaveDialogTrimsTheNameAndAsksBeforeReplacing)
{
    box->handleChoice(id(PresetComboBox::saveOffset));
    EXPECT_EQ(dialogTitle(), "Save preset");
    EXPECT_EQ(dialogMessage(), "Name this preset:");
    EXPECT_EQ(dialogButtons(), (juce::StringArray { "Save", "Cancel" }));
    auto* text = dialog()->getTextEditor("name");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->getText().isEmpty());
    // Typing stops at 64 characters.
    text->setHighlightedRegion({});
    // Of the 70 characters inserted, the field keeps 64. The selection is cleared first, so this
    // is a plain insertion at the caret.
    text->insertTextAtCaret(juce::String::repeatedString("n", 70));
    EXPECT_EQ(text->getText().length(), 64);

    set("mix", 30.0f);
    int changed = 0;
    menu->onPresetsChanged = [&] { ++changed; };
    answer(1, "  Wide Tape ");
    EXPECT_EQ(files(), std::vector<std::string> { "Wide Tape.tmpreset" });
    EXPECT_EQ(menu->shownName, "Wide Tape");
    EXPECT_TRUE(processor->shownPreset.read().userName.isEmpty()) << "a save does not change the record";
    EXPECT_EQ(changed, 1);

    // The dialog offers the shown name; a taken name (any case) asks to replace, quoting
    // the stored name; Cancel keeps the file, Replace writes the current settings.
    set("mix", 80.0f);
    // The typed "wide tape" differs from the stored name only in case, yet it counts as taken.
    // Cancelling the question must leave the first save's 30 percent in the file.
    box->handleChoice(id(PresetComboBox::saveOffset));
    EXPECT_EQ(dialog()->getTextEditor("name")->getText(), "Wide Tape");
    answer(1, "wide tape");
    EXPECT_EQ(dialogTitle(), "Replace preset?");
    EXPECT_EQ(dialogMessage(), "A preset called \"Wide Tape\" already exists. Replace it with the current settings?");
    EXPECT_EQ(dialogButtons(), (juce::StringArray { "Replace", "Cancel" }));
    answer(0);
    EXPECT_NEAR(storedMix("Wide Tape.tmpreset"), 30.0f, 1e-3f);

    menu->promptSave();
    // Two answers in a row: the first accepts the offered name, the second confirms the
    // replacement, after which no dialog is left.
    answer(1, "Wide Tape");
    answer(1);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_NEAR(storedMix("Wide Tape.tmpreset"), 80.0f, 1e-3f);
    EXPECT_EQ(files(), std::vector<std::string> { "Wide Tape.tmpreset" });

    // Cancel and Escape do nothing; Return is the action button.
    menu->promptSave();
    answer(0, "Never");
    menu->promptSave();
    dialog()->getTextEditor("name")->setText("Keyed", false);
    // Called through the Component base, where keyPressed is public. The key closes the dialog
    // through the message queue, so the messages are drained before the result is checked.
    static_cast<juce::Component*>(dialog())->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    testsupport::drainMessages();
    EXPECT_EQ(dialog(), nullptr);
    menu->promptSave();
    dialog()->getTextEditor("name")->setText("Keyed", false);
    static_cast<juce::Component*>(dialog())->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    testsupport::drainMessages();
    EXPECT_EQ(files(), (std::vector<std::string> { "Keyed.tmpreset", "Wide Tape.tmpreset" }));
}

TEST_F(UserPresetMenuTest, EveryDialogRefusesWhatTheStoreRefuses)
{
    saveThroughDialog("Dub");
    saveThroughDialog("Tape");
    std::filesystem::create_directories(folder);
    // Another product's file under a name this one would use.
    tamrel::presets::Preset foreign { "Ab12", "Foreign", { { "x", 0.5f } }, {} };
    std::string text;
    ASSERT_TRUE(tamrel::presets::serialize(foreign, text).succeeded());
    presets_test::writeFile(folder / "Foreign.tmpreset", text);
    // A snapshot for the end of both loops: no refusal and no cancelled replacement may add,
    // remove or rename a file.
    const auto before = files();

    struct Case
    {
        juce::String typed, title, message;
    };
    for (const auto& c : std::vector<Case> {
             { "   ", "Could not save preset", "A preset needs a name." },
             { "...", "Could not save preset", "Please use letters or numbers in the name." },
             { "a\tb", "Could not save preset", "Preset names cannot contain control characters." },
             { "Foreign", "Replace preset?", "A preset called \"Foreign\" already exists. Replace it with the current settings?" },
             { "dub", "Replace preset?", "A preset called \"Dub\" already exists. Replace it with the current settings?" } })
    {
        menu->promptSave();
        answer(1, c.typed);
        EXPECT_EQ(dialogTitle(), c.title) << c.typed;
        EXPECT_EQ(dialogMessage(), c.message) << c.typed;
        // Closes whichever second dialog came up. For the two taken names it has to be 0, because
        // 1 would confirm the replacement.
        answer(0);
    }
    for (const auto& c : std::vector<Case> {
             { "", "Could not rename preset", "A preset needs a name." },
             { "..", "Could not rename preset", "Please use letters or numbers in the name." },
             { "TAPE", "Could not rename preset", "A preset called \"Tape\" already exists." },
             { "Foreign", "Could not rename preset", "A preset called \"Foreign\" already exists." } })
    {
        // Renaming differs from saving here: a taken name ends in an error notice and there is no
        // offer to replace the other preset.
        menu->promptRename(entry("Dub"));
        EXPECT_EQ(dialogTitle(), "Rename preset");
        EXPECT_EQ(dialogMessage(), "New name:");
        EXPECT_EQ(dialog()->getTextEditor("name")->getText(), "Dub");
        answer(1, c.typed);
        EXPECT_EQ(dialogTitle(), c.title) << c.typed;
        EXPECT_EQ(dialogMessage(), c.message) << c.typed;
        answer(1);
    }
    EXPECT_EQ(files(), before);

    // Separators never leave the folder: they become part of the file's own name.
    saveThroughDialog("../../Out/Side");
    EXPECT_EQ(dialog(), nullptr);
    // The leading dot and both kinds of position for a slash turn into underscores: ".." gives
    // "_.", "/" gives "_", the second ".." stays, and the remaining slashes give "_". The listed
    // name is still the text as typed, so it does not come from the file name.
    EXPECT_TRUE(std::filesystem::exists(folder / "_._.._Out_Side.tmpreset"));
    EXPECT_EQ(entry("../../Out/Side").path, (folder / "_._.._Out_Side.tmpreset").string());

    // Deleting a file another program removed meanwhile.
    const auto dub = entry("Dub");
    std::filesystem::remove(dub.path);
    // The entry was read before the file was removed, so the menu is handed a path that no longer
    // exists and has to report it after the confirmation.
    menu->confirmDelete(dub);
    answer(1);
    EXPECT_EQ(dialogTitle(), "Could not delete preset");
    EXPECT_EQ(dialogMessage(), "That is not one of this plugin's presets.");
    answer(1);
}

TEST_F(UserPresetMenuTest, RenameAndDeleteCarryTheShownName)
{
    saveThroughDialog("Dub");
    saveThroughDialog("Tape");
    box->buildPopup();
    box->handleChoice(id(100)); // loads "Dub"
    ASSERT_EQ(processor->shownPreset.read().userName, "Dub");

    // Rebuilt before picking by position, so that offset 500 refers to the current list, where
    // "Dub" comes before "Tape".
    box->buildPopup();
    box->handleChoice(id(500)); // rename "Dub"
    answer(1, " Dub Space ");
    EXPECT_EQ(files(), (std::vector<std::string> { "Dub Space.tmpreset", "Tape.tmpreset" }));
    EXPECT_EQ(menu->shownName, "Dub Space");
    EXPECT_EQ(processor->shownPreset.read().userName, "Dub Space");

    // A case-only rename keeps one file.
    menu->promptRename(entry("Tape"));
    answer(1, "TAPE");
    EXPECT_EQ(files(), (std::vector<std::string> { "Dub Space.tmpreset", "TAPE.tmpreset" }));

    box->buildPopup();
    box->handleChoice(id(900)); // delete "Dub Space"
    EXPECT_EQ(dialogTitle(), "Delete preset?");
    EXPECT_EQ(dialogMessage(), "Delete \"Dub Space\"? This cannot be undone.");
    EXPECT_EQ(dialogButtons(), (juce::StringArray { "Delete", "Cancel" }));
    answer(0);
    EXPECT_EQ(files().size(), 2u);
    // The cancelled delete changed nothing, so the same popup entries still hold and offset 900 is
    // still "Dub Space".
    box->handleChoice(id(900));
    answer(1);
    EXPECT_EQ(files(), std::vector<std::string> { "TAPE.tmpreset" });
    EXPECT_TRUE(menu->shownName.isEmpty());
    EXPECT_TRUE(processor->shownPreset.read().userName.isEmpty());
}

TEST_F(UserPresetMenuTest, FailedWritesLoseNoFile)
{
    saveThroughDialog("Dub");
    const auto before = bytes("Dub.tmpreset");
    set("mix", 90.0f);

    // A full disk: the file size limit stands in for it (writes fail part way).
    {
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write call returns an error instead.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit tiny = saved;
        // Lowers only the soft limit, to 16 bytes. The hard limit stays as it was, so the old
        // value can be set again afterwards.
        tiny.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        menu->promptSave();
        answer(1, "Dub");
        answer(1); // replace
        // The texts are copied and the limit lifted before anything is checked, because the limit
        // covers every file this process writes, including a test log.
        const auto title = dialogTitle();
        const auto message = dialogMessage();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(title, "Could not save preset");
        EXPECT_EQ(message, "Could not write the preset. Check the presets folder and free space.");
        answer(1);
    }
    EXPECT_EQ(bytes("Dub.tmpreset"), before);
    EXPECT_EQ(files(), std::vector<std::string> { "Dub.tmpreset" });

    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    // Without write permission the folder can still be listed and its files read, but no entry can
    // be created, renamed or removed. That makes all three operations fail while entry("Dub")
    // keeps working.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::filesystem::create_directories(scratch.path() / "sandbox");
    std::filesystem::permissions(scratch.path() / "sandbox", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    menu->promptSave();
    answer(1, "Fresh");
    EXPECT_EQ(dialogMessage(), "Could not write the preset. Check the presets folder and free space.");
    answer(1);
    menu->promptRename(entry("Dub"));
    answer(1, "Dub Two");
    EXPECT_EQ(dialogMessage(), "Could not rename the preset.");
    answer(1);
    menu->confirmDelete(entry("Dub"));
    answer(1);
    EXPECT_EQ(dialogMessage(), "Could not delete the preset.");
    answer(1);
    // Write permission returns here, since the files could not be removed from the folder without
    // it.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(bytes("Dub.tmpreset"), before);
    EXPECT_EQ(files(), std::vector<std::string> { "Dub.tmpreset" });
}

TEST_F(UserPresetMenuTest, ClosingTheEditorClosesItsDialogsAndTouchesNothing)
{
    saveThroughDialog("Dub");
    menu->confirmDelete(entry("Dub"));
    auto* window = dialog();
    ASSERT_NE(window, nullptr);
    juce::Component::SafePointer<juce::AlertWindow> safe(window);
    // The modal callback is delivered through the message queue. Destroying the box and the menu
    // before draining it makes the confirmed delete arrive after its menu has gone, and the file
    // must survive that.
    window->exitModalState(1); // confirmed, but the callback has not run yet
    box.reset();
    menu.reset();
    testsupport::drainMessages();
    EXPECT_EQ(safe.getComponent(), nullptr);
    EXPECT_EQ(files(), std::vector<std::string> { "Dub.tmpreset" });

    // An open dialog ends as if cancelled when the menu goes.
    open();
    menu->promptSave();
    safe = dialog();
    // The menu goes before the box this time, the reverse of the order above, and the dialog must
    // be destroyed here too.
    menu.reset();
    box.reset();
    testsupport::drainMessages();
    EXPECT_EQ(safe.getComponent(), nullptr);
}

} // namespace
