#pragma once

#include <juce_graphics/juce_graphics.h>

namespace belvarine::gallery
{

// One component in one state, photographed at scale 1 and 2.
struct Shot
{
    juce::String group;
    juce::String state;
    juce::Image normal;  // scale 1
    juce::Image doubled; // scale 2
};

} // namespace belvarine::gallery
