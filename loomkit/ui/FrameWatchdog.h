#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace loomkit::ui
{

// A fallback frame clock: when the display's vertical blank has been silent
// for `silenceLimit` while the owner is active, it steps the animation at
// `fallbackHz` instead. The owner records every vertical blank and starts the
// timer at `fallbackHz` for its lifetime.
class FrameWatchdog : public juce::Timer
{
public:
    FrameWatchdog() = default;
    ~FrameWatchdog() override;

    // The vertical blank's time in seconds, on the same clock as `clock`.
    void noteVBlank(double seconds) noexcept { lastVBlank = seconds; }

    void timerCallback() override;

    std::function<void(float frameMs)> onStep;
    std::function<bool()> isActive; // when set and false, the watchdog rests
    double silenceLimit = 0.25;     // seconds
    int fallbackHz = 30;

    // Seconds on the high-resolution millisecond counter's clock.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };

    double lastVBlank = -1.0;
    double started = -1.0;   // -1 while resting
    double lastStep = -1.0;  // -1 while vertical blanks arrive
    int fallbackFrames = 0;
};

} // namespace loomkit::ui
