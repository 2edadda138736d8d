#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace tamrel::family::art
{

// The art of one knob size, as the set's contract describes it.
struct KnobArt
{
    // Per resolution tag: the square body master and the cap and light filmstrips.
    struct Master
    {
        int size = 0;                             // edge of the body master, pixels
        juce::Point<int> cell;                    // one cell of the cap and light filmstrips
        int cols = 1;                             // cells per filmstrip row, at least 1
        std::vector<juce::Point<int>> at;         // per frame: the cell's position on the body master
    };

    int px = 0;                                   // logical knob size, the map key
    int frames = 0;
    float frame = 0.0f;                           // logical size of one sprite frame
    juce::String body, cap, light;                // master base names
    std::array<Master, 2> masters;                // index: tag
    juce::Point<float> centre { 0.5f, 0.5f };     // relative to the frame
    float radius = 1.0f / 3.0f;                   // relative to the frame
    juce::Colour mean { 0xff181a1e };
    juce::String bodyDim, capDim;                 // empty without dimmed art
};

} // namespace tamrel::family::art
