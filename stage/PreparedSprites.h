#pragma once

#include "stage/DeviceCanvas.h"

#include <vector>

// Sprite draws kept at device resolution: each slot holds its sprite already resampled
// to the place and size it was last drawn at, up to whole device pixels. A frame whose
// geometry has not changed blends the kept pixels and resamples nothing.
namespace tsn::stage
{

class PreparedSprites
{
public:
    explicit PreparedSprites(size_t slotCount);

    // Draws `sprite` through `transform` (the component's coordinates) at `opacity` within
    // the device rectangle `limit`, with the pixels g.drawImageTransformed would give.
    void draw(const DeviceCanvas& canvas, size_t slot, const juce::Image& sprite, const juce::AffineTransform& transform,
              float opacity, juce::Rectangle<int> limit);

    size_t size() const noexcept { return slots.size(); }
    int preparations() const noexcept { return prepared; }
    void clear();

    static juce::Rectangle<int> unlimited() noexcept;

private:
    struct Slot
    {
        juce::Image source;
        juce::AffineTransform local;
        juce::Rectangle<int> within;
        juce::Image image;
        std::vector<DeviceCanvas::Span> rows; // the image's rows cut to their visible pixels
    };
    std::vector<Slot> slots;
    int prepared = 0;
};

} // namespace tsn::stage
