#include "engine/DiffuserChain.h"

#include <algorithm>
#include <emmintrin.h>
#include <cmath>
#include <numbers>

namespace tsn
{

namespace
{

struct StageTime
{
    float seconds;
    bool modulatable;
};

// Unrelated lengths, so the echoes of the stages rarely line up.
constexpr std::array<StageTime, 4> loopStageTimes{ { { 0.00239f, false },
                                                     { 0.00473f, false },
                                                     { 0.00791f, true },
                                                     { 0.01297f, true } } };
constexpr std::array<StageTime, 2> outputStageTimes{ { { 0.00523f, false }, { 0.00941f, false } } };

constexpr int minimumStageSize = 32;
// Headroom a modulated stage keeps on both sides for the +-12 sample sweep.
constexpr int modulationHeadroom = 14;
constexpr double maximumModulation = 12.0;
constexpr double lfoHz = 0.9;
constexpr int renormInterval = 4096;
// Below 1 an allpass is stable; the engine asks for at most 0.68.
constexpr double maximumAmount = 0.95;

template <int S>
constexpr const std::array<StageTime, S>& stageTimes()
{
    if constexpr (S == 4)
        return loopStageTimes;
    else
        return outputStageTimes;
}

} // namespace

template <int S>
void DiffuserChain<S>::prepare(double newSampleRate)
{
    sampleRate = std::isfinite(newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 48000.0;

    totalLength = 0.0;
    const auto& times = stageTimes<S>();
    for (int i = 0; i < S; ++i)
    {
        auto& stage = stages[static_cast<size_t>(i)];
        const auto n = std::lround(sampleRate * static_cast<double>(times[static_cast<size_t>(i)].seconds));
        stage.size = std::max(minimumStageSize, static_cast<int>(n));
        stage.buffer.assign(static_cast<size_t>(stage.size), 0.0f);
        stage.writeIndex = 0;
        stage.modulated = modulateLate && times[static_cast<size_t>(i)].modulatable;
        stage.length = stage.modulated ? stage.size - modulationHeadroom : stage.size;
        totalLength += stage.length;
    }

    amount = 0.0;
    amountTarget = 0.0;
    amountCoef = 1.0 - std::exp(-1.0 / (0.02 * sampleRate));

    const double w = 2.0 * std::numbers::pi * lfoHz / sampleRate;
    rotCos = std::cos(w);
    rotSin = std::sin(w);
    lfoC = 0.0;
    lfoS = 1.0;
    renormCountdown = renormInterval;
    steps = 0;
}

template <int S>
void DiffuserChain<S>::reset()
{
    for (auto& stage : stages)
    {
        std::fill(stage.buffer.begin(), stage.buffer.end(), 0.0f);
        stage.writeIndex = 0;
    }
    amount = amountTarget;
    lfoC = 0.0;
    lfoS = 1.0;
    renormCountdown = renormInterval;
    steps = 0;
}

template <int S>
void DiffuserChain<S>::setAmountTarget(double target)
{
    // A coefficient of 1 or more would make the allpass ring forever and push the
    // modulated read outside its line.
    amountTarget = std::isfinite(target) ? std::clamp(target, 0.0, maximumAmount) : 0.0;
}

template <int S>
double DiffuserChain<S>::amountFor(double x) noexcept
{
    if (!(x > 0.0))
        return 0.0;
    return 0.68 * std::pow(std::min(x, 1.0), 0.7);
}

template <int S>
[[gnu::always_inline]] inline double DiffuserChain<S>::stepControl() noexcept
{
    ++steps;
    amount += (amountTarget - amount) * amountCoef;

    // The oscillator only reaches the output through modulated stages.
    if (!modulateLate)
        return 0.0;
    rotateOscillator();

    // The sweep fades in with the coefficient so an undiffused chain is a clean delay.
    return std::min(10.0 * amount, 1.0) * maximumModulation * lfoC;
}

template <int S>
[[gnu::always_inline]] inline void DiffuserChain<S>::rotateOscillator() noexcept
{
    const double c = lfoC * rotCos + lfoS * rotSin;
    const double s = lfoS * rotCos - lfoC * rotSin;
    lfoC = c;
    lfoS = s;
    if (renormCountdown-- <= 1)
    {
        const double norm = std::sqrt(std::max(lfoC * lfoC + lfoS * lfoS, 1.0e-12));
        lfoC /= norm;
        lfoS /= norm;
        renormCountdown = renormInterval;
    }
}

namespace
{
// Read position of a modulated stage: whole sample index and fraction.
struct Tap
{
    int i;
    int next;
    double f;
};

Tap modulatedTap(int w, double delay, int size) noexcept
{
    double p = w - delay;
    while (p < 0.0)
        p += size;
    // p >= 0 here, so truncation is the floor.
    const int whole = static_cast<int>(p);
    const double f = p - whole;
    const int i = whole >= size ? whole - size : whole; // p just below 0 can round up to exactly size
    return { i, i + 1 == size ? 0 : i + 1, f };
}

float readTap(const float* buffer, const Tap& t) noexcept
{
    const float a = buffer[t.i];
    if (t.f < 1.0e-9)
        return a;
    const float b = buffer[t.next];
    return static_cast<float>(a * (1.0 - t.f) + b * t.f);
}

// One sample of a modulated stage on both channels, which share its read position.
void modulatedStepPair(float* bufferA, float* bufferB, int& w, int size, double delay, float g, float& x0,
                       float& x1) noexcept
{
    const Tap t = modulatedTap(w, delay, size);
    const float r0 = readTap(bufferA, t);
    const float r1 = readTap(bufferB, t);
    const float v0 = x0 - g * r0;
    const float v1 = x1 - g * r1;
    bufferA[w] = v0;
    bufferB[w] = v1;
    w = w + 1 == size ? 0 : w + 1;
    x0 = g * v0 + r0;
    x1 = g * v1 + r1;
}
} // namespace

template <int S>
float DiffuserChain<S>::process(float x) noexcept
{
    if (!std::isfinite(x))
        x = 0.0f; // a bad sample would circulate in the stages forever

    const double m = stepControl();
    const auto g = static_cast<float>(amount);

    bool firstModulated = true;
    for (auto& stage : stages)
    {
        float* buffer = stage.buffer.data();
        const int size = stage.size;
        const int w = stage.writeIndex;
        float r;
        if (!stage.modulated)
        {
            r = buffer[w];
        }
        else
        {
            // The two modulated stages move in opposite directions, so the chain's
            // total delay stays put while its echo pattern drifts.
            const double delay = firstModulated ? stage.length + m : stage.length - m;
            firstModulated = false;
            r = readTap(buffer, modulatedTap(w, delay, size));
        }

        const float v = x - g * r;
        buffer[w] = v;
        stage.writeIndex = w + 1 == size ? 0 : w + 1;
        x = g * v + r;
    }
    return x;
}

template <int S>
void DiffuserChain<S>::copyControl(const DiffuserChain& other) noexcept
{
    amount = other.amount;
    lfoC = other.lfoC;
    lfoS = other.lfoS;
    renormCountdown = other.renormCountdown;
    steps = other.steps;
}

template <int S>
bool DiffuserChain<S>::movesWith(const DiffuserChain& other) const noexcept
{
    return steps == other.steps && amount == other.amount && amountTarget == other.amountTarget
           && sampleRate == other.sampleRate;
}

template <int S>
void DiffuserChain<S>::processPair(DiffuserChain& a, DiffuserChain& b, float& xa, float& xb) noexcept
{
    if (!a.movesWith(b))
    {
        xa = a.process(xa);
        xb = b.process(xb);
        return;
    }

    float x0 = std::isfinite(xa) ? xa : 0.0f;
    float x1 = std::isfinite(xb) ? xb : 0.0f;

    const double m = a.stepControl();
    b.copyControl(a);
    const auto g = static_cast<float>(a.amount);

    bool firstModulated = true;
    for (size_t k = 0; k < a.stages.size(); ++k)
    {
        auto& sa = a.stages[k];
        auto& sb = b.stages[k];
        float* bufferA = sa.buffer.data();
        float* bufferB = sb.buffer.data();
        const int size = sa.size;
        int w = sa.writeIndex;
        if (!sa.modulated)
        {
            const float r0 = bufferA[w];
            const float r1 = bufferB[w];
            const float v0 = x0 - g * r0;
            const float v1 = x1 - g * r1;
            bufferA[w] = v0;
            bufferB[w] = v1;
            w = w + 1 == size ? 0 : w + 1;
            x0 = g * v0 + r0;
            x1 = g * v1 + r1;
        }
        else
        {
            const double delay = firstModulated ? sa.length + m : sa.length - m;
            firstModulated = false;
            modulatedStepPair(bufferA, bufferB, w, size, delay, g, x0, x1);
        }
        sa.writeIndex = sb.writeIndex = w;
    }
    xa = x0;
    xb = x1;
}

namespace
{
// One fixed allpass stage over consecutive samples. Each sample reads the
// slot it then writes, and no sample reads a slot an earlier one of the
// group wrote, so four at a time give the same results.
void runFixedStage(float* buffer, int w, const float* g, float* x, int n) noexcept
{
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const __m128 gain = _mm_loadu_ps(g + k);
        const __m128 r = _mm_loadu_ps(buffer + w + k);
        const __m128 v = _mm_sub_ps(_mm_loadu_ps(x + k), _mm_mul_ps(gain, r));
        _mm_storeu_ps(buffer + w + k, v);
        _mm_storeu_ps(x + k, _mm_add_ps(_mm_mul_ps(gain, v), r));
    }
    for (; k < n; ++k)
    {
        const float r = buffer[w + k];
        const float v = x[k] - g[k] * r;
        buffer[w + k] = v;
        x[k] = g[k] * v + r;
    }
}
// A modulated stage over consecutive samples of both channels, which share
// the read positions. Every read lies at least `length - 12` samples back, so
// no sample of a group of four reads what an earlier one of the group wrote;
// the interpolation is done in double as readTap() does it.
void runModulatedStagePair(float* bufferA, float* bufferB, int& w, int size, double length, bool lengthen,
                           const double* m, const float* g, float* xa, float* xb, int n) noexcept
{
    const __m128d lengths = _mm_set1_pd(length);
    const __m128d sizes = _mm_set1_pd(static_cast<double>(size));
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d tiny = _mm_set1_pd(1.0e-9);
    int k = 0;
    const int whole = static_cast<int>(length);
    for (; k + 4 <= n && w + 4 <= size; k += 4)
    {
        // Without modulation (a chain at amount 0) the reads are whole and in a row.
        const int from = w - whole < 0 ? w - whole + size : w - whole;
        if (length == whole && from + 4 <= size
            && _mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(_mm_loadu_pd(m + k), zero),
                                          _mm_cmpeq_pd(_mm_loadu_pd(m + k + 2), zero)))
                   == 3)
        {
            const __m128 gain = _mm_loadu_ps(g + k);
            const __m128 ra = _mm_loadu_ps(bufferA + from);
            const __m128 rb = _mm_loadu_ps(bufferB + from);
            const __m128 va = _mm_sub_ps(_mm_loadu_ps(xa + k), _mm_mul_ps(gain, ra));
            const __m128 vb = _mm_sub_ps(_mm_loadu_ps(xb + k), _mm_mul_ps(gain, rb));
            _mm_storeu_ps(bufferA + w, va);
            _mm_storeu_ps(bufferB + w, vb);
            _mm_storeu_ps(xa + k, _mm_add_ps(_mm_mul_ps(gain, va), ra));
            _mm_storeu_ps(xb + k, _mm_add_ps(_mm_mul_ps(gain, vb), rb));
            w = w + 4 == size ? 0 : w + 4;
            continue;
        }
        __m128d p[2];
        for (int h = 0; h < 2; ++h)
        {
            const __m128d mod = _mm_loadu_pd(m + k + 2 * h);
            const __m128d delay = lengthen ? _mm_add_pd(lengths, mod) : _mm_sub_pd(lengths, mod);
            const double w0 = static_cast<double>(w + 2 * h);
            const __m128d at = _mm_sub_pd(_mm_set_pd(w0 + 1.0, w0), delay);
            p[h] = _mm_add_pd(at, _mm_and_pd(_mm_cmplt_pd(at, zero), sizes));
        }
        alignas(16) int indices[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(indices),
                        _mm_unpacklo_epi64(_mm_cvttpd_epi32(p[0]), _mm_cvttpd_epi32(p[1])));
        alignas(16) double nodes[4][4]; // a and b of channel A, a and b of channel B
        for (int j = 0; j < 4; ++j)
        {
            const int i = indices[j] >= size ? indices[j] - size : indices[j];
            const int next = i + 1 == size ? 0 : i + 1;
            nodes[0][j] = bufferA[i];
            nodes[1][j] = bufferA[next];
            nodes[2][j] = bufferB[i];
            nodes[3][j] = bufferB[next];
        }
        __m128 r[2];
        for (int c = 0; c < 2; ++c)
        {
            __m128 halves[2];
            for (int h = 0; h < 2; ++h)
            {
                const __m128d f = _mm_sub_pd(p[h], _mm_cvtepi32_pd(_mm_cvttpd_epi32(p[h])));
                const __m128d a = _mm_load_pd(&nodes[2 * c][2 * h]);
                const __m128d b = _mm_load_pd(&nodes[2 * c + 1][2 * h]);
                const __m128d mixed = _mm_add_pd(_mm_mul_pd(a, _mm_sub_pd(one, f)), _mm_mul_pd(b, f));
                const __m128d exact = _mm_cmplt_pd(f, tiny);
                halves[h] = _mm_cvtpd_ps(_mm_or_pd(_mm_and_pd(exact, a), _mm_andnot_pd(exact, mixed)));
            }
            r[c] = _mm_movelh_ps(halves[0], halves[1]);
        }
        const __m128 gain = _mm_loadu_ps(g + k);
        float* buffers[2] = { bufferA, bufferB };
        float* xs[2] = { xa, xb };
        for (int c = 0; c < 2; ++c)
        {
            const __m128 v = _mm_sub_ps(_mm_loadu_ps(xs[c] + k), _mm_mul_ps(gain, r[c]));
            _mm_storeu_ps(buffers[c] + w, v);
            _mm_storeu_ps(xs[c] + k, _mm_add_ps(_mm_mul_ps(gain, v), r[c]));
        }
        w = w + 4 == size ? 0 : w + 4;
    }
    for (; k < n; ++k)
        modulatedStepPair(bufferA, bufferB, w, size, lengthen ? length + m[k] : length - m[k], g[k], xa[k], xb[k]);
}
} // namespace

template <int S>
void DiffuserChain<S>::processPairRun(DiffuserChain& a, DiffuserChain& b, float* xa, float* xb, int n) noexcept
{
    if (!a.movesWith(b) || n > maxRun)
    {
        for (int i = 0; i < n; ++i)
            processPair(a, b, xa[i], xb[i]);
        return;
    }

    // A bad sample would circulate in the stages forever (x - x is 0 only for finite x).
    int at = 0;
    for (; at + 4 <= n; at += 4)
        for (float* x : { xa + at, xb + at })
        {
            const __m128 v = _mm_loadu_ps(x);
            _mm_storeu_ps(x, _mm_and_ps(v, _mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps())));
        }
    for (; at < n; ++at)
    {
        if (!std::isfinite(xa[at]))
            xa[at] = 0.0f;
        if (!std::isfinite(xb[at]))
            xb[at] = 0.0f;
    }

    double m[maxRun];
    float g[maxRun];
    if (a.amount + (a.amountTarget - a.amount) * a.amountCoef == a.amount)
    {
        // A settled coefficient: only the oscillator moves, and the stages'
        // modulation, read only where they are modulated.
        a.steps += static_cast<unsigned long long>(n);
        std::fill_n(g, n, static_cast<float>(a.amount));
        const double depth = std::min(10.0 * a.amount, 1.0) * maximumModulation;
        for (int j = 0; a.modulateLate && j < n; ++j)
        {
            a.rotateOscillator();
            m[j] = depth * a.lfoC;
        }
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            m[j] = a.stepControl();
            g[j] = static_cast<float>(a.amount);
        }
    }
    b.copyControl(a);

    bool firstModulated = true;
    for (size_t s = 0; s < a.stages.size(); ++s)
    {
        auto& sa = a.stages[s];
        auto& sb = b.stages[s];
        float* bufferA = sa.buffer.data();
        float* bufferB = sb.buffer.data();
        const int size = sa.size;
        int w = sa.writeIndex;
        if (!sa.modulated)
        {
            for (int i = 0; i < n;)
            {
                const int span = std::min(n - i, size - w);
                runFixedStage(bufferA, w, g + i, xa + i, span);
                runFixedStage(bufferB, w, g + i, xb + i, span);
                i += span;
                w += span;
                if (w == size)
                    w = 0;
            }
        }
        else
        {
            const bool first = firstModulated;
            firstModulated = false;
            for (int i = 0; i < n;)
            {
                // Groups of four up to the end of the line, then one by one past the wrap.
                const int span = std::min(n - i, std::max(size - w, 1));
                runModulatedStagePair(bufferA, bufferB, w, size, sa.length, first, m + i, g + i, xa + i, xb + i,
                                      span);
                i += span;
            }
        }
        sa.writeIndex = sb.writeIndex = w;
    }
}

template class DiffuserChain<2>;
template class DiffuserChain<4>;

} // namespace tsn
