#pragma once

namespace loomkit::ui
{

// A control's step grid (how far one key press or wheel notch moves it, coarse
// and fine) and the drag feel of its slider. Plain value, copied freely.
struct FeelSpec
{
    static constexpr int fractionOfRange = 0; // steps are fractions of the range
    static constexpr int linearGrid = 1;      // steps are value units on a grid through `origin`
    static constexpr int ratioGrid = 2;       // steps are factors on a geometric grid through `origin`

    int kind = fractionOfRange;
    double coarse = 0.05;
    double fine = 0.01;
    double origin = 0.0;           // ratio grid: the reference value, 0 or below counts as 1
    double fineDragFactor = 0.1;
    double snapStep = 0.0;         // 0 or below: no magnetic snapping while dragging
    double snapTolerance = 0.15;
    double detentValue = 0.0;
    double detentWidth = 0.0;      // 0 or below: no detent
    bool resetOnDoubleClick = true;
    double resetValue = 0.0;
};

// `value` moved one step towards the sign of `direction` on the feel's grid
// (the fine step when `fine`), limited to the range between the two bounds,
// which may come in either order. A value on the grid (within 0.001 of a grid
// point) moves by `direction` steps; a value between grid points first lands
// on the next grid point in the direction of travel.
double stepOnGrid(double value, int direction, const FeelSpec& spec, bool fine,
                  double boundA, double boundB);

// The same rule for a fraction-of-range grid applied to a normalised position
// (0..1) instead of a linear range, so that a parameter's or slider's own
// mapping (skew included) decides where the steps land. A step of 0 or below
// leaves the position unchanged; the result is limited to 0..1.
double stepProportion(double proportion, int direction, double step);

} // namespace loomkit::ui
