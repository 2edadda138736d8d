#include "engine/DiffuserChain.h"

#include <algorithm>
#include <emmintrin.h>
#include <cmath>
#include <numbers>
#include <utility>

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

    angle = 2.0 * std::numbers::pi * lfoHz / sampleRate;
    rotCos = std::cos(angle);
    rotSin = std::sin(angle);
    rot4Cos = std::cos(4.0 * angle);
    rot4Sin = std::sin(4.0 * angle);
    lfoC = 0.0;
    lfoS = 1.0;
    renormCountdown = renormInterval;
    steps = 0;
    startInterleaved();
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
    startInterleaved();
}

template <int S>
void DiffuserChain<S>::setPreciseMath(bool precise) noexcept
{
    if (precise == preciseMath)
        return;
    preciseMath = precise;
    // The oscillator of the path taken over goes on from the same phase.
    if (precise)
    {
        lfoC = std::sin(static_cast<double>(steps) * angle);
        lfoS = std::cos(static_cast<double>(steps) * angle);
    }
    else
    {
        startInterleaved();
    }
}

template <int S>
void DiffuserChain<S>::startInterleaved() noexcept
{
    // Lane j holds the latest step count at most `steps` that is j modulo 4.
    for (unsigned j = 0; j < 4; ++j)
    {
        const auto behind = static_cast<double>((steps - j) & 3u);
        const double at = (static_cast<double>(steps) - behind) * angle;
        laneC[j] = std::sin(at);
        laneS[j] = std::cos(at);
    }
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
    double c = 0.0;
    if (preciseMath)
    {
        rotateOscillator();
        c = lfoC;
    }
    else
    {
        oscillatorRun(steps - 1, 1, 1.0, &c);
    }

    // The sweep fades in with the coefficient so an undiffused chain is a clean delay.
    return std::min(10.0 * amount, 1.0) * maximumModulation * c;
}

namespace
{
// One step of a unit oscillator (cosine and sine), renormalised now and then.
[[gnu::always_inline]] inline void rotate(double& lfoC, double& lfoS, int& renormCountdown, double rotCos,
                                          double rotSin) noexcept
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
} // namespace

template <int S>
[[gnu::always_inline]] inline void DiffuserChain<S>::rotateOscillator() noexcept
{
    rotate(lfoC, lfoS, renormCountdown, rotCos, rotSin);
}

template <int S>
void DiffuserChain<S>::oscillatorRun(unsigned long long from, int n, double scale, double* out) noexcept
{
    // Step k turns lane k mod 4, and renormalises it among the first four steps
    // of every 4096: the same operations on each lane however the runs fall,
    // four lanes at a time where a run's steps line up with them.
    unsigned long long k = from;
    const auto one = [this](unsigned long long step) {
        const auto j = static_cast<size_t>(step & 3u);
        double& c = laneC[j];
        double& s = laneS[j];
        const double turnedC = c * rot4Cos + s * rot4Sin;
        const double turnedS = s * rot4Cos - c * rot4Sin;
        c = turnedC;
        s = turnedS;
        if ((step & 4095u) < 4u)
        {
            const double norm = std::sqrt(std::max(c * c + s * s, 1.0e-12));
            c /= norm;
            s /= norm;
        }
        return c;
    };
    int i = 0;
    for (; i < n && ((k + 1) & 3u) != 0; ++i)
        out[i] = scale * one(++k);
    if (i + 4 <= n)
    {
        const __m128d rc = _mm_set1_pd(rot4Cos);
        const __m128d rs = _mm_set1_pd(rot4Sin);
        const __m128d floor = _mm_set1_pd(1.0e-12);
        const __m128d scales = _mm_set1_pd(scale);
        __m128d c[2] = { _mm_loadu_pd(&laneC[0]), _mm_loadu_pd(&laneC[2]) };
        __m128d s[2] = { _mm_loadu_pd(&laneS[0]), _mm_loadu_pd(&laneS[2]) };
        for (; i + 4 <= n; i += 4, k += 4)
        {
            const bool renormalise = ((k + 1) & 4095u) == 0;
            for (int h = 0; h < 2; ++h)
            {
                const __m128d turnedC = _mm_add_pd(_mm_mul_pd(c[h], rc), _mm_mul_pd(s[h], rs));
                const __m128d turnedS = _mm_sub_pd(_mm_mul_pd(s[h], rc), _mm_mul_pd(c[h], rs));
                c[h] = turnedC;
                s[h] = turnedS;
                if (renormalise)
                {
                    const __m128d norm
                        = _mm_sqrt_pd(_mm_max_pd(_mm_add_pd(_mm_mul_pd(c[h], c[h]), _mm_mul_pd(s[h], s[h])), floor));
                    c[h] = _mm_div_pd(c[h], norm);
                    s[h] = _mm_div_pd(s[h], norm);
                }
                _mm_storeu_pd(out + i + 2 * h, _mm_mul_pd(scales, c[h]));
            }
        }
        _mm_storeu_pd(&laneC[0], c[0]);
        _mm_storeu_pd(&laneC[2], c[1]);
        _mm_storeu_pd(&laneS[0], s[0]);
        _mm_storeu_pd(&laneS[2], s[1]);
    }
    for (; i < n; ++i)
        out[i] = scale * one(++k);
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

// The fast path's read positions: the modulation split once per sample into
// a whole part and a fraction in [0, 1), for the stage that reads m samples
// later and for the one that reads m samples earlier; a stage's position is
// then a whole index and that fraction, rounded to float, to interpolate with.
struct Split
{
    int whole;
    float part;
};

struct Splits
{
    Split later;
    Split earlier;
};

Splits splitModulation(double m) noexcept
{
    int whole = static_cast<int>(m);
    double floor = whole;
    if (m < floor)
    {
        floor -= 1.0;
        --whole;
    }
    const double fraction = m - floor;
    const Split earlier = fraction > 0.0 ? Split { -whole - 1, static_cast<float>(1.0 - fraction) } : Split { -whole, 0.0f };
    return { { whole, static_cast<float>(fraction) }, earlier };
}

struct FastTap
{
    int i;
    int next;
    float f;
};

// |m| <= 12 and length = size - 14 keep w - length + whole within one line of [0, size).
FastTap splitTap(int w, int length, Split split, int size) noexcept
{
    int i = w - length + split.whole;
    i = i < 0 ? i + size : (i >= size ? i - size : i);
    return { i, i + 1 == size ? 0 : i + 1, split.part };
}

float readSplit(const float* buffer, const FastTap& t) noexcept
{
    const float a = buffer[t.i];
    if (t.f < 1.0e-9f)
        return a;
    return a + t.f * (buffer[t.next] - a);
}

// The allpass step of one sample from its read r; a plain chain (settled at
// amount 0, fast path only) passes the read on and keeps its input.
inline void allpassStep(float* buffer, int w, float g, float r, float& x, bool plain) noexcept
{
    if (plain)
    {
        buffer[w] = x;
        x = r;
        return;
    }
    const float v = x - g * r;
    buffer[w] = v;
    x = g * v + r;
}
} // namespace

template <int S>
float DiffuserChain<S>::process(float x) noexcept
{
    if (!std::isfinite(x))
        x = 0.0f; // a bad sample would circulate in the stages forever

    const double m = stepControl();
    const auto g = static_cast<float>(amount);
    const bool plain = isPlain();
    const Splits splits = splitModulation(m);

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
            if (preciseMath)
                r = readTap(buffer, modulatedTap(w, firstModulated ? stage.length + m : stage.length - m, size));
            else
                r = readSplit(buffer, splitTap(w, stage.length, firstModulated ? splits.earlier : splits.later, size));
            firstModulated = false;
        }

        stage.writeIndex = w + 1 == size ? 0 : w + 1;
        allpassStep(buffer, w, g, r, x, plain);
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
    laneC = other.laneC;
    laneS = other.laneS;
    steps = other.steps;
}

template <int S>
bool DiffuserChain<S>::movesWith(const DiffuserChain& other) const noexcept
{
    return steps == other.steps && amount == other.amount && amountTarget == other.amountTarget
           && sampleRate == other.sampleRate && preciseMath == other.preciseMath;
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
    const bool plain = a.isPlain();
    const Splits splits = splitModulation(m);

    bool firstModulated = true;
    for (size_t k = 0; k < a.stages.size(); ++k)
    {
        auto& sa = a.stages[k];
        auto& sb = b.stages[k];
        float* bufferA = sa.buffer.data();
        float* bufferB = sb.buffer.data();
        const int size = sa.size;
        int w = sa.writeIndex;
        float r0 = bufferA[w];
        float r1 = bufferB[w];
        if (sa.modulated)
        {
            // Both channels share the read position.
            if (a.preciseMath)
            {
                const Tap t = modulatedTap(w, firstModulated ? sa.length + m : sa.length - m, size);
                r0 = readTap(bufferA, t);
                r1 = readTap(bufferB, t);
            }
            else
            {
                const FastTap t = splitTap(w, sa.length, firstModulated ? splits.earlier : splits.later, size);
                r0 = readSplit(bufferA, t);
                r1 = readSplit(bufferB, t);
            }
            firstModulated = false;
        }
        allpassStep(bufferA, w, g, r0, x0, plain);
        allpassStep(bufferB, w, g, r1, x1, plain);
        w = w + 1 == size ? 0 : w + 1;
        sa.writeIndex = sb.writeIndex = w;
    }
    xa = x0;
    xb = x1;
}

namespace
{
// finiteOrZero on four lanes: x - x is 0 only for finite x.
__m128 finiteOrZeroFour(__m128 x) noexcept
{
    return _mm_and_ps(x, _mm_cmpeq_ps(_mm_sub_ps(x, x), _mm_setzero_ps()));
}

// One stage of L chains that share their write position and read positions.
template <int L>
struct LaneStage
{
    float* buffer[L];
    int size;
    int w;
    int length;
    bool modulated;
    bool lengthen; // the first modulated stage reads further back as the oscillator rises
    // The fast path's split modulation of the run, for this stage's direction.
    const int* whole = nullptr;
    const float* part = nullptr;
};

// One sample of a stage in every lane; `delay` is read only where modulated.
template <int L, bool fast, bool plain>
void stageStep(LaneStage<L>& st, double m, float g, float* x) noexcept
{
    const int w = st.w;
    if (!st.modulated)
    {
        for (int j = 0; j < L; ++j)
            allpassStep(st.buffer[j], w, g, st.buffer[j][w], x[j], plain);
    }
    else
    {
        if constexpr (fast)
        {
            const Splits splits = splitModulation(m);
            const FastTap t = splitTap(w, st.length, st.lengthen ? splits.earlier : splits.later, st.size);
            for (int j = 0; j < L; ++j)
                allpassStep(st.buffer[j], w, g, readSplit(st.buffer[j], t), x[j], plain);
        }
        else
        {
            const Tap t = modulatedTap(w, st.lengthen ? st.length + m : st.length - m, st.size);
            for (int j = 0; j < L; ++j)
                allpassStep(st.buffer[j], w, g, readTap(st.buffer[j], t), x[j], plain);
        }
    }
    st.w = w + 1 == st.size ? 0 : w + 1;
}

// The allpass step of four consecutive samples in every lane from their reads.
template <int L, bool plain>
[[gnu::always_inline]] inline void allpassFour(LaneStage<L>& st, const __m128* r, __m128 gain, __m128* x) noexcept
{
    for (int j = 0; j < L; ++j)
    {
        if constexpr (plain)
        {
            _mm_storeu_ps(st.buffer[j] + st.w, x[j]);
            x[j] = r[j];
            continue;
        }
        const __m128 v = _mm_sub_ps(x[j], _mm_mul_ps(gain, r[j]));
        _mm_storeu_ps(st.buffer[j] + st.w, v);
        x[j] = _mm_add_ps(_mm_mul_ps(gain, v), r[j]);
    }
    st.w = st.w + 4 == st.size ? 0 : st.w + 4;
}

// Four consecutive samples of a stage in every lane. Each sample of a fixed
// stage reads the slot it then writes, and every read of a modulated one lies
// at least `length - 12` samples back, so no sample of the four reads what an
// earlier one wrote. Four samples that cross the end of the line go one by one.
template <int L, bool fast, bool plain>
[[gnu::noinline]] void stageFourOneByOne(LaneStage<L>& st, const double* m, const float* g, __m128* x) noexcept
{
    alignas(16) float lanes[L][4];
    for (int j = 0; j < L; ++j)
        _mm_store_ps(lanes[j], x[j]);
    for (int i = 0; i < 4; ++i)
    {
        float sample[L];
        for (int j = 0; j < L; ++j)
            sample[j] = lanes[j][i];
        stageStep<L, fast, plain>(st, st.modulated ? m[i] : 0.0, g[i], sample);
        for (int j = 0; j < L; ++j)
            lanes[j][i] = sample[j];
    }
    for (int j = 0; j < L; ++j)
        x[j] = _mm_load_ps(lanes[j]);
}

template <int L, bool modulated, bool lengthen, bool fast, bool plain>
[[gnu::always_inline]] inline void stageFour(LaneStage<L>& st, int k, const double* m, const float* g, __m128 gain,
                                             __m128* x) noexcept
{
    __m128 r[L];
    if (st.w + 4 > st.size)
    {
        stageFourOneByOne<L, fast, plain>(st, m, g, x);
        return;
    }
    if constexpr (!modulated)
    {
        for (int j = 0; j < L; ++j)
            r[j] = _mm_loadu_ps(st.buffer[j] + st.w);
        allpassFour<L, plain>(st, r, gain, x);
        return;
    }

    const int size = st.size;
    // The four reads from their whole indices and two nodes each.
    const auto readFour = [&](__m128i indexVector, auto interpolate) {
        const int first = _mm_cvtsi128_si32(indexVector);
        const __m128i inARow = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
        if (first >= 0 && first + 4 < size && _mm_movemask_epi8(_mm_cmpeq_epi32(indexVector, inARow)) == 0xffff)
        {
            // The usual case: four reads in a row away from the end of the line,
            // so their nodes come from two overlapping loads.
            for (int j = 0; j < L; ++j)
                r[j] = interpolate(_mm_loadu_ps(st.buffer[j] + first), _mm_loadu_ps(st.buffer[j] + first + 1));
            return;
        }
        alignas(16) int indices[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(indices), indexVector);
        int at[4], next[4];
        for (int i = 0; i < 4; ++i)
        {
            at[i] = indices[i] >= size ? indices[i] - size : indices[i];
            next[i] = at[i] + 1 == size ? 0 : at[i] + 1;
        }
        for (int j = 0; j < L; ++j)
        {
            const float* b = st.buffer[j];
            r[j] = interpolate(_mm_setr_ps(b[at[0]], b[at[1]], b[at[2]], b[at[3]]),
                               _mm_setr_ps(b[next[0]], b[next[1]], b[next[2]], b[next[3]]));
        }
    };

    if constexpr (fast)
    {
        // Whole indices and float fractions from the run's split modulation, as splitTap() works them out.
        const __m128i sizes = _mm_set1_epi32(size);
        __m128i index = _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(st.w - st.length), _mm_setr_epi32(0, 1, 2, 3)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(st.whole + k)));
        index = _mm_add_epi32(index, _mm_and_si128(_mm_cmplt_epi32(index, _mm_setzero_si128()), sizes));
        index = _mm_sub_epi32(index, _mm_and_si128(_mm_cmpgt_epi32(index, _mm_set1_epi32(size - 1)), sizes));
        const __m128 fractions = _mm_loadu_ps(st.part + k);
        const __m128 exact = _mm_cmplt_ps(fractions, _mm_set1_ps(1.0e-9f));
        readFour(index, [&](__m128 a, __m128 b) {
            const __m128 mixed = _mm_add_ps(a, _mm_mul_ps(fractions, _mm_sub_ps(b, a)));
            return _mm_or_ps(_mm_and_ps(exact, a), _mm_andnot_ps(exact, mixed));
        });
        allpassFour<L, plain>(st, r, gain, x);
        return;
    }

    const __m128d zero = _mm_setzero_pd();
    // Without modulation (a chain at amount 0) the reads are whole and in a row.
    const int from = st.w - st.length < 0 ? st.w - st.length + size : st.w - st.length;
    if (from + 4 <= size
        && _mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(_mm_loadu_pd(m), zero), _mm_cmpeq_pd(_mm_loadu_pd(m + 2), zero)))
               == 3)
    {
        for (int j = 0; j < L; ++j)
            r[j] = _mm_loadu_ps(st.buffer[j] + from);
        allpassFour<L, plain>(st, r, gain, x);
        return;
    }

    // Read positions and fractions in double, as readTap() works them out.
    const __m128d lengths = _mm_set1_pd(static_cast<double>(st.length));
    const __m128d sizes = _mm_set1_pd(static_cast<double>(size));
    __m128d p[2];
    for (int h = 0; h < 2; ++h)
    {
        const __m128d mod = _mm_loadu_pd(m + 2 * h);
        const __m128d delay = lengthen ? _mm_add_pd(lengths, mod) : _mm_sub_pd(lengths, mod);
        const double w0 = static_cast<double>(st.w + 2 * h);
        const __m128d at = _mm_sub_pd(_mm_set_pd(w0 + 1.0, w0), delay);
        p[h] = _mm_add_pd(at, _mm_and_pd(_mm_cmplt_pd(at, zero), sizes));
    }
    const __m128i truncated[2] = { _mm_cvttpd_epi32(p[0]), _mm_cvttpd_epi32(p[1]) };
    const __m128d f[2] = { _mm_sub_pd(p[0], _mm_cvtepi32_pd(truncated[0])),
                           _mm_sub_pd(p[1], _mm_cvtepi32_pd(truncated[1])) };
    const __m128d exact[2] = { _mm_cmplt_pd(f[0], _mm_set1_pd(1.0e-9)), _mm_cmplt_pd(f[1], _mm_set1_pd(1.0e-9)) };
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d rest[2] = { _mm_sub_pd(one, f[0]), _mm_sub_pd(one, f[1]) };
    // Four floats a and b (the nodes) into the sample's value, as readTap() does.
    readFour(_mm_unpacklo_epi64(truncated[0], truncated[1]), [&](__m128 a, __m128 b) {
        __m128 halves[2];
        for (int h = 0; h < 2; ++h)
        {
            const __m128d ad = _mm_cvtps_pd(h == 0 ? a : _mm_movehl_ps(a, a));
            const __m128d bd = _mm_cvtps_pd(h == 0 ? b : _mm_movehl_ps(b, b));
            const __m128d mixed = _mm_add_pd(_mm_mul_pd(ad, rest[h]), _mm_mul_pd(bd, f[h]));
            halves[h] = _mm_cvtpd_ps(_mm_or_pd(_mm_and_pd(exact[h], ad), _mm_andnot_pd(exact[h], mixed)));
        }
        return _mm_movelh_ps(halves[0], halves[1]);
    });
    allpassFour<L, plain>(st, r, gain, x);
}

// The run's modulation split for both directions (see splitModulation()),
// two samples at a time with the same operations.
void splitRun(const double* m, int n, int* wholeLater, float* partLater, int* wholeEarlier, float* partEarlier) noexcept
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    // The low lanes of a double mask as two int masks.
    const auto ints = [](__m128d mask) { return _mm_shuffle_epi32(_mm_castpd_si128(mask), _MM_SHUFFLE(3, 3, 2, 0)); };
    int k = 0;
    for (; k + 2 <= n; k += 2)
    {
        const __m128d v = _mm_loadu_pd(m + k);
        const __m128i truncated = _mm_cvttpd_epi32(v);
        const __m128d towardZero = _mm_cvtepi32_pd(truncated);
        const __m128d below = _mm_cmplt_pd(v, towardZero);
        const __m128d floor = _mm_sub_pd(towardZero, _mm_and_pd(below, one));
        const __m128i whole = _mm_add_epi32(truncated, ints(below));
        const __m128d fraction = _mm_sub_pd(v, floor);
        const __m128d positive = _mm_cmpgt_pd(fraction, zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(wholeLater + k), whole);
        _mm_storel_pi(reinterpret_cast<__m64*>(partLater + k), _mm_cvtpd_ps(fraction));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(wholeEarlier + k),
                         _mm_add_epi32(_mm_sub_epi32(_mm_setzero_si128(), whole), ints(positive)));
        _mm_storel_pi(reinterpret_cast<__m64*>(partEarlier + k), _mm_cvtpd_ps(_mm_and_pd(positive, _mm_sub_pd(one, fraction))));
    }
    for (; k < n; ++k)
    {
        const Splits s = splitModulation(m[k]);
        wholeLater[k] = s.later.whole;
        partLater[k] = s.later.part;
        wholeEarlier[k] = s.earlier.whole;
        partEarlier[k] = s.earlier.part;
    }
}
} // namespace

template <int S>
bool DiffuserChain<S>::controlRun(int n, double* m, float* g) noexcept
{
    // The coefficient and the modulation of each sample, as stepControl()
    // gives them, with the state in registers. A settled coefficient leaves
    // only the oscillator to move; the modulation is read only where stages
    // are modulated.
    const bool settled = amount + (amountTarget - amount) * amountCoef == amount;
    const auto settledGain = static_cast<float>(amount);
    const double depth = std::min(10.0 * amount, 1.0) * maximumModulation;
    double value = amount;
    // A glide towards 0 never lands on it exactly (nor below the smallest
    // normal with denormals flushed): only a chain settled at 0 is plain.
    const bool plain = settled && isPlain();
    const auto glide = [&value, this] { value += (amountTarget - value) * amountCoef; };
    if (modulateLate && !preciseMath)
    {
        if (settled)
        {
            std::fill_n(g, n, settledGain);
            oscillatorRun(steps, n, depth, m);
        }
        else
        {
            oscillatorRun(steps, n, 1.0, m);
            for (int i = 0; i < n; ++i)
            {
                glide();
                m[i] = std::min(10.0 * value, 1.0) * maximumModulation * m[i];
                g[i] = static_cast<float>(value);
            }
        }
        steps += static_cast<unsigned long long>(n);
        amount = value;
        return plain;
    }
    double c = lfoC, s = lfoS;
    int countdown = renormCountdown;
    if (settled)
    {
        std::fill_n(g, n, settledGain);
        for (int i = 0; modulateLate && i < n; ++i)
        {
            rotate(c, s, countdown, rotCos, rotSin);
            m[i] = depth * c;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            glide();
            if (modulateLate)
            {
                rotate(c, s, countdown, rotCos, rotSin);
                m[i] = std::min(10.0 * value, 1.0) * maximumModulation * c;
            }
            g[i] = static_cast<float>(value);
        }
    }
    steps += static_cast<unsigned long long>(n);
    amount = value;
    lfoC = c;
    lfoS = s;
    renormCountdown = countdown;
    return plain;
}

template <int S>
template <int L, bool fast, bool plain>
void DiffuserChain<S>::runInLanes(DiffuserChain* const* chains, float* const* x, const double* ms, const float* gs,
                                  int n) noexcept
{
    // The first chain holds the stage positions all of them share.
    DiffuserChain& lead = *chains[0];
    std::array<LaneStage<L>, S> lanes;
    bool firstModulated = true;
    for (size_t s = 0; s < S; ++s)
    {
        auto& st = lanes[s];
        const auto& stage = lead.stages[s];
        for (int j = 0; j < L; ++j)
            st.buffer[j] = chains[j]->stages[s].buffer.data();
        st.size = stage.size;
        st.w = stage.writeIndex;
        st.length = stage.length;
        st.modulated = stage.modulated;
        st.lengthen = stage.modulated && firstModulated;
        firstModulated = firstModulated && !stage.modulated;
    }

    // The fast path reads where the split modulation says; a plain chain's
    // reads are whole.
    alignas(16) int wholeLater[maxRun], wholeEarlier[maxRun];
    alignas(16) float partLater[maxRun], partEarlier[maxRun];
    if constexpr (S == 4 && fast && !plain)
    {
        splitRun(ms, n, wholeLater, partLater, wholeEarlier, partEarlier);
        for (auto& st : lanes)
        {
            st.whole = st.lengthen ? wholeEarlier : wholeLater;
            st.part = st.lengthen ? partEarlier : partLater;
        }
    }

    // Every stage in turn, written out: of the loop chain's four stages the
    // late two are modulated, the first of them lengthening as the oscillator rises.
    const auto throughStages = [&lanes]<size_t... i>(std::index_sequence<i...>, int k, const double* m, const float* g,
                                                     __m128 gain, __m128* v) {
        (stageFour<L, S == 4 && i >= 2, S == 4 && i == 2, fast && !plain, plain>(lanes[i], k, m, g, gain, v), ...);
    };
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const double* m = ms + k;
        const float* g = gs + k;
        const __m128 gain = _mm_loadu_ps(g);
        __m128 v[L];
        for (int j = 0; j < L; ++j)
            v[j] = finiteOrZeroFour(_mm_loadu_ps(x[j] + k)); // a bad sample would circulate forever
        throughStages(std::make_index_sequence<S> {}, k, m, g, gain, v);
        for (int j = 0; j < L; ++j)
            _mm_storeu_ps(x[j] + k, v[j]);
    }
    for (; k < n; ++k)
    {
        const double m = S == 4 ? ms[k] : 0.0; // the only chain with modulated stages
        const float g = gs[k];
        float v[L];
        for (int j = 0; j < L; ++j)
            v[j] = std::isfinite(x[j][k]) ? x[j][k] : 0.0f;
        for (auto& st : lanes)
            stageStep<L, fast, plain>(st, m, g, v);
        for (int j = 0; j < L; ++j)
            x[j][k] = v[j];
    }

    for (int j = 0; j < L; ++j)
    {
        if (j > 0)
            chains[j]->copyControl(lead);
        for (size_t s = 0; s < S; ++s)
            chains[j]->stages[s].writeIndex = lanes[s].w;
    }
}

template <int S>
void DiffuserChain<S>::processPairRun(DiffuserChain& a, DiffuserChain& b, float* xa, float* xb, int n) noexcept
{
    if (!a.movesWith(b) || n > maxRun)
    {
        for (int i = 0; i < n; ++i)
            processPair(a, b, xa[i], xb[i]);
        return;
    }
    DiffuserChain* const chains[2] = { &a, &b };
    float* const x[2] = { xa, xb };
    double m[maxRun];
    float g[maxRun];
    const bool plain = a.controlRun(n, m, g);
    runAll<2>(chains, x, m, g, n, plain, a.preciseMath);
}

template <int S>
template <int L>
void DiffuserChain<S>::runAll(DiffuserChain* const* chains, float* const* x, const double* m, const float* g, int n,
                              bool plain, bool precise) noexcept
{
    if (precise)
        runInLanes<L, false, false>(chains, x, m, g, n);
    else if (plain)
        runInLanes<L, true, true>(chains, x, m, g, n);
    else
        runInLanes<L, true, false>(chains, x, m, g, n);
}

template <int S>
void DiffuserChain<S>::processQuadRun(DiffuserChain* const* chains, float* const* x, int n) noexcept
{
    DiffuserChain& lead = *chains[0];
    if (n > maxRun || !lead.movesWith(*chains[1]) || !lead.movesWith(*chains[2]) || !lead.movesWith(*chains[3]))
    {
        processPairRun(*chains[0], *chains[1], x[0], x[1], n);
        processPairRun(*chains[2], *chains[3], x[2], x[3], n);
        return;
    }
    double m[maxRun];
    float g[maxRun];
    const bool plain = lead.controlRun(n, m, g);
    runAll<4>(chains, x, m, g, n, plain, lead.preciseMath);
}

template class DiffuserChain<2>;
template class DiffuserChain<4>;

} // namespace tsn
