#include "loomkit/ui/WheelStepper.h"

#include <algorithm>
#include <cmath>

namespace loomkit::ui
{

namespace
{

// Single precision on purpose: the wheel deltas arrive as floats, and these
// constants decide exactly where a run of small trackpad deltas tips over.
constexpr float trackpadTravelPerStep = 0.06f;
constexpr float notchTravel = 0.42f;
constexpr juce::int64 pauseThatDropsRemainderMs = 500;

} // namespace

int WheelStepper::step(const juce::MouseWheelDetails& wheel, juce::Time eventTime)
{
    const float d = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    const float e = wheel.isReversed ? -d : d;

    if (d == 0.0f)
        return 0;

    const auto now = eventTime.toMilliseconds();
    if (now - lastEventMs > pauseThatDropsRemainderMs)
        remainder = 0.0f;
    lastEventMs = now;

    if (wheel.isSmooth)
    {
        // A change of direction must not first pay back travel the other way.
        if (remainder != 0.0f && (remainder > 0.0f) != (e > 0.0f))
            remainder = 0.0f;

        const float travel = e + remainder;
        const int steps = static_cast<int>(travel / trackpadTravelPerStep);
        remainder = travel - static_cast<float>(steps) * trackpadTravelPerStep;
        return steps;
    }

    remainder = 0.0f;
    const int notches = std::max(1, static_cast<int>(std::round(std::abs(d) / notchTravel)));
    return e > 0.0f ? notches : -notches;
}

} // namespace loomkit::ui
