#pragma once

#include "ArtPlan.h"

namespace artgen
{

// Pictures for looking at the art as the editor would show it: the deck at 1x, the
// controls at 2x with knobs, rings and lights composed on the deck, and a knob strip.
// Composition here is a plain approximation of the store's; it never ships.
class Preview
{
public:
    static bool write(const ArtPlan& plan, const juce::File& art, const juce::File& folder);
};

} // namespace artgen
