/*
 * Ends a control's gestures on focus loss, hiding or disabling, and gives derived controls a
 * guarded touch hook, wheel stepping and one-shot parameter writes. Focus loss takes the narrower
 * endPointerAndWheel; hiding and disabling take the full endInteraction.
 */
#include "stage/EngineControl.h"

void EngineControl::focusLost(FocusChangeType)
{
    endPointerAndWheel();
}

void EngineControl::visibilityChanged()
{
    if (!isVisible())
        endInteraction();
}

void EngineControl::enablementChanged()
{
    if (!isEnabled()) // itself or a parent
        endInteraction();
}

bool EngineControl::touch()
{
    // The hook may delete this control, so after the call only this local pointer is read, no
    // member.
    const SafePointer<EngineControl> self(this);
    if (beforeInteraction)
    {
        auto hook = beforeInteraction;
        hook();
    }
    return self != nullptr;
}

bool EngineControl::endAndTouch()
{
    const SafePointer<EngineControl> self(this);
    endInteraction();
    // The order of the test matters: touch() reads members, so it runs only if endInteraction left
    // the control alive.
    return self != nullptr && touch();
}

int EngineControl::wheelSteps(const juce::MouseWheelDetails& wheel, juce::Time eventTime,
                              loomkit::ui::GestureCoalescer& coalescer, bool stillKeepsAlive)
{
    const bool still = wheel.deltaX == 0.0f && wheel.deltaY == 0.0f;
    const int steps = stepper.step(wheel, eventTime);
    // A zero-delta event with `stillKeepsAlive` false leaves the coalescer alone.
    if (steps == 0 && (!still || stillKeepsAlive))
        coalescer.keepAlive();
    return steps;
}

loomkit::ui::FeelSpec EngineControl::gridFeel(int kind, double coarse, double fine, double origin,
                                              double fineDragFactor)
{
    loomkit::ui::FeelSpec f;
    f.kind = kind;
    f.coarse = coarse;
    f.fine = fine;
    f.origin = origin;
    f.fineDragFactor = fineDragFactor;
    return f;
}

void EngineControl::completeGesture(juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalised);
    parameter.endChangeGesture();
}
