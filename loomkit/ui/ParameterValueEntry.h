#pragma once

#include "loomkit/ui/FeelSpec.h"
#include "loomkit/ui/GestureCoalescer.h"
#include "loomkit/ui/WheelStepper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace tamrel
{
class GuardedUndo;
}

namespace loomkit::ui
{

// A small box bound to one parameter: shows its value as text (with an optional
// caption), takes an exact typed value (click or Return, committed with Return
// or by leaving the box, cancelled with Escape, refused with a message when the
// text is not a number within range), steps on its feel grid with the wheel and
// the arrow keys, and resets to the default with a reset click.
//
// Every change reaches the host as a complete gesture; with an undo front,
// each is one undo step ("Adjust value" for a burst of steps). Message thread.
class ParameterValueEntry : public juce::Component, public juce::SettableTooltipClient
{
public:
    using ValueToText = std::function<juce::String(float)>;
    using TextToValue = std::function<std::optional<float>(const juce::String&)>;

    ParameterValueEntry(juce::RangedAudioParameter& parameter, const juce::String& label,
                        const juce::String& tooltip, tamrel::GuardedUndo* undo);
    ~ParameterValueEntry() override;

    // Ends any burst of steps first, so the new grid never applies to an old gesture.
    void setFeel(const FeelSpec& spec);
    const FeelSpec& getFeel() const noexcept { return feel; }

    // Cancels an edit in progress: its text was read with the old functions.
    void setValueTextFunctions(ValueToText toText, TextToValue toValue);

    void beginEdit();
    // True when the edit is finished; false when the text was refused (or the
    // owner refused the commit) and the editor stays open.
    bool commitEdit();
    // Cancels an edit in progress (as Escape).
    void cancelEdit();
    void clearError();
    // Ends a burst of steps now; for an owner that starts another kind of edit.
    void closeGestureAndRepaint();

    // One complete host gesture setting `value` (real units); nothing when the
    // parameter has that value already. Opens an unnamed undo step first.
    static void completeGesture(juce::RangedAudioParameter& parameter, tamrel::GuardedUndo* undo, float value,
                                juce::Component::SafePointer<ParameterValueEntry> box);

    bool isEditing() const noexcept { return editing; }
    bool isInvalid() const noexcept { return invalid; }
    float getShownValue() const noexcept { return value; }
    juce::TextEditor& getTextEditor() noexcept { return editor; }
    // What ends a wheel or key burst after the idle time (its clock, its checks).
    IdleEnd& idleEnd() noexcept { return coalescer.idleEnd(); }

    // Owner's hooks: `canInteract` refuses a press, a step or a commit when it
    // returns false; `beforeInteraction` runs before every edit.
    std::function<bool()> canInteract;
    std::function<void()> beforeInteraction;

    // Appearance; relayout or repaint after changing.
    float scale = 1.0f;
    bool boxed = true;
    bool labelShown = true;
    juce::Justification valueJustification { juce::Justification::centredLeft };
    juce::Colour backgroundColour { 0xff14161a };
    juce::Colour textColour { 0xffe0e3e8 };
    juce::Colour accentColour { 0xffff684e };

    static constexpr juce::uint32 errorColour = 0xffff8677;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void enablementChanged() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override;
    void resized() override;

private:
    bool prepareGesture();
    void editorTextChanged();
    void editorFocusLost();
    void hideEditor();
    void styleEditor();

    juce::RangedAudioParameter& parameter;
    tamrel::GuardedUndo* const undo;
    juce::String label;
    juce::String editStartText;
    juce::String rejectedText;
    float value = 0.0f;
    bool editing = false;
    bool invalid = false;
    ValueToText valueToText;
    TextToValue textToValue;
    FeelSpec feel;
    float styledScale = 0.0f;

    // Declared in the reverse order of their destruction: the coalescer goes
    // first, then the attachment, the editor and the functions above.
    juce::TextEditor editor;
    juce::ParameterAttachment attachment;
    GestureCoalescer coalescer;
    WheelStepper wheel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterValueEntry)
};

} // namespace loomkit::ui
