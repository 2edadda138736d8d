// The preset box in the header's preset slot: the host programs, the user presets and
// their menu. The header paints the name and opens the box; the box itself is invisible.

#include "editor/TessaronDelayAudioProcessorEditor.h"

#include "core/FactoryPresets.h"
#include "core/TessaronDelayAudioProcessor.h"

void TessaronDelayAudioProcessorEditor::preparePresetBox()
{
    userPresetMenu = std::make_unique<tamrel::presets::UserPresetMenu>(delayProcessor.makeUserPresetAdapter(), this);
    presetBox = std::make_unique<tamrel::presets::PresetComboBox>();
    auto& box = *presetBox;
    box.setTextWhenNothingSelected("Default");
    std::vector<tamrel::presets::PresetComboBox::Program> programs;
    for (const auto& preset : tsn::presets::factory())
        programs.push_back({ preset.category, preset.name });
    box.addPrograms("Default", programs);
    box.onChange = [this] { programChosen(); };
    box.setSelectedId(1, juce::dontSendNotification);
    box.menu = userPresetMenu.get();
    box.userIdBase = 10000;
    box.canAct = [this] { return endControlInteractions(); };
    // A saved, renamed or loaded preset shows at once, not at the box's next opening.
    userPresetMenu->onPresetsChanged = [this] { showMenuPreset(); };
    userPresetMenu->onPresetLoaded = [this](const juce::String&) { showMenuPreset(); };
    box.setAlpha(0.0f);
    box.setInterceptsMouseClicks(false, false);
    box.setWantsKeyboardFocus(false);
    box.setAccessible(false);
    addAndMakeVisible(box);
    syncPresetBox();
}

void TessaronDelayAudioProcessorEditor::syncPresetBox()
{
    if (presetBox == nullptr || userPresetMenu == nullptr)
        return;
    userPresetMenu->adoptShown();
    const auto name = delayProcessor.shownPreset.read().userName;
    if (name.isNotEmpty())
        presetBox->showUserPreset(name);
    else
        presetBox->setSelectedId(delayProcessor.getCurrentProgram() + 1, juce::dontSendNotification);
}

void TessaronDelayAudioProcessorEditor::programChosen()
{
    if (presetBox == nullptr)
        return;
    const int id = presetBox->getSelectedId();
    const bool reload = presetBox->reloadRequested;
    presetBox->reloadRequested = false;
    if (id > 0 && (id - 1 != delayProcessor.getCurrentProgram() || reload))
    {
        if (! endControlInteractions())
            return;
        delayProcessor.setCurrentProgram(id - 1);
        shownProgram = id - 1;
    }
    if (header != nullptr)
        header->setPresetName(presetBox->getText());
}

void TessaronDelayAudioProcessorEditor::showPresetBoxPopup()
{
    if (presetBox == nullptr)
        return;
    // The popup opens under the header's preset name.
    if (header != nullptr)
        if (auto* cap = header->presets())
            presetBox->setBounds(cap->getBounds() + header->getPosition());
    presetBox->showPopup();
}
