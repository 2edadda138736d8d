#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tsn
{

// Draws the editor's deck. The art store keeps decks as RGB; when the deck lands pixel for
// pixel on the renderer's own image it is copied row by row, widened to ARGB on the way
// into an ARGB window image, in one pass over the pixels.
class DeckCopy
{
public:
    void draw(juce::Graphics& g, const juce::Image& deck, float scale);
    // Forgets the deck last drawn.
    void reset();

    // The deck last drawn; for tests.
    const juce::Image& source() const noexcept { return from; }

private:
    juce::Image from;
};

} // namespace tsn
