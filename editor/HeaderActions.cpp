// The header's wiring and what its caps do: slots, copy, programs, the preset menu, undo.
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include "core/TessaronDelayAudioProcessor.h"
#include "editor/HeaderSpec.h"

tamrel::family::Theme TessaronDelayAudioProcessorEditor::productTheme(juce::Colour light) const
{
    tamrel::family::Theme theme;
    theme.accent = light;
    return theme;
}

// Picks the colour of the focused engine's machine. A negative cached index means that no machine
// has been noted yet, so the raw parameter is read instead, or 0 if there is none. The clamp keeps
// the table index within 0 to 3.
juce::Colour TessaronDelayAudioProcessorEditor::focusedLight() const
{
    const auto e = static_cast<size_t>(focusedEngine());
    int m = lastMachine[e];
    if (m < 0)
        m = machineRaw[e] != nullptr ? static_cast<int>(std::round(machineRaw[e]->load())) : 0;
    return juce::Colour(machineLights[static_cast<size_t>(juce::jlimit(0, 3, m))]);
}

void TessaronDelayAudioProcessorEditor::makeHeader()
{
    // May run again with a header in place: the new one is complete before the old one is
    // detached, and the move below then frees the old one.
    auto made = std::make_unique<tamrel::family::Header>(productTheme(focusedLight()), tsn::headerSpec());
    if (header != nullptr)
        removeChildComponent(header.get());
    header = std::move(made);

    // The editor outlives its header, so a plain capture is enough.
    header->onPresetStep = [this](int d) { stepPreset(d < 0 ? -1 : 1); };
    header->onPresets = [this] { openPresetMenu(); };
    header->onWord = [this](int i) { slotWord(i); };
    header->onUndo = [this] { undoOrRedo(false); };
    header->onRedo = [this] { undoOrRedo(true); };
    header->onOptions = [this] { showOptionsMenu(); };

    // A new header knows nothing of the current state, so undo, redo and the lit slot are all set
    // again here.
    if (auto* undo = delayProcessor.guardedUndo())
    {
        const bool canUndo = undo->canUndo();
        header->setUndoAvailable(canUndo, undo->canRedo());
    }
    lightActiveSlot();
    addAndMakeVisible(*header);
    // A width of 0 means the editor has not been sized yet, so there is nothing to fit to. The
    // lower bound keeps the scale from reaching 0.
    if (getWidth() > 0)
        header->fitWidth(getWidth(), std::max(uiScale, 0.1f));
}

void TessaronDelayAudioProcessorEditor::lightActiveSlot()
{
    if (header == nullptr)
        return;
    const int n = delayProcessor.activeSlotIsB.load() ? 1 : 0;
    // Acts when the right word is dark or the other one is still lit, and so skips the call when
    // the pair is already correct.
    if (! header->isLit(n) || header->isLit(1 - n))
        header->lightWord(n);
}

// Words 0 and 1 choose a slot, and any other index copies the active slot to the other one.
// Neither happens while an interaction refuses to end.
void TessaronDelayAudioProcessorEditor::slotWord(int index)
{
    if (! endControlInteractions())
        return;
    if (index == 0 || index == 1)
    {
        // The lit word runs the switch too; the processor keeps the live settings then.
        delayProcessor.setActiveSlot(index == 1);
        showProgramLabel();
        lightActiveSlot();
        return;
    }
    copySlot();
}

void TessaronDelayAudioProcessorEditor::copySlot()
{
    // State lock, then slot lock, as everywhere; nothing live changes.
    delayProcessor.copyActiveSlotToOther();
}

void TessaronDelayAudioProcessorEditor::undoOrRedo(bool redo)
{
    // An undo in the middle of a drag would compete with the drag's own changes, so it is dropped
    // if the drag cannot be ended.
    if (! endControlInteractions())
        return;
    if (auto* undo = delayProcessor.guardedUndo())
    {
        // Edits still waiting for the tree would land after the undo and survive it.
        (void) delayProcessor.parameters.copyState();
        if (redo)
            undo->redo();
        else
            undo->undo();
    }
}

void TessaronDelayAudioProcessorEditor::openPresetMenu()
{
    if (! endControlInteractions())
        return;
    showPresetBoxPopup();
}

//==============================================================================
// Programs and the preset label

void TessaronDelayAudioProcessorEditor::showPresetName()
{
    if (header == nullptr)
        return;
    // The box's text comes first because it can hold a user preset's name, which the processor's
    // program name would not show.
    header->setPresetName(presetBox != nullptr ? presetBox->getText()
                                               : delayProcessor.getProgramName(delayProcessor.getCurrentProgram()));
}

void TessaronDelayAudioProcessorEditor::showMenuPreset()
{
    if (presetBox == nullptr || userPresetMenu == nullptr)
        return;
    // A user preset's name takes priority. Otherwise the program is filled in only when the box
    // has nothing selected. Item ids are the program number plus 1, since JUCE keeps id 0 for no
    // selection.
    if (userPresetMenu->shownName.isNotEmpty())
        presetBox->showUserPreset(userPresetMenu->shownName);
    else if (presetBox->getSelectedId() == 0)
        presetBox->setSelectedId(delayProcessor.getCurrentProgram() + 1, juce::dontSendNotification);
    showPresetName();
}

void TessaronDelayAudioProcessorEditor::showRecordedPreset()
{
    auto& record = delayProcessor.shownPreset;
    // Both counts are noted before the label is refreshed, so a restore that arrives meanwhile
    // still differs from the noted count and is not lost.
    seenPresetRecordSerial = record.restoreCount.load();
    seenProgramSerial = record.programCount.load();
    syncPresetBox();
    showPresetName();
}

void TessaronDelayAudioProcessorEditor::showProgramLabel()
{
    // With no user preset shown there is nothing to replace, and the box is left as it is.
    if (userPresetMenu == nullptr || userPresetMenu->shownName.isEmpty())
        return;
    userPresetMenu->forgetCurrent();
    if (presetBox != nullptr)
        presetBox->setSelectedId(delayProcessor.getCurrentProgram() + 1, juce::dontSendNotification);
    showPresetName();
}

void TessaronDelayAudioProcessorEditor::stepPreset(int delta)
{
    if (! endControlInteractions())
        return;
    const int n = delayProcessor.getNumPrograms();
    if (n <= 0)
        return;
    // The remainder keeps its sign in C++, so stepping back from program 0 of 10 gives -1 and the
    // line below makes it 9. Stepping forward from 9 gives 0.
    int p = (delayProcessor.getCurrentProgram() + delta) % n;
    if (p < 0)
        p += n;
    // The user preset is forgotten before the program loads, so its name does not stay on as the
    // current one.
    if (userPresetMenu != nullptr)
        userPresetMenu->forgetCurrent();
    delayProcessor.setCurrentProgram(p);
    shownProgram = p;
    // The program is already loaded, so the box is updated silently and does not trigger its
    // change handler.
    if (presetBox != nullptr)
        presetBox->setSelectedId(p + 1, juce::dontSendNotification);
    showPresetName();
}
