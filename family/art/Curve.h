#pragma once

#include <array>
#include <cstdint>

namespace tamrel::family::art
{

// sRGB to linear light and back, as tables, for adding light like light.
class Curve
{
public:
    Curve();

    std::array<float, 256> toLinear {};    // an sRGB byte to linear light 0..1
    std::array<uint8_t, 16384> toSrgb {};  // linear light (index / 16383) to an sRGB byte
};

} // namespace tamrel::family::art
