#pragma once

#include "ArtPlan.h"
#include "GreyImage.h"

namespace artgen
{

// Paints one knob size: the machined body (shadow, knurled skirt, chamfer and brushed top),
// the pointer filmstrip that the store lays over the body per position, and the pointer's
// light filmstrip.
class KnobPainter
{
public:
    static juce::Image body(const KnobSpec& knob, int tag, bool dim);
    static juce::Image cap(const KnobSpec& knob, int tag, bool dim);
    static GreyImage light(const KnobSpec& knob, int tag);

    // Mean colour of the knob's face, for the placeholder disc painters draw while waiting.
    static juce::Colour meanColour(const juce::Image& body, const KnobSpec& knob);

    // The cell of a frame in a filmstrip.
    static juce::Point<int> cellOrigin(const KnobSpec& knob, int tag, int frame) noexcept;
    static juce::Point<int> stripSize(const KnobSpec& knob, int tag) noexcept;
};

} // namespace artgen
