#pragma once

// One display for code that asks the desktop for a monitor area (an alert window centres
// itself on one) in a test without a display. Removed again when it goes.

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{

class StandInDisplay
{
public:
    explicit StandInDisplay(juce::Rectangle<int> area = { 0, 0, 1920, 1080 })
    {
        juce::Displays::Display display {};
        display.isMain = true;
        display.totalArea = display.userArea = area;
        display.scale = 1.0;
        display.dpi = 96.0;
        list().displays.add(display);
    }
    ~StandInDisplay() { list().displays.removeLast(); }

    StandInDisplay(const StandInDisplay&) = delete;
    StandInDisplay& operator=(const StandInDisplay&) = delete;

private:
    static juce::Displays& list() { return const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()); }
};

} // namespace testsupport
