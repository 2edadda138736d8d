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
