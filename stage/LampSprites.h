#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The eight parts of a stage lamp, baked for one light colour. The round parts are
// size x size device pixels; the streaks and glows have fixed sizes that the painter scales.
namespace tsn::stage
{

inline constexpr std::array<const char*, 8> lampPartNames { "lens", "core", "top", "ring",
                                                            "flare", "tail", "pool", "wire" };

// One part (index into lampPartNames), premultiplied ARGB in the software image type.
juce::Image bakeLampPart(int part, juce::Colour light, int size);

} // namespace tsn::stage
