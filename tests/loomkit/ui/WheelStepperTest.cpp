/*
 * Drives one stepper through scripted wheel events and checks the steps returned for each event.
 * Results depend on earlier events, because smooth movement leaves a remainder behind, so the
 * order and times within a case matter.
 */
#include "loomkit/ui/WheelStepper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct WheelEvent
{
    float deltaX;
    float deltaY;
    bool smooth;
    bool reversed;
    juce::int64 atMs;
    // Result for this event alone, not a running total; its sign is the step direction.
    int expectedSteps;
};

struct WheelCase
{
    std::string name;
    std::vector<WheelEvent> events;
};

constexpr bool pad = true;    // smooth (trackpad)
constexpr bool notch = false; // notched wheel

} // namespace

TEST(WheelStepper, WorkedSequences)
{
    const juce::int64 t = 100000;
    // The smooth cases put one step above 0.05 and no higher than about 0.06. In the turning-back
    // case, keeping the old 0.05 would end at -0.02 and give no step; dropping it gives -0.07 and
    // -1. For notches, 1.05 counting as 2.5 means 0.42 per step, so 0.9 is 2.14 and gives 2, while
    // 0.1 is still raised to one.
    const std::vector<WheelCase> cases = {
        { "trackpad 0.02 three times makes one step on the third",
          { { 0, 0.02f, pad, false, t, 0 }, { 0, 0.02f, pad, false, t + 10, 0 }, { 0, 0.02f, pad, false, t + 20, 1 } } },
        { "a swipe worth several steps keeps its rest",
          { { 0, 0.2f, pad, false, t, 3 }, { 0, 0.05f, pad, false, t + 10, 1 } } },
        { "turning back drops the remainder first",
          { { 0, 0.05f, pad, false, t, 0 }, { 0, -0.02f, pad, false, t + 10, 0 }, { 0, -0.05f, pad, false, t + 20, -1 } } },
        { "a pause of 501 ms drops the remainder",
          { { 0, 0.05f, pad, false, t, 0 }, { 0, 0.02f, pad, false, t + 501, 0 } } },
        { "a pause of 500 ms keeps it",
          { { 0, 0.05f, pad, false, t, 0 }, { 0, 0.02f, pad, false, t + 500, 1 } } },
        { "an event without movement keeps the remainder",
          { { 0, 0.05f, pad, false, t, 0 }, { 0, 0, pad, false, t + 10, 0 }, { 0, 0.02f, pad, false, t + 20, 1 } } },
        { "an event without movement does not count as activity",
          { { 0, 0.05f, pad, false, t, 0 }, { 0, 0, pad, false, t + 400, 0 }, { 0, 0.02f, pad, false, t + 600, 0 } } },
        { "reversed trackpad", { { 0, 0.07f, pad, true, t, -1 } } },
        { "a small notch is one step", { { 0, 0.1f, notch, false, t, 1 }, { 0, -0.1f, notch, false, t + 10, -1 } } },
        { "a fast notch of 1.05 is three steps (2.5 rounds away from zero)", { { 0, 1.05f, notch, false, t, 3 } } },
        { "reversed notch", { { 0, 0.1f, notch, true, t, -1 } } },
        { "a notch clears the trackpad remainder",
          { { 0, 0.05f, pad, false, t, 0 }, { 0, 0.1f, notch, false, t + 10, 1 }, { 0, 0.02f, pad, false, t + 20, 0 } } },
        { "horizontal dominates: steps by -deltaX",
          { { 0.5f, 0.1f, notch, false, t, -1 }, { -0.9f, 0, notch, false, t + 10, 2 } } },
        { "equal magnitudes use the vertical axis", { { -0.3f, -0.3f, notch, false, t, -1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        loomkit::ui::WheelStepper stepper;
        for (size_t i = 0; i < c.events.size(); ++i)
        {
            const auto& e = c.events[i];
            juce::MouseWheelDetails wheel {};
            wheel.deltaX = e.deltaX;
            wheel.deltaY = e.deltaY;
            wheel.isSmooth = e.smooth;
            wheel.isReversed = e.reversed;
            wheel.isInertial = false;
            EXPECT_EQ(stepper.step(wheel, juce::Time(e.atMs)), e.expectedSteps) << "event " << i;
        }
    }
}
