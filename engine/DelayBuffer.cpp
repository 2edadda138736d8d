/*
 * Sizes a power-of-two circular line and reads runs of samples from it at fractional delays
 * through a four-point cubic, several samples per step. prepare() or setSize() comes first: they
 * set the size and the mask that wraps the indices, and run reads on a line without them give
 * zeros. The run reads take whole groups of four in vector code and leave the last few samples to
 * the header's one-sample reads, which do the same arithmetic. Precise reads work in doubles; fast
 * reads split the delay in doubles and go on in floats.
 */
#include "engine/DelayBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tsn
{

namespace
{
// Caps absurd sample rates: 2^26 samples hold 17 s at well over 3 MHz.
constexpr std::int64_t largestSize = std::int64_t { 1 } << 26;
// Keeps the reads' clamp in order: with 16 samples the upper limit, size - 6, is 10 and still
// above the lower limit of 3.
constexpr std::int64_t smallestSize = 16;

// Doubles from 16, so the result is a power of two and size - 1 can serve as the wrap mask. A
// length of 17 gives 32, zero or a negative length gives 16, and a length above the cap gives the
// cap, which is then shorter than asked.
int powerOfTwoAtLeast(std::int64_t length)
{
    std::int64_t size = smallestSize;
    while (size < length && size < largestSize)
        size <<= 1;
    return static_cast<int>(size);
}
} // namespace

int DelayBuffer::sizeFor(double sampleRate)
{
    // The negated comparison also catches NaN, for which a plain `<= 0.0` test would be false.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return static_cast<int>(smallestSize);

    const double wanted = std::ceil(lengthSeconds * sampleRate) + 8.0;
    // Capped while still a double, since converting a value too large for the integer type is
    // undefined. At 48 kHz nothing is capped: 816000 + 8 samples round up to 1048576.
    const double capped = std::min(wanted, static_cast<double>(largestSize));
    return powerOfTwoAtLeast(static_cast<std::int64_t>(capped));
}

void DelayBuffer::prepare(double sampleRate)
{
    setSize(sizeFor(sampleRate));
}

// Size, mask and contents change together because the reads index with the mask and have no other
// bounds check. The choice between fast and precise reads is left as it was.
void DelayBuffer::setSize(int minimumLength)
{
    size = powerOfTwoAtLeast(minimumLength);
    mask = size - 1;
    data.assign(static_cast<std::size_t>(size), 0.0f);
    writeIndex = 0;
}

// The write position stays where it is: in a line of zeros every starting point reads the same.
void DelayBuffer::reset()
{
    std::fill(data.begin(), data.end(), 0.0f);
}

void DelayBuffer::readRun(int firstWrite, const double* delays, int n, bool wide, float* out) const noexcept
{
    int k = 0;
    // Fast mode is tested first, so `wide` matters to precise reads alone. With n = 10 the groups
    // cover 8 samples and the last loop reads the other 2; on an empty line k stays 0 and that
    // loop writes n zeros.
    if (size > 0 && fastReads)
    {
        readFoursFast(firstWrite, delays, n / 4, out);
        k = n & ~3;
    }
    else if (size > 0)
    {
        if (wide)
        {
            readFoursWide(firstWrite, delays, n / 4, out);
            k = n & ~3;
        }
        else
            for (; k + 4 <= n; k += 4)
                readFour(firstWrite + k, delays + k, out + k);
    }
    for (; k < n; ++k)
        out[k] = readAt((firstWrite + k) & mask, delays[k]);
}

void DelayBuffer::prefetchRun(int firstWrite, double firstDelay, double lastDelay, int n) const noexcept
{
    if (size == 0 || n <= 0)
        return;
    // From the oldest node of the first sample to the newest node of the last. With firstWrite
    // 1000, both delays 500.5 and n = 32 this is 498 to 532, which the loop below covers with
    // requests at 496, 512 and 528.
    int low = firstWrite - clampedWhole(firstDelay) - 2;
    int high = firstWrite + n - clampedWhole(lastDelay);
    // A delay that grows by more than one sample per step walks backwards through the line, so its
    // last read lies below its first.
    if (high < low)
        std::swap(low, high);
    // A run's reads span a few lines; a wider span (a grain's wrap) asks for its first lines only.
    constexpr int floatsPerLine = 16;
    high = std::min(high, low + 16 * floatsPerLine);
    const float* line = data.data();
    // Rounds down to a multiple of 16 samples, for a negative low as well; the mask then wraps
    // each request into the line. The cut above leaves at most 17 requests.
    for (int p = low & ~(floatsPerLine - 1); p <= high; p += floatsPerLine)
        _mm_prefetch(reinterpret_cast<const char*>(line + (p & mask)), _MM_HINT_T0);
}

namespace
{
// readAt()'s polynomial in two lanes, its operations in the same order; the
// halvings are multiplications, which round the same.
[[gnu::always_inline]] inline __m128d lagrangeTwo(__m128d x, __m128 nodesP2, __m128 nodesP1, __m128 nodesP0,
                                                  __m128 nodesPm1) noexcept
{
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d six = _mm_set1_pd(6.0);
    const __m128d xm1 = _mm_sub_pd(x, one);
    const __m128d xm2 = _mm_sub_pd(x, two);
    const __m128d xp1 = _mm_add_pd(x, one);
    const __m128d negX = _mm_xor_pd(x, _mm_set1_pd(-0.0));
    const __m128d t0 = _mm_mul_pd(_mm_div_pd(_mm_mul_pd(_mm_mul_pd(negX, xm1), xm2), six), _mm_cvtps_pd(nodesPm1));
    const __m128d t1 = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(xp1, xm1), xm2), half), _mm_cvtps_pd(nodesP0));
    const __m128d t2 = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(x, xp1), xm2), half), _mm_cvtps_pd(nodesP1));
    const __m128d t3 = _mm_mul_pd(_mm_div_pd(_mm_mul_pd(_mm_mul_pd(x, xp1), xm1), six), _mm_cvtps_pd(nodesP2));
    // Summed in readAt()'s order, since regrouping would change the last bits. At x = 0.5 the
    // weights of pm1, p0, p1 and p2 are -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1.
    return _mm_add_pd(_mm_sub_pd(_mm_add_pd(t0, t1), t2), t3);
}
} // namespace

void DelayBuffer::readFour(int firstWrite, const double* delays, float* out) const noexcept
{
    // max() of a NaN gives its second operand: 3, as readAt()'s clamp does.
    const __m128d three = _mm_set1_pd(3.0);
    const __m128d limit = _mm_set1_pd(static_cast<double>(size - 6));
    const __m128d d01 = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(delays), three), limit);
    const __m128d d23 = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(delays + 2), three), limit);
    const __m128i n01 = _mm_cvttpd_epi32(d01);
    const __m128i n23 = _mm_cvttpd_epi32(d23);
    const __m128d x01 = _mm_sub_pd(d01, _mm_cvtepi32_pd(n01));
    const __m128d x23 = _mm_sub_pd(d23, _mm_cvtepi32_pd(n23));

    __m128 p2, p1, p0, pm1;
    // The two pairs of whole delays are joined so that all four samples' nodes load in one go;
    // each node register then has sample k in lane k.
    loadFourNodes(firstWrite, _mm_unpacklo_epi64(n01, n23), p2, p1, p0, pm1);
    // The conversion to doubles takes the two low lanes, so samples 2 and 3 are moved down first.
    const auto high = [](__m128 v) { return _mm_movehl_ps(v, v); };
    const __m128 y01 = _mm_cvtpd_ps(lagrangeTwo(x01, p2, p1, p0, pm1));
    const __m128 y23 = _mm_cvtpd_ps(lagrangeTwo(x23, high(p2), high(p1), high(p0), high(pm1)));
    _mm_storeu_ps(out, _mm_movelh_ps(y01, y23));
}

void DelayBuffer::readFoursFast(int firstWrite, const double* delays, int groups, float* out) const noexcept
{
    // max() of a NaN gives its second operand: 3, as readAt()'s clamp does.
    const __m128d three = _mm_set1_pd(3.0);
    const __m128d limit = _mm_set1_pd(static_cast<double>(size - 6));
    const View line = view();
    for (int g = 0; g < groups; ++g, firstWrite += 4, delays += 4, out += 4)
    {
        const __m128d d01 = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(delays), three), limit);
        const __m128d d23 = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(delays + 2), three), limit);
        _mm_storeu_ps(out, line.readFourFast(firstWrite, d01, d23));
    }
}

void DelayBuffer::readGrainRun(int firstWrite, const double* a, const double* b, const float* wa, const float* wb,
                               int n, float sin, float cos, float* tap1, float* tap2) const noexcept
{
    // A zero with the sign of cos, kept as a term so that the vector lanes and the tail agree down
    // to the sign of a zero result.
    const float silent = 0.0f * cos;
    int k = 0;
    if (size > 0)
    {
        const __m128d three = _mm_set1_pd(3.0);
        const __m128d limit = _mm_set1_pd(static_cast<double>(size - 6));
        const auto clamped = [&](const double* d) { return _mm_min_pd(_mm_max_pd(_mm_loadu_pd(d), three), limit); };
        const __m128 sinFour = _mm_set1_ps(sin);
        const __m128 silentFour = _mm_set1_ps(silent);
        const View line = view();
        for (; k + 4 <= n; k += 4)
        {
            const __m128 va = line.readFourFast<true>(firstWrite + k, clamped(a + k), clamped(a + k + 2));
            const __m128 vb = line.readFourFast<true>(firstWrite + k, clamped(b + k), clamped(b + k + 2));
            const __m128 reversed
                = _mm_add_ps(_mm_mul_ps(va, _mm_loadu_ps(wa + k)), _mm_mul_ps(vb, _mm_loadu_ps(wb + k)));
            _mm_storeu_ps(tap1 + k, _mm_add_ps(silentFour, _mm_mul_ps(reversed, sinFour)));
            _mm_storeu_ps(tap2 + k, silentFour);
        }
    }
    // Also takes the whole run on an empty line, where readAtFast() gives 0.
    for (; k < n; ++k)
    {
        const float reversed = readAtFast(firstWrite + k, a[k]) * wa[k] + readAtFast(firstWrite + k, b[k]) * wb[k];
        tap1[k] = silent + reversed * sin;
        tap2[k] = silent;
    }
}

template <int channels, int taps>
void DelayBuffer::readSteadyRuns(const std::array<SteadyReads<taps>, channels>& reads, int n) noexcept
{
    static_assert(taps == 1 || taps == 2);
    int k = 0;
    // One unprepared line sends every channel to the sample loop below, where readAtFast() gives 0
    // for the empty one and reads the others as usual.
    const bool prepared = std::all_of(reads.begin(), reads.end(), [](const auto& r) { return r.line->size > 0; });
    if (prepared)
    {
        // With limit >= 3, clamping to it before readAt()'s clamp is clamping
        // once to the smaller of the two limits; a NaN still lands on 3.
        __m128d limit[channels], shift[channels], base[channels][taps];
        for (int c = 0; c < channels; ++c)
        {
            const auto& r = reads[static_cast<std::size_t>(c)];
            limit[c] = _mm_set1_pd(std::min(r.limit, static_cast<double>(r.line->size - 6)));
            shift[c] = _mm_set1_pd(r.shift);
            for (int t = 0; t < taps; ++t)
                base[c][t] = _mm_set1_pd(r.base[static_cast<std::size_t>(t)]);
        }
        const __m128d three = _mm_set1_pd(3.0);
        const __m128 zero = _mm_setzero_ps();
        const int groups = n / 4;
        for (int c = 0; c < channels; ++c)
        {
            const auto& r = reads[static_cast<std::size_t>(c)];
            const View line = r.line->view();
            const double* const modulation = r.modulation;
            const std::array<float*, taps> out = r.out;
            const int write = r.firstWrite;
            const __m128d channelShift = shift[c], channelLimit = limit[c];
            const auto tap = [&](int t, int i, __m128d m01, __m128d m23) {
                const __m128d d01 = _mm_min_pd(_mm_max_pd(_mm_add_pd(base[c][t], m01), three), channelLimit);
                const __m128d d23 = _mm_min_pd(_mm_max_pd(_mm_add_pd(base[c][t], m23), three), channelLimit);
                _mm_storeu_ps(out[static_cast<std::size_t>(t)] + i,
                              _mm_add_ps(zero, line.readFourFast(write + i, d01, d23)));
            };
            for (int i = 0; i < 4 * groups; i += 4)
            {
                // Shift and modulation are added before the tap's base, as in the loop for the
                // last samples; another grouping could round differently.
                const __m128d m01 = _mm_add_pd(channelShift, _mm_loadu_pd(modulation + i));
                const __m128d m23 = _mm_add_pd(channelShift, _mm_loadu_pd(modulation + i + 2));
                tap(0, i, m01, m23);
                if constexpr (taps == 2)
                    tap(1, i, m01, m23);
            }
        }
        k = n & ~3;
    }
    for (; k < n; ++k)
        for (const auto& r : reads)
        {
            const double offset = r.shift + r.modulation[k];
            for (int t = 0; t < taps; ++t)
            {
                const auto i = static_cast<std::size_t>(t);
                r.out[i][k] = 0.0f + r.line->readAtFast(r.firstWrite + k, std::min(r.base[i] + offset, r.limit));
            }
        }
}

// The template's body is in this source file, so another source file can link only to the channel
// and tap counts instantiated here. A new combination needs its own line.
template void DelayBuffer::readSteadyRuns<2, 1>(const std::array<SteadyReads<1>, 2>&, int) noexcept;
template void DelayBuffer::readSteadyRuns<2, 2>(const std::array<SteadyReads<2>, 2>&, int) noexcept;
template void DelayBuffer::readSteadyRuns<1, 1>(const std::array<SteadyReads<1>, 1>&, int) noexcept;
template void DelayBuffer::readSteadyRuns<1, 2>(const std::array<SteadyReads<2>, 1>&, int) noexcept;

} // namespace tsn
