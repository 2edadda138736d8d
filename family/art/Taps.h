#pragma once

#include <cstdint>
#include <vector>

namespace tamrel::family::art
{

// The filter taps of one axis for a run of consecutive target pixels: a three-lobe Lanczos
// kernel, widened by 1 / scale when shrinking so that it also low-passes.
class Taps
{
public:
    // The taps for target pixels start, start + 1, ... start + count - 1 at the scale
    // (target pixels per source pixel).
    Taps(int start, int count, double scale);

    // Taps that fit in memory for such a run; absurd scales do not.
    static bool feasible(int start, int count, double scale) noexcept;

    int32_t taps = 0;               // per target pixel
    std::vector<int32_t> first;     // first source index per target pixel, source space, not clamped
    std::vector<float> weights;     // taps per target pixel, row after row

    static double kernel(double x) noexcept;
};

} // namespace tamrel::family::art
