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
    const bool aligned = canvas.isValid() && deck.isValid() && canvas.scale() == scale
                      && offset.x == std::round(offset.x) && offset.y == std::round(offset.y);
    if (! aligned || deck.getFormat() == canvas.format() || canvas.format() != juce::Image::ARGB)
    {
        if (aligned && deck.getFormat() == canvas.format())
            canvas.copy(deck, offset.toInt());
        else
            tamrel::family::art::blit(g, deck, scale, {});
        return;
    }
    // A new deck (size, scale or art) is a new image: the copy is remade from it.
    if (from.getPixelData() != deck.getPixelData() || ! argb.isValid())
    {
        from = deck;
        argb = deck.convertedToFormat(juce::Image::ARGB);
    }
    canvas.copy(argb, offset.toInt());
}

void DeckCopy::reset()
{
    from = {};
    argb = {};
}

} // namespace tsn
