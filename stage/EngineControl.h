#pragma once

#include "loomkit/ui/FeelSpec.h"
#include "loomkit/ui/GestureCoalescer.h"
#include "loomkit/ui/WheelStepper.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What an engine's own controls (the time block, the depth rail) share: the owner's touch
// hook, their gestures ended on focus loss, hiding and disabling, wheel travel turned into
// coalesced grid steps, and complete gestures for single writes. Message thread.
class EngineControl : public juce::Component, public juce::SettableTooltipClient
{
public:
    // Ends every gesture of the control and closes its exact entry.
    virtual void endInteraction() = 0;
    // Ends the pointer drag and the wheel or key gesture.
    virtual void endPointerAndWheel() = 0;

    void focusLost(FocusChangeType) override;
    void visibilityChanged() override;
    void enablementChanged() override;

    // A step grid of a kind with its steps and origin; the other fields keep their defaults.
    static loomkit::ui::FeelSpec gridFeel(int kind, double coarse, double fine, double origin, double fineDragFactor);

    // Run before every interaction of the control.
    std::function<void()> beforeInteraction;

protected:
    // Calls a copy of beforeInteraction (it may replace itself); false when the control is gone.
    bool touch();
    // endInteraction, then touch; false when the control is gone.
    bool endAndTouch();
    // The whole grid steps of a wheel event. A movement too small for a step keeps the
    // coalescer's open gesture alive; so does no movement at all when `stillKeepsAlive`.
    int wheelSteps(const juce::MouseWheelDetails& wheel, juce::Time eventTime,
                   loomkit::ui::GestureCoalescer& coalescer, bool stillKeepsAlive);
    // One complete host gesture writing a normalised value.
    static void completeGesture(juce::RangedAudioParameter& parameter, float normalised);

private:
    loomkit::ui::WheelStepper stepper;
};
