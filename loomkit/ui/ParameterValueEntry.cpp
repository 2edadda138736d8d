/*
 * Shows one parameter as text and turns typing, wheel, arrow keys and reset clicks into host
 * gestures. Values come in through the attachment, which stores the number in real units and
 * repaints. Edits go out through the coalescer for bursts of steps, or through completeGesture()
 * for a typed or default value. The owner's hooks and the host calls can destroy the box, which is
 * what the SafePointer checks between steps are for. An open burst is ended before typing or a
 * reset starts, so that its gesture does not overlap the next one.
 */
#include "loomkit/ui/ParameterValueEntry.h"

#include "loomkit/glass/BrandFont.h"
#include "loomkit/glass/FloatTolerance.h"
#include "loomkit/ui/HostModifiers.h"
#include "loomkit/ui/ParseNumberWithSuffix.h"
#include "presets/GuardedUndo.h"

#include <cmath>
#include <utility>

namespace loomkit::ui
{

namespace
{

int roundedInt(float v)
{
    return juce::roundToInt(v);
}

} // namespace

ParameterValueEntry::ParameterValueEntry(juce::RangedAudioParameter& p, const juce::String& labelText,
                                         const juce::String& tooltip, tamrel::GuardedUndo* undoFront)
    : parameter(p),
      undo(undoFront),
      label(labelText),
      attachment(p, [this](float newValue)
                 {
                     value = newValue;
                     repaint();
                 })
{
    setName(label);
    setTitle(label);
    setWantsKeyboardFocus(true);
    setTooltip(tooltip);

    // getText() takes a normalised value, so the real value is converted first; 64 is the longest
    // text asked for.
    valueToText = [&p](float v) { return p.getText(p.convertTo0to1(v), 64); };
    textToValue = [](const juce::String& text) { return parseNumberWithSuffix(text, {}); };

    editor.setName(label + " exact value");
    editor.setJustification(juce::Justification::centredLeft);
    editor.setMultiLine(false);
    editor.onTextChange = [this] { editorTextChanged(); };
    editor.onReturnKey = [this] { commitEdit(); };
    editor.onEscapeKey = [this] { cancelEdit(); };
    editor.onFocusLost = [this] { editorFocusLost(); };
    styleEditor();
    addChildComponent(editor);

    coalescer.bind(&parameter);
    if (undo != nullptr)
        coalescer.setBeforeGesture([u = undo] { u->beginNewTransaction("Adjust value"); });

    // Runs the attachment's callback with the current value. It comes last, once the box is set
    // up, so that the first paint shows the parameter and not the initial 0.
    attachment.sendInitialUpdate();
}

ParameterValueEntry::~ParameterValueEntry()
{
    editing = false;
    // Tearing the editor down takes its focus away; that must not commit.
    editor.onFocusLost = nullptr;
    coalescer.endNow();
}

void ParameterValueEntry::styleEditor()
{
    // The font is applied again only when the scale changed. styledScale starts at 0, so the
    // constructor's call, with the scale at 1, applies it for the first time.
    if (styledScale != scale)
    {
        styledScale = scale;
        editor.setFont(loomkit::brandFont(14.0f * scale, false));
        editor.applyFontToAllText(editor.getFont());
    }
    editor.setColour(juce::TextEditor::backgroundColourId, backgroundColour);
    editor.setColour(juce::TextEditor::textColourId, textColour);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::highlightColourId, accentColour.withAlpha(static_cast<juce::uint8>(0x4c)));
}

void ParameterValueEntry::setFeel(const FeelSpec& spec)
{
    // Ending the burst calls the host, which may delete the box; the new feel is stored only if
    // the box is still there.
    const SafePointer<ParameterValueEntry> self(this);
    coalescer.endNow();
    if (self != nullptr)
        feel = spec;
}

void ParameterValueEntry::setValueTextFunctions(ValueToText toText, TextToValue toValue)
{
    cancelEdit();
    valueToText = std::move(toText);
    textToValue = std::move(toValue);
    repaint();
}

// Runs beforeInteraction first and asks canInteract afterwards, so that the answer reflects
// whatever the first hook changed. False means that the owner refused or that the box is gone, so
// a caller must return without touching a member.
bool ParameterValueEntry::prepareGesture()
{
    const SafePointer<ParameterValueEntry> self(this);
    if (beforeInteraction)
        beforeInteraction();
    if (self == nullptr)
        return false;
    if (!canInteract)
        return true;
    const bool allowed = canInteract();
    return self != nullptr && allowed;
}

void ParameterValueEntry::closeGestureAndRepaint()
{
    const SafePointer<ParameterValueEntry> self(this);
    coalescer.endNow();
    if (self != nullptr)
        repaint();
}

void ParameterValueEntry::clearError()
{
    const bool wasInvalid = invalid;
    invalid = false;
    rejectedText.clear();
    setDescription({});
    editor.setTooltip(getTooltip());
    if (wasInvalid)
        resized(); // the "!" mark's inset goes
}

void ParameterValueEntry::hideEditor()
{
    // Cleared before the editor is hidden: hiding can take the focus away, and editorFocusLost()
    // would otherwise commit the text being dropped.
    editing = false;
    clearError();
    editor.setVisible(false);
    repaint();
}

void ParameterValueEntry::cancelEdit()
{
    hideEditor();
}

// Static, with the parameter and the undo front passed in, so that it can still end the gesture
// after the box is gone. The values are compared normalised, and an equal one returns before an
// undo step or a gesture is opened.
void ParameterValueEntry::completeGesture(juce::RangedAudioParameter& p, tamrel::GuardedUndo* undoFront, float v,
                                          juce::Component::SafePointer<ParameterValueEntry> box)
{
    const float normalised = p.convertTo0to1(v);
    if (glass::nearlyEqual(normalised, p.getValue()))
        return;
    if (undoFront != nullptr)
        undoFront->beginNewTransaction({});
    if (box == nullptr)
        return;
    // Begin and end stay paired even when the host deletes the box in between.
    p.beginChangeGesture();
    if (box != nullptr)
        p.setValueNotifyingHost(normalised);
    p.endChangeGesture();
}

void ParameterValueEntry::beginEdit()
{
    if (!isEnabled() || editing)
        return;
    if (canInteract && !canInteract())
        return;
    const SafePointer<ParameterValueEntry> self(this);
    if (self == nullptr || !prepareGesture())
        return;
    coalescer.endNow();
    // The second look at self is needed because canInteract may delete the box and still return
    // true.
    if (self == nullptr || (canInteract && !canInteract()) || self == nullptr)
        return;

    clearError();
    editing = true;
    // Kept so that commitEdit() can recognise an untouched edit. If 0.1234 is shown as "0.12",
    // closing the editor without typing must leave 0.1234 alone and not write 0.12.
    editStartText = valueToText(value);
    editor.setText(editStartText, false);
    editor.setVisible(true);
    editor.grabKeyboardFocus();
    editor.selectAll();
    repaint();
}

bool ParameterValueEntry::commitEdit()
{
    if (!editing)
        return true;

    const auto text = editor.getText();
    if (text == editStartText)
    {
        hideEditor();
        return true;
    }

    const SafePointer<ParameterValueEntry> self(this);
    if (canInteract && !canInteract())
        return false;
    if (self == nullptr)
        return false;

    const auto& range = parameter.getNormalisableRange();
    const auto parsed = textToValue(text);
    // NaN passes both range comparisons, so the finite test is what refuses it. A number outside
    // the range is refused, not clamped: with a range of 0 to 10, typing 12 brings up the message.
    if (!parsed.has_value() || !std::isfinite(*parsed) || *parsed < range.start || *parsed > range.end)
    {
        invalid = true;
        rejectedText = text;
        const auto message = "Invalid value. Enter " + valueToText(range.start) + " to " + valueToText(range.end);
        editor.setTooltip(message);
        setDescription(message);
        // Makes room for the "!" mark, which narrows the editor when no caption is shown.
        resized();
        repaint();
        return false;
    }

    // Moves the typed number onto the parameter's grid. With a range starting at 0, an interval of
    // 0.5 and no snap function of its own, 3.3 is 6.6 intervals, rounds to 7 and becomes 3.5.
    const float legal = juce::jlimit(range.start, range.end, range.snapToLegalValue(*parsed));

    // Editing ends before the host is called, so that a focus change during the gesture does not
    // commit the same text twice.
    hideEditor();
    if (!glass::nearlyEqual(legal, value))
        completeGesture(parameter, undo, legal, self);
    if (self != nullptr)
        repaint();
    return true;
}

void ParameterValueEntry::editorTextChanged()
{
    // The error stays while the text is still the rejected one, and goes with the first change
    // that makes it differ.
    if (!invalid || editor.getText() != rejectedText)
        clearError();
    repaint();
}

void ParameterValueEntry::editorFocusLost()
{
    // When the owner refuses a changed text, the edit stays open and the text is kept. Unchanged
    // text needs no permission and closes through commitEdit() below.
    if (editing && editor.getText() != editStartText && canInteract && !canInteract())
        return;
    // Leaving the box with text it refuses drops the edit.
    if (editing && !commitEdit())
        cancelEdit();
}

void ParameterValueEntry::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled() || HostModifiers::isPopupPress(e.mods) || !e.mods.isLeftButtonDown())
        return;
    if (canInteract && !canInteract())
        return;

    // Tested before beginEdit(), because a reset click is a left press too. Text being typed is
    // dropped, not committed.
    if (hostModifiers().isResetClick(e.mods))
    {
        const SafePointer<ParameterValueEntry> self(this);
        if (!prepareGesture())
            return;
        hideEditor();
        coalescer.endNow();
        if (self == nullptr || (canInteract && !canInteract()) || self == nullptr)
            return;
        // The parameter gives its default normalised, while completeGesture() takes real units.
        completeGesture(parameter, undo, parameter.convertFrom0to1(parameter.getDefaultValue()), self);
        return;
    }

    beginEdit();
}

void ParameterValueEntry::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    if (!isEnabled() || editing || e.mods.isAnyMouseButtonDown())
        return;
    if (canInteract && !canInteract())
        return;

    const int steps = wheel.step(details, e.eventTime);
    // Nothing is edited yet, so beforeInteraction does not run for this movement.
    if (steps == 0)
    {
        coalescer.keepAlive();
        return;
    }
    if (prepareGesture())
        coalescer.stepBy(steps, feel, HostModifiers::isFineStep(e.mods));
}

bool ParameterValueEntry::keyPressed(const juce::KeyPress& key)
{
    if (!isEnabled())
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey && editing)
    {
        cancelEdit();
        return true;
    }
    // During an edit beginEdit() returns at once, but the key still counts as handled.
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        beginEdit();
        return true;
    }

    const auto mods = key.getModifiers();
    // Arrows held with Command, Ctrl or Alt are left unhandled, for other key handlers to use.
    if (!HostModifiers::isStepKeyModifiers(mods))
        return false;
    const int code = key.getKeyCode();
    int direction = 0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        direction = 1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        direction = -1;
    if (direction == 0)
        return false;

    // A refused step still counts as handled, so that the arrow key does not move on to a parent
    // component.
    if (canInteract && !canInteract())
        return true;
    const SafePointer<ParameterValueEntry> self(this);
    if (!prepareGesture() || self == nullptr)
        return true;
    coalescer.stepBy(direction, feel, HostModifiers::isFineStep(mods));
    return true;
}

void ParameterValueEntry::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

// Leaving ends the burst without waiting for the idle time, so steps made after coming back open a
// new gesture.
void ParameterValueEntry::mouseExit(const juce::MouseEvent&)
{
    closeGestureAndRepaint();
}

void ParameterValueEntry::focusGained(FocusChangeType)
{
    repaint();
}

void ParameterValueEntry::focusLost(FocusChangeType)
{
    closeGestureAndRepaint();
}

// Disabling drops typed text without a commit and ends an open burst, since a disabled box takes
// no further steps.
void ParameterValueEntry::enablementChanged()
{
    if (isEnabled())
    {
        repaint();
        return;
    }
    const SafePointer<ParameterValueEntry> self(this);
    cancelEdit();
    if (self != nullptr)
        closeGestureAndRepaint();
}

void ParameterValueEntry::resized()
{
    const float s = scale;
    const int padX = roundedInt(5.0f * s);
    const int padY = roundedInt(3.0f * s);
    const int topInset = labelShown ? roundedInt(15.0f * s) : 0;
    // With a caption the "!" mark sits in the caption's row, so the editor gives up width only
    // when the caption is hidden.
    const int rightInset = invalid && !labelShown ? roundedInt(16.0f * s) : 0;
    // The sizes stop at 0 in a box smaller than its insets. At scale 1 with a caption, a box of
    // 100 by 40 puts the editor at 5, 18 with 90 by 19.
    const int w = std::max(0, std::max(0, getWidth() - 2 * padX) - rightInset);
    const int h = std::max(0, std::max(0, getHeight() - 2 * padY) - topInset);
    // The owner may have changed the scale or the colours before relayout.
    styleEditor();
    editor.setBounds(padX, padY + topInset, w, h);
}

void ParameterValueEntry::paint(juce::Graphics& g)
{
    const float s = scale;
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    // Half a pixel in from each edge, so that a stroke one unit wide stays inside the box instead
    // of being cut at its border.
    const juce::Rectangle<float> r(0.5f, 0.5f, std::max(width - 1.0f, 0.0f), std::max(height - 1.0f, 0.0f));
    // Passing true counts the focus of the child editor as well, so the focus frame stays while
    // typing.
    const bool focused = hasKeyboardFocus(true);
    const bool enabled = isEnabled();
    const juce::Colour error(errorColour);

    if (boxed)
    {
        g.setColour(backgroundColour);
        g.fillRoundedRectangle(r, 4.0f);
        g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x47)));
        g.drawLine(4.5f, 1.5f, width - 4.5f, 1.5f);
        g.setColour(textColour.withAlpha(static_cast<juce::uint8>(0x0d)));
        g.drawLine(4.5f, height - 1.5f, width - 4.5f, height - 1.5f);

        // The error frame wins over the focus frame, since a refused text usually leaves the
        // editor focused.
        if (invalid)
        {
            g.setColour(error);
            g.drawRoundedRectangle(r, 4.0f, 1.4f);
        }
        else if (focused)
        {
            g.setColour(accentColour);
            g.drawRoundedRectangle(r, 4.0f, 1.4f);
        }
        else
        {
            g.setColour(textColour.withAlpha(static_cast<juce::uint8>(isMouseOver(true) ? 0x73 : 0x29)));
            g.drawRoundedRectangle(r, 4.0f, 1.0f);
        }
    }
    else if (invalid || focused)
    {
        g.setColour(invalid ? error : accentColour.withAlpha(static_cast<juce::uint8>(0xcc)));
        g.drawRoundedRectangle(2.0f, 2.0f, std::max(width - 4.0f, 0.0f), std::max(height - 4.0f, 0.0f), 3.0f, 1.0f);
    }

    const int padX = roundedInt(9.0f * s);
    const int padY = roundedInt(4.0f * s);
    const juce::Rectangle<int> area(padX, padY, std::max(0, getWidth() - 2 * padX),
                                    std::max(0, getHeight() - 2 * padY));
    auto valueBand = area;
    juce::Rectangle<int> captionBand;
    if (labelShown)
    {
        captionBand = valueBand.removeFromTop(std::min(area.getHeight(), roundedInt(14.0f * s)));
        auto captionText = captionBand;
        if (invalid)
            captionText.removeFromRight(roundedInt(16.0f * s));
        g.setFont(loomkit::brandFont(10.0f * s, false).withExtraKerningFactor(0.06f));
        g.setColour(textColour.withAlpha(static_cast<juce::uint8>(enabled ? 0xa6 : 0x4c)));
        g.drawText(label.toUpperCase(), captionText, juce::Justification::centredLeft, true);
    }

    if (invalid)
    {
        // The mark takes the right end of the caption row, or of the whole area without a caption;
        // the text beside it is shortened by slightly more than the mark's width.
        const auto band = labelShown ? captionBand : area;
        const int markWidth = std::min(area.getWidth(), roundedInt(14.0f * s));
        g.setFont(loomkit::brandFont(12.0f * s, false));
        g.setColour(textColour);
        g.drawText("!", band.withLeft(band.getRight() - markWidth), juce::Justification::centred, false);
    }

    // While editing, the child editor shows the text, and the value drawn here would show through
    // beneath it.
    if (!editing)
    {
        auto text = valueBand;
        if (invalid && !labelShown)
            text.removeFromRight(roundedInt(16.0f * s));
        g.setFont(loomkit::brandFont(14.0f * s, false));
        g.setColour(textColour.withAlpha(static_cast<juce::uint8>(enabled ? 0xff : 0x66)));
        g.drawText(valueToText(value), text, valueJustification, true);
    }
}

} // namespace loomkit::ui
