/*
 * Paints the deck with a direct pixel copy when the canvas allows it and with the general blit
 * otherwise, holding on to the image in both cases until a reset.
 */
#include "editor/DeckCopy.h"

#include "family/art/Blit.h"
#include "stage/DeviceCanvas.h"

#include <cmath>

namespace tsn
{

void DeckCopy::draw(juce::Graphics& g, const juce::Image& deck, float scale)
{
    const tsn::stage::DeviceCanvas canvas(g);
    const auto offset = canvas.offset();
    // The scale must match exactly and both offsets must be whole pixels, so an offset of 10.5
    // takes the blit.
    const bool aligned = canvas.isValid() && deck.isValid() && canvas.scale() == scale
                      && offset.x == std::round(offset.x) && offset.y == std::round(offset.y);
    const bool widened = deck.getFormat() == juce::Image::RGB && canvas.format() == juce::Image::ARGB;
    from = deck;
    if (aligned && (deck.getFormat() == canvas.format() || widened))
        canvas.copy(deck, offset.toInt());
    else
        tamrel::family::art::blit(g, deck, scale, {});
}

void DeckCopy::reset()
{
    from = {};
}

} // namespace tsn
