#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tsn
{

// Keeps the pixels an opaque component and its children painted, so that repainting what
// has not changed since (the window uncovered, a host asking for the whole window) copies
// them instead of painting them again. Every repaint the component or a child asks for
// marks its area as not kept, as the window's own repaints do, and an area that changes
// from one paint to the next is not kept until it rests.
//
// Only kept at whole device scales with the component on whole device pixels, where a
// rectangle of the component's own pixels is a rectangle of device pixels; elsewhere the
// component paints as it would with no layer, and nothing is kept.
class RetainedLayer : public juce::CachedComponentImage
{
public:
    explicit RetainedLayer(juce::Component& owner);

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // What is kept, in the owner's coordinates, and at which device scale (0: nothing).
    const juce::RectangleList<int>& keptArea() const noexcept { return kept; }
    int keptScale() const noexcept { return scale; }
    // Pixels copied instead of painted by the last paint; for tests and the bench.
    juce::int64 lastCopiedPixels() const noexcept { return copied; }

    // The same area in bands of rows, pieces that depend on the area alone: the cuts that
    // repeated changes make cannot pile up.
    static juce::RectangleList<int> compacted(const juce::RectangleList<int>& area);

private:
    void noteChange(juce::Rectangle<int> area);
    void keepPainted(const juce::Image& window, const juce::RectangleList<int>& painted, juce::Point<int> at);

    juce::Component& owner;
    juce::Image pixels; // RGB: only fully opaque pixels are kept
    juce::RectangleList<int> kept, spoiled, changed, lastPainted;
    int scale = 0;
    juce::Point<int> seenSize;
    int trimCount = -1;
    int compactedPieces = 0;
    juce::uint64 placement = 0;
    bool painting = false;
    juce::int64 copied = 0;
};

} // namespace tsn
