#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// The roundings the face's geometry is written in; integer results saturate.
namespace tsnui
{

// Nearest integer, halves to even (the default rounding mode), saturated.
inline int roundEven(double v)
{
    return (int) std::clamp(std::nearbyint(v), (double) std::numeric_limits<int>::min(),
                            (double) std::numeric_limits<int>::max());
}

// Nearest integer, halves away from zero, saturated.
inline int roundAway(double v)
{
    return (int) std::clamp(std::round(v), (double) std::numeric_limits<int>::min(),
                            (double) std::numeric_limits<int>::max());
}

inline int floorInt(double v)
{
    return (int) std::clamp(std::floor(v), (double) std::numeric_limits<int>::min(),
                            (double) std::numeric_limits<int>::max());
}

inline int ceilInt(double v)
{
    return (int) std::clamp(std::ceil(v), (double) std::numeric_limits<int>::min(),
                            (double) std::numeric_limits<int>::max());
}

} // namespace tsnui
