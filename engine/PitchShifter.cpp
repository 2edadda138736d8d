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

void PitchShifter::processRun(float* d, const float* amount, int n) noexcept
{
    int on = 0;
    for (int k = 0; k < n; ++k)
        on += amount[k] > 0.001f ? 1 : 0;
    if (on == 0)
        return;
    const bool allOn = on == n;
    // The run's inputs go into the line before its reads, so the line must hold
    // them besides the longest grain delay. Mode fades take the sample path.
    const double longest = set.grainLength + set.baseDelay + 2.0;
    if (!allOn || setFade < 1.0 || static_cast<double>(n) + longest >= static_cast<double>(mask))
    {
        processEach(d, amount, n);
        return;
    }

    const int start = writeIndex;
    for (int k = 0; k < n; ++k)
    {
        const float x = d[k];
        line[static_cast<size_t>((start + k) & mask)] = std::isfinite(x) ? x : 0.0f;
    }

    // Lanes: grain A, grain B. Both turn by the same angle each sample.
    __m128d phases = _mm_set_pd(set.phaseB, set.phaseA);
    __m128d sines = _mm_set_pd(windowBSin, windowASin);
    __m128d cosines = _mm_set_pd(windowBCos, windowACos);
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const double length = set.grainLength;
    const bool quartz = set.quartz;
    const auto turn = [&sines, &cosines](double turnSin, double turnCos) {
        const __m128d ts = _mm_set1_pd(turnSin);
        const __m128d tc = _mm_set1_pd(turnCos);
        const __m128d newSin = _mm_add_pd(_mm_mul_pd(sines, tc), _mm_mul_pd(cosines, ts));
        cosines = _mm_sub_pd(_mm_mul_pd(cosines, tc), _mm_mul_pd(sines, ts));
        sines = newSin;
    };

    for (int k = 0; k < n; ++k)
    {
        if (!quartz)
            ratio += (ratioTarget - ratio) * ratioCoef;
        const double inc = (1.0 - ratio) / length;
        phases = _mm_add_pd(phases, _mm_set1_pd(inc));

        const bool restarted
            = _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(phases, zero), _mm_cmpge_pd(phases, one))) != 0;
        if (restarted)
        {
            double a = _mm_cvtsd_f64(phases);
            double b = _mm_cvtsd_f64(_mm_unpackhi_pd(phases, phases));
            restartGrains(a, b, quartz);
            phases = _mm_set_pd(b, a);
            resyncCountdown = 0;
        }

        // The window steps of process().
        const int countdownBefore = resyncCountdown--;
        if (!restarted && countdownBefore >= 2 && stepCached != inc)
        {
            const double turnAngle = pi * (2.0 * inc - stepCached);
            const double stepAngle = pi * inc;
            if (std::abs(turnAngle) > 0.05 || std::abs(stepAngle) > 0.05)
            {
                double turnSin, turnCos;
                smallAngleSinCos(turnAngle, turnSin, turnCos);
                turn(turnSin, turnCos);
                smallAngleSinCos(stepAngle, stepSin, stepCos);
            }
            else
            {
                // Lanes: the turn, the new step.
                __m128d pairSin, pairCos;
                smallAngleSinCosPair(_mm_set_pd(stepAngle, turnAngle), pairSin, pairCos);
                turn(_mm_cvtsd_f64(pairSin), _mm_cvtsd_f64(pairCos));
                stepSin = _mm_cvtsd_f64(_mm_unpackhi_pd(pairSin, pairSin));
                stepCos = _mm_cvtsd_f64(_mm_unpackhi_pd(pairCos, pairCos));
            }
            stepCached = inc;
        }
        else
        {
            if (restarted || countdownBefore < 2 || stepCached != inc)
            {
                const double a = _mm_cvtsd_f64(phases);
                const double b = _mm_cvtsd_f64(_mm_unpackhi_pd(phases, phases));
                sines = _mm_set_pd(std::sin(pi * b), std::sin(pi * a));
                cosines = _mm_set_pd(std::cos(pi * b), std::cos(pi * a));
                stepSin = std::sin(pi * inc);
                stepCos = std::cos(pi * inc);
                stepCached = inc;
                resyncCountdown = resyncInterval;
            }
            turn(stepSin, stepCos);
        }

        const float shifted = readWindowedPair((start + k + 1) & mask, phases, sines);
        d[k] += (shifted - d[k]) * amount[k];
    }

    writeIndex = (start + n) & mask;
    set.phaseA = _mm_cvtsd_f64(phases);
    set.phaseB = _mm_cvtsd_f64(_mm_unpackhi_pd(phases, phases));
    windowASin = _mm_cvtsd_f64(sines);
    windowBSin = _mm_cvtsd_f64(_mm_unpackhi_pd(sines, sines));
    windowACos = _mm_cvtsd_f64(cosines);
    windowBCos = _mm_cvtsd_f64(_mm_unpackhi_pd(cosines, cosines));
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
