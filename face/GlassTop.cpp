#include "face/GlassTop.h"

#include "face/FaceArt.h"
#include "family/art/Blit.h"

#include <algorithm>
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
    // The corners lie in four squares; a repaint of the stage's inside (a frame's lamps)
    // then costs no path clip over the whole repainted area.
    const int c = (int) std::ceil(radius) + 1;
    juce::RectangleList<int> squares;
    for (const auto& at : { rect.getTopLeft(), rect.getTopRight().translated(-c, 0), rect.getBottomLeft().translated(0, -c),
                            rect.getBottomRight().translated(-c, -c) })
        squares.add({ at.x, at.y, c, c });
    if (std::none_of(squares.begin(), squares.end(), [&g](const auto& r) { return g.clipRegionIntersects(r); }))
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

    const auto at = owner.getLocalPoint(this, juce::Point<int>());
    const auto draw = [&] {
        tamrel::family::art::blit(g, deck, s, { -juce::roundToInt((float) at.x * s), -juce::roundToInt((float) at.y * s) });
    };
    // One corner at a time: clipped to all four squares at once, the path's coverage is worked
    // out over every row between them. Where the squares' edges fall between device pixels,
    // the coverage of the rows at their edges depends on the clip's extent, so the four go
    // through one clip there.
    if (s != std::round(s))
    {
        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(squares);
        g.reduceClipRegion(corners);
        draw();
        return;
    }
    for (const auto& square : squares)
    {
        if (! g.clipRegionIntersects(square))
            continue;
        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(square);
        g.reduceClipRegion(corners);
        draw();
    }
}

} // namespace tsn::face
