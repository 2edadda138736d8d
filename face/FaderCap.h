#pragma once

#include "family/art/Curve.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tsn::face
{

// Bakes the lit cap of a depth fader from the product set's fader masters, once per size,
// colour and amount. Message thread.
class FaderCap
{
public:
    // The fader cap's logical size.
    static constexpr int logicalWidth = 56, logicalHeight = 44;

    // The cap at that device size, or an empty image while art is pending (then `pending`).
    juce::Image get(juce::Component& component, int width, int height, juce::Colour glowColour, float glowAmount);
    // Asks the store to decode both fader masters for a device scale.
    static void prepare(double deviceScale);

    tamrel::family::art::Curve curve;
    juce::Image cached;
    juce::Colour cachedColour;
    float cachedAmount = 0.0f;
    bool pending = false;
};

} // namespace tsn::face
