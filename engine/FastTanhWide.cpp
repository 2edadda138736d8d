/*
 * Applies a tanh drive to four floats at once, each lane with its own gain, mix and freeze.
 * driveFour() first checks that all four lanes suit the wide path, then widens them to doubles for
 * fastTanhFour() and blends the result into the input. When it returns false it has written
 * nothing, so the caller still holds its four inputs. Both functions need a CPU with AVX.
 */
#include "engine/FastTanh.h"

#include <immintrin.h>

namespace tsn
{

// fastTanh()'s arithmetic on four doubles, lane for lane, without fused
// multiply-adds, so each lane rounds to fastTanh()'s float.
__attribute__((target("avx"))) static __m256d fastTanhFour(__m256d x) noexcept
{
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d a = _mm256_andnot_pd(signBit, x);

    const __m256d x2 = _mm256_mul_pd(x, x);
    __m256d series = _mm256_sub_pd(_mm256_set1_pd(2.0 / 15.0), _mm256_mul_pd(x2, _mm256_set1_pd(17.0 / 315.0)));
    series = _mm256_add_pd(_mm256_set1_pd(-1.0 / 3.0), _mm256_mul_pd(x2, series));
    series = _mm256_mul_pd(x, _mm256_add_pd(one, _mm256_mul_pd(x2, series)));

    // e^(2a) is split into 2^k e^z with k the nearest integer, which keeps |z| below 0.35. For a =
    // 1: y = 2.885, k = 3, z = -0.0794, and 8 e^z = 7.389 gives t = 1 - 2 / 8.389 = 0.7616.
    const __m256d y = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), a), _mm256_set1_pd(1.4426950408889634));
    const __m128i k = _mm256_cvttpd_epi32(_mm256_add_pd(y, _mm256_set1_pd(0.5)));
    const __m256d z = _mm256_mul_pd(_mm256_sub_pd(y, _mm256_cvtepi32_pd(k)), _mm256_set1_pd(0.6931471805599453));
    __m256d p = _mm256_set1_pd(1.0 / 3628800.0);
    constexpr double coefficients[] = { 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
                                        1.0 / 24.0,     1.0 / 6.0,     0.5,          1.0,          1.0 };
    for (const double c : coefficients)
        p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(c));
    const __m128i e = _mm_add_epi32(k, _mm_set1_epi32(1023));
    // AVX alone has no 256-bit integer shift, so 2^k is built from its exponent bits in two
    // halves.
    const __m128i low = _mm_slli_epi64(_mm_unpacklo_epi32(e, _mm_setzero_si128()), 52);
    const __m128i high = _mm_slli_epi64(_mm_unpackhi_epi32(e, _mm_setzero_si128()), 52);
    const __m256d scale = _mm256_castsi256_pd(_mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1));
    const __m256d t = _mm256_sub_pd(one, _mm256_div_pd(_mm256_set1_pd(2.0), _mm256_add_pd(_mm256_mul_pd(p, scale), one)));
    const __m256d full = _mm256_or_pd(t, _mm256_and_pd(x, signBit)); // t >= 0: copysign

    // Near zero the quotient form loses digits by cancellation, so lanes below 0.01 take the
    // series.
    return _mm256_blendv_pd(full, series, _mm256_cmp_pd(a, _mm256_set1_pd(0.01), _CMP_LT_OQ));
}

__attribute__((target("avx"))) bool driveFour(float* f, const float* gain, const float* mix,
                                              const float* freeze) noexcept
{
    const __m128 g = _mm_loadu_ps(gain);
    const __m128 m = _mm_loadu_ps(mix);
    const __m128 active = _mm_and_ps(_mm_cmpgt_ps(m, _mm_set1_ps(0.0001f)), _mm_cmpgt_ps(g, _mm_set1_ps(1.0e-6f)));
    const __m128 in = _mm_loadu_ps(f);
    const __m256d driven = _mm256_cvtps_pd(_mm_mul_ps(in, g));
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), driven);
    // The ordered compare is false for NaN, so a NaN lane returns false too.
    if (_mm_movemask_ps(active) != 15
        || _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(10.0), _CMP_LT_OQ)) != 15)
        return false;

    const __m128 t = _mm256_cvtpd_ps(fastTanhFour(driven));
    const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_loadu_ps(freeze));
    // With in = 0.5, g = 2, mix 1 and freeze 0 the result is 0.7616 / 2 = 0.3808; freeze 1 keeps
    // the input.
    const __m128 delta = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_div_ps(t, g), in), m), keep);
    _mm_storeu_ps(f, _mm_add_ps(in, delta));
    return true;
}

} // namespace tsn
