/*
 * Builds and runs a drop-down that lists host programs and user presets together and tells them
 * apart by item id alone. showPopup shows the menu from buildPopup; the pick comes back later in
 * handleChoice, which sends ids outside the user section to choose and the rest to the
 * UserPresetMenu. buildPopup refills that menu's entries and handleChoice indexes into them, so a
 * user preset's id has meaning only against the list its popup was built from. With no
 * UserPresetMenu set, the popup is the ordinary combo box one.
 */
#include "presets/PresetComboBox.h"

namespace tamrel::presets
{
namespace
{

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

} // namespace

PresetComboBox::PresetComboBox(const juce::String& boxName) : juce::ComboBox(boxName) {}

PresetComboBox::~PresetComboBox() = default;

// The base class keeps its text label private, so it is looked up among the child components; null
// means there is none.
juce::Label* PresetComboBox::ownLabel() const
{
    for (auto* child : getChildren())
        if (auto* found = dynamic_cast<juce::Label*>(child))
            return found;
    return nullptr;
}

void PresetComboBox::addPrograms(const juce::String& first, const std::vector<Program>& programs)
{
    addItem(first, 1);
    juce::String category;
    // Ids follow the index, not the items shown: programs[0] gets 2 and programs[3] gets 5, even
    // when programs[1] has no name and is left out.
    for (size_t i = 0; i < programs.size(); ++i)
    {
        const auto& program = programs[i];
        if (program.category != category && program.category.isNotEmpty())
            addSectionHeading(program.category);
        // Updated for a blank category too, so a category that returns after uncategorised
        // programs gets its heading again.
        category = program.category;
        if (program.name.isNotEmpty())
            addItem(program.name, static_cast<int>(i) + 2);
    }
}

juce::PopupMenu PresetComboBox::buildPopup()
{
    // Works on a copy of the box's own menu, so the user section does not pile up there at every
    // opening.
    juce::PopupMenu popup(*getRootMenu());

    // While a user preset is shown by name no item is selected: tick by id only when an
    // id (or a shown user preset) says what is current, else by the shown text.
    const int selected = getSelectedId();
    const bool byId = selected != 0 || (menu != nullptr && menu->shownName.isNotEmpty());
    const auto text = getText();
    for (juce::PopupMenu::MenuItemIterator it(popup, true); it.next();)
    {
        auto& item = it.getItem();
        if (item.itemID != 0)
            item.isTicked = byId ? item.itemID == selected : item.text == text;
    }

    if (menu == nullptr)
        return popup;

    auto& entries = menu->entries;
    entries = menu->adapter.makeStore().list();
    const int base = userIdBase;
    const auto& shown = menu->shownName;

    popup.addSeparator();
    popup.addSectionHeader("User");
    if (entries.empty())
        popup.addItem(base + emptyOffset, "No saved presets yet", false, false);
    juce::PopupMenu renames, deletes;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
    {
        const auto name = fromUtf8(entries[static_cast<size_t>(i)].name);
        // With the default base of 10000, entry 3 loads as 10103, is renamed as 10503 and deleted
        // as 10903.
        popup.addItem(base + loadOffset + i, name, true, shown.isNotEmpty() && shown == name);
        renames.addItem(base + renameOffset + i, name);
        deletes.addItem(base + deleteOffset + i, name);
    }
    popup.addSeparator();
    popup.addItem(base + saveOffset, "Save preset...");
    popup.addSubMenu("Rename preset", renames, ! entries.empty());
    popup.addSubMenu("Delete preset", deletes, ! entries.empty());
    popup.addItem(base + folderOffset, "Show preset folder");
    return popup;
}

void PresetComboBox::showPopup()
{
    if (menu == nullptr)
    {
        juce::ComboBox::showPopup();
        return;
    }
    if (! isEnabled())
        return;

    auto popup = buildPopup();
    auto& look = getLookAndFeel();
    popup.setLookAndFeel(&look);

    // A look may take the item height from the label, so a plain one of the box's size stands in
    // when the box has none.
    juce::Label stand;
    auto* shownLabel = ownLabel();
    if (shownLabel == nullptr)
    {
        stand.setSize(getWidth(), getHeight());
        shownLabel = &stand;
    }
    const auto options = look.getOptionsForComboBoxPopupMenu(*this, *shownLabel);

    juce::Component::SafePointer<PresetComboBox> safe(this);
    std::function<void(int)> handler = [safe](int chosen)
    {
        if (safe != nullptr)
            safe->handleChoice(chosen);
    };
    if (presentMenu)
        presentMenu(std::move(popup), options, std::move(handler));
    else
        popup.showMenuAsync(options, std::move(handler));
}

void PresetComboBox::handleChoice(int chosen)
{
    // canAct and the menu's actions run code that may delete this box, so safe is checked again
    // before members are used after them.
    juce::Component::SafePointer<PresetComboBox> safe(this);
    hidePopup();

    const int base = userIdBase;
    if (chosen == 0)
    {
    }
    else if (menu == nullptr)
    {
        reloadRequested = false;
        choose(chosen);
    }
    else if (chosen < base || chosen >= base + sectionSize)
    {
        // A host program: reloaded even when current if a user preset replaced it.
        reloadRequested = menu->shownName.isNotEmpty();
        menu->forgetCurrent();
        choose(chosen);
    }
    else if ((! canAct || canAct()) && safe != nullptr)
    {
        auto* userMenu = menu;
        // The offset inside the user section: 10503 gives 503, entry 3 of the rename range. An
        // index at or past count matches no branch and does nothing.
        const int k = chosen - base;
        const int count = static_cast<int>(userMenu->entries.size());
        // Returns a copy, so the entry passed on stays valid even if the list is refilled during
        // the action.
        const auto entryAt = [userMenu](int i) { return userMenu->entries[static_cast<size_t>(i)]; };
        if (k == folderOffset)
            userMenu->showPresetFolder();
        else if (k == saveOffset)
            userMenu->promptSave();
        else if (k >= loadOffset && k < renameOffset && k - loadOffset < count)
            userMenu->load(entryAt(k - loadOffset));
        else if (k >= renameOffset && k < deleteOffset && k - renameOffset < count)
            userMenu->promptRename(entryAt(k - renameOffset));
        else if (k >= deleteOffset && k < sectionSize && k - deleteOffset < count)
            userMenu->confirmDelete(entryAt(k - deleteOffset));

        if (safe != nullptr && menu != nullptr && menu->shownName.isNotEmpty())
            setText(menu->shownName, juce::dontSendNotification);
    }

    if (safe != nullptr)
        if (auto* accessibility = getAccessibilityHandler())
            accessibility->grabFocus();
}

void PresetComboBox::choose(int itemId)
{
    const bool unchanged = getSelectedId() == itemId;
    setSelectedId(itemId, juce::sendNotificationAsync);
    // The shown user preset had this program's name, so the item was selected already and
    // no change is announced: the program must still replace the preset's values.
    if (unchanged && reloadRequested)
    {
        juce::Component::SafePointer<PresetComboBox> safe(this);
        juce::MessageManager::callAsync([safe]
        {
            if (safe != nullptr && safe->onChange)
                safe->onChange();
        });
    }
}

void PresetComboBox::showUserPreset(const juce::String& name)
{
    // Clearing the selection also blanks the text, so the name is written afterwards. It goes
    // straight to the label because ComboBox::setText would select a program of the same name.
    setSelectedId(0, juce::dontSendNotification);
    if (auto* shownLabel = ownLabel())
        shownLabel->setText(name, juce::dontSendNotification);
    repaint();
}

} // namespace tamrel::presets
