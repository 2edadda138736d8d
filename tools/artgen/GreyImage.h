#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace artgen
{

// An 8-bit greyscale picture: the lights, which the art store adds as light.
struct GreyImage
{
    GreyImage(int w, int h) : width(w), height(h), pixels((size_t) w * (size_t) h, 0) {}

    uint8_t& at(int x, int y) { return pixels[(size_t) y * (size_t) width + (size_t) x]; }
    uint8_t at(int x, int y) const { return pixels[(size_t) y * (size_t) width + (size_t) x]; }

    int width, height;
    std::vector<uint8_t> pixels;
};

} // namespace artgen
