#pragma once

#include <cmath>
#include <numbers>

namespace tsn
{

// One-pole DC blocker (5 Hz) at the end of each feedback loop, so a loop
// driven by asymmetric machines cannot creep away from zero.
struct DcBlocker
{
    double r = 0.0;
    double gain = 1.0;
    double lastIn = 0.0;
    double lastOut = 0.0;

    void prepare(double sampleRate) noexcept
    {
        r = 1.0 - 2.0 * std::numbers::pi * 5.0 / sampleRate;
        gain = (r + 1.0) * 0.5;
        reset();
    }

    void reset() noexcept
    {
        lastIn = 0.0;
        lastOut = 0.0;
    }

    // A non-finite result comes out as 0 and clears the state, so that one
    // fault can neither poison the line nor keep the blocker stuck.
    float process(float input) noexcept
    {
        const double x = input;
        const double y = x - lastIn + r * lastOut;
        lastIn = x;
        lastOut = y;
        const auto w = static_cast<float>(y * gain);
        if (std::isfinite(w))
            return w;
        reset();
        return 0.0f;
    }
};

} // namespace tsn
