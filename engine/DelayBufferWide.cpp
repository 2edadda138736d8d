/*
 * Holds the precise reads that work on four doubles at once, and the run-time test that tells
 * callers whether the processor can execute them. The functions carry the AVX target themselves,
 * so a caller has to check hasWideVectors() before using them. Each read clamps the delays, splits
 * them into whole part and fraction, gathers four nodes per sample through the header's loaders
 * and evaluates one cubic per lane, with readAt()'s results.
 */
#include "engine/DelayBuffer.h"

#include <immintrin.h>

namespace tsn
{

namespace
{
// The cubic through four nodes at fraction x, in readAt()'s order of operations.
// Halving by a product with 0.5 rounds as the division does.
__attribute__((target("avx"))) inline __m256d cubicWide(__m256d x, __m128 p2, __m128 p1, __m128 p0,
                                                         __m128 pm1) noexcept
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d half = _mm256_set1_pd(0.5);
    // The sixth stays a division: 1/6 has no exact double, so a product with it could round
    // differently from readAt().
    const __m256d six = _mm256_set1_pd(6.0);
    const __m256d xm1 = _mm256_sub_pd(x, one);
    const __m256d xm2 = _mm256_sub_pd(x, two);
    const __m256d xp1 = _mm256_add_pd(x, one);
    const __m256d negX = _mm256_xor_pd(x, _mm256_set1_pd(-0.0));
    const __m256d t0 = _mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(negX, xm1), xm2), six),
                                     _mm256_cvtps_pd(pm1));
    const __m256d t1 = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(xp1, xm1), xm2), half),
                                     _mm256_cvtps_pd(p0));
    const __m256d t2 = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(x, xp1), xm2), half),
                                     _mm256_cvtps_pd(p1));
    const __m256d t3 = _mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(x, xp1), xm1), six),
                                     _mm256_cvtps_pd(p2));
    return _mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(t0, t1), t2), t3);
}
} // namespace

bool DelayBuffer::hasWideVectors() noexcept
{
    // The lambda runs on the first call and later calls return the stored answer.
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return wide;
}

// The arithmetic of readPairAt(), lane for lane, without fused multiply-adds.
__attribute__((target("avx"))) void DelayBuffer::readTwoPairsAt(const DelayBuffer& a, const DelayBuffer& b,
                                                                int writePosA, int writePosB,
                                                                const double (&delaysA)[2],
                                                                const double (&delaysB)[2], float (&outA)[2],
                                                                float (&outB)[2]) noexcept
{
    const int nextA = (writePosA + 1) & a.mask;
    const int nextB = (writePosB + 1) & b.mask;
    // An empty line has no limit to clamp to, as size - 6 would be negative. The pair read gives 0
    // for it and still reads the other line.
    if (a.size == 0 || b.size == 0)
    {
        readPairAt(a, b, writePosA, writePosB, delaysA[0], delaysB[0], outA[0], outB[0]);
        readPairAt(a, b, nextA, nextB, delaysA[1], delaysB[1], outA[1], outB[1]);
        return;
    }

    // Lanes: a now, a next, b now, b next. max() of a NaN gives its second operand: 3.
    __m256d delay = _mm256_set_pd(delaysB[1], delaysB[0], delaysA[1], delaysA[0]);
    delay = _mm256_max_pd(delay, _mm256_set1_pd(3.0));
    const auto limitA = static_cast<double>(a.size - 6);
    const auto limitB = static_cast<double>(b.size - 6);
    // Each line brings its own limit, so the two may differ in size.
    delay = _mm256_min_pd(delay, _mm256_set_pd(limitB, limitB, limitA, limitA));
    const __m128i whole = _mm256_cvttpd_epi32(delay);
    const __m256d x = _mm256_sub_pd(delay, _mm256_cvtepi32_pd(whole));
    alignas(16) int n[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(n), whole);

    __m128 p2, p1, p0, pm1;
    // Until the transpose each register holds one read's four nodes, oldest first, whatever its
    // name says. Afterwards p2 holds the oldest node of all four reads, p1 the next, and so on.
    a.loadNodes(writePosA, n[0], p2);
    a.loadNodes(nextA, n[1], p1);
    b.loadNodes(writePosB, n[2], p0);
    b.loadNodes(nextB, n[3], pm1);
    _MM_TRANSPOSE4_PS(p2, p1, p0, pm1);
    const __m256d y = cubicWide(x, p2, p1, p0, pm1);

    const __m128 yf = _mm256_cvtpd_ps(y);
    // The low two lanes are line a's two samples, the high two line b's.
    _mm_storel_pi(reinterpret_cast<__m64*>(outA), yf);
    _mm_storeh_pi(reinterpret_cast<__m64*>(outB), yf);
}

// readFour() with the four samples' coefficients in the lanes of one register.
__attribute__((target("avx"))) void DelayBuffer::readFoursWide(int firstWrite, const double* delays, int groups,
                                                               float* out) const noexcept
{
    // The loop divides nothing by itself: `groups` counts fours, and the caller reads what is left
    // of the run. The line must be prepared, or the limit would be negative.
    const __m256d three = _mm256_set1_pd(3.0);
    const __m256d limit = _mm256_set1_pd(static_cast<double>(size - 6));
    for (int g = 0; g < groups; ++g, firstWrite += 4, delays += 4, out += 4)
    {
        const __m256d delay = _mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(delays), three), limit);
        const __m128i whole = _mm256_cvttpd_epi32(delay);
        const __m256d x = _mm256_sub_pd(delay, _mm256_cvtepi32_pd(whole));

        __m128 p2, p1, p0, pm1;
        // One whole delay for the four samples, or one growing by two per sample, takes the
        // loader's short paths; other patterns and groups near the line's end are gathered sample
        // by sample.
        loadFourNodes(firstWrite, whole, p2, p1, p0, pm1);
        const __m256d y = cubicWide(x, p2, p1, p0, pm1);
        _mm_storeu_ps(out, _mm256_cvtpd_ps(y));
    }
}

} // namespace tsn
