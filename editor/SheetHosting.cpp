// The controller sheet over the editor, and learning a controller for one parameter.
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include "core/TessaronDelayAudioProcessor.h"

void TessaronDelayAudioProcessorEditor::openControllerSheet()
{
    const juce::Component::SafePointer<TessaronDelayAudioProcessorEditor> safe(this);
    if (! endControlInteractions() || safe == nullptr)
        return;

    if (shortcutSheet != nullptr && shortcutSheet->isVisible())
    {
        // The two sheets are not shown together. onClose is copied before it is called, because
        // the call may delete the sheet that holds it, or the whole editor, hence the test after
        // it.
        shortcutSheet->setVisible(false);
        if (auto closed = shortcutSheet->onClose)
            closed();
        if (safe == nullptr)
            return;
    }

    if (controllerSheet == nullptr)
        controllerSheet = std::make_unique<tamrel::midi::ControllerSheet>(delayProcessor.midiLearn, *this, editorSize,
                                                                          tamrel::midi::SheetTheme {});

    // The sheet is built once and kept, but the theme is set at each opening, since the focused
    // engine's light may have changed.
    tamrel::midi::SheetTheme theme;
    theme.accent = theme.signal = focusedLight();
    theme.stroke = 2.0f;
    controllerSheet->setTheme(std::move(theme));
    controllerSheet->open();
}

void TessaronDelayAudioProcessorEditor::learnController(const juce::String& parameterId)
{
    const juce::Component::SafePointer<TessaronDelayAudioProcessorEditor> safe(this);
    openControllerSheet();
    // openControllerSheet returns nothing, so the pointer tells whether the editor, and with it
    // delayProcessor, can still be used.
    if (safe != nullptr)
        delayProcessor.midiLearn.arm(parameterId);
}
