/*
 * Wires a processor, a user preset menu and a preset box together as one fixture, then lets tests
 * act as the user. Popup choices go in through the box, any resulting dialog is found through the
 * menu's list of open windows, and answer closes it and lets the pending messages run. Homes are
 * redirected before the processor is built, so preset files land in the scratch folder, where
 * files() can list them.
 */
#pragma once

// A real processor with its preset box and user preset menu over a stand-in editor, preset
// folders in a scratch home, and dialogs driven without a display.

#include "core/FactoryPresets.h"
#include "core/TessaronDelayAudioProcessor.h"
#include "presets/PresetComboBox.h"
#include "presets/UserPresetMenu.h"
#include "tests/presets/ScratchFolder.h"
#include "tests/support/DrainMessages.h"
#include "tests/support/StandInDisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace presetbox_test
{

using tamrel::presets::PresetComboBox;
using tamrel::presets::UserPresetMenu;

// The order matters: the fixture treats a box id as a program number plus one, so id 1 stands for
// program 0.
inline std::vector<PresetComboBox::Program> factoryPrograms()
{
    std::vector<PresetComboBox::Program> programs;
    for (const auto& preset : tsn::presets::factory())
        programs.push_back({ preset.category, preset.name });
    return programs;
}

// One popup row as the menu holds it; submenu rows carry the submenu's title.
struct Row
{
    juce::String text, submenu;
    int id = 0;
    bool enabled = true, ticked = false, header = false, separator = false;
};

// Walks the menu depth first: the row that opens a submenu comes just before that submenu's rows.
// Rows in nested submenus carry only the nearest title, not the whole path.
inline std::vector<Row> rowsOf(const juce::PopupMenu& menu, const juce::String& submenu = {})
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back({ item.text, submenu, item.itemID, item.isEnabled, item.isTicked, item.isSectionHeader,
                         item.isSeparator });
        if (item.subMenu != nullptr)
            for (auto& row : rowsOf(*item.subMenu, item.text))
                rows.push_back(row);
    }
    return rows;
}

// Declaration order is part of the setup: homes needs scratch, and the processor must be
// constructed after homes has redirected the lookups. Destruction runs the other way, so the real
// homes return only once the processor is gone.
class PresetBoxFixture : public ::testing::Test
{
protected:
    testsupport::StandInDisplay display;
    presets_test::ScratchFolder scratch;
    presets_test::ScopedHomes homes { scratch / "home", scratch / "home", scratch / "sandbox" };
    std::unique_ptr<TessaronDelayAudioProcessor> processor = std::make_unique<TessaronDelayAudioProcessor>();
    juce::Component editor; // stands in for the editor window the dialogs sit in
    std::unique_ptr<UserPresetMenu> menu;
    std::unique_ptr<PresetComboBox> box;
    std::vector<juce::File> revealed;
    int changes = 0;

    const std::filesystem::path folder = scratch.path() / "home/.local/share/Tamrel Audio/Presets/Belvarine Delay";

    void SetUp() override
    {
        editor.setSize(1240, 840);
        open();
    }

    void TearDown() override
    {
        // The box holds a plain pointer to the menu and therefore goes first. Messages still
        // queued are run while the editor, processor and display exist.
        box.reset();
        menu.reset();
        testsupport::drainMessages();
    }

    // Builds the box the way the editor does.
    void open()
    {
        menu = std::make_unique<UserPresetMenu>(processor->makeUserPresetAdapter(), &editor);
        menu->revealFolder = [this](const juce::File& f) { revealed.push_back(f); };
        box = std::make_unique<PresetComboBox>();
        box->addPrograms("Default", factoryPrograms());
        box->onChange = [this]
        {
            ++changes;
            // The flag is read and cleared before anything else happens, so one request leads to
            // one reload.
            const bool reload = box->reloadRequested;
            box->reloadRequested = false;
            const int id = box->getSelectedId();
            // Id 0 means no selection. Otherwise id 3 selects program 2, and choosing the current
            // program again does nothing unless a reload was asked for.
            if (id > 0 && (id - 1 != processor->getCurrentProgram() || reload))
                processor->setCurrentProgram(id - 1);
        };
        // Silent, so the initial selection neither raises the change count nor sets a program on
        // the processor.
        box->setSelectedId(1, juce::dontSendNotification);
        box->menu = menu.get();
        box->setSize(300, 24);
        editor.addAndMakeVisible(*box);
    }

    std::vector<Row> popupRows() { return rowsOf(box->buildPopup()); }

    int id(int offset) const { return box->userIdBase + offset; }

    // The lookup result is dereferenced unchecked, so the id must be one the processor really has.
    juce::RangedAudioParameter& param(const juce::String& paramId) { return *processor->parameters.getParameter(paramId); }
    // Takes the value in the parameter's own units and converts it, since the host call expects 0
    // to 1. The value() helper reads back in the same plain units.
    void set(const juce::String& paramId, float value) { param(paramId).setValueNotifyingHost(param(paramId).convertTo0to1(value)); }
    float value(const juce::String& paramId) { return processor->parameters.getRawParameterValue(paramId)->load(); }

    // The dialog on top, if any.
    juce::AlertWindow* dialog()
    {
        // Searches from the most recently opened window back. Passing false also accepts a modal
        // window that is not the foremost one, and windows already dismissed are skipped.
        const auto open = menu->openWindows();
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if ((*it)->isCurrentlyModal(false))
                return *it;
        return nullptr;
    }
    juce::String dialogTitle() { return dialog() != nullptr ? dialog()->getName() : juce::String(); }
    // The message, from the window's accessible description ("<title>. <message>").
    juce::String dialogMessage()
    {
        auto* window = dialog();
        // The extra 2 skips the ". " after the title: with a four-letter title the message starts
        // at index 6.
        return window != nullptr ? window->getDescription().substring(window->getName().length() + 2) : juce::String();
    }
    juce::StringArray dialogButtons()
    {
        juce::StringArray names;
        if (auto* window = dialog())
            for (auto* child : window->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*>(child))
                    names.add(button->getButtonText());
        return names;
    }

    // Types into the dialog's text box and presses its button (1) or Cancel (0).
    void answer(int button, const juce::String& typed = {}, bool replaceText = true)
    {
        auto* window = dialog();
        ASSERT_NE(window, nullptr);
        // Dialogs without a "name" field are simply answered. Pass replaceText as false to keep
        // the text the dialog suggested; with true, an empty string clears it.
        if (replaceText)
            if (auto* text = window->getTextEditor("name"))
                text->setText(typed, false);
        // The dialog's outcome is delivered through the message queue, so its effects are visible
        // only after the drain. The window may be gone by then and must not be used again.
        window->exitModalState(button);
        testsupport::drainMessages();
    }

    // Saves the current settings through the save dialog.
    void saveThroughDialog(const juce::String& name)
    {
        // The dialog has to be open as soon as this call returns, because answer fails the test
        // when it finds none.
        box->handleChoice(id(PresetComboBox::saveOffset));
        answer(1, name);
    }

    std::vector<std::string> files() const { return presets_test::filesIn(folder); }
};

} // namespace presetbox_test
