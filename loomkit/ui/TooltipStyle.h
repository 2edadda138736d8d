#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace loomkit::ui
{

// How a tooltip card looks. Every card window starts from these values.
struct TooltipStyle
{
    juce::Colour background { 0xff0f1115 };
    juce::Colour edge { 0xff2e343d };
    juce::Colour shadow { 0x8c000000 };
    juce::Colour titleColour { 0xffeef1f4 };
    juce::Colour bodyColour { 0xffc5cbd3 };
    juce::Colour detailColour { 0xff9aa1ab }; // detail and hint
    float cornerRadius = 4.0f;
    bool uppercaseTitle = true;
    bool boldTitle = true;
    float titleKerning = 0.08f;
    float titleSize = 10.5f;
    float bodySize = 12.5f;
    float detailSize = 11.5f; // detail and hint
    float screenInset = 6.0f; // largest margin from the edges of the card's area
    bool tintFromFace = true; // fill and outline take their hue from the editor's face

    // Font for a height and weight; empty means loomkit::brandFont.
    std::function<juce::Font(float height, bool bold)> fontFor;

    juce::Font font(float height, bool bold) const;
};

} // namespace loomkit::ui
