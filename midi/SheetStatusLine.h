#pragma once

#include <juce_core/juce_core.h>

namespace tamrel::midi
{

// What the controller sheet's status line shows, decided from what the sheet knows.
struct SheetStatusLine
{
    enum class Mark
    {
        none,   // the text alone, muted (a hint in place of the status)
        idle,   // a faint dot, muted text
        live,   // a signal dot, the text in the text colour
    };

    juce::String text; // empty: nothing is drawn
    Mark mark = Mark::none;

    struct Inputs
    {
        juce::String notice;      // result of the last sheet action
        juce::String shownDevice; // the device whose word is on; empty for "Off"
        juce::String lastStatus;  // the engine's status text
        bool armed = false;       // a parameter is being learned
        bool devicesListed = false;
        bool mapped = false; // at least one mapping is shown
    };

    static SheetStatusLine decide(const Inputs& in);

    bool operator==(const SheetStatusLine&) const = default;
};

} // namespace tamrel::midi
