/*
 * Carries the user's save, rename, delete and load choices to the preset store, then brings the
 * shown name into line with the outcome. A prompt opens an alert window and returns at once; the
 * window's callback later runs the action and shows a notice if it fails. Rename, delete and load
 * each build a store from the adapter when they run. After a success the names are updated first
 * and the listener is called last. Callbacks hold a share of the `alive` flag, which the
 * destructor clears, so a late answer does not reach a destroyed menu.
 */
#include "presets/UserPresetMenu.h"

#include "presets/FolderReveal.h"
#include "presets/UserPresetFiles.h"

#include <algorithm>

namespace tamrel::presets
{
namespace
{

juce::String fromUtf8(const std::string& text)
{
    // The size is given in bytes, so "é" is passed as 2.
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

} // namespace

UserPresetMenu::UserPresetMenu(Adapter adapterToUse, juce::Component* parentComponent)
    : adapter(std::move(adapterToUse)), parent(parentComponent), alive(std::make_shared<bool>(true)),
      revealFolder([](const juce::File& folder) { revealFolderToUser(folder.getFullPathName().toStdString()); })
{
    adoptShown();
}

// The flag must be cleared before the windows are closed, because their callbacks capture `this`
// and read the flag before using it. Each callback owns a share of the flag, so it can still be
// read once this object is gone.
UserPresetMenu::~UserPresetMenu()
{
    *alive = false;
    // Each open dialog ends as if cancelled and deletes itself; its callback finds the
    // flag false and touches nothing.
    for (auto& window : windows)
        if (window != nullptr)
            window->exitModalState(0);
}

// A missing record reads as an empty name, which rename and remove treat as no user preset.
juce::String UserPresetMenu::recordName() const
{
    return adapter.shown != nullptr ? adapter.shown->read().userName : juce::String();
}

void UserPresetMenu::setRecordName(const juce::String& name)
{
    if (adapter.shown != nullptr)
        adapter.shown->setUserName(name);
}

void UserPresetMenu::adoptShown()
{
    shownName = recordName();
}

void UserPresetMenu::forgetCurrent()
{
    shownName.clear();
    setRecordName({});
}

// Closed dialogs leave null entries behind, which are skipped. The returned pointers are not owned
// and hold only until their dialog closes.
std::vector<juce::AlertWindow*> UserPresetMenu::openWindows() const
{
    std::vector<juce::AlertWindow*> open;
    for (const auto& window : windows)
        if (window != nullptr)
            open.push_back(window.getComponent());
    return open;
}

// Returns a window that is not yet modal and that nothing here owns. The caller must enter the
// modal state with deletion on dismissal, as the three show methods do, or the window is leaked.
juce::AlertWindow* UserPresetMenu::makeWindow(const juce::String& title, const juce::String& message)
{
    auto* window = new juce::AlertWindow(title, message, juce::MessageBoxIconType::NoIcon, parent);
    if (parent != nullptr)
    {
        window->setLookAndFeel(&parent->getLookAndFeel());
        // Inside the plug-in's window: hosts keep it with the editor, and it centres on the
        // editor without asking for the display.
        parent->addChildComponent(window);
    }
    // Dialogs delete themselves, which turns their pointers null. Dropping those here keeps the
    // list from growing, and the remaining ones stay oldest first.
    windows.erase(std::remove_if(windows.begin(), windows.end(), [](const auto& w) { return w == nullptr; }),
                  windows.end());
    windows.emplace_back(window);
    return window;
}

void UserPresetMenu::showNotice(const juce::String& title, const std::string& message)
{
    auto* window = makeWindow(title, fromUtf8(message));
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->enterModalState(true, nullptr, true);
}

void UserPresetMenu::showTextDialog(const juce::String& title, const juce::String& message,
                                    const juce::String& initialText, const juce::String& buttonText,
                                    std::function<void(const juce::String&)> onOk)
{
    auto* window = makeWindow(title, message);
    window->addTextEditor("name", initialText, {});
    // The limit counts characters, not bytes: 64 times "é" fits and becomes 128 bytes of UTF-8.
    if (auto* editor = window->getTextEditor("name"))
        editor->setInputRestrictions(maxNameLength);
    window->addButton(buttonText, 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    juce::Component::SafePointer<juce::AlertWindow> safe(window);
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create([flag = alive, safe, onOk = std::move(onOk)](int r)
                            {
                                // Only the action button gives 1; Cancel, Escape and the
                                // destructor give 0. JUCE runs this callback before it deletes the
                                // window, so the typed text can still be read.
                                if (r != 1 || ! *flag || safe == nullptr)
                                    return;
                                if (auto* editor = safe->getTextEditor("name"))
                                    onOk(editor->getText());
                            }),
                            true);
}

// Nothing is read back from the window, so the callback needs only the result and the flag.
void UserPresetMenu::showConfirm(const juce::String& title, const juce::String& message, const juce::String& buttonText,
                                 std::function<void()> onConfirm)
{
    auto* window = makeWindow(title, message);
    window->addButton(buttonText, 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create([flag = alive, onConfirm = std::move(onConfirm)](int r)
                            {
                                if (r == 1 && *flag)
                                    onConfirm();
                            }),
                            true);
}

// The first attempt never overwrites. If "Pad" is taken, the question follows and only its Replace
// button saves again with overwriting on. `typed` is captured by value because the first dialog is
// gone by then.
void UserPresetMenu::promptSave()
{
    showTextDialog("Save preset", "Name this preset:", shownName, "Save", [this](const juce::String& typed)
    {
        const auto result = saveAs(typed, false);
        if (result.succeeded())
            return;
        if (result.code == Result::nameTaken)
        {
            showConfirm("Replace preset?", fromUtf8(result.message) + " Replace it with the current settings?",
                        "Replace", [this, typed]
                        {
                            const auto replaced = saveAs(typed, true);
                            if (replaced.failed())
                                showNotice("Could not save preset", replaced.message);
                        });
            return;
        }
        showNotice("Could not save preset", result.message);
    });
}

Result UserPresetMenu::saveAs(const juce::String& name, bool overwrite)
{
    std::string saved;
    auto result = savePreset(adapter, name.toStdString(), overwrite, nullptr, &saved);
    if (result.failed())
        return result;
    // The box takes the name the save reports, not the typed text.
    shownName = fromUtf8(saved);
    // Calling through a copy lets the listener replace onPresetsChanged without destroying the
    // function that is running. No member is read after the call.
    if (auto changed = onPresetsChanged)
        changed();
    return result;
}

// The entry is taken and captured by value, since the listed entries may change while the dialog
// is open.
void UserPresetMenu::promptRename(Entry entry)
{
    showTextDialog("Rename preset", "New name:", fromUtf8(entry.name), "Rename",
                   [this, entry](const juce::String& typed)
                   {
                       const auto result = rename(entry, typed);
                       if (result.failed())
                           showNotice("Could not rename preset", result.message);
                   });
}

Result UserPresetMenu::rename(const Entry& entry, const juce::String& newName)
{
    std::string renamed;
    auto result = renameUserPreset(adapter.makeStore(), entry, newName.toStdString(), renamed);
    if (result.failed())
        return result;

    // The shown name and the record are compared separately, since they can differ. Renaming "Pad"
    // to "Pad 2" updates whichever of them says "Pad" and leaves a "Bass" alone. An empty name
    // means no user preset, so it must not count as a match.
    const auto oldName = fromUtf8(entry.name);
    const auto trimmed = fromUtf8(renamed);
    if (shownName.isNotEmpty() && shownName == oldName)
        shownName = trimmed;
    if (const auto recorded = recordName(); recorded.isNotEmpty() && recorded == oldName)
        setRecordName(trimmed);
    if (auto changed = onPresetsChanged)
        changed();
    return result;
}

void UserPresetMenu::confirmDelete(Entry entry)
{
    showConfirm("Delete preset?", "Delete \"" + fromUtf8(entry.name) + "\"? This cannot be undone.", "Delete",
                [this, entry]
                {
                    const auto result = remove(entry);
                    if (result.failed())
                        showNotice("Could not delete preset", result.message);
                });
}

Result UserPresetMenu::remove(const Entry& entry)
{
    auto result = deleteUserPreset(adapter.makeStore(), entry);
    if (result.failed())
        return result;

    // The record is cleared as well as the shown name, otherwise a later adoptShown() would bring
    // back the name of a removed preset.
    const auto name = fromUtf8(entry.name);
    if (shownName.isNotEmpty() && shownName == name)
        shownName.clear();
    if (const auto recorded = recordName(); recorded.isNotEmpty() && recorded == name)
        setRecordName({});
    if (auto changed = onPresetsChanged)
        changed();
    return result;
}

Result UserPresetMenu::load(const Entry& entry)
{
    Preset preset;
    // The file is read into a local preset first, so a failed read ends before anything is applied
    // to the processor.
    auto result = adapter.makeStore().load(entry.path, preset);
    if (result.succeeded())
        result = applyPreset(adapter, preset); // product, thread, values, the record's name
    if (result.failed())
    {
        showNotice("Could not load preset", result.message);
        return result;
    }
    // The name comes from the loaded preset, not from the list entry.
    shownName = fromUtf8(preset.name);
    if (auto loaded = onPresetLoaded)
        loaded(shownName);
    return result;
}

void UserPresetMenu::showPresetFolder()
{
    const auto store = adapter.makeStore();
    if (store.directories.empty())
        return;

    // The first folder is the fallback. If it is missing but the second exists, the second is
    // opened and nothing is created.
    auto chosen = store.directories.front();
    for (const auto& folder : store.directories)
        if (juce::File::isAbsolutePath(fromUtf8(folder)) && juce::File(fromUtf8(folder)).isDirectory())
        {
            chosen = folder;
            break;
        }
    // The fallback has not been checked by the loop, and juce::File expects an absolute path.
    if (chosen.empty() || ! juce::File::isAbsolutePath(fromUtf8(chosen)))
        return;

    const juce::File folder(fromUtf8(chosen));
    if (! folder.isDirectory())
        folder.createDirectory();
    // Checked again because creating the folder can fail; an empty std::function would throw when
    // called.
    if (folder.isDirectory() && revealFolder)
        revealFolder(folder);
}

} // namespace tamrel::presets
