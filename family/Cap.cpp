/*
 * Provides a button whose art is painted elsewhere, together with its accessibility handler. Focus
 * and button state changes go out through onVisual so that the owner can repaint, while the cap
 * itself draws a focus ring through paintFocus. Mouse releases and queued click messages run
 * inside asUserInput(), which raises userInput for as long as the click handlers run. Popup
 * presses go to onPopup and are kept from the button.
 */
#include "family/Cap.h"

namespace tamrel::family::detail
{

Cap::Cap(const juce::String& name) : juce::Button(name)
{
    setButtonText(name);
    setTitle(name);
    setDescription({});
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

Cap::~Cap() = default;

// Counts up, runs the handling and counts down again. A counter rather than a flag lets one input
// nest inside another. The click may delete the cap, so the count is lowered only while the weak
// reference still holds.
template <typename Handling>
void Cap::asUserInput(Handling&& handling)
{
    juce::WeakReference<Cap> alive(this);
    ++userInput;
    handling();
    if (alive != nullptr)
        --userInput;
}

// A popup press stops here even without an onPopup handler, so the button does not go down.
void Cap::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onPopup)
            onPopup(e);
        return;
    }
    juce::Button::mouseDown(e);
}

void Cap::mouseDrag(const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        juce::Button::mouseDrag(e);
}

void Cap::mouseUp(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    asUserInput([this, &e] { juce::Button::mouseUp(e); });
}

// triggerClick() posts a message that arrives here later, outside any mouse event. Wrapping it
// makes Return key and accessibility presses count as user input too.
void Cap::handleCommandMessage(int commandId)
{
    asUserInput([this, commandId] { juce::Button::handleCommandMessage(commandId); });
}

void Cap::focusGained(FocusChangeType)
{
    repaint();
    if (onVisual)
        onVisual();
}

void Cap::focusLost(FocusChangeType)
{
    repaint();
    if (onVisual)
        onVisual();
}

void Cap::buttonStateChanged()
{
    // The button's own repaint covers just the cap, so the owner has to be told to redraw the art.
    if (onVisual)
        onVisual();
}

bool Cap::showsFocus() const
{
    return hasKeyboardFocus(true) || getProperties().contains("lkForceFocus");
}

// The highlighted and down flags are ignored because the owner's art shows those states.
void Cap::paintButton(juce::Graphics& g, bool, bool)
{
    if (showsFocus() && paintFocus)
        paintFocus(g);
}

std::unique_ptr<juce::AccessibilityHandler> Cap::createAccessibilityHandler()
{
    // The radio group is tested first, since a cap in a group may toggle as well and would
    // otherwise be announced as a toggle button.
    const auto role = getRadioGroupId() != 0 ? juce::AccessibilityRole::radioButton
                      : (getClickingTogglesState() || isToggleable()) ? juce::AccessibilityRole::toggleButton
                                                                       : juce::AccessibilityRole::button;
    return std::make_unique<CapAccessibility>(*this, role);
}

CapAccessibility::CapAccessibility(Cap& c, juce::AccessibilityRole capRole)
    : juce::AccessibilityHandler(c, capRole,
                                 juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press,
                                                                        [&c] { c.triggerClick(); })),
      cap(c)
{
}

// Falls back to the button text so that a cap whose title was cleared still has a name.
juce::String CapAccessibility::getTitle() const
{
    const auto title = juce::AccessibilityHandler::getTitle();
    return title.isNotEmpty() ? title : cap.getButtonText();
}

juce::String CapAccessibility::getHelp() const
{
    return cap.getTooltip();
}

juce::AccessibleState CapAccessibility::getCurrentState() const
{
    auto state = juce::AccessibilityHandler::getCurrentState();
    // Uses the same toggle test as the role choice; a plain cap reports no checked state.
    if (cap.getClickingTogglesState() || cap.isToggleable())
    {
        state = state.withCheckable();
        if (cap.getToggleState())
            state = state.withChecked();
    }
    return state;
}

} // namespace tamrel::family::detail
