/*
 * Shifts pitch by reading a circular delay line through two sine-windowed grains about half a
 * cycle apart, whose delays sweep at a speed set by the pitch ratio. prepare() sizes the line and
 * must come first; update() then sets the mode and target ratio, and process() stores a sample,
 * moves the phases, turns the windows and sums both reads. The run functions give whole blocks to
 * lane code that stores the input ahead, plans the ratio's steps and reads afterwards, or fall
 * back to process(). Phases, window values, cached step and resync countdown pass between both
 * paths, so blocks and single samples can alternate.
 */
#include "engine/PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <numbers>
#include <utility>

namespace tsn
{

namespace
{

constexpr double pi = std::numbers::pi;
// At 48 kHz the two lengths are 2880 and 2160 samples. A shorter grain repeats its window more
// often for the same ratio.
constexpr double quartzGrainSeconds = 0.06;
constexpr double slideGrainSeconds = 0.045;
// Both modes centre their grains here, so switching modes keeps the latency.
constexpr double centreSeconds = 0.03;
// Half a Quartz grain is 0.03 s and cancels the centre exactly, so these samples are all that
// remains as its delay at phase 0. They keep the shortest read behind the write position.
constexpr double centreExtraSamples = 4.0;
// Time constant of the one-pole glide that slide mode applies to the ratio: 3840 samples at 48
// kHz.
constexpr double glideSeconds = 0.08;
// Length of the crossfade after a mode switch, 1440 samples at 48 kHz.
constexpr double setFadeSeconds = 0.03;
// Far longer than the longest grain delay, 2884 samples at 48 kHz, because runsWhole() needs room
// for a block's whole input on top of that delay.
constexpr double lineSeconds = 0.2;
// Limits the ratio to 0.25..4, and with it the phase step, which grows with the ratio's distance
// from 1.
constexpr double maximumSemitones = 24.0;
constexpr double jitterSpan = 0.16; // Quartz restarts land within +-0.08 of a cycle
// Samples between exact recomputations of the windows. They are otherwise turned by repeated
// rotation, whose rounding errors add up.
constexpr int resyncInterval = 4096;

// Brings a phase into [0, 1): 1.3 gives 0.3 and -0.2 gives 0.8.
double wrapPhase(double x) noexcept
{
    const double f = x - std::floor(x);
    return f < 1.0 ? f : 0.0; // a tiny negative x rounds up to exactly 1
}

// x2 / by of the series below; the fast path multiplies by the reciprocal, which
// moves a term by an ulp at most.
template <bool fast>
[[gnu::always_inline]] inline double seriesTerm(double x2, double by) noexcept
{
    return fast ? x2 * (1.0 / by) : x2 / by;
}

// Two-lane form, rounding as the scalar one does, so that lane code and sample code agree.
template <bool fast>
[[gnu::always_inline]] inline __m128d seriesTerm(__m128d x2, double by) noexcept
{
    return fast ? _mm_mul_pd(x2, _mm_set1_pd(1.0 / by)) : _mm_div_pd(x2, _mm_set1_pd(by));
}

// Compiled for AVX whatever the build targets, so it may only be reached on a processor that has
// it.
template <bool fast>
__attribute__((target("avx"))) inline __m256d seriesTerm(__m256d x2, double by) noexcept
{
    return fast ? _mm256_mul_pd(x2, _mm256_set1_pd(1.0 / by)) : _mm256_div_pd(x2, _mm256_set1_pd(by));
}

// sin and cos of a small angle by their series (exact to double precision
// below 0.05 rad); larger angles go to the library.
template <bool fast>
void smallAngleSinCos(double x, double& s, double& c) noexcept
{
    // The step angle stays far below this limit at usual rates: ratio 4 in slide mode at 48 kHz
    // gives pi * 3 / 2160, about 0.0044 rad.
    if (std::abs(x) > 0.05)
    {
        s = std::sin(x);
        c = std::cos(x);
        return;
    }
    const double x2 = x * x;
    const auto t = [x2](double by) { return seriesTerm<fast>(x2, by); };
    // Nested form of the Taylor series. The divisors are the ratios of successive factorials, 2*3,
    // 4*5 and 6*7 for the sine, 1*2 up to 7*8 for the cosine.
    s = x * (1.0 - t(6.0) * (1.0 - t(20.0) * (1.0 - t(42.0))));
    c = 1.0 - t(2.0) * (1.0 - t(12.0) * (1.0 - t(30.0) * (1.0 - t(56.0))));
}

// smallAngleSinCos() of two angles in the lanes: the same series, both below 0.05 rad.
template <bool fast>
[[gnu::always_inline]] inline void smallAngleSinCosPair(__m128d x, __m128d& s, __m128d& c) noexcept
{
    // There is no way to the library from here. seriesOfSteps() flags the lanes whose angle is too
    // large, and stepWindows() then discards their results.
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d x2 = _mm_mul_pd(x, x);
    const auto step = [&](__m128d inner, double by) { return _mm_sub_pd(one, _mm_mul_pd(seriesTerm<fast>(x2, by), inner)); };
    s = _mm_mul_pd(x, step(step(_mm_sub_pd(one, seriesTerm<fast>(x2, 42.0)), 20.0), 6.0));
    c = step(step(step(_mm_sub_pd(one, seriesTerm<fast>(x2, 56.0)), 30.0), 12.0), 2.0);
}

// The upper end is excluded, so a phase of exactly 1 restarts its grain; this matches the range
// wrapPhase() returns.
bool outsideCycle(double phase) noexcept
{
    return phase < 0.0 || phase >= 1.0;
}

// Turns a window's (sin, cos) pair on by the angle whose sin and cos are given.
void rotate(double& windowSin, double& windowCos, double turnSin, double turnCos) noexcept
{
    // The angle-sum formulas. Both new values need both old ones, hence the temporaries.
    const double newSin = windowSin * turnCos + windowCos * turnSin;
    const double newCos = windowCos * turnCos - windowSin * turnSin;
    windowSin = newSin;
    windowCos = newCos;
}

} // namespace

// Allocates the line and puts all state at its start: Quartz mode, ratio 1, no fade. A rate that
// is not finite and positive is replaced by 48000.
void PitchShifter::prepare(double newSampleRate, std::uint32_t seed)
{
    sampleRate = std::isfinite(newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 48000.0;

    // A power of two lets a bitwise and wrap an index, negative ones included. At 48 kHz 9600
    // samples are wanted and the size becomes 16384.
    const auto wanted = static_cast<long long>(lineSeconds * sampleRate);
    int size = 16;
    while (size < wanted)
        size *= 2;
    // One more sample past the end, where a run's start mirrors the first, so a
    // grain's two nodes load as one pair.
    line.assign(static_cast<size_t>(size) + 1, 0.0f);
    // Taken from the size without the mirror sample, so mask + 1 is both the circular length and
    // the index of the mirror.
    mask = size - 1;
    writeIndex = 0;

    set.quartz = true;
    set.grainLength = grainLengthFor(true);
    set.baseDelay = baseDelayFor(set.grainLength);
    // Half a cycle apart, the two windows are sin and cos of the same angle up to sign, so their
    // squares sum to 1. Here both start at 0.707.
    set.phaseA = 0.25;
    set.phaseB = 0.75;
    // Gives the outgoing set valid lengths and phases before the first mode switch.
    oldSet = set;

    ratio = 1.0;
    ratioTarget = 1.0;
    // Share of the remaining distance covered per sample, about 0.00026 at 48 kHz.
    ratioCoef = 1.0 - std::exp(-1.0 / (glideSeconds * sampleRate));
    setFade = 1.0;
    setFadeStep = 1.0 / (setFadeSeconds * sampleRate);
    // A countdown below 2 makes the next sample compute the windows exactly. This is needed
    // because the window values themselves are not set here.
    resyncCountdown = 0;
    // A value no real step reaches, so the cached step sine and cosine cannot be taken for current
    // ones.
    stepCached = 1.0e9;
    rngState = seed != 0 ? seed : 1u; // xorshift never leaves 0
}

// Silences the line and returns to ratio 1 without a glide. The mode, grain lengths, write
// position and random sequence carry on, and nothing is allocated; the target ratio stays 1 until
// the next update().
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

// Takes the mode and pitch for the samples that follow. A mode change starts an equal-power fade
// between two grain sets reading the same line; calling again with the same mode leaves the fade
// alone.
void PitchShifter::update(int pitchMode, double semitones)
{
    // Anything other than quartzMode selects slide mode.
    const bool q = pitchMode == quartzMode;
    if (q != set.quartz)
    {
        // True only while a fade is running and the request is for the mode being faded out.
        if (setFade < 1.0 && q == oldSet.quartz)
        {
            // Changing back mid-fade: run the same fade backwards rather than add a third set.
            std::swap(set, oldSet);
            // Mirrors the fade position so that neither set's gain jumps. At 0.25 the outgoing set
            // has gain cos(0.25 * pi / 2) = 0.924; after the swap it is the incoming one at 0.75,
            // with sin(0.75 * pi / 2) = 0.924.
            setFade = 1.0 - setFade;
            // The cached windows belong to the set that was just swapped out, so they must be
            // computed anew from the other set's phases.
            resyncCountdown = 0;
        }
        else
        {
            // The incoming set keeps the current phases, so the cached windows stay valid. Only
            // the step changes with the grain length, and process() notices that by itself.
            oldSet = set;
            setFade = 0.0;
            set.quartz = q;
            set.grainLength = grainLengthFor(q);
            set.baseDelay = baseDelayFor(set.grainLength);
        }
    }

    // A non-finite pitch counts as no shift. 12 semitones give ratio 2, -12 give 0.5.
    const double st = std::isfinite(semitones) ? std::clamp(semitones, -maximumSemitones, maximumSemitones) : 0.0;
    ratioTarget = std::exp2(st / 12.0);
    // Quartz jumps to the new ratio at once; slide mode leaves the approach to process() or
    // planGlide().
    if (q)
        ratio = ratioTarget;
}

// Stores one sample and returns the shifted signal alone; mixing with the input is the caller's
// part. The block paths repeat this order of operations, so a change here must be made there too.
float PitchShifter::process(float x) noexcept
{
    // A NaN or infinity would otherwise be read back for as long as it stays in the line.
    if (!std::isfinite(x))
        x = 0.0f;

    line[static_cast<size_t>(writeIndex)] = x;
    // Advanced before the reads, so a delay of 1 is the sample just stored and a delay of n is
    // found at writeIndex - n.
    writeIndex = (writeIndex + 1) & mask;

    if (!set.quartz)
        ratio += (ratioTarget - ratio) * ratioCoef;

    // The grain delay changes by (1 - ratio) samples per sample: the line is read
    // at ratio times the speed it is written.
    const double inc = (1.0 - ratio) / set.grainLength;
    // At 48 kHz, Quartz mode and ratio 2 the step is -1 / 2880: the delay shrinks by one sample
    // per sample and a full cycle takes 2880 samples. Ratios below 1 move the phases upwards.
    set.phaseA += inc;
    set.phaseB += inc;
    const bool restarted = restartGrains(set.phaseA, set.phaseB, set.quartz);
    // A restarted grain jumps to a new phase, which no rotation of the old window can follow.
    if (restarted)
        resyncCountdown = 0;

    // The tests below use the value before the decrement; stepWindows() counts the same way, which
    // keeps resyncs on the same sample in both paths.
    const int countdownBefore = resyncCountdown--;
    const auto sinCos = preciseMath ? smallAngleSinCos<false> : smallAngleSinCos<true>;
    // Taken for a changed step with usable windows. The limit of 2 sends the last count of an
    // interval to the exact branch.
    if (!restarted && countdownBefore >= 2 && stepCached != inc)
    {
        // A gliding ratio changes the step every sample. The windows hold
        // sin(pi (phase before this step + old step)); one rotation by
        // pi (2 inc - old step) brings them to sin(pi (phase + inc)), as an exact
        // recomputation would, and leaves those to restarts and the resync interval.
        double turnSin, turnCos;
        sinCos(pi * (2.0 * inc - stepCached), turnSin, turnCos);
        rotate(windowASin, windowACos, turnSin, turnCos);
        rotate(windowBSin, windowBCos, turnSin, turnCos);
        // The step's own sine and cosine are renewed as well, since the next sample turns by them
        // if the ratio has settled.
        sinCos(pi * inc, stepSin, stepCos);
        stepCached = inc;
    }
    else
    {
        // False only when the step is unchanged and no resync is due; then the rotation by the
        // cached step is all that is needed.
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
        // Also follows an exact recomputation, leaving the windows at sin(pi (phase + inc)), the
        // state the glide branch starts from.
        rotate(windowASin, windowACos, stepSin, stepCos);
        rotate(windowBSin, windowBCos, stepSin, stepCos);
    }

    // The fast form rounds each window to float before the product and the precise one multiplies
    // in double. The lane code rounds in the same places.
    const double fresh = preciseMath ? windowASin * readGrain(set.phaseA, set) + windowBSin * readGrain(set.phaseB, set)
                                     : static_cast<float>(windowASin) * readGrainFast(set.phaseA)
                                           + static_cast<float>(windowBSin) * readGrainFast(set.phaseB);
    if (setFade >= 1.0)
        return static_cast<float>(fresh);

    // Both sets follow the one ratio, but each divides by its own grain length.
    const double oldInc = (1.0 - ratio) / oldSet.grainLength;
    oldSet.phaseA += oldInc;
    oldSet.phaseB += oldInc;
    restartGrains(oldSet.phaseA, oldSet.phaseB, oldSet.quartz);
    // The outgoing set has no cached windows, so the library's sine is called for the length of
    // the fade.
    const double old = std::sin(pi * oldSet.phaseA) * readGrain(oldSet.phaseA, oldSet)
                       + std::sin(pi * oldSet.phaseB) * readGrain(oldSet.phaseB, oldSet);

    // Stops at exactly 1, which the test above and runsWhole() take as the end of the fade.
    setFade = std::min(1.0, setFade + setFadeStep);
    // Sine and cosine gains keep the summed power constant over the fade.
    const double angle = setFade * pi * 0.5;
    return static_cast<float>(fresh * std::sin(angle) + old * std::cos(angle));
}

// Reads both grains of one channel, A in the low lane and B in the high one, and returns their
// windowed sum. writePos is the position after the sample being rendered, not writeIndex, because
// the block's later input is already in the line.
template <bool fast>
[[gnu::always_inline]] inline float PitchShifter::readWindowedPair(int writePos, __m128d phases, __m128d windows) const noexcept
{
    // max() with 1 second: a NaN delay reads at 1, as std::max(1.0, d) does.
    const __m128d delay = _mm_max_pd(
        _mm_add_pd(_mm_mul_pd(phases, _mm_set1_pd(set.grainLength)), _mm_set1_pd(set.baseDelay)), _mm_set1_pd(1.0));
    // The delay is at least 1, so truncation is the same as floor.
    const __m128i whole = _mm_cvttpd_epi32(delay);
    const __m128d fraction = _mm_sub_pd(delay, _mm_cvtepi32_pd(whole));
    const int nA = _mm_cvtsi128_si32(whole);
    const int nB = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
    const float* data = line.data();
    // The two nodes around the read point: delay n is the newer sample and n + 1 the older, and
    // the fraction leans towards the older. The mask also wraps positions below 0.
    const __m128 newer = _mm_set_ps(0.0f, 0.0f, data[(writePos - nB) & mask], data[(writePos - nA) & mask]);
    const __m128 older
        = _mm_set_ps(0.0f, 0.0f, data[(writePos - nB - 1) & mask], data[(writePos - nA - 1) & mask]);
    if constexpr (fast)
    {
        // Interpolates in float, as readGrainFast() does.
        const __m128 grain = _mm_add_ps(newer, _mm_mul_ps(_mm_sub_ps(older, newer), _mm_cvtpd_ps(fraction)));
        const __m128 weighted = _mm_mul_ps(_mm_cvtpd_ps(windows), grain);
        return _mm_cvtss_f32(_mm_add_ss(weighted, _mm_shuffle_ps(weighted, weighted, _MM_SHUFFLE(1, 1, 1, 1))));
    }
    const __m128d grain = _mm_add_pd(_mm_cvtps_pd(newer), _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(older, newer)), fraction));
    // The trip through float repeats the rounding of readGrain()'s return value. Without it the
    // precise path would differ from process() in the last bits.
    const __m128d weighted = _mm_mul_pd(windows, _mm_cvtps_pd(_mm_cvtpd_ps(grain)));
    return static_cast<float>(_mm_cvtsd_f64(weighted) + _mm_cvtsd_f64(_mm_unpackhi_pd(weighted, weighted)));
}

// Samples with an amount of 0.001 or less are skipped altogether: they are not stored in the line
// and the grains do not move.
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
    // At 48 kHz in Quartz mode the longest delay counts as 2886 and the mask is 16383, so blocks
    // of up to 13496 samples pass.
    return setFade >= 1.0 && static_cast<double>(n) + longest < static_cast<double>(mask);
}

// A pair is rendered from one plan made by the first channel, so everything that enters the plan
// must match exactly. Phases, windows, countdowns, write positions and random states may differ,
// since they are kept per channel.
bool PitchShifter::glidesAs(const PitchShifter& other) const noexcept
{
    return set.quartz == other.set.quartz && set.grainLength == other.set.grainLength
           && set.baseDelay == other.set.baseDelay && mask == other.mask && ratio == other.ratio
           && ratioTarget == other.ratioTarget && ratioCoef == other.ratioCoef && stepCached == other.stepCached
           && preciseMath == other.preciseMath;
}

// Fills g with the phase step of each sample in a chunk, and where steps change, with the
// rotations they call for. It moves this object's ratio forward, so it must run once per chunk and
// in order; previous is the step of the sample before the chunk.
template <bool fast>
void PitchShifter::planGlide(double previous, int count, GlideSteps& g, bool wide) noexcept
{
    // The ratio's recursion alone, then the steps two or four samples per instruction.
    // A ratio the recursion no longer moves holds for the whole chunk.
    const int padded = (count + 3) & ~3;
    // Quartz mode holds its ratio between updates. In slide mode the increment finally becomes too
    // small to alter the double, and the glide is over.
    if (set.quartz || ratio + (ratioTarget - ratio) * ratioCoef == ratio)
    {
        const double inc = (1.0 - ratio) / set.grainLength;
        // Filled up to a multiple of four, because the vector loops read whole groups.
        std::fill_n(g.inc, padded, inc);
        g.gliding = inc != previous;
        // With a constant step only the first sample can differ from the one before it, so one
        // entry of the series is enough.
        if (g.gliding)
            seriesOfSteps<fast>(previous, 1, g, wide);
        return;
    }
    for (int j = 0; j < count; ++j)
    {
        // inc holds ratios at first; the vector loop below turns them into steps in place, which
        // spares the recursion a division per sample.
        ratio += (ratioTarget - ratio) * ratioCoef;
        g.inc[j] = ratio;
    }
    // Repeating the last ratio gives the unused lanes of the final group defined values.
    for (int j = count; j < padded; ++j)
        g.inc[j] = ratio;
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d length = _mm_set1_pd(set.grainLength);
    for (int j = 0; j < padded; j += 2)
        _mm_store_pd(&g.inc[j], _mm_div_pd(_mm_sub_pd(one, _mm_load_pd(&g.inc[j])), length));

    // Set if any sample's step differs from its predecessor's; the first is compared with the step
    // from before the chunk.
    g.gliding = false;
    for (int j = 0; j < count; ++j)
        g.gliding |= g.inc[j] != (j == 0 ? previous : g.inc[j - 1]);
    if (g.gliding)
        seriesOfSteps<fast>(previous, count, g, wide);
}

// Computes sine and cosine of the turn and of the new step for count samples. Whole groups are
// written, so the arrays in g need room up to the next multiple of the group size.
template <bool fast>
void PitchShifter::seriesOfSteps(double previous, int count, GlideSteps& g, bool wide) noexcept
{
    // wide promises that the processor has AVX.
    if (wide)
    {
        glideSeriesWide<fast>(previous, count, g);
        return;
    }

    // The turn and the new step of the window rotation, wherever a sample would take them.
    const __m128d piTimes = _mm_set1_pd(pi);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d limit = _mm_set1_pd(0.05);
    const __m128d signBit = _mm_set1_pd(-0.0);
    for (int j = 0; j < count; j += 2)
    {
        const __m128d inc = _mm_load_pd(&g.inc[j]);
        // The steps one sample earlier: the low lane takes the predecessor from outside the group,
        // the high lane takes the group's own first step.
        const __m128d before = _mm_set_pd(g.inc[j], j == 0 ? previous : g.inc[j - 1]);
        const __m128d turnAngle = _mm_mul_pd(piTimes, _mm_sub_pd(_mm_mul_pd(two, inc), before));
        const __m128d stepAngle = _mm_mul_pd(piTimes, inc);
        __m128d sines, cosines;
        smallAngleSinCosPair<fast>(turnAngle, sines, cosines);
        _mm_storeu_pd(&g.turnSin[j], sines);
        _mm_storeu_pd(&g.turnCos[j], cosines);
        smallAngleSinCosPair<fast>(stepAngle, sines, cosines);
        _mm_storeu_pd(&g.stepSin[j], sines);
        _mm_storeu_pd(&g.stepCos[j], cosines);
        // Clearing the sign bit gives the absolute value. A lane is flagged when either angle
        // passes 0.05 rad, where the short series is no longer exact.
        const int large = _mm_movemask_pd(_mm_or_pd(_mm_cmpgt_pd(_mm_andnot_pd(signBit, turnAngle), limit),
                                                    _mm_cmpgt_pd(_mm_andnot_pd(signBit, stepAngle), limit)));
        g.large[j] = (large & 1) != 0;
        g.large[j + 1] = (large & 2) != 0;
    }
}

template <bool fast>
__attribute__((target("avx"))) void PitchShifter::glideSeriesWide(double previous, int count, GlideSteps& g) noexcept
{
    // The series of planGlide() four samples per instruction, lane for lane.
    const __m256d piTimes = _mm256_set1_pd(pi);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d limit = _mm256_set1_pd(0.05);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d one = _mm256_set1_pd(1.0);
    // Advances in fours, so up to three entries past count are written.
    for (int j = 0; j < count; j += 4)
    {
        const __m256d inc = _mm256_loadu_pd(&g.inc[j]);
        // The arguments run from the highest lane down, so previous lands in lane 0. Later groups
        // can load one element back instead.
        const __m256d before = j == 0 ? _mm256_set_pd(g.inc[2], g.inc[1], g.inc[0], previous)
                                      : _mm256_loadu_pd(&g.inc[j - 1]);
        const __m256d turnAngle = _mm256_mul_pd(piTimes, _mm256_sub_pd(_mm256_mul_pd(two, inc), before));
        const __m256d stepAngle = _mm256_mul_pd(piTimes, inc);
        const __m256d angles[2] = { turnAngle, stepAngle };
        double* sines[2] = { g.turnSin, g.stepSin };
        double* cosines[2] = { g.turnCos, g.stepCos };
        for (int a = 0; a < 2; ++a)
        {
            // smallAngleSinCosPair() in four lanes.
            const __m256d x = angles[a];
            const __m256d x2 = _mm256_mul_pd(x, x);
            __m256d sine = _mm256_sub_pd(one, seriesTerm<fast>(x2, 42.0));
            sine = _mm256_sub_pd(one, _mm256_mul_pd(seriesTerm<fast>(x2, 20.0), sine));
            sine = _mm256_mul_pd(x, _mm256_sub_pd(one, _mm256_mul_pd(seriesTerm<fast>(x2, 6.0), sine)));
            __m256d cosine = _mm256_sub_pd(one, seriesTerm<fast>(x2, 56.0));
            cosine = _mm256_sub_pd(one, _mm256_mul_pd(seriesTerm<fast>(x2, 30.0), cosine));
            cosine = _mm256_sub_pd(one, _mm256_mul_pd(seriesTerm<fast>(x2, 12.0), cosine));
            cosine = _mm256_sub_pd(one, _mm256_mul_pd(seriesTerm<fast>(x2, 2.0), cosine));
            _mm256_storeu_pd(&sines[a][j], sine);
            _mm256_storeu_pd(&cosines[a][j], cosine);
        }
        // Bit i of the mask is set when the turn or the step of sample j + i is too large for the
        // series.
        const int large = _mm256_movemask_pd(
            _mm256_or_pd(_mm256_cmp_pd(_mm256_andnot_pd(signBit, turnAngle), limit, _CMP_GT_OS),
                         _mm256_cmp_pd(_mm256_andnot_pd(signBit, stepAngle), limit, _CMP_GT_OS)));
        for (int i = 0; i < 4; ++i)
            g.large[j + i] = (large & (1 << i)) != 0;
    }
}

// Renders one sample of two channels into out[0] and out[1]. The four lanes hold the first
// channel's grains A and B, then the second's. Both channels share length, base and mask but have
// their own line and write position.
template <bool fast>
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
    // Write position minus whole delay in each lane, possibly negative until masked: 5 - 10 = -5
    // becomes 16379 with a mask of 16383.
    const __m128i newerAt = _mm_sub_epi32(_mm_set_epi32(writeB, writeB, writeA, writeA), _mm_unpacklo_epi64(wholeA, wholeB));
    const __m128i wrap = _mm_set1_epi32(m);
    alignas(16) int newer[4];
    alignas(16) int older[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(newer), _mm_and_si128(newerAt, wrap));
    _mm_store_si128(reinterpret_cast<__m128i*>(older), _mm_and_si128(_mm_sub_epi32(newerAt, _mm_set1_epi32(1)), wrap));
    const __m128 newerSamples = _mm_set_ps(dataB[newer[3]], dataB[newer[2]], dataA[newer[1]], dataA[newer[0]]);
    const __m128 olderSamples = _mm_set_ps(dataB[older[3]], dataB[older[2]], dataA[older[1]], dataA[older[0]]);
    const __m128 difference = _mm_sub_ps(olderSamples, newerSamples);
    if constexpr (fast)
    {
        const __m128 fraction = _mm_movelh_ps(_mm_cvtpd_ps(fractionA), _mm_cvtpd_ps(fractionB));
        const __m128 windows = _mm_movelh_ps(_mm_cvtpd_ps(a.sines), _mm_cvtpd_ps(b.sines));
        const __m128 weighted = _mm_mul_ps(windows, _mm_add_ps(newerSamples, _mm_mul_ps(difference, fraction)));
        // Adds the even lanes to the odd ones, grain A plus grain B, leaving one sum per channel
        // in the two low lanes.
        const __m128 sums = _mm_add_ps(_mm_shuffle_ps(weighted, weighted, _MM_SHUFFLE(2, 0, 2, 0)),
                                       _mm_shuffle_ps(weighted, weighted, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storel_pi(reinterpret_cast<__m64*>(out), sums);
        return;
    }
    // The difference is taken in float and widened afterwards, as readGrain() does it.
    const __m128d grainA = _mm_add_pd(_mm_cvtps_pd(newerSamples), _mm_mul_pd(_mm_cvtps_pd(difference), fractionA));
    const __m128d grainB = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(newerSamples, newerSamples)),
                                      _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(difference, difference)), fractionB));
    const __m128d weightedA = _mm_mul_pd(a.sines, _mm_cvtps_pd(_mm_cvtpd_ps(grainA)));
    const __m128d weightedB = _mm_mul_pd(b.sines, _mm_cvtps_pd(_mm_cvtpd_ps(grainB)));
    // Low lane the first channel's two grains, high lane the second's.
    const __m128d sums = _mm_add_pd(_mm_unpacklo_pd(weightedA, weightedB), _mm_unpackhi_pd(weightedA, weightedB));
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(sums));
}

[[gnu::always_inline]] inline void PitchShifter::turnLanes(GrainLanes& l, __m128d turnSin, __m128d turnCos) noexcept
{
    // rotate() on both grains at once. The new sines wait in a temporary because the cosine line
    // still needs the old ones.
    const __m128d newSin = _mm_add_pd(_mm_mul_pd(l.sines, turnCos), _mm_mul_pd(l.cosines, turnSin));
    l.cosines = _mm_sub_pd(_mm_mul_pd(l.cosines, turnCos), _mm_mul_pd(l.sines, turnSin));
    l.sines = newSin;
}

// Handles the two uncommon window steps: a turn too large for the series table, or an exact
// restart. It takes and returns the lanes by value, so the caller must assign the result.
template <bool fast>
PitchShifter::GrainLanes PitchShifter::rareWindowStep(GrainLanes l, bool largeTurn, double inc, double previous) noexcept
{
    double stepSin, stepCos;
    if (largeTurn)
    {
        double turnSin, turnCos;
        // Recomputes the turn through the function that falls back to the library above 0.05 rad,
        // since the planned values for this sample are not valid.
        smallAngleSinCos<fast>(pi * (2.0 * inc - previous), turnSin, turnCos);
        turnLanes(l, _mm_set1_pd(turnSin), _mm_set1_pd(turnCos));
        smallAngleSinCos<fast>(pi * inc, stepSin, stepCos);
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
        // Begins a new interval. Only this branch does so; a large turn leaves the countdown
        // running.
        l.countdown = resyncInterval;
        // The exact windows are for the phase itself, so one step is added to match what process()
        // leaves behind.
        turnLanes(l, _mm_set1_pd(stepSin), _mm_set1_pd(stepCos));
    }
    l.stepSin = _mm_set1_pd(stepSin);
    l.stepCos = _mm_set1_pd(stepCos);
    return l;
}

template <bool fast>
[[gnu::always_inline]] inline void PitchShifter::stepWindows(GrainLanes& l, bool restarted, bool changed,
                                                             double inc, double previous, const GlideSteps& g,
                                                             int j) noexcept
{
    // The window steps of process(), the cached step being the previous sample's.
    // The rare steps are out of line, so the lanes stay in registers.
    const int countdownBefore = l.countdown--;
    // Same limit as in process(): at 1 or below, or after a restart, the windows are recomputed.
    if (!restarted && countdownBefore >= 2) [[likely]]
    {
        if (!changed)
        {
            turnLanes(l, l.stepSin, l.stepCos);
            return;
        }
        if (!g.large[j]) [[likely]]
        {
            turnLanes(l, _mm_set1_pd(g.turnSin[j]), _mm_set1_pd(g.turnCos[j]));
            // Stored along with the turn, because the next sample uses them if its step is the
            // same.
            l.stepSin = _mm_set1_pd(g.stepSin[j]);
            l.stepCos = _mm_set1_pd(g.stepCos[j]);
            return;
        }
    }
    // An unchanged step has returned by now, so a true second argument means a changed step whose
    // angles were flagged as large.
    l = rareWindowStep<fast>(l, !restarted && countdownBefore >= 2, inc, previous);
}

// Goes through the scalar restartGrains(), so the random numbers are drawn in the same order as in
// process(). The phases have already been moved for this sample.
[[gnu::always_inline]] inline void PitchShifter::restartLanes(GrainLanes& l) noexcept
{
    double a = _mm_cvtsd_f64(l.phases);
    double b = _mm_cvtsd_f64(_mm_unpackhi_pd(l.phases, l.phases));
    restartGrains(a, b, set.quartz);
    l.phases = _mm_set_pd(b, a);
    // Forces exact windows in the stepWindows() call that must follow.
    l.countdown = 0;
}

// Copies a block's input into the line and returns the grain state in lanes. writeIndex stays
// where it is until endLanes(), and the input must be stored here because mixing later overwrites
// d.
PitchShifter::GrainLanes PitchShifter::beginLanes(const float* d, int n) noexcept
{
    // Up to the line's end, then from its start; non-finite samples go in as 0.
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    float* data = line.data();
    for (int k = 0; k < n;)
    {
        // Limits each stretch to the slots left before the end. With 16384 slots, position 16380
        // and 64 samples, 4 go to the end and 60 continue from slot 0.
        const int at = (writeIndex + k) & mask;
        const int count = std::min(n - k, mask + 1 - at);
        const float* from = d + k;
        float* to = data + at;
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const __m128 x = _mm_loadu_ps(from + i);
            // Exponent bits that are all ones mark an infinity or a NaN; the mask then clears that
            // lane to 0.
            const __m128i infinite = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(x), exponent), exponent);
            _mm_storeu_ps(to + i, _mm_andnot_ps(_mm_castsi128_ps(infinite), x));
        }
        for (; i < count; ++i)
            to[i] = std::isfinite(from[i]) ? from[i] : 0.0f;
        k += count;
    }
    // Renewed on every block, even one that does not touch slot 0, because process() writes that
    // slot without its mirror.
    data[mask + 1] = data[0];
    GrainLanes l;
    l.phases = _mm_set_pd(set.phaseB, set.phaseA);
    l.sines = _mm_set_pd(windowBSin, windowASin);
    l.cosines = _mm_set_pd(windowBCos, windowACos);
    l.stepSin = _mm_set1_pd(stepSin);
    l.stepCos = _mm_set1_pd(stepCos);
    l.countdown = resyncCountdown;
    return l;
}

// Counterpart of beginLanes(): puts the lanes back into the fields process() uses. The ratio is
// passed in because only the planning channel has moved its own.
void PitchShifter::endLanes(const GrainLanes& l, int n, double lastStep, double lastRatio) noexcept
{
    writeIndex = (writeIndex + n) & mask;
    ratio = lastRatio;
    stepCached = lastStep;
    stepSin = _mm_cvtsd_f64(l.stepSin);
    stepCos = _mm_cvtsd_f64(l.stepCos);
    resyncCountdown = l.countdown;
    set.phaseA = _mm_cvtsd_f64(l.phases);
    set.phaseB = _mm_cvtsd_f64(_mm_unpackhi_pd(l.phases, l.phases));
    windowASin = _mm_cvtsd_f64(l.sines);
    windowBSin = _mm_cvtsd_f64(_mm_unpackhi_pd(l.sines, l.sines));
    windowACos = _mm_cvtsd_f64(l.cosines);
    windowBCos = _mm_cvtsd_f64(_mm_unpackhi_pd(l.cosines, l.cosines));
}

namespace
{
// d[k] += (shifted[k] - d[k]) * amount[k], four samples per instruction; shifted
// holds both channels' samples side by side where a pair is mixed.
void mixRun(const float* shifted, float* dA, float* dB, const float* amount, int count) noexcept
{
    // Works on d in place. shifted must be 16-byte aligned; the other pointers need not be.
    int j = 0;
    if (dB == nullptr)
        for (; j + 4 <= count; j += 4)
        {
            const __m128 x = _mm_loadu_ps(dA + j);
            _mm_storeu_ps(dA + j, _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(shifted + j), x),
                                                           _mm_loadu_ps(amount + j))));
        }
    else
        for (; j + 4 <= count; j += 4)
        {
            // A pair arrives as A0 B0 A1 B1 and so on. Two registers hold four samples of each
            // channel, and the shuffles below gather the even places for A and the odd ones for B.
            const __m128 low = _mm_load_ps(shifted + 2 * j);
            const __m128 high = _mm_load_ps(shifted + 2 * j + 4);
            const __m128 mix = _mm_loadu_ps(amount + j);
            const __m128 xA = _mm_loadu_ps(dA + j);
            const __m128 xB = _mm_loadu_ps(dB + j);
            const __m128 sA = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 sB = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(dA + j, _mm_add_ps(xA, _mm_mul_ps(_mm_sub_ps(sA, xA), mix)));
            _mm_storeu_ps(dB + j, _mm_add_ps(xB, _mm_mul_ps(_mm_sub_ps(sB, xB), mix)));
        }
    // Distance between one channel's samples in shifted.
    const int channels = dB == nullptr ? 1 : 2;
    for (; j < count; ++j)
    {
        dA[j] += (shifted[channels * j] - dA[j]) * amount[j];
        if (dB != nullptr)
            dB[j] += (shifted[2 * j + 1] - dB[j]) * amount[j];
    }
}

// The low half is the first channel's grains A and B, the high half the second's.
__attribute__((target("avx"))) inline __m256d joinLanes(__m128d low, __m128d high) noexcept
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}
} // namespace

// Renders a block of one or two channels with two-lane instructions. Callers must have checked
// that each channel passes runsWhole() and, for a pair, glidesAs(). Work goes in chunks: plan the
// steps, turn the windows, read, then mix into d.
template <int C, bool fast>
void PitchShifter::runWhole(PitchShifter* const (&s)[C], float* const (&d)[C], const float* amount, int n) noexcept
{
    int start[C];
    GrainLanes lanes[C];
    for (int c = 0; c < C; ++c)
    {
        // Write positions are counted from here, as the whole block is already stored.
        start[c] = s[c]->writeIndex;
        lanes[c] = s[c]->beginLanes(d[c], n);
    }

    const int m = s[0]->mask;
    const __m128d length = _mm_set1_pd(s[0]->set.grainLength);
    const __m128d base = _mm_set1_pd(s[0]->set.baseDelay);
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    // Bit 0 reports grain A and bit 1 grain B, with the same half-open range as outsideCycle().
    const auto outside = [&](__m128d phases) {
        return _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(phases, zero), _mm_cmpge_pd(phases, one)));
    };

    // Channel by channel, or both channels' samples side by side.
    GlideSteps g;
    alignas(16) float shifted[C * glideChunk];
    // Carried across chunks, so a step change on a chunk's first sample is seen.
    double previous = s[0]->stepCached;
    for (int k0 = 0; k0 < n; k0 += glideChunk)
    {
        const int count = std::min(glideChunk, n - k0);
        // The first channel plans for all; its ratio is the only one that advances during the
        // block.
        s[0]->template planGlide<fast>(previous, count, g, false);
        if constexpr (C == 1)
        {
            for (int j = 0; j < count; ++j)
            {
                const double inc = g.inc[j];
                const bool changed = previous != inc;
                GrainLanes& l = lanes[0];
                l.phases = _mm_add_pd(l.phases, _mm_set1_pd(inc));
                const bool restarted = outside(l.phases) != 0;
                if (restarted) [[unlikely]]
                    s[0]->restartLanes(l);
                stepWindows<fast>(l, restarted, changed, inc, previous, g, j);
                // The + 1 matches process(), where writeIndex has already moved past the current
                // sample when the grains are read.
                shifted[j] = s[0]->template readWindowedPair<fast>((start[0] + k0 + j + 1) & m, l.phases, l.sines);
                previous = inc;
            }
        }
        else
        {
            // As runPairWide() does: the windows' recursion first, a settled step's in a
            // loop of its own, then the reads, which depend on nothing before them.
            GrainLanes& a = lanes[0];
            GrainLanes& b = lanes[1];
            GrainLanes at[2][glideChunk]; // the phases and windows of each sample
            int settled = 0;
            if (!g.gliding)
            {
                const __m128d step = _mm_set1_pd(g.inc[0]);
                // A countdown of 10 allows nine plain turns; the tenth sample then finds 1 left
                // and resyncs. After a reset the bound is negative and the loop does not run.
                const int steady = std::min(count, std::min(a.countdown, b.countdown) - 1);
                for (; settled < steady; ++settled)
                {
                    const __m128d nextA = _mm_add_pd(a.phases, step);
                    const __m128d nextB = _mm_add_pd(b.phases, step);
                    // Leaves before anything is stored, so the general loop below repeats this
                    // sample and performs the restart.
                    if ((outside(nextA) | outside(nextB)) != 0)
                        break;
                    a.phases = nextA;
                    b.phases = nextB;
                    turnLanes(a, a.stepSin, a.stepCos);
                    turnLanes(b, b.stepSin, b.stepCos);
                    at[0][settled].phases = a.phases;
                    at[0][settled].sines = a.sines;
                    at[1][settled].phases = b.phases;
                    at[1][settled].sines = b.sines;
                }
                // Settled in one go for the samples done; the general loop continues from the
                // right count.
                a.countdown -= settled;
                b.countdown -= settled;
            }
            for (int j = settled; j < count; ++j)
            {
                const double inc = g.inc[j];
                const bool changed = previous != inc;
                const __m128d step = _mm_set1_pd(inc);
                a.phases = _mm_add_pd(a.phases, step);
                b.phases = _mm_add_pd(b.phases, step);
                // Bits 0 and 1 belong to the first channel, 2 and 3 to the second.
                const int out = outside(a.phases) | (outside(b.phases) << 2);
                if (out != 0) [[unlikely]]
                {
                    // Each channel restarts on its own, with its own random sequence, and leaves
                    // the other's windows alone.
                    if ((out & 3) != 0)
                        s[0]->restartLanes(a);
                    if ((out & 12) != 0)
                        s[1]->restartLanes(b);
                }
                stepWindows<fast>(a, (out & 3) != 0, changed, inc, previous, g, j);
                stepWindows<fast>(b, (out & 12) != 0, changed, inc, previous, g, j);
                at[0][j].phases = a.phases;
                at[0][j].sines = a.sines;
                at[1][j].phases = b.phases;
                at[1][j].sines = b.sines;
                previous = inc;
            }
            const float* dataA = s[0]->line.data();
            const float* dataB = s[1]->line.data();
            for (int j = 0; j < count; ++j)
            {
                const int write = k0 + j + 1;
                readWindowedFour<fast>(dataA, dataB, m, (start[0] + write) & m, (start[1] + write) & m, length, base,
                                       at[0][j], at[1][j], &shifted[2 * j]);
            }
        }
        // Indexing with C - 1 keeps the expression within the array when there is a single
        // channel.
        mixRun(shifted, d[0] + k0, C == 2 ? d[C - 1] + k0 : nullptr, amount + k0, count);
    }

    // The ratio reached by the planning channel, handed to both so that they still match on the
    // next block.
    const double lastRatio = s[0]->ratio;
    for (int c = 0; c < C; ++c)
        s[c]->endLanes(lanes[c], n, previous, lastRatio);
}

template <bool fast>
__attribute__((target("avx"))) void PitchShifter::runPairWide(PitchShifter& a, PitchShifter& b, float* dA,
                                                              float* dB, const float* amount, int n) noexcept
{
    // runWhole<2>() with both channels' grains in the four lanes of one register:
    // A's grains A and B, then B's. Each lane does the arithmetic of the pair path.
    // Per chunk, the windows' recursion runs first and keeps each sample's phases and
    // windows; the reads, which depend on nothing before them, follow four samples a turn.
    const int startA = a.writeIndex;
    const int startB = b.writeIndex;
    GrainLanes laneA = a.beginLanes(dA, n);
    GrainLanes laneB = b.beginLanes(dB, n);
    __m256d phases = joinLanes(laneA.phases, laneB.phases);
    __m256d sines = joinLanes(laneA.sines, laneB.sines);
    __m256d cosines = joinLanes(laneA.cosines, laneB.cosines);
    __m256d stepSin = joinLanes(laneA.stepSin, laneB.stepSin);
    __m256d stepCos = joinLanes(laneA.stepCos, laneB.stepCos);
    int countdownA = laneA.countdown;
    int countdownB = laneB.countdown;

    const int m = a.mask;
    const float* dataA = a.line.data();
    const float* dataB = b.line.data();
    const __m256d length = _mm256_set1_pd(a.set.grainLength);
    const __m256d base = _mm256_set1_pd(a.set.baseDelay);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m128i wrap = _mm_set1_epi32(m);

    GlideSteps g;
    // Three spare places let the reads finish the last group of four.
    constexpr int padded = glideChunk + 3;
    __m256d phaseAt[padded];
    __m256d windowAt[padded];
    alignas(16) float shiftedA[padded];
    alignas(16) float shiftedB[padded];
    double previous = a.stepCached;
    for (int k0 = 0; k0 < n; k0 += glideChunk)
    {
        const int count = std::min(glideChunk, n - k0);
        a.planGlide<fast>(previous, count, g, true);
        int settled = 0;
        // If the step is not gliding it also equals the cached one, so previous needs no update in
        // this loop.
        if (!g.gliding)
        {
            // A settled step: the windows turn by the cached steps until a grain
            // leaves its cycle or a resync is due.
            const __m256d step = _mm256_set1_pd(g.inc[0]);
            const int steady = std::min(count, std::min(countdownA, countdownB) - 1);
            for (; settled < steady; ++settled)
            {
                const __m256d next = _mm256_add_pd(phases, step);
                if (_mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(next, zero, _CMP_LT_OS),
                                                    _mm256_cmp_pd(next, one, _CMP_GE_OS)))
                    != 0)
                    break;
                phases = next;
                const __m256d newSin = _mm256_add_pd(_mm256_mul_pd(sines, stepCos), _mm256_mul_pd(cosines, stepSin));
                cosines = _mm256_sub_pd(_mm256_mul_pd(cosines, stepCos), _mm256_mul_pd(sines, stepSin));
                sines = newSin;
                phaseAt[settled] = phases;
                windowAt[settled] = sines;
            }
            countdownA -= settled;
            countdownB -= settled;
        }
        for (int j = settled; j < count; ++j)
        {
            const double inc = g.inc[j];
            const bool changed = previous != inc;
            phases = _mm256_add_pd(phases, _mm256_set1_pd(inc));
            const int out = _mm256_movemask_pd(
                _mm256_or_pd(_mm256_cmp_pd(phases, zero, _CMP_LT_OS), _mm256_cmp_pd(phases, one, _CMP_GE_OS)));
            const int beforeA = countdownA;
            const int beforeB = countdownB;
            // The joint step needs both channels to be free of restarts and resyncs. If one is
            // not, both take the separate path, where the other still gets its ordinary turn.
            if (out == 0 && beforeA >= 2 && beforeB >= 2 && (!changed || !g.large[j])) [[likely]]
            {
                // Both channels turn on: by their cached steps, or by the glide's turn.
                --countdownA;
                --countdownB;
                __m256d turnSin = stepSin;
                __m256d turnCos = stepCos;
                // Planned turns are the same for both channels, as they depend on the steps and
                // not on the phases.
                if (changed)
                {
                    turnSin = _mm256_broadcast_sd(&g.turnSin[j]);
                    turnCos = _mm256_broadcast_sd(&g.turnCos[j]);
                    stepSin = _mm256_broadcast_sd(&g.stepSin[j]);
                    stepCos = _mm256_broadcast_sd(&g.stepCos[j]);
                }
                const __m256d newSin = _mm256_add_pd(_mm256_mul_pd(sines, turnCos), _mm256_mul_pd(cosines, turnSin));
                cosines = _mm256_sub_pd(_mm256_mul_pd(cosines, turnCos), _mm256_mul_pd(sines, turnSin));
                sines = newSin;
            }
            else
            {
                // Restarts, resyncs and large turns: each channel's lanes on their own.
                laneA = { _mm256_castpd256_pd128(phases), _mm256_castpd256_pd128(sines),
                          _mm256_castpd256_pd128(cosines), _mm256_castpd256_pd128(stepSin),
                          _mm256_castpd256_pd128(stepCos), countdownA };
                // The values must follow the order of GrainLanes' fields: phases, sines, cosines,
                // step sine, step cosine, countdown.
                laneB = { _mm256_extractf128_pd(phases, 1), _mm256_extractf128_pd(sines, 1),
                          _mm256_extractf128_pd(cosines, 1), _mm256_extractf128_pd(stepSin, 1),
                          _mm256_extractf128_pd(stepCos, 1), countdownB };
                if ((out & 3) != 0)
                    a.restartLanes(laneA);
                if ((out & 12) != 0)
                    b.restartLanes(laneB);
                stepWindows<fast>(laneA, (out & 3) != 0, changed, inc, previous, g, j);
                stepWindows<fast>(laneB, (out & 12) != 0, changed, inc, previous, g, j);
                // Back into joint registers, since the next sample may take the common branch
                // again.
                phases = joinLanes(laneA.phases, laneB.phases);
                sines = joinLanes(laneA.sines, laneB.sines);
                cosines = joinLanes(laneA.cosines, laneB.cosines);
                stepSin = joinLanes(laneA.stepSin, laneB.stepSin);
                stepCos = joinLanes(laneA.stepCos, laneB.stepCos);
                countdownA = laneA.countdown;
                countdownB = laneB.countdown;
            }
            phaseAt[j] = phases;
            windowAt[j] = sines;
            previous = inc;
        }
        // The last few of a chunk read again as the last sample does; those are not mixed.
        for (int j = count; j < ((count + 3) & ~3); ++j)
        {
            phaseAt[j] = phaseAt[count - 1];
            windowAt[j] = windowAt[count - 1];
        }

        // readWindowedFour() in one register, four samples a turn: the pair before
        // each grain's position loads as one, the line's mirrored end covering the wrap.
        const int at = k0 + 1;
        // The newest sample's position for each lane. Subtracting the whole delay from it gives
        // the older node directly: write - n - 1.
        __m128i before = _mm_set_epi32(startB + at - 1, startB + at - 1, startA + at - 1, startA + at - 1);
        for (int j = 0; j < count; j += 4)
        {
            __m256d weighted[4];
            __m128 weightedFast[4];
            for (int i = 0; i < 4; ++i)
            {
                const __m256d delay
                    = _mm256_max_pd(_mm256_add_pd(_mm256_mul_pd(phaseAt[j + i], length), base), one);
                // Four delays become four integers, in the same lane order as before.
                const __m128i whole = _mm256_cvttpd_epi32(delay);
                const __m256d fraction = _mm256_sub_pd(delay, _mm256_cvtepi32_pd(whole));
                const __m128i older = _mm_and_si128(_mm_sub_epi32(before, whole), wrap);
                before = _mm_add_epi32(before, _mm_set1_epi32(1));
                // Loads two neighbouring floats, the older node and then the newer. At index 16383
                // with a mask of 16383 the newer one comes from slot 16384, the mirror of slot 0.
                const auto pairAt = [](const float* data, int index) {
                    return reinterpret_cast<const __m64*>(data + static_cast<unsigned>(index));
                };
                const __m128 nodesA = _mm_loadh_pi(
                    _mm_loadl_pi(_mm_setzero_ps(), pairAt(dataA, _mm_cvtsi128_si32(older))),
                    pairAt(dataA, _mm_extract_epi32(older, 1)));
                const __m128 nodesB = _mm_loadh_pi(
                    _mm_loadl_pi(_mm_setzero_ps(), pairAt(dataB, _mm_extract_epi32(older, 2))),
                    pairAt(dataB, _mm_extract_epi32(older, 3)));
                // Each loaded pair is older then newer, so the odd places give the newer nodes and
                // the even ones the older.
                const __m128 newerSamples = _mm_shuffle_ps(nodesA, nodesB, _MM_SHUFFLE(3, 1, 3, 1));
                const __m128 olderSamples = _mm_shuffle_ps(nodesA, nodesB, _MM_SHUFFLE(2, 0, 2, 0));
                if constexpr (fast)
                {
                    const __m128 grain = _mm_add_ps(
                        newerSamples, _mm_mul_ps(_mm_sub_ps(olderSamples, newerSamples), _mm256_cvtpd_ps(fraction)));
                    weightedFast[i] = _mm_mul_ps(_mm256_cvtpd_ps(windowAt[j + i]), grain);
                }
                else
                {
                    const __m256d grain = _mm256_add_pd(
                        _mm256_cvtps_pd(newerSamples),
                        _mm256_mul_pd(_mm256_cvtps_pd(_mm_sub_ps(olderSamples, newerSamples)), fraction));
                    weighted[i] = _mm256_mul_pd(windowAt[j + i], _mm256_cvtps_pd(_mm256_cvtpd_ps(grain)));
                }
            }
            if constexpr (fast)
            {
                // Lanes: A and B of sample j, then of j + 1; then j + 2, j + 3.
                const auto sums = [](__m128 x, __m128 y) {
                    return _mm_add_ps(_mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)),
                                      _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
                };
                const __m128 low = sums(weightedFast[0], weightedFast[1]);
                const __m128 high = sums(weightedFast[2], weightedFast[3]);
                // The sums alternate between the channels, so even places go to A and odd places
                // to B.
                _mm_store_ps(shiftedA + j, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
                _mm_store_ps(shiftedB + j, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
                continue;
            }
            // Lanes: A's sums of samples j, j + 1, then B's; then j + 2, j + 3.
            const __m128 low = _mm256_cvtpd_ps(_mm256_hadd_pd(weighted[0], weighted[1]));
            const __m128 high = _mm256_cvtpd_ps(_mm256_hadd_pd(weighted[2], weighted[3]));
            _mm_store_ps(shiftedA + j, _mm_movelh_ps(low, high));
            // This instruction puts the upper half of its second argument first, hence the swapped
            // order.
            _mm_store_ps(shiftedB + j, _mm_movehl_ps(high, low));
        }
        // Here the channels are in separate buffers, so each is mixed as a single one.
        mixRun(shiftedA, dA + k0, nullptr, amount + k0, count);
        mixRun(shiftedB, dB + k0, nullptr, amount + k0, count);
    }

    laneA = { _mm256_castpd256_pd128(phases), _mm256_castpd256_pd128(sines), _mm256_castpd256_pd128(cosines),
              _mm256_castpd256_pd128(stepSin), _mm256_castpd256_pd128(stepCos), countdownA };
    laneB = { _mm256_extractf128_pd(phases, 1), _mm256_extractf128_pd(sines, 1), _mm256_extractf128_pd(cosines, 1),
              _mm256_extractf128_pd(stepSin, 1), _mm256_extractf128_pd(stepCos, 1), countdownB };
    const double lastRatio = a.ratio;
    a.endLanes(laneA, n, previous, lastRatio);
    b.endLanes(laneB, n, previous, lastRatio);
}

namespace
{
// Returns whether any amount exceeds 0.001 and reports in allOn whether all do. It uses the same
// threshold as processEach(). With n = 0 the result is false, and both callers stop there.
bool anyOn(const float* amount, int n, bool& allOn) noexcept
{
    // Each lane counts its samples that are on (a true compare is -1).
    __m128i lanes = _mm_setzero_si128();
    int k = 0;
    for (const __m128 least = _mm_set1_ps(0.001f); k + 4 <= n; k += 4)
        lanes = _mm_sub_epi32(lanes, _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(amount + k), least)));
    alignas(16) int counts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), lanes);
    // Only the samples of full groups so far; the loop below adds the last one to three.
    int on = counts[0] + counts[1] + counts[2] + counts[3];
    for (; k < n; ++k)
        on += amount[k] > 0.001f ? 1 : 0;
    allOn = on == n;
    return on > 0;
}
} // namespace

// Mixes the shifted signal into d by amount. A block that is entirely off changes nothing, neither
// d nor the line, just as processEach() would leave it.
void PitchShifter::processRun(float* d, const float* amount, int n) noexcept
{
    bool allOn = false;
    if (!anyOn(amount, n, allOn))
        return;
    // The lane code stores and renders every sample, so a block with some samples off, a running
    // mode fade or too great a length goes sample by sample.
    if (!allOn || !runsWhole(n))
    {
        processEach(d, amount, n);
        return;
    }
    PitchShifter* const shifters[1] = { this };
    float* const runs[1] = { d };
    if (preciseMath)
        runWhole<1, false>(shifters, runs, amount, n);
    else
        runWhole<1, true>(shifters, runs, amount, n);
}

// Processes two channels that share one amount curve. It leaves the same state as two processRun()
// calls, so channels may join and part between blocks. wide may be true only on a processor with
// AVX.
void PitchShifter::processRunPair(PitchShifter& a, PitchShifter& b, float* dA, float* dB, const float* amount,
                                  int n, bool wide) noexcept
{
    bool allOn = false;
    if (!anyOn(amount, n, allOn))
        return;
    // Each channel is then judged again by itself, so one that qualifies still gets the block
    // path.
    if (!allOn || !a.runsWhole(n) || !b.runsWhole(n) || !a.glidesAs(b))
    {
        a.processRun(dA, amount, n);
        b.processRun(dB, amount, n);
        return;
    }
    if (wide)
    {
        // glidesAs() has made sure that both channels have the same setting.
        if (a.preciseMath)
            runPairWide<false>(a, b, dA, dB, amount, n);
        else
            runPairWide<true>(a, b, dA, dB, amount, n);
        return;
    }
    PitchShifter* const shifters[2] = { &a, &b };
    float* const runs[2] = { dA, dB };
    if (a.preciseMath)
        runWhole<2, false>(shifters, runs, amount, n);
    else
        runWhole<2, true>(shifters, runs, amount, n);
}

// Can change between samples: both kinds of math continue from the same windows and cached step.
void PitchShifter::setPreciseMath(bool precise) noexcept
{
    preciseMath = precise;
}

void PitchShifter::fastTurn(double angle, double& s, double& c) noexcept
{
    smallAngleSinCos<true>(angle, s, c);
}

double PitchShifter::grainLengthFor(bool isQuartz) const noexcept
{
    // Not rounded to whole samples; the interpolated reads accept any length.
    return (isQuartz ? quartzGrainSeconds : slideGrainSeconds) * sampleRate;
}

double PitchShifter::baseDelayFor(double length) const noexcept
{
    // Places phase 0.5 at the same delay in both modes. At 48 kHz the centre is 1444 samples:
    // Quartz gets 1444 - 1440 = 4 and slide 1444 - 1080 = 364.
    return centreSeconds * sampleRate + centreExtraSamples - length * 0.5;
}

// A 32-bit xorshift step. It relies on the state not being 0, which prepare() ensures.
std::uint32_t PitchShifter::nextRandom() noexcept
{
    rngState ^= rngState << 13;
    rngState ^= rngState >> 17;
    rngState ^= rngState << 5;
    return rngState;
}

double PitchShifter::restartJitter(bool isQuartz) noexcept
{
    // Returns before drawing, so slide mode does not advance the random sequence.
    if (!isQuartz)
        return 0.0;
    // The low 24 bits scaled by 2^-24 lie in [0, 1); less one half and times the span, that gives
    // -0.08 up to just under 0.08.
    const auto r = nextRandom() & 0xFFFFFFu;
    return (static_cast<double>(r) * 0x1.0p-24 - 0.5) * jitterSpan;
}

// Puts a grain that has left its cycle half a cycle from the other, near the far end where its
// window is close to 0 in slide mode. With b = 0.4998 and a just below 0, a becomes 0.9998. Quartz
// adds its jitter to that. Returns true if the windows need recomputing.
bool PitchShifter::restartGrains(double& a, double& b, bool isQuartz) noexcept
{
    bool restarted = false;
    if (outsideCycle(a))
    {
        a = wrapPhase(b + 0.5 + restartJitter(isQuartz));
        restarted = true;
    }
    // Tested after a has been settled, so if both grains are out, b is placed from the new a.
    if (outsideCycle(b))
    {
        b = wrapPhase(a + 0.5 + restartJitter(isQuartz));
        restarted = true;
    }
    return restarted;
}

float PitchShifter::readGrainFast(double phase) const noexcept
{
    // At least 1, the newest stored sample; a smaller delay would reach the slot about to be
    // overwritten, which holds the oldest.
    const double d = std::max(1.0, phase * set.grainLength + set.baseDelay);
    const auto n = static_cast<int>(d);
    const auto f = static_cast<float>(d - n);
    const float a = line[static_cast<size_t>((writeIndex - n) & mask)];
    const float b = line[static_cast<size_t>((writeIndex - n - 1) & mask)];
    // Float interpolation between delays n and n + 1: a delay of 10.25 gives three quarters of
    // sample 10 and one quarter of sample 11.
    return a + (b - a) * f;
}

// Takes the grain set as an argument because a fade also reads the outgoing set; the fraction
// stays in double until the final rounding.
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

