#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tamrel::family::art
{

// One named area of a deck, as the set's contract describes it.
struct Region
{
    struct Light
    {
        juce::String file;                        // crop name
        juce::Rectangle<int> rect;
    };

    juce::String type;                            // "bay", "key", "rings", "lamps"
    juce::Rectangle<int> rect;                    // logical deck pixels
    juce::StringArray states;                     // crop per state mask; empty: nothing drawn
    std::vector<Light> lights;
    std::vector<juce::Rectangle<float>> keys;     // key faces
    std::vector<float> seats;
    float seatY = 0.0f;
    juce::Point<float> cap, centre;
    float r = 0.0f;
};

} // namespace tamrel::family::art
