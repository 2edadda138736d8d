#pragma once

#include "presets/Adapter.h"
#include "presets/Entry.h"
#include "presets/Result.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamrel::presets
{

// The user preset side of the preset box: the presets last listed, the name of the user
// preset the box shows, loading, and the save, rename and delete actions with their
// dialogs. Dialogs are asynchronous alert windows over `parent`; a callback that arrives
// after the menu is gone does nothing. Message thread only.
class UserPresetMenu
{
public:
    UserPresetMenu(Adapter adapterToUse, juce::Component* parentComponent);
    ~UserPresetMenu();

    // Takes the shown name from the processor's record (empty without one).
    void adoptShown();
    // The box shows no user preset any more: here and in the record.
    void forgetCurrent();

    // Dialogs.
    juce::AlertWindow* makeWindow(const juce::String& title, const juce::String& message);
    void showNotice(const juce::String& title, const std::string& message);
    void showTextDialog(const juce::String& title, const juce::String& message, const juce::String& initialText,
                        const juce::String& buttonText, std::function<void(const juce::String&)> onOk);
    void showConfirm(const juce::String& title, const juce::String& message, const juce::String& buttonText,
                     std::function<void()> onConfirm);

    // Actions.
    void promptSave();
    Result saveAs(const juce::String& name, bool overwrite);
    void promptRename(Entry entry);
    void confirmDelete(Entry entry);
    // Loads a listed preset into the processor; a failure shows "Could not load preset".
    Result load(const Entry& entry);
    // Opens the first existing preset folder (else the first, created) in the file manager.
    void showPresetFolder();

    // The dialogs still open, oldest first.
    std::vector<juce::AlertWindow*> openWindows() const;

    Adapter adapter;
    std::function<void(const juce::String&)> onPresetLoaded;
    std::function<void()> onPresetsChanged;
    juce::Component* parent = nullptr; // not owned
    std::vector<Entry> entries;        // as listed when the popup last opened
    juce::String shownName;            // the user preset the box shows; empty for a program
    std::vector<juce::Component::SafePointer<juce::AlertWindow>> windows;
    std::shared_ptr<bool> alive;

    // Opens a folder for the user; tests replace it so that no file manager starts.
    std::function<void(const juce::File&)> revealFolder;

    static constexpr int maxNameLength = 64;

private:
    Result rename(const Entry& entry, const juce::String& newName);
    Result remove(const Entry& entry);
    void setRecordName(const juce::String& name);
    juce::String recordName() const;

    JUCE_DECLARE_NON_COPYABLE(UserPresetMenu)
};

} // namespace tamrel::presets
