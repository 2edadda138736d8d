#pragma once

#include "family/Header.h"

#include <functional>

namespace tsn
{

// The product's header: title painted by the editor's painter, the preset box, A, B and
// Copy in one ruled group, Undo and Redo, and the lamp bay of the "beldeck" art.
tamrel::family::Header::Spec headerSpec();

// Where the title painter puts the logo and the product word at header scale s.
struct HeaderTitle
{
    juce::Rectangle<float> logo; // empty without a logo
    juce::Rectangle<float> text;
    float kerning = 0.24f;
};

// `textWidth` measures the product word at a kerning.
HeaderTitle headerTitle(float s, bool withLogo, const std::function<float(float kerning)>& textWidth);

// The product's title painter: the family logo and "BELVARINE", within 212 design units.
void paintHeaderTitle(juce::Graphics& g, float scale);

} // namespace tsn
