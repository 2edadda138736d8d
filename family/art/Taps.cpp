/*
 * Works out, for each target pixel along one axis, where its source pixels begin and how much each
 * contributes. The constructor fills both arrays for the whole run, and feasible tells beforehand
 * whether the scale and run suit it.
 */
#include "family/art/Taps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamrel::family::art
{
namespace
{
double widening(double scale) noexcept
{
    return std::max(1.0 / scale, 1.0);
}
} // namespace

// The quotient is 0/0 at zero, so its limit of 1 is returned there.
double Taps::kernel(double x) noexcept
{
    constexpr double pi = 3.141592653589793;
    const double a = std::abs(x);
    if (a < 1e-9)
        return 1.0;
    if (a < 3.0)
        return 3.0 * std::sin(pi * x) * std::sin(pi * x / 3.0) / ((pi * x) * (pi * x));
    return 0.0;
}

bool Taps::feasible(int start, int count, double scale) noexcept
{
    if (! std::isfinite(scale) || scale <= 0.0 || count < 0)
        return false;
    const double b = widening(scale);
    const double n = 2.0 * std::ceil(3.0 * b) + 1.0;
    const double lastCentre = ((double) start + (double) count + 0.5) / scale;
    const double firstCentre = ((double) start + 0.5) / scale;
    // Half the int32 range leaves room for the source indices, which are stored as int32_t.
    const double limit = (double) std::numeric_limits<int32_t>::max() / 2;
    return n * (double) std::max(count, 1) <= (double) (1 << 26) && std::abs(lastCentre) + n < limit
           && std::abs(firstCentre) + n < limit;
}

Taps::Taps(int start, int count, double scale)
{
    const double b = widening(scale);
    taps = 2 * (int32_t) std::ceil(3.0 * b) + 1;
    first.resize((size_t) std::max(count, 0));
    weights.resize((size_t) std::max(count, 0) * (size_t) taps);

    for (int i = 0; i < count; ++i)
    {
        // Pixel centres lie at half positions. With scale 0.5 and target 0, c is 0.5, the reach is
        // 6 and the 13 taps start at -5.
        const double c = ((double) start + i + 0.5) / scale - 0.5;
        const auto f = (int32_t) std::ceil(c - 3.0 * b);
        first[(size_t) i] = f;
        float* w = weights.data() + (size_t) i * (size_t) taps;
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            const double k = kernel(((double) f + j - c) / b);
            w[j] = (float) k;
            sum += k;
        }
        // Normalising to a sum of 1 keeps flat areas at their original level.
        if (sum != 0.0)
            for (int j = 0; j < taps; ++j)
                w[j] = (float) ((double) w[j] / sum);
    }
}

} // namespace tamrel::family::art
