/*
 * Tabulates the sRGB transfer curve in both directions at construction; the last index of each
 * table stands for 1, so full light and byte 255 map to each other.
 */
#include "family/art/Curve.h"

#include <cmath>

namespace tamrel::family::art
{

Curve::Curve()
{
    for (size_t i = 0; i < toLinear.size(); ++i)
    {
        const double u = (double) i / 255.0;
        toLinear[i] = (float) (u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4));
    }
    for (size_t j = 0; j < toSrgb.size(); ++j)
    {
        const double u = (double) j / 16383.0;
        const double e = u <= 0.0031308 ? 12.92 * u : 1.055 * std::pow(u, 1.0 / 2.4) - 0.055;
        toSrgb[j] = (uint8_t) std::nearbyint(255.0 * e); // halves to even
    }
}

} // namespace tamrel::family::art
