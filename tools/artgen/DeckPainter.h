#pragma once

#include "ArtPlan.h"

namespace artgen
{

// Paints the product deck: the graphite panel behind the whole editor, in logical units
// through the context's transform, so each resolution is drawn natively.
class DeckPainter
{
public:
    explicit DeckPainter(const ArtPlan& artPlan) : plan(artPlan) {}

    // pressedFace: one key drawn pressed (for the state crops), or null.
    void paint(juce::Graphics& g, const juce::Rectangle<float>* pressedFace) const;

    // Fine grain over opaque pixels, a function of the deck pixel position only, so crops
    // cut from anywhere match the deck around them.
    static void grain(juce::Image& image, int originX, int originY);

    // The whole deck at a tag, and one state crop cut at its pixel rectangle.
    juce::Image deck(int tag) const;
    juce::Image stateCrop(const CropSpec& crop, int tag) const;

private:
    void keyFace(juce::Graphics& g, juce::Rectangle<float> face, bool pressed) const;
    void seat(juce::Graphics& g, const SeatSpec& seat) const;
    static void innerShadow(juce::Graphics& g, const juce::Path& shape, float depth, float alpha);

    const ArtPlan& plan;
};

} // namespace artgen
