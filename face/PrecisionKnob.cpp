/*
 * Joins a rotary slider and a text readout to one parameter and lets only one of them be in use at
 * a time. Input on the slider goes through preflight to sliderGuard, which closes the readout's
 * entry and runs the owner's hook; the readout goes through prepareReadout, which ends the
 * slider's wheel burst and drag first. The busy flag stops either path from starting inside the
 * other. A hook may delete the knob, so a SafePointer is tested after such calls before members
 * are touched again.
 */
#include "face/PrecisionKnob.h"

#include "face/ValueText.h"
#include "family/art/Store.h"

#include "loomkit/ui/HostModifiers.h"
#include "loomkit/ui/ParameterBinding.h"
#include "presets/GuardedUndoOwner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tsnui
{

namespace
{

tamrel::GuardedUndo* undoOf(juce::AudioProcessorValueTreeState& state)
{
    // The pointer form of the cast yields null for a processor without this interface, and the
    // readout is then built with a null undo.
    if (auto* owner = dynamic_cast<tamrel::GuardedUndoOwner*>(&state.processor))
        return owner->guardedUndo();
    return nullptr;
}

bool enabledWithAncestors(const juce::Component& c)
{
    return c.isEnabled(); // isEnabled() already asks every parent
}

} // namespace

//==============================================================================
// Slider

bool PrecisionKnob::Slider::preflight()
{
    // Asked before the guard so that a disabled slider never triggers the owner's hook, and asked
    // again at the end because the hook may have disabled it.
    if (!enabledWithAncestors(*this))
        return false;
    const SafePointer<Slider> self(this);
    if (interactionGuard)
    {
        // A copy: the guard may destroy the slider and its members with it.
        const auto guard = interactionGuard;
        const bool allowed = guard();
        if (self == nullptr || !allowed)
            return false;
    }
    return isEnabled();
}

void PrecisionKnob::Slider::endDrag()
{
    if (dragActive && lastEvent.has_value())
    {
        // The state is cleared before the toolkit's mouse-up, which can notify listeners that lead
        // back here; the second call then finds no drag and the gesture ends once. The event is
        // copied out because reset() destroys the stored one.
        dragActive = false;
        const auto event = *lastEvent;
        lastEvent.reset();
        FeelSlider::mouseUp(event);
    }
}

// A press first ends a wheel burst and a drag; either may delete the knob or disable it.
bool PrecisionKnob::Slider::settleForPress()
{
    const SafePointer<Slider> self(this);
    if (!preflight())
        return false;
    endWheelGesture();
    if (self == nullptr)
        return false;
    endDrag();
    return self != nullptr && isEnabled();
}

void PrecisionKnob::Slider::mouseDown(const juce::MouseEvent& e)
{
    const bool popup = loomkit::ui::HostModifiers::isPopupPress(e.mods);
    if (!popup && !loomkit::ui::HostModifiers::isPlainLeftPress(e.mods))
        return;

    if (!settleForPress())
        return;

    if (popup)
    {
        // Only the learn menu: without one the framework would start a right-button drag.
        if (auto menu = makePopupMenu())
            showPopupMenu(std::move(*menu));
        // dragActive stays false on this path, so the drag and release that follow a popup press
        // are dropped by mouseDrag and mouseUp.
        return;
    }

    // Both fields are set before the toolkit sees the press, so that endDrag can already close the
    // drag if a listener asks for it during the call. emplace is needed because a MouseEvent
    // cannot be assigned.
    lastEvent.emplace(e);
    dragActive = true;
    FeelSlider::mouseDown(e);
}

void PrecisionKnob::Slider::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragActive)
        return;
    // Keeping the newest event lets endDrag finish the drag at the pointer's last known position.
    lastEvent.emplace(e);
    FeelSlider::mouseDrag(e);
}

void PrecisionKnob::Slider::mouseUp(const juce::MouseEvent& e)
{
    if (!dragActive)
        return;
    dragActive = false;
    lastEvent.reset();
    FeelSlider::mouseUp(e);
}

void PrecisionKnob::Slider::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!loomkit::ui::HostModifiers::isPlainLeftPress(e.mods))
        return;
    if (settleForPress())
        FeelSlider::mouseDoubleClick(e);
}

void PrecisionKnob::Slider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    if (e.mods.isAnyMouseButtonDown())
        return;
    const SafePointer<Slider> self(this);
    if (!preflight())
        return;
    // No button is down here, so a drag still marked active has missed its release. It is closed
    // before the wheel changes the value.
    endDrag();
    if (self != nullptr && isEnabled())
        FeelSlider::mouseWheelMove(e, details);
}

bool PrecisionKnob::Slider::keyPressed(const juce::KeyPress& key)
{
    // Returning false leaves the key unused, so JUCE offers it to the parent components.
    if (!loomkit::ui::HostModifiers::isStepKeyModifiers(key.getModifiers()))
        return false;
    const SafePointer<Slider> self(this);
    if (!preflight())
        return false;
    endDrag();
    if (self == nullptr || !isEnabled())
        return false;
    // The toolkit steps on the grid for the arrows (fine with Shift) and hands other keys on.
    return FeelSlider::keyPressed(key);
}

void PrecisionKnob::Slider::paint(juce::Graphics& g)
{
    if (selfPaint)
        FeelSlider::paint(g);
}

//==============================================================================
// Knob: construction and interaction

PrecisionKnob::PrecisionKnob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                             const juce::String& labelText, double resetValue, loomkit::ui::FeelSpec feel,
                             Layout layoutToUse)
    : readout(*state.getParameter(parameterId), labelText, {}, undoOf(state)),
      layout(layoutToUse),
      label(labelText)
{
    // parameterId must exist in the state, since the readout's initializer has already
    // dereferenced the lookup.
    setComponentID(parameterId);
    setName(parameterId);

    // The separate argument overrides whatever reset value came in with feel; the same feel then
    // goes to slider and readout.
    feel.resetValue = resetValue;
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    slider.setVelocityBasedMode(true);
    // Command is Ctrl here: the swap keys are Ctrl+Alt (and no key switches the mode anyway).
    slider.setVelocityModeParameters(0.85, 1, 0.05, false, juce::ModifierKeys::ctrlAltCommandModifiers);
    slider.setNumDecimalPlacesToDisplay(1);
    slider.setName(label);
    slider.setTitle(label);
    slider.setWantsKeyboardFocus(true);
    slider.setRepaintsOnMouseActivity(true);
    slider.setFeel(feel);
    slider.getProperties().set("belvarinePrecision", true);

    readout.textFunction = [this](float v) { return compactText(slider.getTextFromValue(v)); };

    slider.onValueChange = [this]
    {
        if (placed)
            repaintSpriteArea();
    };
    slider.interactionGuard = [this] { return sliderGuard(); };
    // Refuses the readout while a guard or hook is running, the counterpart of the busy test in
    // sliderGuard.
    readout.canInteract = [this] { return !busy; };
    readout.beforeInteraction = [this] { prepareReadout(); };

    readout.labelShown = false;
    readout.resized();
    readout.repaint();
    readout.setFeel(feel);
    readout.setComponentID(parameterId);
    // Text is formatted by the slider, so readout and slider show a value with the same wording
    // and decimals.
    readout.setValueTextFunctions([this](float v) { return compactText(slider.getTextFromValue(v)); },
                                  [parameterId](const juce::String& text) { return parseValue(parameterId, text); });

    caption.setText(label, juce::dontSendNotification);
    caption.setInterceptsMouseClicks(false, false);
    caption.setFont(tamrel::family::art::Store::get().font(10.0f, false, 0.0f).withExtraKerningFactor(0.12f));
    caption.setColour(juce::Label::textColourId, juce::Colour(0xff79818c));

    addAndMakeVisible(slider);
    addAndMakeVisible(caption);
    addAndMakeVisible(readout);

    // Copies the parameter's range and value into the slider, turns drags into host gestures
    // and resets to the parameter's default.
    attachment = loomkit::ui::attach(state, parameterId, slider);

    // placed is still false here, so this call takes the branch that colours the readout and its
    // editor.
    setLight(juce::Colour(0xffffa94d));
}

PrecisionKnob::~PrecisionKnob()
{
    // Open gestures are ended while the attachment still exists to pass their end to the host;
    // only then is it released.
    endInteraction();
    attachment.reset();
}

bool PrecisionKnob::sliderGuard()
{
    // Input that arrives while the hook runs is refused rather than queued.
    if (busy)
        return false;
    const SafePointer<PrecisionKnob> self(this);
    busy = true;
    readout.endEntry();
    if (self != nullptr && beforeInteraction)
    {
        // Runs a copy, because deleting the knob inside the hook would destroy the function object
        // being executed.
        const auto hook = beforeInteraction;
        hook();
    }
    if (self == nullptr)
        return false;
    busy = false;
    // The hook may have disabled the knob, and an entry that is still open keeps the slider locked
    // out.
    return isEnabled() && !readout.isEditing();
}

void PrecisionKnob::prepareReadout()
{
    if (busy)
        return;
    const SafePointer<PrecisionKnob> self(this);
    busy = true;
    slider.endWheelGesture();
    if (self != nullptr)
        slider.endDrag();
    if (self != nullptr && beforeInteraction)
    {
        const auto hook = beforeInteraction;
        hook();
    }
    if (self != nullptr)
        busy = false;
}

void PrecisionKnob::endInteraction()
{
    const SafePointer<PrecisionKnob> self(this);
    // This can run inside a hook, for example through setAvailable(false). The outer guard has
    // busy set then, so the old value is restored instead of plain false.
    const bool wasBusy = busy;
    busy = true;
    readout.endEntry();
    if (self == nullptr)
        return;
    slider.endWheelGesture();
    if (self == nullptr)
        return;
    slider.endDrag();
    if (self == nullptr)
        return;
    // Whatever the toolkit still holds (a reset in flight, a press it saw alone).
    slider.FeelSlider::endInteraction();
    if (self != nullptr)
        busy = wasBusy;
}

bool PrecisionKnob::setAvailable(bool available)
{
    if (isEnabled() == available)
        return true;
    const SafePointer<PrecisionKnob> self(this);
    // Gestures end while the knob is still in its old state. When disabling, setEnabled then
    // reaches endInteraction again through enablementChanged.
    endInteraction();
    if (self == nullptr)
        return false;
    setEnabled(available);
    if (self == nullptr)
        return false;
    repaint();
    return true;
}

void PrecisionKnob::setRing(int slot, bool isBipolar, juce::Component* anchor)
{
    ringSlot = slot;
    bipolar = isBipolar;
    glassAnchor = anchor;
    repaint();
}

void PrecisionKnob::setLight(juce::Colour colour)
{
    light = colour;
    // Until the knob is placed, the readout is coloured directly; afterwards setLook restyles it
    // and the sprite is repainted in the new light.
    if (!placed)
    {
        readout.backgroundColour = juce::Colour(0xff171b20);
        readout.textColour = juce::Colour(0xfff2f5f8);
        readout.accentColour = colour;
        auto& editor = readout.getTextEditor();
        editor.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff171b20));
        editor.setColour(juce::TextEditor::textColourId, juce::Colour(0xfff2f5f8));
        editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        editor.setColour(juce::TextEditor::highlightColourId, colour.withAlpha((juce::uint8) 0x4c));
        readout.repaint();
        return;
    }
    readout.setLook(scale, light, 0);
    repaintSpriteArea();
}

int PrecisionKnob::stateNow() const
{
    if (!slider.isEnabled())
        return 0;
    // A property of 0 or more overrides the mouse, but not a disabled slider; -1 means nothing is
    // forced.
    const int forced = getProperties().getWithDefault("lkForceState", -1);
    if (forced >= 0)
        return forced;
    // Pressed is tested before hover because isMouseOverOrDragging is also true during a press.
    if (slider.isMouseButtonDown())
        return 2;
    if (slider.isMouseOverOrDragging())
        return 1;
    return 0;
}

float PrecisionKnob::glowStrength(int state)
{
    // Hover is 1.3 times and pressed 2.2 times the resting 0.7; any other state number counts as
    // rest.
    return state == 2 ? 1.54f : state == 1 ? 0.91f : 0.7f;
}

void PrecisionKnob::visibilityChanged()
{
    if (!isVisible())
        endInteraction();
}

void PrecisionKnob::enablementChanged()
{
    // JUCE also sends this to children when a parent is disabled, so a drag is ended in that case
    // too.
    if (!isEnabled())
        endInteraction();
}

void PrecisionKnob::repaintSpriteArea()
{
    const auto area = spriteArea.getIntersection(getLocalBounds());
    if (!area.isEmpty())
        repaint(area);
}

//==============================================================================
// Readout

PrecisionKnob::Readout::Readout(juce::RangedAudioParameter& p, const juce::String& labelText,
                                const juce::String& tooltip, tamrel::GuardedUndo* undoFront)
    : ParameterValueEntry(p, labelText, tooltip, undoFront)
{
}

void PrecisionKnob::Readout::endEntry()
{
    const SafePointer<Readout> self(this);
    // Cancelling the edit may delete the readout, hence the test before its gesture is closed.
    cancelEdit();
    if (self != nullptr)
        closeGestureAndRepaint();
}

PrecisionKnob::Readout::Parts PrecisionKnob::Readout::split(const juce::String& text)
{
    const int space = text.lastIndexOfChar(' ');
    // Starting from index 1 keeps the number from being empty: "-12.5 dB" gives "-12.5" and "dB",
    // while "Off" or a text whose only space comes first stays whole with no unit.
    if (space >= 1)
        return { text.substring(0, space), text.substring(space + 1) };
    return { text, {} };
}

} // namespace tsnui
