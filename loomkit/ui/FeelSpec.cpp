#include "loomkit/ui/FeelSpec.h"

#include <algorithm>
#include <cmath>

namespace loomkit::ui
{

namespace
{

// Index of the grid point one step away from grid position t. Positions that
// are a hair off a grid point (rounding from earlier steps or conversions)
// count as on it, so they move a whole step instead of snapping in place.
double nextGridIndex(double t, int direction)
{
    const double nearest = std::round(t);
    if (std::abs(t - nearest) < 0.001)
        return nearest + direction;
    return direction > 0 ? std::ceil(t) : std::floor(t);
}

double limit(double value, double lo, double hi)
{
    if (value < lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}

} // namespace

double stepOnGrid(double value, int direction, const FeelSpec& spec, bool fine,
                  double boundA, double boundB)
{
    const double lo = std::min(boundA, boundB);
    const double hi = std::max(boundA, boundB);
    const double s = fine ? spec.fine : spec.coarse;
    double result = value;

    switch (spec.kind)
    {
        case FeelSpec::fractionOfRange:
            if (hi > lo && s > 0.0)
            {
                const double t = (value - lo) / (hi - lo) / s;
                result = limit(s * nextGridIndex(t, direction), 0.0, 1.0) * (hi - lo) + lo;
            }
            break;

        case FeelSpec::linearGrid:
            if (s > 0.0)
            {
                const double t = (value - spec.origin) / s;
                result = s * nextGridIndex(t, direction) + spec.origin;
            }
            break;

        case FeelSpec::ratioGrid:
            if (s > 1.0)
            {
                const double reference = spec.origin > 0.0 ? spec.origin : 1.0;
                const double t = std::log(std::max(value, 0.000001) / reference) / std::log(s);
                result = reference * std::pow(s, nextGridIndex(t, direction));
            }
            break;

        default:
            break;
    }

    return limit(result, lo, hi);
}

double stepProportion(double proportion, int direction, double step)
{
    if (!(step > 0.0))
        return proportion;
    return limit(step * nextGridIndex(proportion / step, direction), 0.0, 1.0);
}

} // namespace loomkit::ui
