// The options cap's menu: the shared switches and the two sheets.
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include <cmath>

juce::PopupMenu TessaronDelayAudioProcessorEditor::buildOptionsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&lookAndFeel);
    // The tooltip host adds the "OPTIONS" header with its two switches.
    tooltips.addOptionsSection(menu, true);

    // The menu's actions can run after the editor is gone, so each one holds this pointer and
    // tests it instead of capturing the editor itself.
    const juce::Component::SafePointer<TessaronDelayAudioProcessorEditor> safe(this);
    tooltips.addReduceEffectsOption(menu, [safe](bool on) {
        if (safe != nullptr)
            safe->setReducedEffects(on);
    });
    tooltips.addShortcutsItem(menu, [safe] {
        if (safe != nullptr)
            safe->showShortcutSheet();
    });

    juce::PopupMenu::Item controller("Controller...");
    controller.setEnabled(true).setAction([safe] {
        if (safe != nullptr)
            safe->openControllerSheet();
    });
    menu.addItem(std::move(controller));
    return menu;
}

void TessaronDelayAudioProcessorEditor::showOptionsMenu()
{
    // Ending a gesture can delete the editor; false means leave without touching a member.
    if (! endControlInteractions())
        return;
    auto menu = buildOptionsMenu();
    // The width grows with the interface but does not fall below 200: a scale of 1.5 gives 300,
    // and 0.8 still gives 200.
    auto options = juce::PopupMenu::Options().withMinimumWidth(
        static_cast<int>(std::lround(std::max(uiScale, 1.0f) * 200.0f)));
    if (header != nullptr && header->options() != nullptr)
        options = options.withTargetComponent(header->options());
    if (presentMenu)
        presentMenu(std::move(menu), options);
}

void TessaronDelayAudioProcessorEditor::setReducedEffects(bool on)
{
    // Seconds that onVBlank lets pass between steps: 0.03 allows about 33 steps a second, 0.0125
    // at most 80.
    frameInterval = on ? 0.03 : 0.0125;
    stage.setReducedEffects(on);
}

void TessaronDelayAudioProcessorEditor::showShortcutSheet()
{
    if (! endControlInteractions())
        return;
    loomkit::ui::ShortcutSheet::show(*this, shortcutSheet, shortcuts, shortcutSheetLook);
}
