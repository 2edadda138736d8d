#include "face/GlassTop.h"

#include "face/FaceArt.h"
#include "family/art/Blit.h"

#include <cmath>

namespace tsn::face
{

GlassTop::GlassTop(juce::Component& o) : owner(o)
{
    setInterceptsMouseClicks(false, false);
}

void GlassTop::paint(juce::Graphics& g)
{
    paintCorners(g);
}

void GlassTop::paintCorners(juce::Graphics& g)
{
    if (rect.isEmpty() || ! (radius > 0.0f))
        return;
    const float s = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::roundToInt((float) owner.getWidth() * s), h = juce::roundToInt((float) owner.getHeight() * s);
    auto& store = art();
    const auto deck = store.ask(*this, {}, [w, h](tamrel::family::art::Store& st) { return st.deck("beldeck", w, h); }, nullptr);
    if (! deck.isValid())
        return;

    juce::Path corners;
    corners.addRectangle(rect.toFloat());
    corners.addRoundedRectangle(rect.toFloat(), radius);
    corners.setUsingNonZeroWinding(false);

    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(corners);
    const auto at = owner.getLocalPoint(this, juce::Point<int>());
    tamrel::family::art::blit(g, deck, s, { -juce::roundToInt((float) at.x * s), -juce::roundToInt((float) at.y * s) });
}

} // namespace tsn::face
