#pragma once

#include "family/art/Store.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// Small painting helpers shared by the stage's painters.
namespace tsn::stage
{

// The colour's red, green and blue at an opacity, the alpha byte rounded halves to even.
inline juce::Colour rgbAt(juce::Colour colour, float opacity) noexcept
{
    juce::uint8 alpha = 0;
    if (opacity >= 1.0f)
        alpha = 255;
    else if (opacity > 0.0f)
        alpha = static_cast<juce::uint8>(std::nearbyint(opacity * 255.0f));
    return colour.withAlpha(alpha);
}

// The stage's text face: semibold from 13 points up, with extra kerning.
inline juce::Font stageFont(float size, float kerning)
{
    return tamrel::family::art::Store::get().font(size, size >= 13.0f, 0.0f).withExtraKerningFactor(kerning);
}

// A shape is filled against every part of the clip it may touch; against a frame's clip of
// many small parts that costs more than the shape, so it is drawn within its own bounds
// (grown by `margin`), which leaves its pixels as they are.
template <typename Draw>
void drawNear(juce::Graphics& g, juce::Rectangle<float> bounds, float margin, Draw&& draw)
{
    const auto box = bounds.expanded(margin).getSmallestIntegerContainer();
    if (!g.clipRegionIntersects(box))
        return;
    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(box);
    draw();
}

inline float smoothstep(float t) noexcept
{
    return t * t * (3.0f - 2.0f * t);
}

} // namespace tsn::stage
