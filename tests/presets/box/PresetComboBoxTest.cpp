/*
 * Drives a preset combo box by building its popup and passing item ids to handleChoice, then reads
 * the box, the menu, the processor's shown-preset record and the disk. Ids 1 to 45 are programs
 * (program index plus one). id(n) addresses the user section: 1 saves, 2 shows the folder, and
 * from 100, 500 and 900 a preset is loaded, renamed or deleted by its position in menu->entries.
 * buildPopup fills those entries, so presets written to disk can be picked by position only after
 * it has run. The last test runs the folder opener against a script placed on PATH.
 */
#include "PresetBoxTestSupport.h"

#include "presets/AtomicWrite.h"
#include "presets/FolderReveal.h"
#include "presets/PresetFormat.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace presetbox_test;
using ::testing::ElementsAre;

namespace
{

class PresetComboBoxTest : public PresetBoxFixture
{
protected:
    // A preset file of this product with the mix at `mix` percent (other values default).
    void putPreset(const std::string& name, float mix, const std::string& product = "Zd4k")
    {
        // Presets hold values normalised to 0..1, so the percentage is converted first. Only mix
        // is written, which is why loading such a file puts a_feedback back to its default.
        tamrel::presets::Preset preset { product, name, { { "mix", param("mix").convertTo0to1(mix) } }, {} };
        std::string text;
        ASSERT_TRUE(tamrel::presets::serialize(preset, text).succeeded());
        ASSERT_TRUE(tamrel::files::writeTextFileAtomic((folder / (name + ".tmpreset")).string(), text));
    }

    std::vector<Row> rowsIn(const juce::String& submenu)
    {
        std::vector<Row> in;
        for (const auto& row : popupRows())
            if (row.submenu == submenu)
                in.push_back(row);
        return in;
    }
};

TEST_F(PresetComboBoxTest, PopupListsProgramsUnderCategoriesThenTheUserSection)
{
    auto rows = popupRows();
    std::vector<Row> programs, headers;
    for (const auto& row : rows)
        if (row.submenu.isEmpty() && row.header)
            headers.push_back(row);
        else if (row.submenu.isEmpty() && row.id >= 1 && row.id <= 45)
            programs.push_back(row);
    ASSERT_EQ(programs.size(), 45u);
    EXPECT_EQ(programs[0].text, "Default");
    EXPECT_TRUE(programs[0].ticked);
    // Row 0 is the default program, so the factory list is shifted by one: row 1 shows
    // factory()[0] and row 44 shows factory()[43].
    for (size_t i = 1; i < programs.size(); ++i)
    {
        EXPECT_EQ(programs[i].text, juce::String(tsn::presets::factory()[i - 1].name));
        EXPECT_FALSE(programs[i].ticked);
    }
    // One header per category run, then "User".
    std::vector<juce::String> categories;
    // Compares with the previous category only, so a category that returned after a different one
    // would count as a second run with its own header.
    for (const auto& preset : tsn::presets::factory())
        if (categories.empty() || categories.back() != juce::String(preset.category))
            categories.push_back(preset.category);
    ASSERT_EQ(headers.size(), categories.size() + 1);
    EXPECT_EQ(headers.back().text, "User");

    // Nothing saved yet.
    const auto tail = std::vector<Row>(rows.end() - 6, rows.end());
    EXPECT_EQ(tail[0].text, "No saved presets yet");
    EXPECT_EQ(tail[0].id, id(0));
    EXPECT_FALSE(tail[0].enabled);
    EXPECT_TRUE(tail[1].separator);
    EXPECT_EQ(tail[2].text, "Save preset...");
    EXPECT_EQ(tail[2].id, id(1));
    EXPECT_EQ(tail[3].text, "Rename preset");
    EXPECT_FALSE(tail[3].enabled);
    EXPECT_EQ(tail[4].text, "Delete preset");
    EXPECT_FALSE(tail[4].enabled);
    EXPECT_EQ(tail[5].text, "Show preset folder");
    EXPECT_EQ(tail[5].id, id(2));

    // Two presets, listed by name in each part of the section, the shown one ticked.
    putPreset("Wide Tape", 30.0f);
    putPreset("Dub", 60.0f);
    menu->shownName = "Wide Tape";
    std::vector<std::pair<juce::String, int>> listed;
    // Collects three blocks: offsets from 100 load, from 500 rename and from 900 delete. "Wide
    // Tape" comes second by name, hence 101, 501 and 901. The star marks a tick, and only the load
    // row of the shown preset has one.
    for (const auto& row : popupRows())
        if (row.id >= id(100) && row.id < id(1300))
            listed.emplace_back(row.text + (row.ticked ? "*" : ""), row.id - id(0));
    EXPECT_THAT(listed, ElementsAre(std::pair { juce::String("Dub"), 100 }, std::pair { juce::String("Wide Tape*"), 101 },
                                    std::pair { juce::String("Dub"), 500 }, std::pair { juce::String("Wide Tape"), 501 },
                                    std::pair { juce::String("Dub"), 900 }, std::pair { juce::String("Wide Tape"), 901 }));
    ASSERT_EQ(menu->entries.size(), 2u);
}

TEST_F(PresetComboBoxTest, LoadingAUserPresetIsOneUndoStepWithoutGestures)
{
    putPreset("Dub", 60.0f);
    set("a_feedback", 70.0f);
    set("mixLock", 0.0f);
    set("bypass", 1.0f);
    (void) processor->parameters.copyState(); // the edit before reaches the undo history
    // Gives the mix edit a step of its own, after the earlier edits were flushed. An undo that
    // went one step too far would then move mix away from 20 and be noticed.
    processor->guardedUndo()->beginNewTransaction("Edit");
    set("mix", 20.0f);
    (void) processor->parameters.copyState();

    // Begins and ends raise the same counter, so zero proves that neither was sent. It lives on
    // the stack and must leave the processor's listeners before the test returns.
    struct Gestures : juce::AudioProcessorListener
    {
        int count = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++count; }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++count; }
    } gestures;
    processor->addListener(&gestures);

    juce::String loaded;
    menu->onPresetLoaded = [&](const juce::String& name) { loaded = name; };
    box->buildPopup();
    box->handleChoice(id(100));
    processor->removeListener(&gestures);

    EXPECT_NEAR(value("mix"), 60.0f, 1e-3f);
    EXPECT_NEAR(value("a_feedback"), param("a_feedback").convertFrom0to1(param("a_feedback").getDefaultValue()), 1e-3f);
    EXPECT_EQ(value("bypass"), 1.0f) << "a preset never changes the bypass";
    EXPECT_EQ(gestures.count, 0);
    EXPECT_EQ(loaded, "Dub");
    EXPECT_EQ(menu->shownName, "Dub");
    EXPECT_EQ(processor->shownPreset.read().userName, "Dub");
    EXPECT_EQ(box->getText(), "Dub");
    // No program is called "Dub", so the box shows the text with no item selected.
    EXPECT_EQ(box->getSelectedId(), 0);

    // One undo takes the whole load back, and only the load.
    (void) processor->parameters.copyState();
    // The copyState call above moves the loaded values into the tree that the undo manager
    // records. Without that flush the undo could miss them.
    processor->guardedUndo()->undo();
    EXPECT_NEAR(value("mix"), 20.0f, 1e-3f);
    EXPECT_NEAR(value("a_feedback"), 70.0f, 1e-3f);
    processor->guardedUndo()->redo();
    EXPECT_NEAR(value("mix"), 60.0f, 1e-3f);

    // With Mix Lock on the mix stays.
    set("mixLock", 1.0f);
    set("mix", 35.0f);
    box->handleChoice(id(100));
    EXPECT_NEAR(value("mix"), 35.0f, 1e-3f);
}

TEST_F(PresetComboBoxTest, LoadFailuresShowANoticeAndChangeNothing)
{
    putPreset("Other", 60.0f, "Ab12");
    std::filesystem::create_directories(folder);
    presets_test::writeFile(folder / "Gone.tmpreset", "x");
    set("mix", 20.0f);
    // Entries are set by hand instead of through buildPopup, which fixes the positions: offset 100
    // is "Other", written for a different product code, and 101 is "Gone", whose content is no
    // preset.
    menu->entries = { { "Other", (folder / "Other.tmpreset").string() }, { "Gone", (folder / "Gone.tmpreset").string() } };

    for (const auto& [index, message] : { std::pair { 0, "This preset belongs to a different plugin." },
                                          std::pair { 1, "This is not a Tamrel preset." } })
    {
        box->handleChoice(id(100 + index));
        EXPECT_EQ(dialogTitle(), "Could not load preset");
        EXPECT_EQ(dialogMessage(), message);
        EXPECT_EQ(dialogButtons(), juce::StringArray { "OK" });
        answer(1);
        EXPECT_EQ(dialog(), nullptr);
    }
    EXPECT_NEAR(value("mix"), 20.0f, 1e-3f);
    EXPECT_TRUE(menu->shownName.isEmpty());
}

TEST_F(PresetComboBoxTest, HostProgramChoicesReloadOnlyWhenAUserPresetWasShown)
{
    // The program already selected, nothing of the user's shown: nothing happens.
    box->handleChoice(1);
    testsupport::drainMessages();
    EXPECT_EQ(changes, 0);

    // Id 3 is program index 2, which is factory()[1], because index 0 is the default program.
    box->handleChoice(3);
    testsupport::drainMessages();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(processor->getCurrentProgram(), 2);

    // A user preset replaced the program: choosing the same program loads it again and
    // forgets the user preset here and in the record.
    putPreset("Dub", 60.0f);
    box->buildPopup();
    box->handleChoice(id(100));
    // The selection has to be empty by now. The processor still holds program 2, so picking id 3
    // again must reload it even though the program index does not change.
    ASSERT_EQ(box->getSelectedId(), 0);
    box->handleChoice(3);
    testsupport::drainMessages();
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(box->reloadRequested);
    EXPECT_TRUE(menu->shownName.isEmpty());
    EXPECT_TRUE(processor->shownPreset.read().userName.isEmpty());
    EXPECT_EQ(box->getText(), juce::String(tsn::presets::factory()[1].name));

    // A user preset named like a program selects that item without loading the program;
    // choosing the program afterwards still replaces the preset's values.
    const juce::String programName = tsn::presets::factory()[3].name;
    putPreset(programName.toStdString(), 11.0f);
    box->buildPopup();
    // The list holds "Dub" as well and is ordered by name, so the position is searched for rather
    // than assumed.
    int index = 0;
    while (juce::String(menu->entries[(size_t) index].name) != programName)
        ++index;
    box->handleChoice(id(100 + index));
    // factory()[3] is program 4 and therefore item 5. The matching text selects that item, yet the
    // processor stays on program 2.
    EXPECT_EQ(box->getSelectedId(), 5);
    EXPECT_EQ(processor->getCurrentProgram(), 2);
    for (const auto& row : popupRows())
        if (row.id == 5 || row.id == id(100 + index))
            EXPECT_TRUE(row.ticked) << row.text;
    // Item 5 is already selected, so by selection alone this would be no change. It must load
    // program 4 all the same.
    box->handleChoice(5);
    testsupport::drainMessages();
    EXPECT_EQ(processor->getCurrentProgram(), 4);
}

TEST_F(PresetComboBoxTest, UserChoicesWaitForCanActAndShowTheFolder)
{
    int asked = 0;
    // Refuses and counts. Save, show folder and load ask once each, which makes three, and none of
    // them goes on to a dialog or a reveal.
    box->canAct = [&] { ++asked; return false; };
    for (int offset : { 1, 2, 100 })
        box->handleChoice(id(offset));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(revealed.empty());
    // Host programs do not ask.
    box->handleChoice(2);
    EXPECT_EQ(asked, 3);

    // A missing folder is made, then shown.
    box->canAct = [&] { return true; };
    box->handleChoice(id(2));
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0].getFullPathName().toStdString(), folder.string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // No folder at all: nothing.
    menu->adapter.explicitDirectories = {};
    presets_test::ScopedHomes nowhere { std::string {}, std::string {}, std::string {} };
    box->handleChoice(id(2));
    EXPECT_EQ(revealed.size(), 1u);
}

TEST_F(PresetComboBoxTest, ARecordedUserPresetShowsByNameWithNoItemSelected)
{
    // The record is written before the menu is rebuilt, because a new menu takes its shown name
    // from the record. Index -1 means that no program is shown.
    processor->shownPreset.showRestored(-1, "Night Drive");
    box.reset();
    menu.reset();
    open();
    EXPECT_EQ(menu->shownName, "Night Drive");
    box->showUserPreset(menu->shownName);
    EXPECT_EQ(box->getSelectedId(), 0);
    EXPECT_EQ(box->getText(), "Night Drive");

    menu->forgetCurrent();
    EXPECT_TRUE(menu->shownName.isEmpty());
    EXPECT_TRUE(processor->shownPreset.read().userName.isEmpty());
}

TEST_F(PresetComboBoxTest, APresetSavedInOneEditorAppearsInAnothersBox)
{
    // A second processor with its own menu and box. The first box was open before the save, so it
    // can find the name only if building the popup lists the presets afresh.
    auto otherProcessor = std::make_unique<TessaronDelayAudioProcessor>();
    juce::Component otherEditor;
    UserPresetMenu otherMenu(otherProcessor->makeUserPresetAdapter(), &otherEditor);
    PresetComboBox otherBox;
    otherBox.addPrograms("Default", factoryPrograms());
    otherBox.menu = &otherMenu;
    ASSERT_TRUE(otherMenu.saveAs("Shared Echo", false).succeeded());

    bool found = false;
    for (const auto& row : popupRows())
        found = found || (row.text == "Shared Echo" && row.id == id(100));
    EXPECT_TRUE(found);
}

} // namespace

TEST(FolderReveal, HandsThePathToTheOpenerAsItIs)
{
    presets_test::ScratchFolder scratch;
    const auto bin = scratch.path() / "bin";
    // The script writes its first argument to a ".part" file and then moves it to this path, so
    // once this file exists its content is complete.
    const auto opened = scratch.path() / "opened";
    // The opener sees only its own folder on PATH: it names everything by full path.
    presets_test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + ".part'\n/bin/mv '"
                                                  + opened.string() + ".part' '" + opened.string() + "'\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // A shell would expand or split the quotes, spaces, $( ) and backticks. Getting exactly this
    // text back shows that the path travelled as one untouched argument.
    const std::string odd = (scratch.path() / "a \"b\" $(touch pwned) `touch pwned`").string();
    std::filesystem::create_directories(odd);

    // Copied into a string at once, since setenv may invalidate the pointer that getenv returned.
    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
    // PATH is narrowed for this call only and restored before the assertion, so a failure does not
    // leave the changed value to later tests.
    const bool started = tamrel::presets::revealFolderToUser(odd);
    ::setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(started);

    // The opener runs on its own; wait for what it wrote (bounded).
    for (int i = 0; i < 500 && ! std::filesystem::exists(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above ends after 500 rounds of 10 ms, about five seconds, so an opener that never
    // ran cannot hang the test.
    EXPECT_EQ(presets_test::readFile(opened), odd);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "pwned"));
    EXPECT_FALSE(tamrel::presets::revealFolderToUser("relative/folder"));
}
