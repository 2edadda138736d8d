#pragma once

#include "presets/UserPresetMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tamrel::presets
{

// One drop-down for every kind of preset: the owner's items (the host programs) and, added
// each time it opens, the user presets on disk with save, rename, delete and "Show preset
// folder". Host program choices go to the owner's onChange; user choices to the menu.
class PresetComboBox : public juce::ComboBox
{
public:
    explicit PresetComboBox(const juce::String& boxName = {});
    ~PresetComboBox() override;

    void showPopup() override;

    struct Program
    {
        juce::String category, name;
    };
    // The host programs: `first` with id 1, then program i with id i + 2, each run of one
    // category under its header. A program without a name keeps its id but shows no item.
    void addPrograms(const juce::String& first, const std::vector<Program>& programs);

    // Selects a host program item; onChange follows asynchronously when the choice changed
    // anything, or when it must reload the program a shown user preset replaced.
    void choose(int itemId);

    // The popup as it opens now (lists the user presets afresh).
    juce::PopupMenu buildPopup();
    // What a chosen id does (0: dismissed).
    void handleChoice(int chosenId);
    // Shows a user preset's name with no item selected.
    void showUserPreset(const juce::String& name);

    std::function<bool()> canAct;
    UserPresetMenu* menu = nullptr; // not owned; null: an ordinary combo box
    int userIdBase = 10000;
    bool reloadRequested = false;

    // Shows the popup; tests and the gallery, which cannot show a menu, replace it.
    std::function<void(juce::PopupMenu, juce::PopupMenu::Options, std::function<void(int)>)> presentMenu;

    // Item ids of the user section, from userIdBase.
    static constexpr int emptyOffset = 0, saveOffset = 1, folderOffset = 2;
    static constexpr int loadOffset = 100, renameOffset = 500, deleteOffset = 900, sectionSize = 1300;

private:
    juce::Label* ownLabel() const;

    JUCE_DECLARE_NON_COPYABLE(PresetComboBox)
};

} // namespace tamrel::presets
