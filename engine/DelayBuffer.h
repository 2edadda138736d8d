#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include <emmintrin.h>

namespace tsn
{

// One channel's circular delay line. Delays count samples back from the next
// write: the sample written in the previous step has delay 1.
class DelayBuffer
{
public:
    // Longest time the line must hold: a 16 s loop plus headroom for the taps.
    static constexpr double lengthSeconds = 17.0;

    // Smallest power of two holding ceil(17 s x sampleRate) + 8 samples.
    static int sizeFor(double sampleRate);

    // Allocates and zero-fills the line for the sample rate (not real-time safe).
    void prepare(double sampleRate);

    // Allocates a zero-filled line of the smallest power of two holding
    // `minimumLength` samples (at least 16).
    void setSize(int minimumLength);

    void reset();

    // Precise reads interpolate in doubles; the others in floats, four lanes
    // per instruction, the positions still exact as a whole index and a fraction.
    void setPreciseMath(bool precise) noexcept { fastReads = !precise; }
    bool readsFast() const noexcept { return fastReads; }

    void write(float sample) noexcept
    {
        if (size == 0)
            return;
        data[static_cast<std::size_t>(writeIndex)] = sample;
        writeIndex = (writeIndex + 1) & mask;
    }

    // write() of n samples in turn, copied in up to a few spans.
    void writeRun(const float* samples, int n) noexcept
    {
        if (size == 0)
            return;
        while (n > 0)
        {
            const int span = std::min(n, size - writeIndex);
            std::copy_n(samples, span, data.data() + writeIndex);
            writeIndex = (writeIndex + span) & mask;
            samples += span;
            n -= span;
        }
    }

    // Sample at a whole delay, wrapped into the line. 0 before prepare.
    float sampleAt(int delay) const noexcept
    {
        if (size == 0)
            return 0.0f;
        return data[static_cast<std::size_t>((writeIndex - delay) & mask)];
    }

    // Four-point Lagrange read at a fractional delay, clamped to 3 .. size - 6
    // so that every interpolation node lies in written history. 0 before prepare.
    // Inline: the transport reads several taps per sample.
    float read(double delay) const noexcept { return readAt(writeIndex, delay); }

    // read() as if the next write went to writePos: lets a block read taps for
    // samples whose writes have already happened (or, for reads that reach
    // far enough back, have not happened yet).
    float readAt(int writePos, double delay) const noexcept
    {
        if (size == 0)
            return 0.0f;
        if (fastReads)
            return readAtFast(writePos, delay);

        // Written so that a NaN delay lands on the shortest delay instead of
        // reaching the integer conversion.
        if (!(delay > 3.0))
            delay = 3.0;
        delay = std::min(delay, static_cast<double>(size - 6));

        const int n = static_cast<int>(delay);
        const double x = delay - n;

        const float* line = data.data();
        const int base = writePos - n + size;
        const double pm1 = line[(base + 1) & mask];
        const double p0 = line[base & mask];
        const double p1 = line[(base - 1) & mask];
        const double p2 = line[(base - 2) & mask];

        const double y = -x * (x - 1.0) * (x - 2.0) / 6.0 * pm1
                         + (x + 1.0) * (x - 1.0) * (x - 2.0) / 2.0 * p0
                         - x * (x + 1.0) * (x - 2.0) / 2.0 * p1
                         + x * (x + 1.0) * (x - 1.0) / 6.0 * p2;
        return static_cast<float>(y);
    }

    // read() on two lines at once (the two channels of an engine): the same
    // arithmetic in the two lanes of a double pair, so the results are those
    // of two read() calls.
    [[gnu::always_inline]] static void readPair(const DelayBuffer& a, const DelayBuffer& b, double delayA,
                                                double delayB, float& outA, float& outB) noexcept
    {
        readPairAt(a, b, a.writeIndex, b.writeIndex, delayA, delayB, outA, outB);
    }

    [[gnu::always_inline]] static void readPairAt(const DelayBuffer& a, const DelayBuffer& b, int writePosA,
                                                  int writePosB, double delayA, double delayB, float& outA,
                                                  float& outB) noexcept
    {
        if (a.size == 0 || b.size == 0 || a.fastReads || b.fastReads)
        {
            outA = a.readAt(writePosA, delayA);
            outB = b.readAt(writePosB, delayB);
            return;
        }

        const int na = a.clampedWhole(delayA);
        const int nb = b.clampedWhole(delayB);
        const __m128d x = _mm_set_pd(delayB - nb, delayA - na);

        // Nodes oldest first: p2, p1, p0, pm1 sit at base - 2 .. base + 1.
        __m128 nodesA, nodesB;
        a.loadNodes(writePosA, na, nodesA);
        b.loadNodes(writePosB, nb, nodesB);
        const __m128 low = _mm_unpacklo_ps(nodesA, nodesB);  // p2a p2b p1a p1b
        const __m128 high = _mm_unpackhi_ps(nodesA, nodesB); // p0a p0b pm1a pm1b
        const __m128d p2 = _mm_cvtps_pd(low);
        const __m128d p1 = _mm_cvtps_pd(_mm_movehl_ps(low, low));
        const __m128d p0 = _mm_cvtps_pd(high);
        const __m128d pm1 = _mm_cvtps_pd(_mm_movehl_ps(high, high));

        const __m128d one = _mm_set1_pd(1.0);
        const __m128d two = _mm_set1_pd(2.0);
        const __m128d six = _mm_set1_pd(6.0);
        const __m128d xm1 = _mm_sub_pd(x, one);
        const __m128d xm2 = _mm_sub_pd(x, two);
        const __m128d xp1 = _mm_add_pd(x, one);
        const __m128d negX = _mm_xor_pd(x, _mm_set1_pd(-0.0));

        const __m128d t0 = _mm_mul_pd(_mm_div_pd(_mm_mul_pd(_mm_mul_pd(negX, xm1), xm2), six), pm1);
        const __m128d t1 = _mm_mul_pd(_mm_div_pd(_mm_mul_pd(_mm_mul_pd(xp1, xm1), xm2), two), p0);
        const __m128d t2 = _mm_mul_pd(_mm_div_pd(_mm_mul_pd(_mm_mul_pd(x, xp1), xm2), two), p1);
        const __m128d t3 = _mm_mul_pd(_mm_div_pd(_mm_mul_pd(_mm_mul_pd(x, xp1), xm1), six), p2);
        const __m128d y = _mm_add_pd(_mm_sub_pd(_mm_add_pd(t0, t1), t2), t3);

        const __m128 yf = _mm_cvtpd_ps(y);
        outA = _mm_cvtss_f32(yf);
        outB = _mm_cvtss_f32(_mm_shuffle_ps(yf, yf, 1));
    }

    // readPairAt() for two consecutive samples: the first reads with the next
    // writes at writePosA and writePosB, the second one write later; four
    // lanes per instruction, so only where hasWideVectors(). Same results.
    static void readTwoPairsAt(const DelayBuffer& a, const DelayBuffer& b, int writePosA, int writePosB,
                               const double (&delaysA)[2], const double (&delaysB)[2], float (&outA)[2],
                               float (&outB)[2]) noexcept;
    // True where the processor runs AVX; SSE2 is all the rest of the engine assumes.
    static bool hasWideVectors() noexcept;

    // readAt() for the n samples of a run: sample k reads delays[k] with the
    // next write at firstWrite + k. Four samples at a time, their coefficients
    // in two lanes per instruction, or four where `wide` (hasWideVectors());
    // same results.
    void readRun(int firstWrite, const double* delays, int n, bool wide, float* out) const noexcept;

    // Asks the cache for the lines that readRun() of n samples from firstWrite
    // reads, the run's first and last delays bounding the rest. The reads far
    // behind the write head are the ones that miss.
    void prefetchRun(int firstWrite, double firstDelay, double lastDelay, int n) const noexcept;

    // One channel's part of readSteadyRuns(): sample k of tap t reads
    // min(limit, base[t] + (shift + modulation[k])), clamped as readAt() does,
    // with the next write at firstWrite + k. limit is at least 3.
    template <int taps>
    struct SteadyReads
    {
        const DelayBuffer* line;
        int firstWrite;
        const double* modulation;
        double shift;
        double limit;
        std::array<double, taps> base;
        std::array<float*, taps> out;
    };
    // The n samples of every channel's taps in one pass, with the fast reads;
    // each result is readAtFast() of its delay plus zero (a -0 read gives +0).
    template <int channels, int taps>
    static void readSteadyRuns(const std::array<SteadyReads<taps>, channels>& reads, int n) noexcept;

    // Two reversed grains mixed, with the fast reads: sample k's first tap is
    // 0 cos + (readAtFast(a[k]) wa[k] + readAtFast(b[k]) wb[k]) sin, its second 0 cos.
    void readGrainRun(int firstWrite, const double* a, const double* b, const float* wa, const float* wb, int n,
                      float sin, float cos, float* tap1, float* tap2) const noexcept;

    // readAt() with the fast reads: the fraction and the weights in float.
    float readAtFast(int writePos, double delay) const noexcept
    {
        if (size == 0)
            return 0.0f;
        const int n = clampedWhole(delay);
        const auto x = static_cast<float>(delay - n);
        const float* line = data.data();
        const int base = writePos - n + size;
        return cubicFast(x, line[(base - 2) & mask], line[(base - 1) & mask], line[base & mask],
                         line[(base + 1) & mask]);
    }

    int getSize() const noexcept { return size; }
    int getWriteIndex() const noexcept { return writeIndex; }
    // The write position `steps` writes before or after the current one.
    int writeIndexAfter(int steps) const noexcept { return (writeIndex + steps) & mask; }
    bool isPrepared() const noexcept { return size > 0; }

private:
    // The four-point Lagrange cubic at fraction x of nodes at delays n + 2, n + 1,
    // n, n - 1: y = u ((2 - x) pm1 + (1 + x) p2) + v ((1 - x) p0 + x p1) with
    // u = -x (1 - x) / 6, v = (1 + x) (2 - x) / 2. The vector reads do the same
    // operations lane by lane.
    static float cubicFast(float x, float p2, float p1, float p0, float pm1) noexcept
    {
        const float rest = 1.0f - x;
        const float u = x * rest * (-1.0f / 6.0f);
        const float v = (1.0f + x) * (2.0f - x) * 0.5f;
        return u * ((2.0f - x) * pm1 + (1.0f + x) * p2) + v * (rest * p0 + x * p1);
    }
    static __m128 cubicFastFour(__m128 x, __m128 p2, __m128 p1, __m128 p0, __m128 pm1) noexcept
    {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 two = _mm_set1_ps(2.0f);
        const __m128 rest = _mm_sub_ps(one, x);
        const __m128 twoLess = _mm_sub_ps(two, x);
        const __m128 onePlus = _mm_add_ps(one, x);
        const __m128 u = _mm_mul_ps(_mm_mul_ps(x, rest), _mm_set1_ps(-1.0f / 6.0f));
        const __m128 v = _mm_mul_ps(_mm_mul_ps(onePlus, twoLess), _mm_set1_ps(0.5f));
        const __m128 outer = _mm_add_ps(_mm_mul_ps(twoLess, pm1), _mm_mul_ps(onePlus, p2));
        const __m128 inner = _mm_add_ps(_mm_mul_ps(rest, p0), _mm_mul_ps(x, p1));
        return _mm_add_ps(_mm_mul_ps(u, outer), _mm_mul_ps(v, inner));
    }
    // The line as the reads see it, copied into locals: stores through the
    // output pointers then cannot make the compiler load it again.
    struct View
    {
        const float* line;
        int size;
        int mask;

        // Four fast reads at clamped delays d01 (samples 0, 1) and d23, the next
        // write of sample 0 at firstWrite; `grains`: reads walking back as a grain's do.
        template <bool grains = false>
        [[gnu::always_inline]] __m128 readFourFast(int firstWrite, __m128d d01, __m128d d23) const noexcept
        {
            const __m128i n01 = _mm_cvttpd_epi32(d01);
            const __m128i n23 = _mm_cvttpd_epi32(d23);
            const __m128 x = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(d01, _mm_cvtepi32_pd(n01))),
                                           _mm_cvtpd_ps(_mm_sub_pd(d23, _mm_cvtepi32_pd(n23))));
            __m128 p2, p1, p0, pm1;
            loadFourNodes<grains>(firstWrite, _mm_unpacklo_epi64(n01, n23), p2, p1, p0, pm1);
            return cubicFastFour(x, p2, p1, p0, pm1);
        }
        // The four interpolation nodes of whole delay n, oldest first.
        void loadNodes(int writePos, int n, __m128& nodes) const noexcept
        {
            const int base = writePos - n + size;
            const int first = (base - 2) & mask;
            if (first <= size - 4)
            {
                nodes = _mm_loadu_ps(line + first);
                return;
            }
            nodes = _mm_set_ps(line[(base + 1) & mask], line[base & mask], line[(base - 1) & mask], line[first]);
        }

        // readRun() of four samples at whole delays `whole`: each node, oldest
        // first, with sample k in lane k. `grains` skips the test for one whole
        // delay, which a grain's reads meet only where they are clamped.
        template <bool grains = false>
        [[gnu::always_inline]] void loadFourNodes(int firstWrite, __m128i whole, __m128& p2, __m128& p1, __m128& p0,
                                                  __m128& pm1) const noexcept
        {
            // With one whole delay for all four, sample k's nodes start k after
            // sample 0's: four overlapping loads. A delay growing by two a sample
            // (a reverse grain) walks them back by one: the loads reversed.
            const int n0 = _mm_cvtsi128_si32(whole);
            const int first = (firstWrite - n0 - 2) & mask;
            const __m128i start = _mm_set1_epi32(n0);
            if (!grains && _mm_movemask_epi8(_mm_cmpeq_epi32(whole, start)) == 0xffff && first <= size - 7)
            {
                p2 = _mm_loadu_ps(line + first);
                p1 = _mm_loadu_ps(line + first + 1);
                p0 = _mm_loadu_ps(line + first + 2);
                pm1 = _mm_loadu_ps(line + first + 3);
                return;
            }
            const __m128i backwards = _mm_add_epi32(start, _mm_setr_epi32(0, 2, 4, 6));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(whole, backwards)) == 0xffff && first >= 3 && first <= size - 4)
            {
                const auto reversed = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); };
                p2 = reversed(_mm_loadu_ps(line + first - 3));
                p1 = reversed(_mm_loadu_ps(line + first - 2));
                p0 = reversed(_mm_loadu_ps(line + first - 1));
                pm1 = reversed(_mm_loadu_ps(line + first));
                return;
            }
            alignas(16) int n[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(n), whole);
            loadNodes(firstWrite, n[0], p2);
            loadNodes(firstWrite + 1, n[1], p1);
            loadNodes(firstWrite + 2, n[2], p0);
            loadNodes(firstWrite + 3, n[3], pm1);
            _MM_TRANSPOSE4_PS(p2, p1, p0, pm1);
        }
    };
    View view() const noexcept { return { data.data(), size, mask }; }
    [[gnu::always_inline]] __m128 readFourFast(int firstWrite, __m128d d01, __m128d d23) const noexcept
    {
        return view().readFourFast(firstWrite, d01, d23);
    }
    void readFoursFast(int firstWrite, const double* delays, int groups, float* out) const noexcept;

    // read()'s clamp, truncated: the whole part of the delay (prepared lines only).
    int clampedWhole(double& delay) const noexcept
    {
        if (!(delay > 3.0))
            delay = 3.0;
        delay = std::min(delay, static_cast<double>(size - 6));
        return static_cast<int>(delay);
    }

    void loadNodes(int writePos, int n, __m128& nodes) const noexcept { view().loadNodes(writePos, n, nodes); }
    [[gnu::always_inline]] void loadFourNodes(int firstWrite, __m128i whole, __m128& p2, __m128& p1, __m128& p0,
                                              __m128& pm1) const noexcept
    {
        view().loadFourNodes(firstWrite, whole, p2, p1, p0, pm1);
    }
    void readFour(int firstWrite, const double* delays, float* out) const noexcept;
    // readFour() on `groups` groups of four samples, with AVX.
    void readFoursWide(int firstWrite, const double* delays, int groups, float* out) const noexcept;

    std::vector<float> data;
    int size = 0;
    int mask = 0;
    int writeIndex = 0;
    bool fastReads = false;
};

} // namespace tsn
