#include "loomkit/ui/FeelSlider.h"

#include "loomkit/ui/HostModifiers.h"
#include "loomkit/ui/ParameterBinding.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace loomkit::ui
{

FeelSlider::FeelSlider() = default;

FeelSlider::~FeelSlider()
{
    burstIdle.cancel();
    // Close what is open while the attachment can still tell the host.
    endInteraction();
    ownedAttachment.reset();
}

void FeelSlider::setFeel(const FeelSpec& spec)
{
    feel = spec;
    feelGiven = true;
    // No key may turn a drag into a velocity drag: Ctrl is the reset click here.
    setVelocityModeParameters(getVelocitySensitivity(), getVelocityThreshold(), getVelocityOffset(), false,
                              juce::ModifierKeys::ctrlAltCommandModifiers);
    // The framework's own single-click modifier (Alt) stays: Alt-click resets too.
    setDoubleClickReturnValue(spec.resetOnDoubleClick, spec.resetValue);
}

void FeelSlider::bind(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    endInteraction();
    ownedAttachment.reset();
    ownedAttachment = attach(state, parameterId, *this);
    // The attachment sets the parameter's default as the double-click value;
    // a feel given before keeps its own reset.
    if (feelGiven)
        setDoubleClickReturnValue(feel.resetOnDoubleClick, feel.resetValue);
}

void FeelSlider::endInteraction()
{
    const SafePointer<FeelSlider> self(this);
    endWheelGesture();
    if (self == nullptr)
        return;
    if (resetDrag != nullptr)
    {
        resetDrag.reset();
        if (self == nullptr)
            return;
    }
    if (framePress.has_value())
    {
        const auto press = *framePress;
        framePress.reset();
        juce::Slider::mouseUp(press);
        if (self != nullptr)
            fineDrag = false;
    }
}

bool FeelSlider::prepareGesture(bool endWheel)
{
    if (preparing)
        return false;
    const SafePointer<FeelSlider> self(this);
    preparing = true;
    if (endWheel)
        endWheelGesture();
    if (self == nullptr)
        return false;
    if (beforeInteraction)
        beforeInteraction();
    if (self == nullptr)
        return false;
    preparing = false;
    if (!isEnabled())
        return false;
    if (!canInteract)
        return true;
    const bool allowed = canInteract();
    return self != nullptr && allowed;
}

void FeelSlider::endWheelGesture()
{
    burstIdle.cancel();
    // reset() clears the member before the drag end reaches the host, which
    // may delete this slider.
    wheelDrag.reset();
}

bool FeelSlider::isAtResetValue() const
{
    // The slider's value came from a float parameter; compare at that precision.
    return static_cast<float>(getValue()) == static_cast<float>(getDoubleClickReturnValue());
}

void FeelSlider::setResetValueAsGesture()
{
    if (isAtResetValue())
        return;
    const SafePointer<FeelSlider> self(this);
    auto drag = std::make_unique<juce::Slider::ScopedDragNotification>(*this);
    if (self == nullptr)
    {
        (void) drag.release(); // its slider is gone; ending it would touch freed memory
        return;
    }
    // Held as a member so that destroying the slider meanwhile still ends it.
    resetDrag = std::move(drag);
    setValue(getDoubleClickReturnValue(), juce::sendNotificationSync);
    if (self != nullptr)
        resetDrag.reset();
}

void FeelSlider::mouseDown(const juce::MouseEvent& e)
{
    if (preparing)
        return;
    const SafePointer<FeelSlider> self(this);

    if (HostModifiers::isPlainLeftPress(e.mods))
    {
        if (!prepareGesture(true))
            return;
        PreparedGestureCall call(*this);
        ownGesture = true;

        if (isDoubleClickReturnEnabled() && hostModifiers().isResetClick(e.mods))
        {
            setResetValueAsGesture();
            return;
        }

        lastMousePosition = e.position;
        dragPosition = e.position;
        fineDrag = hostModifiers().isFineDrag(e.mods);
        framePress.emplace(e);
        juce::Slider::mouseDown(e);
        return;
    }

    endWheelGesture();
    if (self == nullptr)
        return;

    if (HostModifiers::isPopupPress(e.mods))
        if (auto menu = makePopupMenu())
        {
            showPopupMenu(std::move(*menu));
            return;
        }

    framePress.emplace(e);
    juce::Slider::mouseDown(e);
}

std::optional<juce::PopupMenu> FeelSlider::makePopupMenu()
{
    juce::PopupMenu menu;
    if (!addControllerLearnItem(menu, *this))
        return std::nullopt;

    const double reset = getDoubleClickReturnValue();
    if (feel.resetOnDoubleClick && reset >= getMinimum() && reset <= getMaximum())
        menu.addItem("Reset to default", [self = SafePointer<FeelSlider>(this)]
                     {
                         if (self != nullptr)
                             self->resetToDefault();
                     });
    return menu;
}

void FeelSlider::showPopupMenu(juce::PopupMenu menu)
{
    // Without a display the menu has nowhere to go (and the framework would
    // crash looking for one).
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this));
}

void FeelSlider::resetToDefault()
{
    if (!prepareGesture(true))
        return;
    PreparedGestureCall call(*this);
    ownGesture = true;
    setResetValueAsGesture();
}

void FeelSlider::mouseDrag(const juce::MouseEvent& e)
{
    fineDrag = hostModifiers().isFineDrag(e.mods);
    const auto delta = e.position - lastMousePosition;
    lastMousePosition = e.position;
    dragPosition += delta * (fineDrag ? static_cast<float>(feel.fineDragFactor) : 1.0f);
    // Changing speed moves the virtual pointer from where it is: no jump. Only
    // a press the framework saw may drag: after a reset click its drag state
    // is stale and would send values outside any gesture.
    if (isEnabled() && framePress.has_value())
        juce::Slider::mouseDrag(e.withNewPosition(dragPosition));
}

void FeelSlider::mouseUp(const juce::MouseEvent& e)
{
    const SafePointer<FeelSlider> self(this);
    if (framePress.has_value())
    {
        framePress.reset();
        juce::Slider::mouseUp(e);
    }
    if (self != nullptr)
        fineDrag = false;
}

double FeelSlider::snapValue(double attemptedValue, DragMode dragMode)
{
    if (dragMode == notDragging || fineDrag)
        return attemptedValue;
    if (!(feel.snapStep > 0.0))
        return attemptedValue;
    if (feel.detentWidth > 0.0 && std::abs(attemptedValue - feel.detentValue) <= feel.detentWidth)
        return feel.detentValue;
    const double snapped = std::round(attemptedValue / feel.snapStep) * feel.snapStep;
    return std::abs(attemptedValue - snapped) <= feel.snapTolerance ? snapped : attemptedValue;
}

void FeelSlider::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (preparing)
        return;
    if (HostModifiers::isPlainLeftPress(e.mods))
    {
        if (!prepareGesture(true))
            return;
        PreparedGestureCall call(*this);
        ownGesture = true;
        // An empty gesture would still reach the host and the undo history.
        if (isEnabled() && !(isDoubleClickReturnEnabled() && isAtResetValue()))
            juce::Slider::mouseDoubleClick(e);
        return;
    }
    if (isEnabled())
        juce::Slider::mouseDoubleClick(e);
}

void FeelSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    if (!isEnabled() || !isScrollWheelEnabled() || isTwoValue() || isThreeValue())
    {
        juce::Slider::mouseWheelMove(e, details);
        return;
    }
    // The same event can arrive twice.
    if (e.eventTime == lastWheelEventTime)
        return;
    lastWheelEventTime = e.eventTime;
    if (e.mods.isAnyMouseButtonDown() || !(getMinimum() < getMaximum()))
        return;

    const int steps = wheel.step(details, e.eventTime);
    if (steps != 0)
    {
        const SafePointer<FeelSlider> self(this);
        hideTextBox(false);
        if (self != nullptr)
            applyGridSteps(steps, HostModifiers::isFineStep(e.mods));
    }
    else if (wheelDrag != nullptr)
    {
        // Slow trackpad travel that has not made a step yet keeps the gesture open.
        burstIdle.touch();
    }
}

bool FeelSlider::keyPressed(const juce::KeyPress& key)
{
    if (!isEnabled())
        return false;
    if (HostModifiers::isStepKeyModifiers(key.getModifiers()))
    {
        const int code = key.getKeyCode();
        const bool fine = HostModifiers::isFineStep(key.getModifiers());
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        {
            applyGridSteps(1, fine);
            return true;
        }
        if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        {
            applyGridSteps(-1, fine);
            return true;
        }
    }
    return juce::Slider::keyPressed(key);
}

void FeelSlider::applyGridSteps(int steps, bool fine)
{
    if (preparing || !isEnabled())
        return;
    const SafePointer<FeelSlider> self(this);
    if (wheelDrag == nullptr && !prepareGesture(false))
        return;

    PreparedGestureCall call(*this);
    ownGesture = true;

    if (wheelDrag == nullptr)
    {
        startingWheelDrag = true;
        auto drag = std::make_unique<juce::Slider::ScopedDragNotification>(*this);
        if (self == nullptr)
        {
            (void) drag.release(); // its slider is gone; ending it would touch freed memory
            return;
        }
        startingWheelDrag = false;
        wheelDrag = std::move(drag);
    }

    burstIdle.touch();

    double v = getValue();
    const int direction = steps > 0 ? 1 : -1;
    const double s = fine ? feel.fine : feel.coarse;
    for (int i = 0; i < std::abs(steps); ++i)
    {
        if (feel.kind == FeelSpec::fractionOfRange)
        {
            // The slider's own mapping (skew included) decides where steps land.
            if (s > 0.0)
                v = proportionOfLengthToValue(stepProportion(valueToProportionOfLength(v), direction, s));
        }
        else
        {
            v = stepOnGrid(v, direction, feel, fine, getMinimum(), getMaximum());
        }
    }
    setValue(v, juce::sendNotificationSync);
}

void FeelSlider::startedDragging()
{
    if (ownGesture)
        return;
    // The framework started a drag by itself.
    const SafePointer<FeelSlider> self(this);
    if (!startingWheelDrag)
        endWheelGesture();
    if (self != nullptr && beforeInteraction)
        beforeInteraction();
}

} // namespace loomkit::ui
