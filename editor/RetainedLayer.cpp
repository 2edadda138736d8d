#include "editor/RetainedLayer.h"

#include "family/art/DeviceCanvas.h"
#include "family/art/Pixels.h"
#include "family/art/Store.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tsn
{
namespace
{

int floorDiv(int a, int b) noexcept
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int ceilDiv(int a, int b) noexcept
{
    return -floorDiv(-a, b);
}

// Where each child lies and whether it shows. A child moved while its window is not showing
// asks for no repaint, so the kept pixels are checked against this before each use.
juce::uint64 placementOf(const juce::Component& c) noexcept
{
    juce::uint64 h = 1469598103934665603ull;
    const auto mix = [&h](juce::uint64 v) { h = (h ^ v) * 1099511628211ull; };
    for (int i = 0; i < c.getNumChildComponents(); ++i)
    {
        const auto* child = c.getChildComponent(i);
        const auto b = child->getBounds();
        mix(reinterpret_cast<std::uintptr_t>(child));
        mix((static_cast<juce::uint64>(static_cast<juce::uint32>(b.getX())) << 32) | static_cast<juce::uint32>(b.getY()));
        mix((static_cast<juce::uint64>(static_cast<juce::uint32>(b.getWidth())) << 32)
            | static_cast<juce::uint32>(b.getHeight()));
        mix(child->isVisible() ? 1u : 0u);
        if (child->isVisible())
            mix(placementOf(*child));
    }
    return h;
}

} // namespace

RetainedLayer::RetainedLayer(juce::Component& c) : owner(c)
{
}

void RetainedLayer::noteChange(juce::Rectangle<int> area)
{
    if (painting)
        spoiled.add(area);
    changed.add(area);
    // Many small changes count as one over all of them.
    if (changed.getNumRectangles() > 64)
        changed = juce::RectangleList<int>(changed.getBounds());
}

// Bands of rows, each band's runs joined where they touch and neighbouring bands with the
// same runs joined: time linear in the pieces per band, where the list's own merging grows
// with their square.
juce::RectangleList<int> RetainedLayer::compacted(const juce::RectangleList<int>& area)
{
    std::vector<juce::Rectangle<int>> pieces(area.begin(), area.end());
    std::vector<int> edges;
    for (const auto& r : pieces)
    {
        edges.push_back(r.getY());
        edges.push_back(r.getBottom());
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    juce::RectangleList<int> out;
    std::vector<juce::Range<int>> runs, previous;
    int previousTop = 0;
    const auto flush = [&](int bottom) {
        for (const auto& run : previous)
            out.addWithoutMerging({ run.getStart(), previousTop, run.getLength(), bottom - previousTop });
    };
    for (size_t band = 0; band + 1 < edges.size(); ++band)
    {
        tamrel::family::art::DeviceCanvas::runsOfBand(pieces, edges[band], edges[band + 1], runs);
        if (runs != previous)
        {
            flush(edges[band]);
            previous = runs;
            previousTop = edges[band];
        }
    }
    if (!edges.empty())
        flush(edges.back());
    return out;
}

bool RetainedLayer::invalidateAll()
{
    kept.clear();
    noteChange(owner.getLocalBounds());
    return true;
}

bool RetainedLayer::invalidate(const juce::Rectangle<int>& area)
{
    kept.subtract(area);
    noteChange(area);
    return true;
}

void RetainedLayer::releaseResources()
{
    pixels = {};
    kept.clear();
    scale = 0;
    seenSize = {};
}

void RetainedLayer::paint(juce::Graphics& g)
{
    copied = 0;
    const tamrel::family::art::DeviceCanvas canvas(g);
    const float s = canvas.scale();
    const auto offset = canvas.offset();
    const bool whole = canvas.isValid() && canvas.format() == juce::Image::ARGB && s >= 1.0f && s <= 4.0f
                    && s == std::round(s) && offset.x == std::round(offset.x) && offset.y == std::round(offset.y)
                    && owner.getAlpha() == 1.0f && owner.getComponentEffect() == nullptr;
    if (!whole)
    {
        releaseResources();
        owner.paintEntireComponent(g, false);
        return;
    }

    const int k = static_cast<int>(s);
    const auto bounds = owner.getLocalBounds();
    const int trims = tamrel::family::art::Store::get().getTrimCount();
    const auto placed = placementOf(owner);
    const juce::Point<int> size(bounds.getWidth() * k, bounds.getHeight() * k);
    if (k != scale || pixels.getBounds().getBottomRight() != size)
    {
        pixels = {};
        kept.clear();
        // The first paint at a size, as a window opens or while it is being resized, is not
        // held up by making the image: keeping starts with the next paint.
        if (k == scale && size == seenSize && !bounds.isEmpty())
            pixels = juce::Image(juce::Image::RGB, size.x, size.y, false, juce::SoftwareImageType());
        scale = k;
        seenSize = size;
    }
    if (trims != trimCount || placed != placement)
        kept.clear();
    trimCount = trims;
    placement = placed;

    // The clip in the owner's whole pixels: those it covers entirely, and those it touches.
    const juce::Point<int> at(static_cast<int>(offset.x), static_cast<int>(offset.y));
    juce::RectangleList<int> covered, touched;
    for (auto r : canvas.clipRegion())
    {
        r -= at;
        const int x0 = ceilDiv(r.getX(), k), y0 = ceilDiv(r.getY(), k);
        const int x1 = floorDiv(r.getRight(), k), y1 = floorDiv(r.getBottom(), k);
        if (x1 > x0 && y1 > y0)
            covered.addWithoutMerging({ x0, y0, x1 - x0, y1 - y0 });
        touched.add(juce::Rectangle<int>::leftTopRightBottom(floorDiv(r.getX(), k), floorDiv(r.getY(), k),
                                                             ceilDiv(r.getRight(), k), ceilDiv(r.getBottom(), k)));
    }

    auto fromKept = covered;
    fromKept.clipTo(kept);
    auto toPaint = touched;
    toPaint.subtract(fromKept);

    if (!fromKept.isEmpty() && pixels.isValid())
    {
        const juce::Graphics::ScopedSaveState state(g);
        if (g.reduceClipRegion(fromKept))
        {
            const tamrel::family::art::DeviceCanvas keptCanvas(g);
            keptCanvas.copy(pixels, at);
            for (const auto& r : keptCanvas.clipRegion())
                copied += static_cast<juce::int64>(r.getWidth()) * r.getHeight();
        }
    }
    // What changed again since it was last painted animates: keeping it would cost a copy
    // on every frame that paints it.
    auto animating = lastPainted;
    animating.clipTo(changed);
    changed.clear();
    lastPainted = toPaint;
    if (toPaint.isEmpty())
        return;

    spoiled.clear();
    painting = true;
    {
        const juce::Graphics::ScopedSaveState state(g);
        if (g.reduceClipRegion(toPaint))
            owner.paintEntireComponent(g, false);
    }
    painting = false;

    auto painted = toPaint;
    painted.clipTo(covered);
    painted.subtract(spoiled);
    painted.subtract(animating);
    spoiled.clear();
    keepPainted(canvas.image(), painted, at);
}

void RetainedLayer::keepPainted(const juce::Image& window, const juce::RectangleList<int>& painted,
                                juce::Point<int> at)
{
    if (painted.isEmpty() || !pixels.isValid())
        return;
    const juce::Image::BitmapData from(window, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(pixels, juce::Image::BitmapData::writeOnly);
    const auto inWindow = window.getBounds() - at;
    for (auto r : painted)
    {
        r = (r * scale).getIntersection(pixels.getBounds()).getIntersection(inWindow);
        if (r.isEmpty())
            continue;
        bool opaque = true;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            opaque &= tamrel::family::art::narrowRow(to.getPixelPointer(r.getX(), y),
                                      from.getPixelPointer(r.getX() + at.x, y + at.y), r.getWidth());
        // What a scale's pixels cannot say exactly in the owner's is not kept either.
        if (opaque && r.getX() % scale == 0 && r.getY() % scale == 0 && r.getWidth() % scale == 0
            && r.getHeight() % scale == 0)
            kept.add({ r.getX() / scale, r.getY() / scale, r.getWidth() / scale, r.getHeight() / scale });
    }
    if (kept.getNumRectangles() > std::max(64, 2 * compactedPieces))
    {
        kept = compacted(kept);
        compactedPieces = kept.getNumRectangles();
    }
}

} // namespace tsn
