#pragma once

#include <algorithm>

#include <emmintrin.h>

namespace tsn
{
namespace tanhFit
{
// tanh(x) / x as P(x^2) / Q(x^2), fitted for the smallest worst relative error
// over |x| <= limit; beyond it tanh is within 3e-7 of 1.
inline constexpr float limit = 7.9f;
inline constexpr float p0 = 0.99999998343243711055f;
inline constexpr float p1 = 0.12984957589516996139f;
inline constexpr float p2 = 0.0029921481205857276576f;
inline constexpr float p3 = 9.9396424034475088366e-6f;
inline constexpr float p4 = -1.4907571354143307015e-8f;
inline constexpr float p5 = 2.4108501157823743384e-11f;
inline constexpr float q1 = 0.4631827558825130453f;
inline constexpr float q2 = 0.024053303632477991837f;
inline constexpr float q3 = 0.00023809382215757856641f;
} // namespace tanhFit

// tanh of a float for the loop's saturators: an odd rational in float, x held
// at +-7.9 beyond. Within 4e-7 relative of tanh over every float and never
// above 1 in magnitude; NaN stays NaN.
inline float fastTanh(float value) noexcept
{
    using namespace tanhFit;
    const float x = std::min(std::max(value, -limit), limit);
    const float s = x * x;
    const float p = ((((p5 * s + p4) * s + p3) * s + p2) * s + p1) * s + p0;
    const float q = ((q3 * s + q2) * s + q1) * s + 1.0f;
    return x * p / q;
}

// The numerator x * P(x^2) and denominator Q(x^2) of fastTanh() on four lanes,
// x held at +-7.9 beyond.
struct TanhFit
{
    __m128 numerator;
    __m128 denominator;
};

inline TanhFit tanhFitFour(__m128 value) noexcept
{
    using namespace tanhFit;
    // In this operand order a NaN lane passes both clamps.
    const __m128 x = _mm_min_ps(_mm_set1_ps(limit), _mm_max_ps(_mm_set1_ps(-limit), value));
    const __m128 s = _mm_mul_ps(x, x);
    const auto step = [s](__m128 acc, float c) { return _mm_add_ps(_mm_mul_ps(acc, s), _mm_set1_ps(c)); };
    const __m128 p = step(step(step(step(step(_mm_set1_ps(p5), p4), p3), p2), p1), p0);
    const __m128 q = step(step(step(_mm_set1_ps(q3), q2), q1), 1.0f);
    return { _mm_mul_ps(x, p), q };
}

// fastTanh() on four lanes: the same operations, so the same floats.
inline __m128 fastTanhFour(__m128 value) noexcept
{
    const TanhFit fit = tanhFitFour(value);
    return _mm_div_ps(fit.numerator, fit.denominator);
}

// The loop's drive on four consecutive samples in place: within 3e-7 of |f|
// of f += (tanh(f * gain) / gain - f) * mix * (1 - freeze), with fastTanh()'s
// fit and one divide for its quotient and the gain's together. A sample that
// is not driven (mix or gain at the floor) stays as it is.
// driveFour() on four samples in a register.
inline __m128 driveFourValue(__m128 in, const float* gain, const float* mix, const float* freeze) noexcept
{
    const __m128 g = _mm_loadu_ps(gain);
    const __m128 m = _mm_loadu_ps(mix);
    const __m128 active = _mm_and_ps(_mm_cmpgt_ps(m, _mm_set1_ps(0.0001f)), _mm_cmpgt_ps(g, _mm_set1_ps(1.0e-6f)));
    if (_mm_movemask_ps(active) == 0)
        return in;
    const TanhFit fit = tanhFitFour(_mm_mul_ps(in, g));
    const __m128 t = _mm_div_ps(fit.numerator, _mm_mul_ps(fit.denominator, g));
    const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_loadu_ps(freeze));
    const __m128 out = _mm_add_ps(in, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(t, in), m), keep));
    return _mm_or_ps(_mm_and_ps(active, out), _mm_andnot_ps(active, in));
}

inline void driveFour(float* f, const float* gain, const float* mix, const float* freeze) noexcept
{
    _mm_storeu_ps(f, driveFourValue(_mm_loadu_ps(f), gain, mix, freeze));
}

} // namespace tsn
