#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace loomkit::glass
{

// An opacity of 0 to 1 as an alpha byte, rounded; NaN and anything at or
// below 0 is clear, anything from 1 up is opaque.
inline juce::uint8 alphaByte(float opacity) noexcept
{
    if (! (opacity > 0.0f))
        return 0;
    if (opacity >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(std::lround(opacity * 255.0f));
}

} // namespace loomkit::glass
