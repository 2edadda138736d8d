#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tsn
{

// Draws the editor's deck. The art store keeps decks as RGB; drawn into an ARGB window image
// the renderer converts every pixel on every paint, so an ARGB copy of the deck is kept and
// copied row by row when the deck lands pixel for pixel on the renderer's own image.
class DeckCopy
{
public:
    void draw(juce::Graphics& g, const juce::Image& deck, float scale);
    // Forgets the copy (and the deck it was made from).
    void reset();

    // The deck the copy was made from, and the copy; for tests.
    const juce::Image& source() const noexcept { return from; }
    const juce::Image& copy() const noexcept { return argb; }

private:
    juce::Image from, argb;
};

} // namespace tsn
