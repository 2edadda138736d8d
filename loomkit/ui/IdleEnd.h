#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>

namespace loomkit::ui
{

// Ends a burst of steps (wheel notches, arrow keys) once no step came for the
// idle time. The time is checked every `checkIntervalMs` from the first step,
// so the end comes between the idle time and one interval after the last step.
// Message thread only.
class IdleEnd : public juce::Timer
{
public:
    static constexpr int checkIntervalMs = 60;

    // `onIdle` runs once per burst and may destroy the owner of this object.
    IdleEnd(int idleMilliseconds, std::function<void()> onIdle);

    // A step (or movement that keeps the burst alive): the idle time starts again.
    void touch();
    // Cancels the checks; the owner ends the burst itself.
    void cancel();

    // One check, as the timer makes it.
    void timerCallback() override;

    int idleMs;
    // The millisecond counter; tests drive their own.
    std::function<std::uint32_t()> clock = [] { return juce::Time::getMillisecondCounter(); };

private:
    std::function<void()> idle;
    std::uint32_t lastTouchMs = 0;
};

} // namespace loomkit::ui
