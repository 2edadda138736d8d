/*
 * Filters audio through two state variables per channel, for one channel, a pair or two pairs.
 * update() sets targets; process() glides g and k towards them, rebuilds the coefficients when
 * either has moved, then advances s1 and s2. The wider paths do the same sums in SSE2 lanes:
 * movesWith() decides whether two filters can share coefficients, settledWith() whether these hold
 * for a whole run. A settled run goes chunk by chunk through loadPairInputs(), a loop specialised
 * on the type, and finishSettledChunk(), which goes back to processPair() when a state is no
 * longer finite.
 */
#include "engine/LoopFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

namespace tsn
{
namespace
{
constexpr double pi = 3.141592653589793;
}

LoopFilter::LoopFilter()
{
    prepare(48000.0);
}

void LoopFilter::prepare(double newSampleRate) noexcept
{
    // Written so that NaN, like zero and negative rates, falls back to 48000.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    coefSmooth = 1.0 - std::exp(-1.0 / (0.015 * sampleRate));
    // At 48000 Hz this is 1 / 720, so a type fade lasts about 720 samples.
    typeFadeStep = 1.0 / (0.015 * sampleRate);
    reset();
}

void LoopFilter::reset() noexcept
{
    s1 = s2 = 0.0;
    // update() gives g and k positive targets, so -1 matches neither and the next sample has to
    // compute the coefficients.
    coefG = coefK = -1.0;
    typeFade = 1.0;
    typeSet = false;
}

LoopFilter::Weights LoopFilter::oneHot(int t) noexcept
{
    Weights w {};
    // The index order is that of Weights and of the type numbers: input, low, high, band.
    w[static_cast<std::size_t>(std::clamp(t, 0, 3))] = 1.0;
    return w;
}

void LoopFilter::update(int newType, float frequency, float resonance) noexcept
{
    const int t = std::clamp(newType, 0, 3);

    // A missing (non-finite) frequency reads as the lowest one.
    const double fc = frequency >= 20.0f ? std::min({ 0.45 * sampleRate, 20000.0, static_cast<double>(frequency) })
                                         : 20.0;
    // Holding fc to 0.45 of the sample rate keeps the angle below pi / 2, where tan would blow up.
    // 1000 Hz at 48000 Hz gives g = 0.0655.
    gTarget = std::tan(pi * fc / sampleRate);

    // Damping 2 (Q 0.5) at resonance 0 down to 0.125 (Q 8) at resonance 1.
    const double res = resonance > 0.0f ? std::min(static_cast<double>(resonance), 1.0) : 0.0;
    // The result stays within 0.125 to 2 and is never zero; resonance 0.5 gives 1 / 4.25 = 0.235.
    // A NaN resonance has already become 0.
    kTarget = 1.0 / (7.5 * res + 0.5);

    if (!typeSet)
    {
        // First update after a reset: no crossfade and no glide from stale coefficients.
        type = t;
        // Both sets are made equal, so a later change of type starts its fade from a valid mix.
        oldWeights = newWeights = oneHot(t);
        typeFade = 1.0;
        typeSet = true;
        g = gTarget;
        k = kTarget;
    }
    else if (t != type)
    {
        // Start the new fade from the mix reached so far.
        for (std::size_t i = 0; i < oldWeights.size(); ++i)
            oldWeights[i] += (newWeights[i] - oldWeights[i]) * typeFade;
        // oldWeights had to take in the running fade first, because this overwrites its end point.
        // A low to high fade caught at 0.25 leaves old weights of 0.75 low and 0.25 high, and the
        // next fade starts there without a jump.
        newWeights = oneHot(t);
        type = t;
        typeFade = 0.0;
    }
}

void LoopFilter::computeCoefficients() noexcept
{
    // Solves the filter's implicit step once, so that process() needs no division. With g = k = 1,
    // c1 = c2 = c3 = 1/3, which makes m11 = -1/3, m12 = -2/3, n1 = 2/3, m21 = 2/3, m22 = 1/3 and
    // n2 = 2/3.
    c1 = 1.0 / ((g + k) * g + 1.0);
    c2 = g * c1;
    c3 = g * c2;
    // These record what the coefficients belong to; process() compares them with g and k to know
    // when to come back here.
    coefG = g;
    coefK = k;
    // 2 band - s1 and 2 low - s2 with band and low written out.
    m11 = 2.0 * c1 - 1.0;
    m12 = -2.0 * c2;
    n1 = 2.0 * c2;
    m21 = 2.0 * c2;
    m22 = 1.0 - 2.0 * c3;
    n2 = 2.0 * c3;
}

float LoopFilter::process(float in) noexcept
{
    // A NaN or infinity let in here would stay in the states through the recursion.
    const double x = std::isfinite(in) ? static_cast<double>(in) : 0.0;

    g += (gTarget - g) * coefSmooth;
    k += (kTarget - k) * coefSmooth;

    // Settled glides leave g and k unchanged: then so are the coefficients.
    if (g != coefG || k != coefK)
        computeCoefficients();

    const double t = x - s2;
    // band and low both read the states from before this sample, so they must be computed before
    // s1 and s2 move.
    const double band = c1 * s1 + c2 * t;
    const double low = s2 + c2 * s1 + c3 * t;
    if (preciseMath)
    {
        s1 = 2.0 * band - s1;
        s2 = 2.0 * low - s2;
    }
    else
    {
        // next1 holds the new s1 back because the s2 line still needs the old one.
        const double next1 = m11 * s1 + (m12 * s2 + n1 * x);
        s2 = m22 * s2 + (m21 * s1 + n2 * x);
        s1 = next1;
    }
    const double high = x - k * band - low;

    // A state that has overflowed would never recover by itself, so both go back to zero and the
    // sample is silent. A type fade does not advance on such a sample.
    if (!std::isfinite(s1) || !std::isfinite(s2))
    {
        s1 = s2 = 0.0;
        return 0.0f;
    }

    double y;
    if (typeFade < 1.0)
    {
        // The fade steps before it is used, so its first sample already contains a little of the
        // new type, and the min() makes it end at exactly 1.
        typeFade = std::min(1.0, typeFade + typeFadeStep);
        const double outputs[4] = { x, low, high, band };
        y = 0.0;
        for (std::size_t i = 0; i < 4; ++i)
            y += (oldWeights[i] + (newWeights[i] - oldWeights[i]) * typeFade) * outputs[i];
    }
    else
    {
        return pick(x, low, high, band);
    }

    // Beyond float range there is nothing sensible to pass on.
    return std::abs(y) <= static_cast<double>(std::numeric_limits<float>::max()) ? static_cast<float>(y) : 0.0f;
}

bool LoopFilter::movesWith(const LoopFilter& other) const noexcept
{
    // Equality is exact on purpose: one filter's coefficients will stand in for the other's. s1
    // and s2 are left out since they belong to each channel, and c1..n2 since they follow from
    // coefG and coefK. A running type fade rules the pair out, because the shared path has no
    // crossfade.
    return g == other.g && k == other.k && gTarget == other.gTarget && kTarget == other.kTarget
           && coefSmooth == other.coefSmooth && coefG == other.coefG && coefK == other.coefK && type == other.type
           && typeFade >= 1.0 && other.typeFade >= 1.0 && preciseMath == other.preciseMath;
}

float LoopFilter::pick(double x, double low, double high, double band) const noexcept
{
    double y;
    switch (type)
    {
        case 1: y = low; break;
        case 2: y = high; break;
        case 3: y = band; break;
        default: y = x; break;
    }
    // The comparison is also false for NaN, which therefore becomes 0 as well.
    return std::abs(y) <= static_cast<double>(std::numeric_limits<float>::max()) ? static_cast<float>(y) : 0.0f;
}

namespace
{
// The state update's matrix (LoopFilter's m11..n2) in the lanes of double pairs.
struct StateUpdate
{
    __m128d m11, m12, m21, m22, n1, n2;

    StateUpdate(double m11d, double m12d, double m21d, double m22d, double n1d, double n2d) noexcept
        : m11(_mm_set1_pd(m11d)),
          m12(_mm_set1_pd(m12d)),
          m21(_mm_set1_pd(m21d)),
          m22(_mm_set1_pd(m22d)),
          n1(_mm_set1_pd(n1d)),
          n2(_mm_set1_pd(n2d))
    {
    }

    // The terms are grouped as in process(). Floating-point addition is not associative, so
    // another grouping could round differently and break the promise of equal results.
    [[gnu::always_inline]] __m128d first(__m128d s1, __m128d s2, __m128d x) const noexcept
    {
        return _mm_add_pd(_mm_mul_pd(m11, s1), _mm_add_pd(_mm_mul_pd(m12, s2), _mm_mul_pd(n1, x)));
    }

    [[gnu::always_inline]] __m128d second(__m128d s1, __m128d s2, __m128d x) const noexcept
    {
        return _mm_add_pd(_mm_mul_pd(m22, s2), _mm_add_pd(_mm_mul_pd(m21, s1), _mm_mul_pd(n2, x)));
    }
};
} // namespace

void LoopFilter::processPair(LoopFilter& a, LoopFilter& b, float& xa, float& xb) noexcept
{
    // Unequal settings or a type fade go through process(), which handles both.
    if (!a.movesWith(b))
    {
        xa = a.process(xa);
        xb = b.process(xb);
        return;
    }

    const double x0 = std::isfinite(xa) ? static_cast<double>(xa) : 0.0;
    const double x1 = std::isfinite(xb) ? static_cast<double>(xb) : 0.0;

    // The glide and coefficient work is done once, on a. movesWith() has shown that b would arrive
    // at the same numbers, so they are copied.
    a.g += (a.gTarget - a.g) * a.coefSmooth;
    a.k += (a.kTarget - a.k) * a.coefSmooth;
    if (a.g != a.coefG || a.k != a.coefK)
        a.computeCoefficients();
    // b needs the full set, not just what this call uses: g, k, coefG and coefK must match for the
    // next movesWith(), and b.process() may later run on the copied coefficients alone.
    b.g = a.g;
    b.k = a.k;
    b.c1 = a.c1;
    b.c2 = a.c2;
    b.c3 = a.c3;
    b.m11 = a.m11;
    b.m12 = a.m12;
    b.m21 = a.m21;
    b.m22 = a.m22;
    b.n1 = a.n1;
    b.n2 = a.n2;
    b.coefG = a.coefG;
    b.coefK = a.coefK;

    // _mm_set_pd takes the high lane first, so a sits in the low lane and b in the high one
    // throughout.
    const __m128d x = _mm_set_pd(x1, x0);
    const __m128d s1 = _mm_set_pd(b.s1, a.s1);
    const __m128d s2 = _mm_set_pd(b.s2, a.s2);
    const __m128d c1 = _mm_set1_pd(a.c1);
    const __m128d c2 = _mm_set1_pd(a.c2);
    const __m128d c3 = _mm_set1_pd(a.c3);
    const __m128d two = _mm_set1_pd(2.0);

    const __m128d t = _mm_sub_pd(x, s2);
    const __m128d band = _mm_add_pd(_mm_mul_pd(c1, s1), _mm_mul_pd(c2, t));
    const __m128d low = _mm_add_pd(_mm_add_pd(s2, _mm_mul_pd(c2, s1)), _mm_mul_pd(c3, t));
    const StateUpdate update(a.m11, a.m12, a.m21, a.m22, a.n1, a.n2);
    // Both new states are computed from the old s1 and s2, which stay unchanged here, so no
    // temporary is needed as in process().
    const __m128d newS1 = a.preciseMath ? _mm_sub_pd(_mm_mul_pd(two, band), s1) : update.first(s1, s2, x);
    const __m128d newS2 = a.preciseMath ? _mm_sub_pd(_mm_mul_pd(two, low), s2) : update.second(s1, s2, x);
    const __m128d high = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(_mm_set1_pd(a.k), band)), low);

    // A state that is not finite (x - x is not 0) resets that channel: the
    // rare case goes through the lanes one by one.
    const __m128d zero = _mm_setzero_pd();
    // Infinity minus infinity and NaN minus NaN are both NaN, which compares unequal to 0. The
    // test relies on IEEE arithmetic being kept by the build.
    const __m128d finite = _mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(newS1, newS1), zero),
                                      _mm_cmpeq_pd(_mm_sub_pd(newS2, newS2), zero));
    if (_mm_movemask_pd(finite) != 3)
    {
        // First index: s1, s2, low, high, band. Second index: 0 for a, 1 for b.
        alignas(16) double lanes[5][2];
        _mm_store_pd(lanes[0], newS1);
        _mm_store_pd(lanes[1], newS2);
        _mm_store_pd(lanes[2], low);
        _mm_store_pd(lanes[3], high);
        _mm_store_pd(lanes[4], band);
        // Ends the sample as process() does, so a channel whose states are still finite keeps them
        // and its output while the other is reset.
        const auto finish = [&](LoopFilter& f, int lane, double in, float& out) {
            f.s1 = lanes[0][lane];
            f.s2 = lanes[1][lane];
            if (!std::isfinite(f.s1) || !std::isfinite(f.s2))
            {
                f.s1 = f.s2 = 0.0;
                out = 0.0f;
                return;
            }
            out = f.pick(in, lanes[2][lane], lanes[3][lane], lanes[4][lane]);
        };
        finish(a, 0, x0, xa);
        finish(b, 1, x1, xb);
        return;
    }

    _mm_storel_pd(&a.s1, newS1);
    _mm_storeh_pd(&b.s1, newS1);
    _mm_storel_pd(&a.s2, newS2);
    _mm_storeh_pd(&b.s2, newS2);

    __m128d y;
    // a.type serves both lanes, as movesWith() requires equal types.
    switch (a.type)
    {
        case 1: y = low; break;
        case 2: y = high; break;
        case 3: y = band; break;
        default: y = x; break;
    }
    // Beyond float range there is nothing sensible to pass on.
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), y);
    // The compare yields an all-ones or all-zeros mask, so the AND below keeps a value or turns it
    // into 0; NaN fails the compare too.
    const __m128d inRange = _mm_cmple_pd(magnitude, _mm_set1_pd(static_cast<double>(std::numeric_limits<float>::max())));
    const __m128 out = _mm_cvtpd_ps(_mm_and_pd(y, inRange));
    xa = _mm_cvtss_f32(out);
    xb = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
}

namespace
{
// Both channels of a settled filter pair over up to `chunk` samples: the
// inputs as double pairs first, then the recursion alone, then the outputs.
constexpr int chunk = 128;

// Everything a settled loop reads, spread over both lanes once before the run instead of once per
// sample.
struct SettledCoefficients
{
    __m128d c1, c2, c3, k;
    StateUpdate update;
    bool precise;

    SettledCoefficients(double c1d, double c2d, double c3d, double kd, const StateUpdate& u, bool preciseMath) noexcept
        : c1(_mm_set1_pd(c1d)), c2(_mm_set1_pd(c2d)), c3(_mm_set1_pd(c3d)), k(_mm_set1_pd(kd)), update(u),
          precise(preciseMath)
    {
    }
};

// One sample of a settled pair, its states in a and b; returns the output the type picks.
template <int Type, bool precise>
[[gnu::always_inline]] inline __m128d settledStep(__m128d& a, __m128d& b, __m128d in,
                                                  const SettledCoefficients& c) noexcept
{
    // Type and precise are template arguments, so the choice between the branches below costs
    // nothing inside the sample loop. a and b are the two states, each holding both channels.
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d t = _mm_sub_pd(in, b);
    const __m128d band = _mm_add_pd(_mm_mul_pd(c.c1, a), _mm_mul_pd(c.c2, t));
    const __m128d low = _mm_add_pd(_mm_add_pd(b, _mm_mul_pd(c.c2, a)), _mm_mul_pd(c.c3, t));
    if constexpr (precise)
    {
        // band and low are already computed from the old states, so a and b can be overwritten in
        // place.
        a = _mm_sub_pd(_mm_mul_pd(two, band), a);
        b = _mm_sub_pd(_mm_mul_pd(two, low), b);
    }
    else
    {
        // second() must still see the old a, so the new one waits in first.
        const __m128d first = c.update.first(a, b, in);
        b = c.update.second(a, b, in);
        a = first;
    }
    if constexpr (Type == 1)
        return low;
    else if constexpr (Type == 2)
        return _mm_sub_pd(_mm_sub_pd(in, _mm_mul_pd(c.k, band)), low);
    else if constexpr (Type == 3)
        return band;
    else
        return in;
}

template <int Type, bool precise>
void runSettledPairAs(__m128d& s1, __m128d& s2, const SettledCoefficients& c, const double* x, double* y, int n) noexcept
{
    // Local copies spare the loop from writing the states to memory on each sample; they go back
    // once at the end. x and y must be 16-byte aligned for the loads and stores.
    __m128d a = s1, b = s2;
    // Off passes its input on: only the states move.
    for (int i = 0; i < n; ++i)
    {
        const __m128d out = settledStep<Type, precise>(a, b, _mm_load_pd(x + 2 * i), c);
        if constexpr (Type != 0)
            _mm_store_pd(y + 2 * i, out);
    }
    s1 = a;
    s2 = b;
}

template <int Type>
void runSettledPair(__m128d& s1, __m128d& s2, const SettledCoefficients& c, const double* x, double* y, int n) noexcept
{
    // The switch is read once per call, outside the sample loop.
    if (c.precise)
        runSettledPairAs<Type, true>(s1, s2, c, x, y, n);
    else
        runSettledPairAs<Type, false>(s1, s2, c, x, y, n);
}

// Two settled pairs in one loop, so that their chains overlap.
template <int TypeA, int TypeB, bool precise>
void runSettledQuadAs(__m128d* s1, __m128d* s2, const SettledCoefficients* c, const double* const* x,
                      double* const* y, int n) noexcept
{
    __m128d a0 = s1[0], b0 = s2[0], a1 = s1[1], b1 = s2[1];
    for (int i = 0; i < n; ++i)
    {
        // Each pair waits only on its own previous sample. Neither step reads the other's states,
        // so the processor can work on one while the other's results are pending.
        const __m128d outA = settledStep<TypeA, precise>(a0, b0, _mm_load_pd(x[0] + 2 * i), c[0]);
        const __m128d outB = settledStep<TypeB, precise>(a1, b1, _mm_load_pd(x[1] + 2 * i), c[1]);
        if constexpr (TypeA != 0)
            _mm_store_pd(y[0] + 2 * i, outA);
        if constexpr (TypeB != 0)
            _mm_store_pd(y[1] + 2 * i, outB);
    }
    s1[0] = a0;
    s2[0] = b0;
    s1[1] = a1;
    s2[1] = b1;
}

// Both pairs share the switch (the engine sets it on all its filters).
template <int TypeA, int TypeB>
void runSettledQuad(__m128d* s1, __m128d* s2, const SettledCoefficients* c, const double* const* x, double* const* y,
                    int n) noexcept
{
    // Reading c[0] alone is enough because processQuadRun() takes another path when the two
    // switches differ.
    if (c[0].precise)
        runSettledQuadAs<TypeA, TypeB, true>(s1, s2, c, x, y, n);
    else
        runSettledQuadAs<TypeA, TypeB, false>(s1, s2, c, x, y, n);
}

using QuadRun = void (*)(__m128d*, __m128d*, const SettledCoefficients*, const double* const*, double* const*, int);

// By the types of the two pairs.
constexpr QuadRun quadRuns[4][4] = {
    { &runSettledQuad<0, 0>, &runSettledQuad<0, 1>, &runSettledQuad<0, 2>, &runSettledQuad<0, 3> },
    { &runSettledQuad<1, 0>, &runSettledQuad<1, 1>, &runSettledQuad<1, 2>, &runSettledQuad<1, 3> },
    { &runSettledQuad<2, 0>, &runSettledQuad<2, 1>, &runSettledQuad<2, 2>, &runSettledQuad<2, 3> },
    { &runSettledQuad<3, 0>, &runSettledQuad<3, 1>, &runSettledQuad<3, 2>, &runSettledQuad<3, 3> },
};

// The chunk's inputs as double pairs; those that are not finite read as 0
// (x - x is not 0 for them). Returns whether all were finite.
bool loadPairInputs(const float* fa, const float* fb, double* x, int m) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    // Starts as all ones, so that with fewer than four samples the vector part reports finite and
    // the tail decides.
    __m128 finite = _mm_castsi128_ps(_mm_set1_epi32(-1));
    bool tailFinite = true;
    int i = 0;
    for (; i + 4 <= m; i += 4)
    {
        __m128 va = _mm_loadu_ps(fa + i);
        __m128 vb = _mm_loadu_ps(fb + i);
        const __m128 finiteA = _mm_cmpeq_ps(_mm_sub_ps(va, va), zero);
        const __m128 finiteB = _mm_cmpeq_ps(_mm_sub_ps(vb, vb), zero);
        finite = _mm_and_ps(finite, _mm_and_ps(finiteA, finiteB));
        // The AND clears just the lanes that failed the test and leaves the others bit for bit.
        va = _mm_and_ps(va, finiteA);
        vb = _mm_and_ps(vb, finiteB);
        // Interleaves the channels to a0 b0 a1 b1, and below to a2 b2 a3 b3. _mm_cvtps_pd widens
        // just the lower two floats, so movehl brings the upper two down for the second store.
        const __m128 low = _mm_unpacklo_ps(va, vb);
        const __m128 high = _mm_unpackhi_ps(va, vb);
        _mm_store_pd(x + 2 * i, _mm_cvtps_pd(low));
        _mm_store_pd(x + 2 * i + 2, _mm_cvtps_pd(_mm_movehl_ps(low, low)));
        _mm_store_pd(x + 2 * i + 4, _mm_cvtps_pd(high));
        _mm_store_pd(x + 2 * i + 6, _mm_cvtps_pd(_mm_movehl_ps(high, high)));
    }
    // Takes what is left over: with m = 6 the loop above does four samples and this one two.
    for (; i < m; ++i)
    {
        tailFinite = tailFinite && std::isfinite(fa[i]) && std::isfinite(fb[i]);
        x[2 * i] = std::isfinite(fa[i]) ? static_cast<double>(fa[i]) : 0.0;
        x[2 * i + 1] = std::isfinite(fb[i]) ? static_cast<double>(fb[i]) : 0.0;
    }
    return tailFinite && _mm_movemask_ps(finite) == 15;
}
} // namespace

bool LoopFilter::settledWith(const LoopFilter& other) const noexcept
{
    // Asks whether a further glide step would change g or k at all, not whether they equal their
    // targets. Near the end a step can be too small to alter the double, so a glide may stop
    // slightly short and would never pass an equality test with the target.
    return movesWith(other) && g + (gTarget - g) * coefSmooth == g && k + (kTarget - k) * coefSmooth == k
           && g == coefG && k == coefK;
}

void LoopFilter::finishSettledChunk(LoopFilter& a, LoopFilter& b, __m128d s1, __m128d s2, const double* y, float* fa,
                                    float* fb, int m, bool inputsFinite) noexcept
{
    // A state that stops being finite stays so: then the chunk goes again
    // sample by sample from where it started, where the reset happens.
    const __m128d zeroD = _mm_setzero_pd();
    // Until this test passes nothing has been written to a, b, fa or fb. The inputs and starting
    // states are therefore intact for the repeat below.
    const __m128d finite = _mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(s1, s1), zeroD), _mm_cmpeq_pd(_mm_sub_pd(s2, s2), zeroD));
    if (_mm_movemask_pd(finite) != 3)
    {
        for (int j = 0; j < m; ++j)
            processPair(a, b, fa[j], fb[j]);
        return;
    }
    _mm_storel_pd(&a.s1, s1);
    _mm_storeh_pd(&b.s1, s1);
    _mm_storel_pd(&a.s2, s2);
    _mm_storeh_pd(&b.s2, s2);

    // Off gives back its inputs, with those that are not finite as 0.
    if (a.type != 1 && a.type != 2 && a.type != 3)
    {
        // With finite inputs the loop ends at once, since fa and fb already hold the output.
        for (int j = 0; !inputsFinite && j < m; ++j)
        {
            fa[j] = std::isfinite(fa[j]) ? fa[j] : 0.0f;
            fb[j] = std::isfinite(fb[j]) ? fb[j] : 0.0f;
        }
        return;
    }

    // Beyond float range there is nothing sensible to pass on.
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d floatMax = _mm_set1_pd(static_cast<double>(std::numeric_limits<float>::max()));
    const auto toFloats = [&](int j) {
        const __m128d v = _mm_load_pd(y + 2 * j);
        return _mm_cvtpd_ps(_mm_and_pd(v, _mm_cmple_pd(_mm_andnot_pd(signBit, v), floatMax)));
    };
    int i = 0;
    for (; i + 4 <= m; i += 4)
    {
        // first holds a0 b0 a1 b1 and second a2 b2 a3 b3; the shuffles then gather lanes 0 and 2
        // for a, and lanes 1 and 3 for b.
        const __m128 first = _mm_movelh_ps(toFloats(i), toFloats(i + 1));
        const __m128 second = _mm_movelh_ps(toFloats(i + 2), toFloats(i + 3));
        _mm_storeu_ps(fa + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(fb + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; i < m; ++i)
    {
        const __m128 out = toFloats(i);
        fa[i] = _mm_cvtss_f32(out);
        fb[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
    }
}

void LoopFilter::processPairRun(LoopFilter& a, LoopFilter& b, float* xa, float* xb, int n) noexcept
{
    // Settled glides and no type fade: the coefficients hold for the run, and
    // the states stay in registers. Anything else goes sample by sample.
    if (!a.settledWith(b))
    {
        for (int i = 0; i < n; ++i)
            processPair(a, b, xa[i], xb[i]);
        return;
    }

    // Interleaved as a, b, a, b. The alignment is required by _mm_load_pd and _mm_store_pd.
    alignas(16) double x[2 * chunk];
    alignas(16) double y[2 * chunk];
    const SettledCoefficients c(a.c1, a.c2, a.c3, a.k, StateUpdate(a.m11, a.m12, a.m21, a.m22, a.n1, a.n2),
                                a.preciseMath);
    for (int from = 0; from < n; from += chunk)
    {
        float* fa = xa + from;
        float* fb = xb + from;
        // A run of 300 samples goes as 128, 128 and 44.
        const int m = std::min(chunk, n - from);
        const bool finite = loadPairInputs(fa, fb, x, m);
        // Read again for each chunk, because finishSettledChunk() has stored new states, possibly
        // after a reset.
        __m128d s1 = _mm_set_pd(b.s1, a.s1);
        __m128d s2 = _mm_set_pd(b.s2, a.s2);
        switch (a.type)
        {
            case 1: runSettledPair<1>(s1, s2, c, x, y, m); break;
            case 2: runSettledPair<2>(s1, s2, c, x, y, m); break;
            case 3: runSettledPair<3>(s1, s2, c, x, y, m); break;
            default: runSettledPair<0>(s1, s2, c, x, y, m); break;
        }
        finishSettledChunk(a, b, s1, s2, y, fa, fb, m, finite);
    }
}

void LoopFilter::processQuadRun(LoopFilter& a0, LoopFilter& a1, LoopFilter& b0, LoopFilter& b1, float* xa0, float* xa1,
                                float* xb0, float* xb1, int n) noexcept
{
    // Each pair must be settled within itself, but the two may differ in type, frequency and
    // resonance. They must agree on preciseMath, as one loop serves both.
    if (!a0.settledWith(a1) || !b0.settledWith(b1) || a0.preciseMath != b0.preciseMath)
    {
        processPairRun(a0, a1, xa0, xa1, n);
        processPairRun(b0, b1, xb0, xb1, n);
        return;
    }

    alignas(16) double x[2][2 * chunk];
    alignas(16) double y[2][2 * chunk];
    const double* const inputs[2] = { x[0], x[1] };
    double* const outputs[2] = { y[0], y[1] };
    const SettledCoefficients c[2] = {
        { a0.c1, a0.c2, a0.c3, a0.k, StateUpdate(a0.m11, a0.m12, a0.m21, a0.m22, a0.n1, a0.n2), a0.preciseMath },
        { b0.c1, b0.c2, b0.c3, b0.k, StateUpdate(b0.m11, b0.m12, b0.m21, b0.m22, b0.n1, b0.n2), b0.preciseMath }
    };
    // The clamp keeps the table index in range and sends any type below 0 to Off, as the switches
    // do.
    const QuadRun run = quadRuns[std::clamp(a0.type, 0, 3)][std::clamp(b0.type, 0, 3)];
    for (int from = 0; from < n; from += chunk)
    {
        const int m = std::min(chunk, n - from);
        const bool finiteA = loadPairInputs(xa0 + from, xa1 + from, x[0], m);
        const bool finiteB = loadPairInputs(xb0 + from, xb1 + from, x[1], m);
        __m128d s1[2] = { _mm_set_pd(a1.s1, a0.s1), _mm_set_pd(b1.s1, b0.s1) };
        __m128d s2[2] = { _mm_set_pd(a1.s2, a0.s2), _mm_set_pd(b1.s2, b0.s2) };
        run(s1, s2, c, inputs, outputs, m);
        // The pairs are finished separately, so a state that overflows in one repeats that pair's
        // chunk and leaves the other's result alone.
        finishSettledChunk(a0, a1, s1[0], s2[0], y[0], xa0 + from, xa1 + from, m, finiteA);
        finishSettledChunk(b0, b1, s1[1], s2[1], y[1], xb0 + from, xb1 + from, m, finiteB);
    }
}

} // namespace tsn
