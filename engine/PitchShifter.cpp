#include "engine/PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tsn
{

namespace
{

constexpr double pi = std::numbers::pi;
constexpr double quartzGrainSeconds = 0.06;
constexpr double slideGrainSeconds = 0.045;
// Both modes centre their grains here, so switching modes keeps the latency.
constexpr double centreSeconds = 0.03;
constexpr double centreExtraSamples = 4.0;
constexpr double glideSeconds = 0.08;
constexpr double setFadeSeconds = 0.03;
constexpr double lineSeconds = 0.2;
constexpr double maximumSemitones = 24.0;
constexpr double jitterSpan = 0.16; // Quartz restarts land within +-0.08 of a cycle
constexpr int resyncInterval = 4096;

double wrapPhase(double x) noexcept
{
    const double f = x - std::floor(x);
    return f < 1.0 ? f : 0.0; // a tiny negative x rounds up to exactly 1
}

// sin and cos of a small angle by their series (exact to double precision
// below 0.05 rad); larger angles go to the library.
void smallAngleSinCos(double x, double& s, double& c) noexcept
{
    if (std::abs(x) > 0.05)
    {
        s = std::sin(x);
        c = std::cos(x);
        return;
    }
    const double x2 = x * x;
    s = x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0)));
    c = 1.0 - x2 / 2.0 * (1.0 - x2 / 12.0 * (1.0 - x2 / 30.0 * (1.0 - x2 / 56.0)));
}

// smallAngleSinCos() of two angles in the lanes: the same series, both below 0.05 rad.
[[gnu::always_inline]] inline void smallAngleSinCosPair(__m128d x, __m128d& s, __m128d& c) noexcept
{
    const auto over = [](double d) { return _mm_set1_pd(d); };
    const __m128d one = over(1.0);
    const __m128d x2 = _mm_mul_pd(x, x);
    const auto step = [&](__m128d inner, double by) { return _mm_sub_pd(one, _mm_mul_pd(_mm_div_pd(x2, over(by)), inner)); };
    s = _mm_mul_pd(x, step(step(_mm_sub_pd(one, _mm_div_pd(x2, over(42.0))), 20.0), 6.0));
    c = step(step(step(_mm_sub_pd(one, _mm_div_pd(x2, over(56.0))), 30.0), 12.0), 2.0);
}

bool outsideCycle(double phase) noexcept
{
    return phase < 0.0 || phase >= 1.0;
}

// Turns a window's (sin, cos) pair on by the angle whose sin and cos are given.
void rotate(double& windowSin, double& windowCos, double turnSin, double turnCos) noexcept
{
    const double newSin = windowSin * turnCos + windowCos * turnSin;
    const double newCos = windowCos * turnCos - windowSin * turnSin;
    windowSin = newSin;
    windowCos = newCos;
}

} // namespace

void PitchShifter::prepare(double newSampleRate, std::uint32_t seed)
{
    sampleRate = std::isfinite(newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 48000.0;

    const auto wanted = static_cast<long long>(lineSeconds * sampleRate);
    int size = 16;
    while (size < wanted)
        size *= 2;
    line.assign(static_cast<size_t>(size), 0.0f);
    mask = size - 1;
    writeIndex = 0;

    set.quartz = true;
    set.grainLength = grainLengthFor(true);
    set.baseDelay = baseDelayFor(set.grainLength);
    set.phaseA = 0.25;
    set.phaseB = 0.75;
    oldSet = set;

    ratio = 1.0;
    ratioTarget = 1.0;
    ratioCoef = 1.0 - std::exp(-1.0 / (glideSeconds * sampleRate));
    setFade = 1.0;
    setFadeStep = 1.0 / (setFadeSeconds * sampleRate);
    resyncCountdown = 0;
    stepCached = 1.0e9;
    rngState = seed != 0 ? seed : 1u; // xorshift never leaves 0
}

void PitchShifter::reset()
{
    std::fill(line.begin(), line.end(), 0.0f);
    set.phaseA = 0.25;
    set.phaseB = 0.75;
    ratio = 1.0;
    ratioTarget = 1.0;
    resyncCountdown = 0;
    stepCached = 1.0e9;
    setFade = 1.0;
}

void PitchShifter::update(int pitchMode, double semitones)
{
    const bool q = pitchMode == quartzMode;
    if (q != set.quartz)
    {
        if (setFade < 1.0 && q == oldSet.quartz)
        {
            // Changing back mid-fade: run the same fade backwards rather than add a third set.
            std::swap(set, oldSet);
            setFade = 1.0 - setFade;
            resyncCountdown = 0;
        }
        else
        {
            oldSet = set;
            setFade = 0.0;
            set.quartz = q;
            set.grainLength = grainLengthFor(q);
            set.baseDelay = baseDelayFor(set.grainLength);
        }
    }

    const double st = std::isfinite(semitones) ? std::clamp(semitones, -maximumSemitones, maximumSemitones) : 0.0;
    ratioTarget = std::exp2(st / 12.0);
    if (q)
        ratio = ratioTarget;
}

float PitchShifter::process(float x) noexcept
{
    if (!std::isfinite(x))
        x = 0.0f;

    line[static_cast<size_t>(writeIndex)] = x;
    writeIndex = (writeIndex + 1) & mask;

    if (!set.quartz)
        ratio += (ratioTarget - ratio) * ratioCoef;

    // The grain delay changes by (1 - ratio) samples per sample: the line is read
    // at ratio times the speed it is written.
    const double inc = (1.0 - ratio) / set.grainLength;
    set.phaseA += inc;
    set.phaseB += inc;
    const bool restarted = restartGrains(set.phaseA, set.phaseB, set.quartz);
    if (restarted)
        resyncCountdown = 0;

    const int countdownBefore = resyncCountdown--;
    if (!restarted && countdownBefore >= 2 && stepCached != inc)
    {
        // A gliding ratio changes the step every sample. The windows hold
        // sin(pi (phase before this step + old step)); one rotation by
        // pi (2 inc - old step) brings them to sin(pi (phase + inc)), as an exact
        // recomputation would, and leaves those to restarts and the resync interval.
        double turnSin, turnCos;
        smallAngleSinCos(pi * (2.0 * inc - stepCached), turnSin, turnCos);
        rotate(windowASin, windowACos, turnSin, turnCos);
        rotate(windowBSin, windowBCos, turnSin, turnCos);
        smallAngleSinCos(pi * inc, stepSin, stepCos);
        stepCached = inc;
    }
    else
    {
        if (restarted || countdownBefore < 2 || stepCached != inc)
        {
            windowASin = std::sin(pi * set.phaseA);
            windowACos = std::cos(pi * set.phaseA);
            windowBSin = std::sin(pi * set.phaseB);
            windowBCos = std::cos(pi * set.phaseB);
            stepSin = std::sin(pi * inc);
            stepCos = std::cos(pi * inc);
            stepCached = inc;
            resyncCountdown = resyncInterval;
        }
        rotate(windowASin, windowACos, stepSin, stepCos);
        rotate(windowBSin, windowBCos, stepSin, stepCos);
    }

    const double fresh = windowASin * readGrain(set.phaseA, set) + windowBSin * readGrain(set.phaseB, set);
    if (setFade >= 1.0)
        return static_cast<float>(fresh);

    const double oldInc = (1.0 - ratio) / oldSet.grainLength;
    oldSet.phaseA += oldInc;
    oldSet.phaseB += oldInc;
    restartGrains(oldSet.phaseA, oldSet.phaseB, oldSet.quartz);
    const double old = std::sin(pi * oldSet.phaseA) * readGrain(oldSet.phaseA, oldSet)
                       + std::sin(pi * oldSet.phaseB) * readGrain(oldSet.phaseB, oldSet);

    setFade = std::min(1.0, setFade + setFadeStep);
    const double angle = setFade * pi * 0.5;
    return static_cast<float>(fresh * std::sin(angle) + old * std::cos(angle));
}

[[gnu::always_inline]] inline float PitchShifter::readWindowedPair(int writePos, __m128d phases, __m128d windows) const noexcept
{
    // max() with 1 second: a NaN delay reads at 1, as std::max(1.0, d) does.
    const __m128d delay = _mm_max_pd(
        _mm_add_pd(_mm_mul_pd(phases, _mm_set1_pd(set.grainLength)), _mm_set1_pd(set.baseDelay)), _mm_set1_pd(1.0));
    const __m128i whole = _mm_cvttpd_epi32(delay);
    const __m128d fraction = _mm_sub_pd(delay, _mm_cvtepi32_pd(whole));
    const int nA = _mm_cvtsi128_si32(whole);
    const int nB = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
    const float* data = line.data();
    const __m128 newer = _mm_set_ps(0.0f, 0.0f, data[(writePos - nB) & mask], data[(writePos - nA) & mask]);
    const __m128 older
        = _mm_set_ps(0.0f, 0.0f, data[(writePos - nB - 1) & mask], data[(writePos - nA - 1) & mask]);
    const __m128d grain = _mm_add_pd(_mm_cvtps_pd(newer), _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(older, newer)), fraction));
    const __m128d weighted = _mm_mul_pd(windows, _mm_cvtps_pd(_mm_cvtpd_ps(grain)));
    return static_cast<float>(_mm_cvtsd_f64(weighted) + _mm_cvtsd_f64(_mm_unpackhi_pd(weighted, weighted)));
}

void PitchShifter::processEach(float* d, const float* amount, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        if (amount[k] > 0.001f)
            d[k] += (process(d[k]) - d[k]) * amount[k];
}

bool PitchShifter::runsWhole(int n) const noexcept
{
    // The run's inputs go into the line before its reads, so the line must hold
    // them besides the longest grain delay. Mode fades take the sample path.
    const double longest = set.grainLength + set.baseDelay + 2.0;
    return setFade >= 1.0 && static_cast<double>(n) + longest < static_cast<double>(mask);
}

bool PitchShifter::glidesAs(const PitchShifter& other) const noexcept
{
    return set.quartz == other.set.quartz && set.grainLength == other.set.grainLength
           && set.baseDelay == other.set.baseDelay && mask == other.mask && ratio == other.ratio
           && ratioTarget == other.ratioTarget && ratioCoef == other.ratioCoef && stepCached == other.stepCached;
}

void PitchShifter::planGlide(double previous, int count, GlideSteps& g) noexcept
{
    // The ratio's recursion alone, then the steps two samples per instruction.
    const bool quartz = set.quartz;
    for (int j = 0; j < count; ++j)
    {
        if (!quartz)
            ratio += (ratioTarget - ratio) * ratioCoef;
        g.inc[j] = ratio;
    }
    if ((count & 1) != 0)
        g.inc[count] = ratio;
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d length = _mm_set1_pd(set.grainLength);
    for (int j = 0; j < count; j += 2)
        _mm_store_pd(&g.inc[j], _mm_div_pd(_mm_sub_pd(one, _mm_load_pd(&g.inc[j])), length));

    g.gliding = false;
    for (int j = 0; j < count; ++j)
        g.gliding |= g.inc[j] != (j == 0 ? previous : g.inc[j - 1]);
    if (!g.gliding)
        return;

    // The turn and the new step of the window rotation, wherever a sample would take them.
    const __m128d piTimes = _mm_set1_pd(pi);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d limit = _mm_set1_pd(0.05);
    const __m128d signBit = _mm_set1_pd(-0.0);
    for (int j = 0; j < count; j += 2)
    {
        const __m128d inc = _mm_load_pd(&g.inc[j]);
        const __m128d before = _mm_set_pd(g.inc[j], j == 0 ? previous : g.inc[j - 1]);
        const __m128d turnAngle = _mm_mul_pd(piTimes, _mm_sub_pd(_mm_mul_pd(two, inc), before));
        const __m128d stepAngle = _mm_mul_pd(piTimes, inc);
        __m128d sines, cosines;
        const auto store = [j](__m128d* to, __m128d pair) {
            to[j] = _mm_unpacklo_pd(pair, pair);
            to[j + 1] = _mm_unpackhi_pd(pair, pair);
        };
        smallAngleSinCosPair(turnAngle, sines, cosines);
        store(g.turnSin, sines);
        store(g.turnCos, cosines);
        smallAngleSinCosPair(stepAngle, sines, cosines);
        store(g.stepSin, sines);
        store(g.stepCos, cosines);
        const int large = _mm_movemask_pd(_mm_or_pd(_mm_cmpgt_pd(_mm_andnot_pd(signBit, turnAngle), limit),
                                                    _mm_cmpgt_pd(_mm_andnot_pd(signBit, stepAngle), limit)));
        g.large[j] = (large & 1) != 0;
        g.large[j + 1] = (large & 2) != 0;
    }
}

[[gnu::always_inline]] inline void PitchShifter::readWindowedFour(const float* dataA, const float* dataB, int m,
                                                                  int writeA, int writeB, __m128d length,
                                                                  __m128d base, const GrainLanes& a,
                                                                  const GrainLanes& b, float* out) noexcept
{
    // readWindowedPair() of two channels: the reads and the float steps in four lanes.
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d delayA = _mm_max_pd(_mm_add_pd(_mm_mul_pd(a.phases, length), base), one);
    const __m128d delayB = _mm_max_pd(_mm_add_pd(_mm_mul_pd(b.phases, length), base), one);
    const __m128i wholeA = _mm_cvttpd_epi32(delayA);
    const __m128i wholeB = _mm_cvttpd_epi32(delayB);
    const __m128d fractionA = _mm_sub_pd(delayA, _mm_cvtepi32_pd(wholeA));
    const __m128d fractionB = _mm_sub_pd(delayB, _mm_cvtepi32_pd(wholeB));
    const __m128i newerAt = _mm_sub_epi32(_mm_set_epi32(writeB, writeB, writeA, writeA), _mm_unpacklo_epi64(wholeA, wholeB));
    const __m128i wrap = _mm_set1_epi32(m);
    alignas(16) int newer[4];
    alignas(16) int older[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(newer), _mm_and_si128(newerAt, wrap));
    _mm_store_si128(reinterpret_cast<__m128i*>(older), _mm_and_si128(_mm_sub_epi32(newerAt, _mm_set1_epi32(1)), wrap));
    const __m128 newerSamples = _mm_set_ps(dataB[newer[3]], dataB[newer[2]], dataA[newer[1]], dataA[newer[0]]);
    const __m128 olderSamples = _mm_set_ps(dataB[older[3]], dataB[older[2]], dataA[older[1]], dataA[older[0]]);
    const __m128 difference = _mm_sub_ps(olderSamples, newerSamples);
    const __m128d grainA = _mm_add_pd(_mm_cvtps_pd(newerSamples), _mm_mul_pd(_mm_cvtps_pd(difference), fractionA));
    const __m128d grainB = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(newerSamples, newerSamples)),
                                      _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(difference, difference)), fractionB));
    const __m128d weightedA = _mm_mul_pd(a.sines, _mm_cvtps_pd(_mm_cvtpd_ps(grainA)));
    const __m128d weightedB = _mm_mul_pd(b.sines, _mm_cvtps_pd(_mm_cvtpd_ps(grainB)));
    const __m128d sums = _mm_add_pd(_mm_unpacklo_pd(weightedA, weightedB), _mm_unpackhi_pd(weightedA, weightedB));
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(sums));
}

PitchShifter::GrainLanes PitchShifter::rareWindowStep(GrainLanes l, bool largeTurn, double inc, double previous) noexcept
{
    const auto turn = [&l](double turnSin, double turnCos) {
        const __m128d ts = _mm_set1_pd(turnSin);
        const __m128d tc = _mm_set1_pd(turnCos);
        const __m128d newSin = _mm_add_pd(_mm_mul_pd(l.sines, tc), _mm_mul_pd(l.cosines, ts));
        l.cosines = _mm_sub_pd(_mm_mul_pd(l.cosines, tc), _mm_mul_pd(l.sines, ts));
        l.sines = newSin;
    };
    double stepSin, stepCos;
    if (largeTurn)
    {
        double turnSin, turnCos;
        smallAngleSinCos(pi * (2.0 * inc - previous), turnSin, turnCos);
        turn(turnSin, turnCos);
        smallAngleSinCos(pi * inc, stepSin, stepCos);
    }
    else
    {
        // Exact windows after a restart or a resync interval.
        const double a = _mm_cvtsd_f64(l.phases);
        const double b = _mm_cvtsd_f64(_mm_unpackhi_pd(l.phases, l.phases));
        l.sines = _mm_set_pd(std::sin(pi * b), std::sin(pi * a));
        l.cosines = _mm_set_pd(std::cos(pi * b), std::cos(pi * a));
        stepSin = std::sin(pi * inc);
        stepCos = std::cos(pi * inc);
        l.countdown = resyncInterval;
        turn(stepSin, stepCos);
    }
    l.stepSin = _mm_set1_pd(stepSin);
    l.stepCos = _mm_set1_pd(stepCos);
    return l;
}

template <int C>
void PitchShifter::runWhole(PitchShifter* const (&s)[C], float* const (&d)[C], const float* amount, int n) noexcept
{
    int start[C];
    GrainLanes lanes[C];
    for (int c = 0; c < C; ++c)
    {
        PitchShifter& p = *s[c];
        start[c] = p.writeIndex;
        for (int k = 0; k < n; ++k)
        {
            const float x = d[c][k];
            p.line[static_cast<size_t>((start[c] + k) & p.mask)] = std::isfinite(x) ? x : 0.0f;
        }
        lanes[c].phases = _mm_set_pd(p.set.phaseB, p.set.phaseA);
        lanes[c].sines = _mm_set_pd(p.windowBSin, p.windowASin);
        lanes[c].cosines = _mm_set_pd(p.windowBCos, p.windowACos);
        lanes[c].stepSin = _mm_set1_pd(p.stepSin);
        lanes[c].stepCos = _mm_set1_pd(p.stepCos);
        lanes[c].countdown = p.resyncCountdown;
    }

    const bool quartz = s[0]->set.quartz;
    const int m = s[0]->mask;
    const __m128d length = _mm_set1_pd(s[0]->set.grainLength);
    const __m128d base = _mm_set1_pd(s[0]->set.baseDelay);
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const auto outside = [&](const GrainLanes& l) {
        return _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(l.phases, zero), _mm_cmpge_pd(l.phases, one)));
    };
    const auto restart = [quartz](PitchShifter& p, GrainLanes& l) {
        double a = _mm_cvtsd_f64(l.phases);
        double b = _mm_cvtsd_f64(_mm_unpackhi_pd(l.phases, l.phases));
        p.restartGrains(a, b, quartz);
        l.phases = _mm_set_pd(b, a);
        l.countdown = 0;
    };
    const auto turn = [](GrainLanes& l, __m128d turnSin, __m128d turnCos) {
        const __m128d newSin = _mm_add_pd(_mm_mul_pd(l.sines, turnCos), _mm_mul_pd(l.cosines, turnSin));
        l.cosines = _mm_sub_pd(_mm_mul_pd(l.cosines, turnCos), _mm_mul_pd(l.sines, turnSin));
        l.sines = newSin;
    };

    GlideSteps g;
    // The window steps of process() for sample j of the chunk, the cached step
    // being the previous sample's. The rare steps are out of line, so the lanes stay in registers.
    const auto windowStep = [&](GrainLanes& l, bool restarted, bool changed, double inc, double previous, int j) {
        const int countdownBefore = l.countdown--;
        if (!restarted && countdownBefore >= 2) [[likely]]
        {
            if (!changed)
            {
                turn(l, l.stepSin, l.stepCos);
                return;
            }
            if (!g.large[j]) [[likely]]
            {
                turn(l, g.turnSin[j], g.turnCos[j]);
                l.stepSin = g.stepSin[j];
                l.stepCos = g.stepCos[j];
                return;
            }
        }
        l = rareWindowStep(l, !restarted && countdownBefore >= 2, inc, previous);
    };

    // Channel by channel, or both channels' samples side by side.
    alignas(16) float shifted[C * glideChunk];
    double previous = s[0]->stepCached;
    for (int k0 = 0; k0 < n; k0 += glideChunk)
    {
        const int count = std::min(glideChunk, n - k0);
        s[0]->planGlide(previous, count, g);
        for (int j = 0; j < count; ++j)
        {
            const double inc = g.inc[j];
            const bool changed = previous != inc;
            const __m128d step = _mm_set1_pd(inc);
            if constexpr (C == 1)
            {
                GrainLanes& l = lanes[0];
                l.phases = _mm_add_pd(l.phases, step);
                const bool restarted = outside(l) != 0;
                if (restarted) [[unlikely]]
                    restart(*s[0], l);
                windowStep(l, restarted, changed, inc, previous, j);
                shifted[j] = s[0]->readWindowedPair((start[0] + k0 + j + 1) & m, l.phases, l.sines);
            }
            else
            {
                GrainLanes& a = lanes[0];
                GrainLanes& b = lanes[1];
                a.phases = _mm_add_pd(a.phases, step);
                b.phases = _mm_add_pd(b.phases, step);
                const int out = outside(a) | (outside(b) << 2);
                if (out != 0) [[unlikely]]
                {
                    if ((out & 3) != 0)
                        restart(*s[0], a);
                    if ((out & 12) != 0)
                        restart(*s[1], b);
                }
                windowStep(a, (out & 3) != 0, changed, inc, previous, j);
                windowStep(b, (out & 12) != 0, changed, inc, previous, j);
                const int at = k0 + j + 1;
                readWindowedFour(s[0]->line.data(), s[1]->line.data(), m, (start[0] + at) & m, (start[1] + at) & m,
                                 length, base, a, b, &shifted[2 * j]);
            }
            previous = inc;
        }

        const float* mix = amount + k0;
        int j = 0;
        if constexpr (C == 1)
        {
            float* to = d[0] + k0;
            for (; j + 4 <= count; j += 4)
            {
                const __m128 x = _mm_loadu_ps(to + j);
                _mm_storeu_ps(to + j, _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(&shifted[j]), x),
                                                               _mm_loadu_ps(mix + j))));
            }
        }
        else
        {
            float* toA = d[0] + k0;
            float* toB = d[1] + k0;
            for (; j + 4 <= count; j += 4)
            {
                const __m128 low = _mm_load_ps(&shifted[2 * j]);
                const __m128 high = _mm_load_ps(&shifted[2 * j + 4]);
                const __m128 amountFour = _mm_loadu_ps(mix + j);
                const __m128 xA = _mm_loadu_ps(toA + j);
                const __m128 xB = _mm_loadu_ps(toB + j);
                const __m128 sA = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 sB = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
                _mm_storeu_ps(toA + j, _mm_add_ps(xA, _mm_mul_ps(_mm_sub_ps(sA, xA), amountFour)));
                _mm_storeu_ps(toB + j, _mm_add_ps(xB, _mm_mul_ps(_mm_sub_ps(sB, xB), amountFour)));
            }
        }
        for (; j < count; ++j)
            for (int c = 0; c < C; ++c)
                d[c][k0 + j] += (shifted[C * j + c] - d[c][k0 + j]) * mix[j];
    }

    for (int c = 0; c < C; ++c)
    {
        PitchShifter& p = *s[c];
        const GrainLanes& l = lanes[c];
        p.writeIndex = (start[c] + n) & p.mask;
        p.ratio = s[0]->ratio;
        p.stepCached = previous;
        p.stepSin = _mm_cvtsd_f64(l.stepSin);
        p.stepCos = _mm_cvtsd_f64(l.stepCos);
        p.resyncCountdown = l.countdown;
        p.set.phaseA = _mm_cvtsd_f64(l.phases);
        p.set.phaseB = _mm_cvtsd_f64(_mm_unpackhi_pd(l.phases, l.phases));
        p.windowASin = _mm_cvtsd_f64(l.sines);
        p.windowBSin = _mm_cvtsd_f64(_mm_unpackhi_pd(l.sines, l.sines));
        p.windowACos = _mm_cvtsd_f64(l.cosines);
        p.windowBCos = _mm_cvtsd_f64(_mm_unpackhi_pd(l.cosines, l.cosines));
    }
}

namespace
{
bool anyOn(const float* amount, int n, bool& allOn) noexcept
{
    int on = 0;
    for (int k = 0; k < n; ++k)
        on += amount[k] > 0.001f ? 1 : 0;
    allOn = on == n;
    return on > 0;
}
} // namespace

void PitchShifter::processRun(float* d, const float* amount, int n) noexcept
{
    bool allOn = false;
    if (!anyOn(amount, n, allOn))
        return;
    if (!allOn || !runsWhole(n))
    {
        processEach(d, amount, n);
        return;
    }
    PitchShifter* const shifters[1] = { this };
    float* const runs[1] = { d };
    runWhole<1>(shifters, runs, amount, n);
}

void PitchShifter::processRunPair(PitchShifter& a, PitchShifter& b, float* dA, float* dB, const float* amount,
                                  int n) noexcept
{
    bool allOn = false;
    if (!anyOn(amount, n, allOn))
        return;
    if (!allOn || !a.runsWhole(n) || !b.runsWhole(n) || !a.glidesAs(b))
    {
        a.processRun(dA, amount, n);
        b.processRun(dB, amount, n);
        return;
    }
    PitchShifter* const shifters[2] = { &a, &b };
    float* const runs[2] = { dA, dB };
    runWhole<2>(shifters, runs, amount, n);
}

double PitchShifter::grainLengthFor(bool isQuartz) const noexcept
{
    return (isQuartz ? quartzGrainSeconds : slideGrainSeconds) * sampleRate;
}

double PitchShifter::baseDelayFor(double length) const noexcept
{
    return centreSeconds * sampleRate + centreExtraSamples - length * 0.5;
}

std::uint32_t PitchShifter::nextRandom() noexcept
{
    rngState ^= rngState << 13;
    rngState ^= rngState >> 17;
    rngState ^= rngState << 5;
    return rngState;
}

double PitchShifter::restartJitter(bool isQuartz) noexcept
{
    if (!isQuartz)
        return 0.0;
    const auto r = nextRandom() & 0xFFFFFFu;
    return (static_cast<double>(r) * 0x1.0p-24 - 0.5) * jitterSpan;
}

bool PitchShifter::restartGrains(double& a, double& b, bool isQuartz) noexcept
{
    bool restarted = false;
    if (outsideCycle(a))
    {
        a = wrapPhase(b + 0.5 + restartJitter(isQuartz));
        restarted = true;
    }
    if (outsideCycle(b))
    {
        b = wrapPhase(a + 0.5 + restartJitter(isQuartz));
        restarted = true;
    }
    return restarted;
}

float PitchShifter::readGrain(double phase, const GrainSet& grains) const noexcept
{
    const double d = std::max(1.0, phase * grains.grainLength + grains.baseDelay);
    const auto n = static_cast<int>(d);
    const double f = d - n;
    const float a = line[static_cast<size_t>((writeIndex - n) & mask)];
    const float b = line[static_cast<size_t>((writeIndex - n - 1) & mask)];
    return static_cast<float>(a + (b - a) * f);
}

} // namespace tsn
