#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tsn
{

// tanh of a float for the loop's saturators, without a library call: exp(2|x|)
// from a polynomial in double, so the float result is within an ulp of tanh
// (far inside 1e-6 relative) over every float.
inline float fastTanh(float value) noexcept
{
    const double x = value;
    const double a = std::abs(x);
    if (!(a < 10.0))
        return a >= 10.0 ? std::copysign(1.0f, value) : value; // tanh(10) is 1 in float; NaN stays NaN
    if (a < 0.01)
    {
        // Odd series: the next term is below 1e-20 of the result here.
        const double x2 = x * x;
        return static_cast<float>(x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 - x2 * (17.0 / 315.0)))));
    }

    // exp(2a) = 2^k 2^f with |f| <= 1/2; 2^f from its series to degree 10.
    const double y = 2.0 * a * 1.4426950408889634;
    const int k = static_cast<int>(y + 0.5);
    const double z = (y - k) * 0.6931471805599453;
    double p = 1.0 / 3628800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z + 1.0 / 40320.0;
    p = p * z + 1.0 / 5040.0;
    p = p * z + 1.0 / 720.0;
    p = p * z + 1.0 / 120.0;
    p = p * z + 1.0 / 24.0;
    p = p * z + 1.0 / 6.0;
    p = p * z + 0.5;
    p = p * z + 1.0;
    p = p * z + 1.0;
    const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    const double t = 1.0 - 2.0 / (p * scale + 1.0);
    return static_cast<float>(std::copysign(t, x));
}

// The loop's drive on four consecutive samples, in place:
// f += (fastTanh(f * gain) / gain - f) * mix * (1 - freeze), lane for lane the
// same floats, four per instruction. Only where DelayBuffer::hasWideVectors().
// False, with nothing written, where a sample is not driven or its driven
// value is not finite and below 10 in magnitude: those go one by one.
bool driveFour(float* f, const float* gain, const float* mix, const float* freeze) noexcept;

} // namespace tsn
