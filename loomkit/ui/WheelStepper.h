#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace loomkit::ui
{

// Turns wheel and trackpad movement into whole grid steps. One per control
// that takes wheel input; message thread only.
struct WheelStepper
{
    float remainder = 0.0f;        // trackpad travel not yet worth a step, with its sign
    juce::int64 lastEventMs = 0;   // time of the previous wheel event

    // Signed number of steps for this event; 0 when it did not complete a step.
    int step(const juce::MouseWheelDetails& wheel, juce::Time eventTime);
};

} // namespace loomkit::ui
