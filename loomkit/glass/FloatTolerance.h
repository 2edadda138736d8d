#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace loomkit::glass
{

// Float equality with a tolerance: equal within the smallest normal float, or
// within float epsilon times the larger magnitude. Values that are not finite
// only match exactly. (JUCE 7.0.5's approximatelyEqual scales by max(a, b),
// which is no tolerance at all for negative values.)
inline bool nearlyEqual(float a, float b) noexcept
{
    if (! std::isfinite(a) || ! std::isfinite(b))
        return a == b;

    const float difference = std::abs(a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

} // namespace loomkit::glass
