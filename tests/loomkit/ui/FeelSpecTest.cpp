/*
 * Pins down the snapping arithmetic of stepOnGrid and stepProportion with worked numbers. The
 * table feeds each row's value, direction, spec and bounds through stepOnGrid and compares the
 * result with a value worked out by hand, covering the linear, ratio and fraction-of-range kinds
 * plus inputs that must leave the value alone. A second test feeds each result back in as the next
 * input, which exposes rounding error that single steps would hide. The last one checks the same
 * snapping on a 0 to 1 scale.
 */
#include "loomkit/ui/FeelSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using loomkit::ui::FeelSpec;

namespace
{

// The kind is a plain int so that a row can pass a number outside the known kinds, as the 7 in the
// table does.
FeelSpec grid(int kind, double coarse, double fine = 0.01, double origin = 0.0)
{
    FeelSpec spec;
    spec.kind = kind;
    spec.coarse = coarse;
    spec.fine = fine;
    spec.origin = origin;
    return spec;
}

struct GridCase
{
    std::string name;
    FeelSpec spec;
    double value;
    int direction;
    bool fine;
    // The bounds may come in either order: a row with 100 and 0 expects the same limit as one with
    // 0 and 100.
    double boundA;
    double boundB;
    double expected;
};

} // namespace

TEST(StepOnGrid, WorkedValues)
{
    const auto linear5 = grid(FeelSpec::linearGrid, 5.0, 1.0);
    const auto ratio11 = grid(FeelSpec::ratioGrid, 1.1, 1.02);
    const auto fraction = grid(FeelSpec::fractionOfRange, 0.05, 0.01);

    // The 0.001 in the row names is measured in steps, not in value units: 14.996 / 5 = 2.9992 is
    // 0.0008 of a step from 3, so it counts as 15 and goes up to 20. Ratio rows count in powers:
    // ln 100 / ln 1.1 is about 48.3, hence 49 above and 48 below.
    const std::vector<GridCase> cases = {
        { "linear: off grid up lands on next point", linear5, 12.0, +1, false, 0, 100, 15.0 },
        { "linear: on grid up moves a whole step", linear5, 15.0, +1, false, 0, 100, 20.0 },
        { "linear: off grid down lands on previous point", linear5, 12.0, -1, false, 0, 100, 10.0 },
        { "linear: within 0.001 of a point counts as on it (up)", linear5, 14.996, +1, false, 0, 100, 20.0 },
        { "linear: within 0.001 of a point counts as on it (down)", linear5, 15.004, -1, false, 0, 100, 10.0 },
        { "linear: fine step", linear5, 12.5, +1, true, 0, 100, 13.0 },
        { "linear: grid through the origin", grid(FeelSpec::linearGrid, 5.0, 1.0, 2.0), 4.0, +1, false, 0, 100, 7.0 },
        { "linear: limited to the top", linear5, 98.0, +1, false, 0, 100, 100.0 },
        { "linear: bounds in either order", linear5, 98.0, +1, false, 100, 0, 100.0 },
        { "linear: limited to the bottom", linear5, 1.0, -1, false, 0, 100, 0.0 },
        { "linear: value below the range comes back to it", linear5, -7.0, +1, false, 0, 100, 0.0 },
        { "linear: zero step leaves the value", grid(FeelSpec::linearGrid, 0.0), 12.0, +1, false, 0, 100, 12.0 },
        { "ratio: next whole power above", ratio11, 100.0, +1, false, 1, 4000, std::pow(1.1, 49) },
        { "ratio: next whole power below", ratio11, 100.0, -1, false, 1, 4000, std::pow(1.1, 48) },
        { "ratio: on grid moves one factor", ratio11, std::pow(1.1, 48), +1, false, 1, 4000, std::pow(1.1, 49) },
        { "ratio: zero counts as 0.000001", ratio11, 0.0, +1, false, 0, 4000, std::pow(1.1, -144) },
        { "ratio: through a reference", grid(FeelSpec::ratioGrid, 2.0, 1.1, 2.0), 5.0, +1, false, 0, 100, 8.0 },
        { "ratio: reference 0 or below counts as 1", grid(FeelSpec::ratioGrid, 2.0, 1.1, -3.0), 5.0, +1, false, 0, 100, 8.0 },
        { "ratio: factor not above 1 leaves the value", grid(FeelSpec::ratioGrid, 1.0), 100.0, +1, false, 1, 4000, 100.0 },
        { "fraction: 5 % of the range", fraction, 12.0, +1, false, 0, 100, 15.0 },
        { "fraction: on grid up", fraction, 15.0, +1, false, 0, 100, 20.0 },
        { "fraction: down", fraction, 12.0, -1, false, 0, 100, 10.0 },
        { "fraction: steps scale with the range", fraction, 12.0, +1, false, 0, 200, 20.0 },
        { "fraction: grid starts at the lower bound", fraction, 21.0, +1, false, 20, 120, 25.0 },
        { "fraction: fine step", fraction, 12.5, +1, true, 0, 100, 13.0 },
        { "fraction: limited to the top", fraction, 100.0, +1, false, 0, 100, 100.0 },
        { "fraction: empty range leaves the value", fraction, 50.0, +1, false, 50, 50, 50.0 },
        { "unknown kind leaves the value", grid(7, 5.0), 12.0, +1, false, 0, 100, 12.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const double got = loomkit::ui::stepOnGrid(c.value, c.direction, c.spec, c.fine, c.boundA, c.boundB);
        // The tolerance grows with the expected value, and the fixed part keeps it above zero for
        // rows that expect 0.
        EXPECT_NEAR(got, c.expected, std::abs(c.expected) * 1e-12 + 1e-12);
    }
}

TEST(StepOnGrid, RepeatedStepsWalkTheGridWithoutDrift)
{
    // Callers loop one step at a time; rounding must never make a step stall.
    const auto ratio = grid(FeelSpec::ratioGrid, std::pow(2.0, 1.0 / 12.0));
    // The factor is the twelfth root of 2, so 120 steps make 2^10 = 1024, well below the upper
    // bound of 4000. One stalled or doubled step would miss by about 6 %.
    double value = 1.0;
    for (int i = 0; i < 120; ++i)
        value = loomkit::ui::stepOnGrid(value, +1, ratio, false, 1.0, 4000.0);
    EXPECT_NEAR(value, 1024.0, 1e-9);
}

TEST(StepProportion, NormalisedGrid)
{
    // 0.52 / 0.05 = 10.4, so up goes to point 11 (0.55) and down to point 10 (0.50).
    EXPECT_NEAR(loomkit::ui::stepProportion(0.52, +1, 0.05), 0.55, 1e-12);
    EXPECT_NEAR(loomkit::ui::stepProportion(0.55, +1, 0.05), 0.60, 1e-12);
    EXPECT_NEAR(loomkit::ui::stepProportion(0.52, -1, 0.05), 0.50, 1e-12);
    // Compared exactly, because a limited result must be the end of the range itself and not a
    // value close to it.
    EXPECT_EQ(loomkit::ui::stepProportion(0.98, +1, 0.05), 1.0);
    EXPECT_EQ(loomkit::ui::stepProportion(0.01, -1, 0.05), 0.0);
    EXPECT_EQ(loomkit::ui::stepProportion(0.52, +1, 0.0), 0.52);
}
