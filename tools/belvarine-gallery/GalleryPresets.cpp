// The preset box's popup with the factory categories and two user presets, and the user
// preset dialogs (save, replace, rename, delete, a failure) as the editor shows them.

#include "Gallery.h"
#include "MenuRows.h"

#include "core/FactoryPresets.h"
#include "core/TessaronDelayAudioProcessor.h"
#include "face/FaceLookAndFeel.h"
#include "presets/PresetComboBox.h"
#include "presets/UserPresetMenu.h"

namespace belvarine::gallery
{
namespace
{

// An alert window centres itself on a display; without one the gallery lends it one.
class LentDisplay
{
public:
    LentDisplay()
    {
        auto& list = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
        lent = list.displays.isEmpty();
        if (! lent)
            return;
        juce::Displays::Display display {};
        display.isMain = true;
        display.totalArea = display.userArea = { 0, 0, 1920, 1080 };
        display.scale = 1.0;
        display.dpi = 96.0;
        list.displays.add(display);
    }
    ~LentDisplay()
    {
        if (lent)
            const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).displays.clear();
    }

private:
    bool lent = false;
};

} // namespace

void Gallery::presetBox()
{
    const LentDisplay display;
    const auto folder = juce::File::createTempFile("belvarine-gallery-presets");
    folder.createDirectory();

    auto face = std::make_shared<tsn::face::FaceLookAndFeel>();
    juce::Component editor; // the dialogs sit in the editor window and take its look
    editor.setLookAndFeel(face.get());
    editor.setSize(1240, 840);

    TessaronDelayAudioProcessor processor;
    auto adapter = processor.makeUserPresetAdapter();
    adapter.explicitDirectories = { folder.getFullPathName().toStdString() };
    {
        tamrel::presets::UserPresetMenu menu(std::move(adapter), &editor);
        menu.revealFolder = [](const juce::File&) {};
        for (const char* name : { "Night Drive", "Wide Tape Wash" })
            menu.saveAs(name, false);
        menu.shownName = "Night Drive";

        tamrel::presets::PresetComboBox box;
        std::vector<tamrel::presets::PresetComboBox::Program> programs;
        for (const auto& preset : tsn::presets::factory())
            programs.push_back({ preset.category, preset.name });
        box.addPrograms("Default", programs);
        box.menu = &menu;
        box.setSize(300, 24);
        box.showUserPreset(menu.shownName);

        // The popup as the framework lays it out (a popup cannot be shown without a display).
        const auto popup = box.buildPopup();
        const auto rows = menuRows(*face, popup, 26);
        shootPainted("preset box", "menu with two user presets", 300, menuRowsHeight(rows) + 8,
                     [face, rows](juce::Graphics& g, auto area)
        {
            const auto width = static_cast<int>(area.getWidth());
            face->drawPopupMenuBackground(g, width, static_cast<int>(area.getHeight()));
            drawMenuRows(g, *face, rows, 0, 4, width);
        });

        // Each dialog as it opens over the editor.
        const auto entries = menu.adapter.makeStore().list();
        const auto take = [&](const juce::String& state, std::function<void()> open)
        {
            open();
            const auto windows = menu.openWindows();
            if (windows.empty())
                return;
            auto* window = windows.back();
            shots.push_back({ "preset dialog", state, window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f),
                              window->createComponentSnapshot(window->getLocalBounds(), true, 2.0f) });
            for (auto* shown : windows)
                delete shown;
        };
        take("save", [&] { menu.promptSave(); });
        take("replace", [&]
        {
            const auto taken = menu.saveAs("night drive", false);
            menu.showConfirm("Replace preset?", juce::String::fromUTF8(taken.message.c_str()) + " Replace it with the current settings?",
                             "Replace", [] {});
        });
        take("rename", [&] { menu.promptRename(entries.at(1)); });
        take("delete", [&] { menu.confirmDelete(entries.at(1)); });
        take("error", [&] { menu.showNotice("Could not save preset", "A preset needs a name."); });
    }
    editor.setLookAndFeel(nullptr);
    folder.deleteRecursively();
}

} // namespace belvarine::gallery
