/*
 * Places one region of a deck's artwork on screen and paints its patches, focus ring and words.
 * placeOn() has to run first, because it stores the deck rectangle and the scale that the painting
 * methods use to turn design units into component pixels. Artwork is requested at the deck's
 * physical size, while rings and words are drawn directly in logical pixels. Components passed in
 * must share the deck's coordinate space, since their positions are subtracted from it.
 */
#include "family/DeckPart.h"

#include "family/art/Blit.h"
#include "family/art/TextStamps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamrel::family::detail
{

namespace
{

// Clamps before the cast, because converting a double outside the int range is undefined.
int saturate(double v)
{
    return (int) std::clamp(v, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
}

float physicalScale(const juce::Graphics& g)
{
    return std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

} // namespace

DeckPart::DeckPart(Theme t, juce::String s, juce::String r) : theme(std::move(t)), set(std::move(s)), region(std::move(r))
{
}

const art::Region* DeckPart::regionInfo() const
{
    return art::Store::get().region(set, region);
}

juce::Rectangle<int> DeckPart::placeOn(juce::Rectangle<int> deckArea)
{
    deck = deckArea;
    scale = 1.0f;
    auto& store = art::Store::get();
    // The scale comes from the width alone. A missing set or a frame narrower than 1 keeps it at
    // 1, which also avoids a division by zero.
    if (auto* s = store.find(set); s != nullptr && s->frame.x >= 1)
        scale = (float) deck.getWidth() / (float) s->frame.x;

    // Deck and scale are already stored at this point, even when the region is missing and the
    // result is empty.
    const auto* r = regionInfo();
    if (r == nullptr)
        return {};

    // The region grows by one design unit on each side and is then rounded outwards. At scale 1.5,
    // a region at 10 and 20 wide becomes 9 and 22, spanning 13.5 to 46.5, so the result starts at
    // 13 and is 34 wide, before the deck's offset.
    const double left = r->rect.getX() - 1.0, top = r->rect.getY() - 1.0;
    const double width = std::max(r->rect.getWidth() + 2.0, 0.0), height = std::max(r->rect.getHeight() + 2.0, 0.0);
    const double L = left * scale, T = top * scale;
    const double R = L + width * scale, B = T + height * scale;
    return { saturate(std::floor(L) + deck.getX()), saturate(std::floor(T) + deck.getY()),
             saturate(std::ceil(R) - std::floor(L)), saturate(std::ceil(B) - std::floor(T)) };
}

void DeckPart::patch(juce::Graphics& g, const juce::Component& component, const juce::String& state,
                     const std::vector<art::Store::Lit>& lits, const std::vector<art::Lift>& lifts) const
{
    const float p = physicalScale(g);
    const int W = (int) std::nearbyint(deck.getWidth() * (double) p);
    const int H = (int) std::nearbyint(deck.getHeight() * (double) p);

    auto& store = art::Store::get();
    // The lambda captures copies, so it relies on neither this object nor the caller's vectors.
    const auto made = store.ask(const_cast<juce::Component&>(component), component.getLocalBounds(),
                                [set = set, state, lits, W, H, lifts](art::Store& s)
                                { return s.patch(set, state, lits, W, H, lifts); },
                                nullptr);
    // With no image to show, nothing is painted in this pass.
    if (made.image.isNull())
        return;
    // Moves the patch from deck pixels to component pixels. At 2 pixels per unit, a patch at 300
    // on a component 100 units into the deck lands at 300 - 200 = 100.
    const int x = made.rect.getX() - saturate(std::nearbyint((component.getX() - deck.getX()) * (double) p));
    const int y = made.rect.getY() - saturate(std::nearbyint((component.getY() - deck.getY()) * (double) p));
    art::blit(g, made.image, p, { x, y });
}

// Takes the component's position and the face in design units, and insets the ring by 3 units a
// side. With scale 1.5, a face 40 wide gives a ring of 60 - 9 = 51.
void DeckPart::focusRing(juce::Graphics& g, juce::Point<int> at, juce::Rectangle<float> k) const
{
    g.setColour(theme.muted.withAlpha((juce::uint8) 0xd9));
    const float x = (float) (deck.getX() - at.x) + k.getX() * scale + 3.0f * scale;
    const float y = (float) (deck.getY() - at.y) + k.getY() * scale + 3.0f * scale;
    g.drawRoundedRectangle(x, y, std::max(0.0f, k.getWidth() * scale - 6.0f * scale),
                           std::max(0.0f, k.getHeight() * scale - 6.0f * scale), 2.5f * scale, 1.0f);
}

juce::Colour DeckPart::disabledInk() const
{
    return theme.muted.withAlpha((juce::uint8) std::min(255, juce::roundToInt(theme.muted.getAlpha() * theme.disabledAlpha)));
}

// The size stops at 0 but the corner still moves by the full amount.
juce::Rectangle<float> DeckPart::reducedFace(juce::Rectangle<float> r, float by)
{
    return { r.getX() + by, r.getY() + by, std::max(0.0f, r.getWidth() - 2.0f * by),
             std::max(0.0f, r.getHeight() - 2.0f * by) };
}

// Gives the press offset: one design unit rounded to whole physical pixels and never less than
// one. Scale 1.5 at 2 pixels per unit gives 3 / 2 = 1.5, and scale 0.2 at 1 gives 1.
float DeckPart::sink(float s, float physical)
{
    const float p = std::max(1.0f, physical);
    return (float) std::max(1.0, std::round((double) s * p)) / p;
}

void DeckPart::word(juce::Graphics& g, const juce::Component& component, const juce::String& text,
                    juce::Point<float> centre, juce::Colour colour, bool down, const KeyWord& k) const
{
    // The 11-unit minimum applies before scaling, so the text can still end up smaller than 11
    // pixels on a small deck.
    const auto font = art::Store::get().font(std::max(k.size, 11.0f) * scale, k.semibold, 0.0f);
    const float fh = font.getHeight();
    // The text box is 300 units wide and two font heights tall, centred on the given point, hence
    // the shifts by 150 units and one font height. The sink is added after rounding so that a
    // fractional offset is not rounded away.
    const float x = (float) std::nearbyint(centre.x * scale + deck.getX() - component.getX() - 150.0f * scale);
    float y = (float) std::nearbyint(centre.y * scale + deck.getY() - component.getY() - fh);
    if (down)
        y += sink(scale, g.getInternalContext().getPhysicalPixelScaleFactor());

    art::drawTextLine(g, font, colour, text,
                      juce::Rectangle<float>(x, y, (float) std::nearbyint(300.0f * scale), (float) std::nearbyint(2.0f * fh)),
                      juce::Justification::centred);
}

juce::Colour DeckPart::wordInk(bool lit, bool active, bool down, const KeyWord& k, juce::Colour accent) const
{
    if (lit && k.accentWhenLit)
    {
        // Works on a copy, so the caller's accent colours this word without changing the part's
        // theme.
        auto t = theme;
        t.accent = accent;
        return t.updateInk(active, down);
    }
    // Tested before lit, so a pressed word looks the same lit or not unless it uses the accent.
    if (down)
        return theme.textSecondary.interpolatedWith(theme.text, 0.5f);
    if (lit)
        return active ? juce::Colour(0xffffffff) : theme.text;
    return active ? theme.text : theme.textSecondary;
}

} // namespace tamrel::family::detail
