#pragma once

#include "ArtPlan.h"
#include "GreyImage.h"

namespace artgen
{

// Lights drawn from distance fields: a bright, anti-aliased core and a soft halo that fades
// out before the edge of its crop. Every pixel is sampled at its centre in logical units.
class GlowField
{
public:
    // A light crop of the deck: origin is its pixel rectangle's corner in the deck master.
    static GreyImage crop(const LightSpec& light, juce::Rectangle<int> px, double scale);
    // The family lamp's light, over the whole lamp master.
    static GreyImage lamp(juce::Point<int> size, juce::Point<float> centre, float radius, double scale);

    // Signed distance to the glass of a key's light slot, logical units.
    static double slotDistance(juce::Point<double> p, juce::Rectangle<float> rect) noexcept;
    static juce::Rectangle<float> slotGlass(juce::Rectangle<float> rect) noexcept;

private:
    static double value(const LightSpec& light, juce::Point<double> p, double scale) noexcept;
};

} // namespace artgen
