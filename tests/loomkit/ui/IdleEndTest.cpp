/*
 * Checks that three different controls end a burst of steps by the same idle rule. Each factory
 * builds one control and returns a BurstUser, which hides whether a step is a direct call or a
 * wheel notch. The test then runs the same burst on each of them with a BurstClock tied to the
 * control's IdleEnd, and reads the begin and end counts from the host's side.
 */
#include "loomkit/ui/FeelSlider.h"
#include "loomkit/ui/GestureCoalescer.h"
#include "loomkit/ui/ParameterValueEntry.h"

#include "ParameterControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using loomkit::ui::FeelSlider;
using loomkit::ui::GestureCoalescer;
using loomkit::ui::IdleEnd;
using loomkit::ui::ParameterValueEntry;
using namespace controltest;

namespace
{

// One of the controls whose step bursts end by themselves: how to make a step
// and what ends the burst.
struct BurstUser
{
    std::function<void()> step;
    IdleEnd* idle = nullptr;
    // Keeps alive the control that idle points into. The void type lets one struct hold any of the
    // controls, and the shared pointer still deletes the right type.
    std::shared_ptr<void> owned;
};

BurstUser coalescerOn(ControlProcessor& processor)
{
    auto coalescer = std::make_shared<GestureCoalescer>();
    coalescer->bind(&processor.parameter("level"));
    const auto grid = linearGrid(5.0, 1.0);
    return { [coalescer, grid] { coalescer->stepBy(+1, grid, false); }, &coalescer->idleEnd(), coalescer };
}

// Notches of the mouse wheel over the control.
BurstUser wheelOf(std::shared_ptr<juce::Component> control, IdleEnd& idle)
{
    auto pointer = std::make_shared<Pointer>(*control);
    // The step holds the control as well as the pointer, because the pointer was built on a plain
    // reference to it.
    return { [control, pointer] { pointer->notch(+1); }, &idle, control };
}

BurstUser sliderWheelOn(ControlProcessor& processor)
{
    auto slider = std::make_shared<FeelSlider>();
    slider->setSliderStyle(juce::Slider::RotaryVerticalDrag);
    slider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    slider->setBounds(0, 0, 100, 100);
    slider->setFeel(linearGrid(1.0, 0.1));
    slider->bind(processor.state, "pan");
    return wheelOf(slider, slider->idleEnd());
}

BurstUser valueBoxWheelOn(ControlProcessor& processor)
{
    auto box = std::make_shared<ParameterValueEntry>(processor.parameter("level"), "Level", "", &processor.undoGuard);
    box->setBounds(0, 0, 120, 44);
    box->setFeel(linearGrid(5.0, 1.0));
    return wheelOf(box, box->idleEnd());
}

} // namespace

// A burst of four steps 100 ms apart ends 400 to 460 ms after its last step,
// wherever that step falls between two idle checks; 900 ms of idle time does not.
TEST(IdleEndTest, BurstEndsWithinTheIdleWindowAfterItsLastStep)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const struct
    {
        const char* user;
        BurstUser (*make)(ControlProcessor&);
        int idleMs;
        // The 900 ms rows are the counter-check: they must fall outside the window, which proves
        // that the measured time really follows idleMs.
        bool withinWindow;
    } cases[] = {
        { "coalescer", coalescerOn, 400, true },
        { "slider wheel", sliderWheelOn, 400, true },
        { "value box wheel", valueBoxWheelOn, 400, true },
        { "coalescer", coalescerOn, 900, false },
        { "slider wheel", sliderWheelOn, 900, false },
        { "value box wheel", valueBoxWheelOn, 900, false },
    };

    for (const auto& c : cases)
    {
        // Shifts the last step by one millisecond per round, so that it falls at each offset
        // within a check interval.
        for (std::uint32_t phase = 0; phase < IdleEnd::checkIntervalMs; ++phase)
        {
            SCOPED_TRACE(std::string(c.user) + ", idle " + std::to_string(c.idleMs) + " ms, last step "
                         + std::to_string(phase) + " ms late");
            ControlProcessor processor;
            HostRecorder host { processor };
            auto user = c.make(processor);
            if (c.idleMs != 400)
            {
                // Confirms the default before changing it, since the 400 ms rows rely on the
                // control's own setting.
                ASSERT_EQ(user.idle->idleMs, 400);
                user.idle->idleMs = c.idleMs;
            }
            BurstClock clock { *user.idle };

            for (int i = 0; i < 4; ++i)
            {
                // The gaps are 0, 100, 100 and 100 + phase ms; only the last step is late.
                clock.advance(i == 0 ? 0 : 100 + (i == 3 ? phase : 0));
                clock.step(user.step);
            }
            ASSERT_EQ(host.count("begin"), 1);
            ASSERT_EQ(host.count("end"), 0);

            // Stops as soon as the end arrives and gives the time that took. The 2000 ms limit
            // leaves room for the 900 ms rows.
            const auto idle = clock.advance(2000, [&] { return host.count("end") > 0; });
            EXPECT_EQ(host.count("end"), 1);
            EXPECT_EQ(host.count("begin"), 1);
            EXPECT_EQ(idle >= 400 && idle < 460, c.withinWindow) << "ended " << idle << " ms after the last step";
            EXPECT_TRUE(host.faults.empty());
            // Drops both the step and the owner, so the control is destroyed while the recorder is
            // still there to see a gesture left open.
            user = {};
            EXPECT_FALSE(host.anyOpen());
        }
    }
}
