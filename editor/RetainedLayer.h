#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tsn
{

// Keeps the pixels an opaque component and its children painted, outside one area that
// animates, so that repainting what has not changed since (the window uncovered, a host
// asking for the whole window) copies them instead of painting them again. Every repaint
// the component or a child asks for marks its area as not kept, as the window's own
// repaints do; the animated area is always painted.
//
// Only kept at whole device scales with the component on whole device pixels, where a
// rectangle of the component's own pixels is a rectangle of device pixels; elsewhere the
// component paints as it would with no layer, and nothing is kept.
class RetainedLayer : public juce::CachedComponentImage
{
public:
    // `animated` gives the area never kept, in the owner's coordinates.
    RetainedLayer(juce::Component& owner, std::function<juce::Rectangle<int>()> animated);

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // What is kept, in the owner's coordinates, and at which device scale (0: nothing).
    const juce::RectangleList<int>& keptArea() const noexcept { return kept; }
    int keptScale() const noexcept { return scale; }
    // Pixels copied instead of painted by the last paint; for tests and the bench.
    juce::int64 lastCopiedPixels() const noexcept { return copied; }

private:
    void noteChange(juce::Rectangle<int> area);
    void keepPainted(juce::Graphics& g, const juce::RectangleList<int>& painted, juce::Point<int> at);

    juce::Component& owner;
    std::function<juce::Rectangle<int>()> animatedArea;
    juce::Image pixels; // RGB: only fully opaque pixels are kept
    juce::RectangleList<int> kept, spoiled, changed, lastPainted;
    int scale = 0;
    juce::Point<int> seenSize;
    int trimCount = -1;
    juce::uint64 placement = 0;
    bool painting = false;
    juce::int64 copied = 0;
};

} // namespace tsn
