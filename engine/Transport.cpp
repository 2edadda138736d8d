/*
 * Reads a delay line at gliding, crossfading or reversed positions and gives a loop tap and two
 * output taps per sample. Settings only move targets: each sample steps the ramps, turns the state
 * into a plan of read delays and weights, and reads the line from it. The advance comes before the
 * plan, and the output taps are read from a plan the loop tap's step has filled. Pair and run
 * forms do this for two channels or many samples, dropping to the general path when the state is
 * not simple; the steady forms need ramps that no longer move.
 */
#include "engine/Transport.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <numbers>

namespace tsn
{

namespace
{
// Scales a linear fade of 0..1 to a quarter turn, so that sin and cos of it give gains whose
// squares add up to 1.
constexpr double halfPi = std::numbers::pi / 2.0;

// A non-finite target would stick in the smoothed state for good.
double finiteOr(double value, double fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}

double compensationValue(double samples) noexcept
{
    // NaN and infinity become 0 and so do negative values. The result is never below 0, which
    // leaves -1 free to mean "no pending compensation" in pendingLoopComp.
    return std::max(finiteOr(samples, 0.0), 0.0);
}
// A planned tap sums its reads from zero at full weight: a -0 read comes out as +0.
void fromZero(float* values, int n) noexcept
{
    int k = 0;
    // Four values per step, then the one to three left over singly: n = 10 takes two vector steps
    // and two scalar ones. Both loops give the same result, as a weight of 1 changes nothing.
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps(values + k, _mm_add_ps(_mm_setzero_ps(), _mm_loadu_ps(values + k)));
    for (; k < n; ++k)
        values[k] = 0.0f + 1.0f * values[k];
}

// Reads are planned this many samples at a time.
constexpr int readChunk = 64;

// The full-weight reads of a planned tap: the line's reads, summed from zero.
void readFromZero(const DelayBuffer& line, int firstWrite, const double* delays, int n, bool wide,
                  float* out) noexcept
{
    // Sample k of a run belongs to write position firstWrite + k, which is why callers working in
    // slices pass firstWrite + from. The sum is not wrapped to the line's size here.
    line.readRun(firstWrite, delays, n, wide, out);
    fromZero(out, n);
}

// Samples from..to of a run whose plans take the shape of the first's: as many
// reads, reverse or not.
int sameShapeEnd(const Transport::TapPlan* plans, int from, int n) noexcept
{
    // The cap at readChunk keeps a stretch within the callers' fixed arrays. The result is at
    // least from + 1, so their loops move on as long as from < n. Read counts of 1, 1, 2, 2 give
    // stretches of two and two.
    const int to = std::min(n, from + readChunk);
    int end = from + 1;
    while (end < to && plans[end].count == plans[from].count && plans[end].reverse == plans[from].reverse)
        ++end;
    return end;
}

// The loop taps of a plan's n samples, whose loop writes start at firstWrite,
// read slot by slot where the plans have as many reads.
void readPlannedLoopTapsOfLine(const DelayBuffer& line, int firstWrite, const Transport::TapPlan* plans, int n,
                               bool wide, float* main) noexcept
{
    // Only plans filled by planAfterAdvance() belong here, because planForwardRead() sets count
    // but leaves loopCount as it was. processLoopTapRun() keeps the two kinds apart with its
    // gathered flags.
    double delays[readChunk];
    float values[readChunk];
    for (int from = 0; from < n;)
    {
        const int to = std::min(n, from + readChunk);
        int end = from + 1;
        while (end < to && plans[end].loopCount == plans[from].loopCount)
            ++end;
        const int length = end - from;
        const auto* plan = plans + from;
        // The slots are added up below, so the output has to start at zero. A plan without loop
        // reads then yields silence.
        std::fill_n(main + from, length, 0.0f);
        for (int i = 0; i < plan->loopCount; ++i)
        {
            const auto slot = static_cast<std::size_t>(i);
            // One slot is gathered across all samples of the stretch, since readRun() wants the
            // delays of consecutive samples side by side. The weights are applied afterwards and
            // may differ from sample to sample during a fade.
            for (int k = 0; k < length; ++k)
                delays[k] = plan[k].loopReads[slot].delay;
            line.readRun(firstWrite + from, delays, length, wide, values);
            for (int k = 0; k < length; ++k)
                main[from + k] += plan[k].loopReads[slot].weight * values[k];
        }
        from = end;
    }
}

// readPlannedTaps() for the n samples of one channel's run, each read of the
// plans taken as a run of reads where the plans have the same shape.
void readPlannedTapsOfLine(const DelayBuffer& line, int firstWrite, const Transport::TapPlan* plans, int n,
                           bool wide, float* tap1, float* tap2) noexcept
{
    double delays[2][readChunk];
    float values[2][readChunk];
    for (int from = 0; from < n;)
    {
        // Every plan in the stretch has the first one's count and reverse flag, so plan->count and
        // plan->reverse can be tested once for all of them.
        const int end = sameShapeEnd(plans, from, n);
        const int length = end - from;
        const auto* plan = plans + from;
        std::fill_n(tap1 + from, length, 0.0f);
        std::fill_n(tap2 + from, length, 0.0f);
        for (int i = 0; i < plan->count; ++i)
        {
            const auto slot = static_cast<std::size_t>(i);
            for (int k = 0; k < length; ++k)
            {
                delays[0][k] = plan[k].reads[slot].first;
                delays[1][k] = plan[k].reads[slot].second;
            }
            line.readRun(firstWrite + from, delays[0], length, wide, values[0]);
            line.readRun(firstWrite + from, delays[1], length, wide, values[1]);
            for (int k = 0; k < length; ++k)
            {
                const float weight = plan[k].reads[slot].weight;
                tap1[from + k] += weight * values[0][k];
                tap2[from + k] += weight * values[1][k];
            }
        }
        if (plan->reverse)
        {
            // The arrays held the forward reads and are used again for the two grains; by now
            // those reads are summed into the taps, so nothing is lost.
            for (int k = 0; k < length; ++k)
            {
                delays[0][k] = plan[k].positionA;
                delays[1][k] = plan[k].positionB;
            }
            line.readRun(firstWrite + from, delays[0], length, wide, values[0]);
            line.readRun(firstWrite + from, delays[1], length, wide, values[1]);
            for (int k = 0; k < length; ++k)
            {
                const auto& p = plan[k];
                // The grains sound on tap 1 only. Tap 2 just fades by the cosine, so it goes quiet
                // as the reverse amount nears 1.
                const float reversed = values[0][k] * p.windowA + values[1][k] * p.windowB;
                tap1[from + k] = tap1[from + k] * p.reverseCos + reversed * p.reverseSin;
                tap2[from + k] = tap2[from + k] * p.reverseCos;
            }
        }
        from = end;
    }
}
} // namespace

Transport::Transport()
{
    prepare(48000.0, DelayBuffer::sizeFor(48000.0));
    // A voice at full fade counts as arrived. With a fade below 0.5 in the newest voice,
    // setTargets() would hold a new delay back as pending instead of starting it.
    voices[0].fade = 1.0;
}

// Derives the limits and ramp speeds from the sample rate and the line's size. The delays, voices
// and fades in progress are left alone; snap() is what places them.
void Transport::prepare(double newSampleRate, int lineSize)
{
    // Zero, negative, NaN and infinite rates all become 48000, which keeps the divisions and
    // exponentials below finite.
    sampleRate = (newSampleRate > 0.0 && std::isfinite(newSampleRate)) ? newSampleRate : 48000.0;
    // Every planned position is capped at this value. A line of 48006 samples allows delays up to
    // 48000; the floor of 3 keeps the limit positive for a tiny line.
    maxDelay = static_cast<double>(std::max(lineSize - 6, 3));
    // Lengths in samples: at 48 kHz a voice fade of 80 ms takes 3840 samples. The two coefficients
    // are one-pole smoothers with time constants of 30 and 60 ms, while the two steps are linear
    // ramps that cross 0..1 in 30 ms, or 1440 samples.
    fadeLength = 0.08 * sampleRate;
    offsetCoef = 1.0 - std::exp(-1.0 / (0.03 * sampleRate));
    ratioCoef = 1.0 - std::exp(-1.0 / (0.06 * sampleRate));
    compFadeStep = 1.0 / (0.03 * sampleRate);
    reverseStep = 1.0 / (0.03 * sampleRate);
}

// Puts all smoothed values at their targets with no fade in progress. The mode and the reverse
// target stay as they are: if reverse is still asked for, the amount ramps up again from 0.
void Transport::snap(double delay, double ratio, double offset, double loopCompensation, double outputCompensation)
{
    const double newLoopComp = compensationValue(loopCompensation);
    const double newOutputComp = compensationValue(outputCompensation);
    ratio = finiteOr(ratio, 0.5);
    offset = finiteOr(offset, 0.0);

    // Setting the previous pair equal to the current one, with the fade complete, makes the next
    // different compensation start a fresh crossfade and keeps old values out of readBounds().
    loopComp = prevLoopComp = newLoopComp;
    outputComp = prevOutputComp = newOutputComp;
    compFade = 1.0;
    pendingLoopComp = -1.0;
    pendingOutputComp = 0.0;

    const double lowest = 3.0 + newLoopComp + 2.0;
    // The negated test also catches NaN, which ends up at the lowest delay. With a compensation of
    // 20 the lowest is 25, so the loop read, at delay minus compensation, stays at 5 before
    // modulation.
    if (!(delay >= lowest))
        delay = lowest;
    else
        delay = std::min(delay, maxDelay);

    // Both the glide state and voice 0 get the delay, so that Repitch and Fade alike start out
    // settled whichever mode is in force.
    targetDelay = currentDelay = delay;
    targetRatio = currentRatio = ratio;
    targetOffset = currentOffset = offset;

    // The fields are delay, ratio, fade and fade step. The single voice is fully in and not
    // moving; the other slots are silent.
    voices[0] = { delay, ratio, 1.0, 0.0 };
    for (std::size_t i = 1; i < voices.size(); ++i)
        voices[i] = { 0.0, 0.5, 0.0, 0.0 };
    voiceCount = 1;
    pendingDelay = -1.0;

    reverseAmount = 0.0;
    reversePhase = 0.0;
}

// Takes one block's settings. Nothing here changes the output at once: delay, ratio, offset,
// compensation and reverse become targets or fades that advance() moves sample by sample. Calling
// it again with the same values starts nothing new.
void Transport::setTargets(double delay, double ratio, TimeMode newMode, double growTime, double shrinkTime,
                           double offset, double loopCompensation, double outputCompensation, bool reverse)
{
    ratio = finiteOr(ratio, 0.5);
    offset = finiteOr(offset, 0.0);
    const double newLoopComp = compensationValue(loopCompensation);
    const double newOutputComp = compensationValue(outputCompensation);

    // Entering Fade carries on from the delay the glide had reached, instead
    // of jumping back to whatever voice was left from an earlier Fade run.
    if (newMode == TimeMode::Fade && mode != TimeMode::Fade)
    {
        voices[0] = { currentDelay, currentRatio, 1.0, 0.0 };
        for (std::size_t i = 1; i < voices.size(); ++i)
            voices[i] = { 0.0, 0.5, 0.0, 0.0 };
        voiceCount = 1;
        // Makes the comparison further down measure from where the glide stopped. A glide from
        // 1000 to 2000 caught at 1400 leaves voice 0 at 1400; the delay of 2000 then differs by
        // 600 and fades in as a new voice.
        targetDelay = currentDelay;
        pendingDelay = -1.0;
    }

    mode = newMode;
    targetRatio = ratio;
    targetOffset = offset;

    // The lower limit uses the loop compensation in force before this call.
    const double lowest = 3.0 + loopComp + 2.0;
    if (!(delay >= lowest))
        delay = lowest;
    else
        delay = std::min(delay, maxDelay);

    // Loop and output compensation are compared and exchanged as a pair. Changes of up to half a
    // sample in both count as none, so the values in force stay and no crossfade starts.
    const bool sameAsCurrent = std::abs(newLoopComp - loopComp) <= 0.5
                               && std::abs(newOutputComp - outputComp) <= 0.5;
    const bool sameAsPrevious = std::abs(newLoopComp - prevLoopComp) <= 0.5
                                && std::abs(newOutputComp - prevOutputComp) <= 0.5;
    if (sameAsCurrent)
    {
        // The request is back at the pair already in force or fading in, so a different one queued
        // earlier no longer applies.
        pendingLoopComp = -1.0;
    }
    else if (compFade >= 1.0)
    {
        // The old pair has to be saved before it is overwritten: planAfterAdvance() fades out from
        // the previous pair while the new one comes in.
        prevLoopComp = loopComp;
        prevOutputComp = outputComp;
        loopComp = newLoopComp;
        outputComp = newOutputComp;
        compFade = 0.0;
    }
    else if (sameAsPrevious)
    {
        // Going back to the pair that is fading out: turn the fade around.
        std::swap(loopComp, prevLoopComp);
        std::swap(outputComp, prevOutputComp);
        // Swapping the pairs and mirroring the fade leaves both gains where they were. At 0.25 the
        // incoming gain is 0.383 and the outgoing 0.924; after the swap the fade is at 0.75 and
        // each pair still has the same gain, so nothing jumps.
        compFade = 1.0 - compFade;
        pendingLoopComp = -1.0;
    }
    else
    {
        // A third pair in the middle of a fade has to wait, as only two can sound at once. A later
        // request overwrites this one, and advance() takes it up when the running fade ends.
        pendingLoopComp = newLoopComp;
        pendingOutputComp = newOutputComp;
    }

    reverseTarget = reverse ? 1.0 : 0.0;

    // Turns a glide time into a one-pole coefficient. Times below 10 ms, and NaN, count as 10 ms:
    // at 48 kHz that is 480 samples and a coefficient of about 0.00208.
    const auto glideCoef = [this](double seconds) {
        if (!(seconds > 0.01))
            seconds = 0.01;
        return 1.0 - std::exp(-1.0 / (seconds * sampleRate));
    };
    growCoef = glideCoef(growTime);
    shrinkCoef = glideCoef(shrinkTime);

    if (mode == TimeMode::Repitch)
    {
        // No voice is needed here: advance() glides currentDelay towards this target, which
        // changes the pitch on the way. A delay still waiting from Fade is dropped.
        targetDelay = delay;
        pendingDelay = -1.0;
    }
    else if (std::abs(delay - targetDelay) > 0.5)
    {
        // The target is recorded even when the voice has to wait. The next block's call with the
        // same delay then finds no difference and does not ask again.
        targetDelay = delay;
        if (newestVoice().fade < 0.5)
        {
            // Holding the delay back until the newest voice is half in stops a moving control from
            // starting a voice every block. Only the latest request is kept; advance() starts it.
            pendingDelay = delay;
            pendingRatio = ratio;
        }
        else
        {
            startVoice(delay, ratio);
        }
    }
}

// Appends a voice and turns all others towards silence. Voices stay ordered from oldest to newest,
// the newest last; the drop below, compactVoices() and newestVoice() depend on that order. A voice
// keeps the delay and ratio it started with.
void Transport::startVoice(double delay, double ratio) noexcept
{
    if (voiceCount == maxVoices)
    {
        // Drop the quietest of the older voices; never the newest.
        int quietest = 0;
        for (int i = 1; i < maxVoices - 1; ++i)
            if (voices[static_cast<std::size_t>(i)].fade < voices[static_cast<std::size_t>(quietest)].fade)
                quietest = i;
        // Closing the gap by shifting, rather than moving the last voice into it, keeps the order
        // by age and frees the last slot for the new voice.
        for (int i = quietest; i < voiceCount - 1; ++i)
            voices[static_cast<std::size_t>(i)] = voices[static_cast<std::size_t>(i + 1)];
        --voiceCount;
    }

    // Older voices fall at the full rate from wherever they are, so a voice at 0.5 is gone after
    // half the fade length, 1920 samples at 48 kHz. From full fade, the falling sine weight
    // matches the newcomer's as cosine to sine.
    for (int i = 0; i < voiceCount; ++i)
        voices[static_cast<std::size_t>(i)].fadeStep = -1.0 / fadeLength;

    voices[static_cast<std::size_t>(voiceCount)] = { delay, ratio, 0.0, 1.0 / fadeLength };
    ++voiceCount;
}

// One sample's step of all moving state except the reverse phase, which planReverse() and the
// steady forms move. To be called once per sample, before the sample is planned.
void Transport::advance() noexcept
{
    currentOffset += (targetOffset - currentOffset) * offsetCoef;
    currentRatio += (targetRatio - currentRatio) * ratioCoef;

    // The clamps let the ramp land exactly on its target. isSteadyPlain() and isSteadyReverse()
    // compare with 0 and 1 by equality and would never hold if it stopped nearby.
    if (reverseAmount < reverseTarget)
        reverseAmount = std::min(reverseTarget, reverseAmount + reverseStep);
    else if (reverseAmount > reverseTarget)
        reverseAmount = std::max(reverseTarget, reverseAmount - reverseStep);

    if (compFade < 1.0)
    {
        compFade = std::min(1.0, compFade + compFadeStep);
        if (compFade >= 1.0)
        {
            // The pair that has just come in becomes the previous one before a waiting pair
            // replaces it, so the next fade starts from what is sounding now. Without a waiting
            // pair both are equal and the old values are gone.
            prevLoopComp = loopComp;
            prevOutputComp = outputComp;
            if (pendingLoopComp >= 0.0)
            {
                loopComp = pendingLoopComp;
                outputComp = pendingOutputComp;
                compFade = 0.0;
                pendingLoopComp = -1.0;
            }
        }
    }

    if (mode == TimeMode::Repitch)
    {
        // Lengthening and shortening glide at their own speeds. The voices are not touched in this
        // mode; entering Fade sets them up anew from currentDelay.
        const double coef = targetDelay > currentDelay ? growCoef : shrinkCoef;
        currentDelay += (targetDelay - currentDelay) * coef;
        return;
    }

    if (pendingDelay >= 0.0 && newestVoice().fade >= 0.5)
    {
        // Started before the fades are stepped, the new voice takes its first step in this very
        // sample. The older ones also begin to fall now.
        startVoice(pendingDelay, pendingRatio);
        pendingDelay = -1.0;
    }
    for (int i = 0; i < voiceCount; ++i)
    {
        auto& voice = voices[static_cast<std::size_t>(i)];
        const double fade = voice.fade + voice.fadeStep;
        // Clamping at 0 and 1 gives compactVoices() and planSet() exact ends to test. The step
        // stays set after the fade is over, and the clamp absorbs it.
        voice.fade = fade < 0.0 ? 0.0 : std::min(1.0, fade);
    }
}

// Drops voices that have finished fading out. The kept ones slide down in place, which is safe for
// the walk because kept never passes i, and their order by age is preserved.
void Transport::compactVoices() noexcept
{
    if (mode != TimeMode::Fade)
        return;

    int kept = 0;
    for (int i = 0; i < voiceCount; ++i)
    {
        const auto& voice = voices[static_cast<std::size_t>(i)];
        const bool newest = i == voiceCount - 1;
        // A voice at fade 0 with a positive step is just starting and must stay. The newest is
        // kept whatever its fade, since it is the delay in force.
        if (!newest && voice.fade <= 0.0 && voice.fadeStep <= 0.0)
            continue;
        voices[static_cast<std::size_t>(kept++)] = voice;
    }
    voiceCount = std::max(kept, 1);
    // Gives the grain length and a later change to Repitch the newest voice's delay to work from.
    // In Fade mode this value jumps with each new voice instead of gliding.
    currentDelay = newestVoice().delay;
}

void Transport::reverseGrains(double halfLoopDelay, double modulation, double& positionA, double& positionB,
                              float& windowA, float& windowB) noexcept
{
    // The first grain's window sin(pi f) turns by pi x the phase step each
    // sample: rotate it, and compute it exactly after a wrap, a change of step,
    // a pause and every resync interval.
    const double fa = reversePhase - std::floor(reversePhase);
    if (windowValid && reversePhase == windowPhase + phaseStep && windowStepFor == phaseStep
        && windowCountdown-- > 0)
    {
        // The addition theorem: sin(x + d) = sin x cos d + cos x sin d, and the matching one for
        // the cosine. Both results need the old pair, hence the temporaries.
        const double s = windowSin * windowStepCos + windowCos * windowStepSin;
        const double c = windowCos * windowStepCos - windowSin * windowStepSin;
        windowSin = s;
        windowCos = c;
    }
    else
    {
        // Exact values put an end to the rounding errors the rotations pile up. The sine and
        // cosine of the step are only worked out again when the step itself has changed.
        windowSin = std::sin(std::numbers::pi * fa);
        windowCos = std::cos(std::numbers::pi * fa);
        if (windowStepFor != phaseStep)
        {
            windowStepSin = std::sin(std::numbers::pi * phaseStep);
            windowStepCos = std::cos(std::numbers::pi * phaseStep);
            windowStepFor = phaseStep;
        }
        windowCountdown = 1024;
    }
    windowValid = true;
    // Remembers which phase the window belongs to. The next call rotates only if its phase is
    // exactly this one plus the step, which fails after a wrap.
    windowPhase = reversePhase;

    const double shifted = reversePhase + 0.5;
    const double fb = shifted - std::floor(shifted);
    const double base = currentOffset + modulation;
    // Half a cycle on, the second window is |cos(pi f)| of the first.
    windowA = static_cast<float>(windowSin);
    windowB = static_cast<float>(std::abs(windowCos));
    // The delay runs through a whole loop delay during one grain, growing by two samples per
    // sample while the write position moves by one, so the sound is read backwards at its own
    // speed. With a loop delay of 9600 the grain lasts 4800 samples and the position goes from 3
    // towards 9603, plus offset and modulation.
    positionA = std::min(3.0 + 2.0 * halfLoopDelay * fa + base, maxDelay);
    positionB = std::min(3.0 + 2.0 * halfLoopDelay * fb + base, maxDelay);
}

// Moves the grain phase on by one sample. It has to run after the sample's grains are placed,
// since those use the phase before the step.
void Transport::advanceReversePhase(double halfLoopDelay) noexcept
{
    // Very short loops still get grains of at least 16 samples.
    const double grainLength = std::max(halfLoopDelay, 16.0);
    // Divides only when the length changes. The new step no longer equals windowStepFor, which
    // makes reverseGrains() recompute its window exactly.
    if (grainLength != phaseStepFor)
    {
        phaseStep = 1.0 / grainLength;
        phaseStepFor = grainLength;
    }
    reversePhase += phaseStep;
    // One subtraction is enough: the grain is at least 16 samples long, so the step is at most
    // 1/16.
    if (reversePhase >= 1.0)
        reversePhase -= 1.0;
}

// Appends one delay's reads to the plan; the counts must have been reset before the first call.
// For a delay of 4800, ratio 0.5, compensations of 20 and 30 and no offset or modulation, the loop
// tap reads at 4780, tap 1 at 2350 and tap 2 at 4750.
void Transport::planVoice(double delay, double ratio, double loopCompensation, double outputCompensation,
                          double modulation, float weight, TapPlan& plan) const noexcept
{
    plan.loopReads[static_cast<std::size_t>(plan.loopCount++)]
        = { weight, std::min(delay - loopCompensation + modulation, maxDelay) };
    // Close to full reverse the forward taps have a gain of at most about 0.0016, so their reads
    // are saved. The loop tap is planned regardless, because reverse acts only on the output taps.
    if (reverseAmount < 0.999)
    {
        const double outputShift = -loopCompensation - outputCompensation + currentOffset + modulation;
        plan.reads[static_cast<std::size_t>(plan.count++)]
            = { weight, std::min(delay * ratio + outputShift, maxDelay), std::min(delay + outputShift, maxDelay) };
    }
}

// Plans all reads for one pair of compensations, scaled by that pair's gain. During a compensation
// fade it runs twice over the same voices, so the plan's arrays need room for two reads per voice
// slot.
void Transport::planSet(double loopCompensation, double outputCompensation, double modulation, float gain,
                        TapPlan& plan) const noexcept
{
    if (mode == TimeMode::Repitch)
    {
        planVoice(currentDelay, currentRatio, loopCompensation, outputCompensation, modulation, gain, plan);
        return;
    }
    for (int i = 0; i < voiceCount; ++i)
    {
        const auto& voice = voices[static_cast<std::size_t>(i)];
        // Skips voices that have finished fading out. One that is just starting still gets its
        // read, with a weight of zero.
        if (voice.fade <= 0.0 && voice.fadeStep <= 0.0)
            continue;
        // The sine turns the linear fade into an equal-power one. A voice fully in takes the gain
        // itself, without a detour through the sine's rounding.
        const float weight = voice.fade >= 1.0 ? gain : static_cast<float>(gain * std::sin(voice.fade * halfPi));
        planVoice(voice.delay, voice.ratio, loopCompensation, outputCompensation, modulation, weight, plan);
    }
}

// The complete step for one sample of one channel. The loop tap and the output taps use the same
// write index, so the line must not be written between the two calls if they are to refer to the
// same moment.
void Transport::process(const DelayBuffer& line, double modulation, float& main, float& tap1, float& tap2) noexcept
{
    TapPlan plan;
    processLoopTap(line, line.getWriteIndex(), modulation, main, plan);
    readPlannedTaps(line, line.getWriteIndex(), plan, tap1, tap2);
}

void Transport::processLoopTap(const DelayBuffer& line, int writePos, double modulation, float& main,
                               TapPlan& plan) noexcept
{
    advance();
    loopTapAfterAdvance(line, writePos, modulation, main, plan);
}

void Transport::loopTapAfterAdvance(const DelayBuffer& line, int writePos, double modulation, float& main,
                                    TapPlan& plan) noexcept
{
    planAfterAdvance(modulation, plan);
    main = 0.0f;
    for (int i = 0; i < plan.loopCount; ++i)
    {
        const auto& r = plan.loopReads[static_cast<std::size_t>(i)];
        main += r.weight * line.readAt(writePos, r.delay);
    }
}

// Fills a fresh plan from the state after advance() and also moves the grain phase on. It must
// therefore run exactly once per sample, even if the taps are not wanted.
void Transport::planAfterAdvance(double modulation, TapPlan& plan) noexcept
{
    plan.count = 0;
    plan.loopCount = 0;
    if (onePlainSet())
    {
        planVoice(currentDelay, currentRatio, loopComp, outputComp, modulation, 1.0f, plan);
    }
    else
    {
        if (compFade < 1.0)
        {
            // Sine and cosine keep the summed power of both pairs constant: halfway through, each
            // has a gain of 0.707.
            const auto incoming = static_cast<float>(std::sin(compFade * halfPi));
            const auto outgoing = static_cast<float>(std::cos(compFade * halfPi));
            planSet(loopComp, outputComp, modulation, incoming, plan);
            planSet(prevLoopComp, prevOutputComp, modulation, outgoing, plan);
        }
        else
        {
            planSet(loopComp, outputComp, modulation, 1.0f, plan);
        }
        // Comes after both sets have walked the voices and before planReverse(), which takes its
        // grain length from the currentDelay set in here.
        compactVoices();
    }
    planReverse(modulation, plan);
}

void Transport::planReverse(double modulation, TapPlan& plan) noexcept
{
    const double halfLoop = 0.5 * currentDelay;
    // At or below this amount the grains would have a gain of no more than about 0.0016, so they
    // are neither placed nor read.
    plan.reverse = reverseAmount > 0.001;
    if (plan.reverse)
    {
        reverseGrains(halfLoop, modulation, plan.positionA, plan.positionB, plan.windowA, plan.windowB);
        // The sine and cosine are kept for as long as the amount stays the same, which is all the
        // time outside the 30 ms ramp.
        if (reverseAmount != reverseGainsFor)
        {
            const float angle = static_cast<float>(reverseAmount) * std::numbers::pi_v<float> * 0.5f;
            reverseSin = std::sin(angle);
            reverseCos = std::cos(angle);
            reverseGainsFor = reverseAmount;
        }
        plan.reverseSin = reverseSin;
        plan.reverseCos = reverseCos;
    }
    else
    {
        // The phase goes on moving below without the window following it. Marking the window stale
        // makes the next reverse start from exact values.
        windowValid = false;
    }
    // The phase runs on even while reverse is off. The steady forms have to reproduce this
    // movement, or reverse would begin at a different point of its cycle after them.
    advanceReversePhase(halfLoop);
}

// True if the next window can be had by rotation alone, with the gains already right for the
// amount. These are the conditions of reverseGrains() plus a phase in [0, 1), which lets the
// vector code truncate instead of calling floor.
bool Transport::windowTurns() const noexcept
{
    return reverseAmount > 0.001 && windowValid && reversePhase == windowPhase + phaseStep
           && windowStepFor == phaseStep && windowCountdown > 0 && reversePhase >= 0.0 && reversePhase < 1.0
           && reverseAmount == reverseGainsFor;
}

// Walks n samples of two channels, a in the low lane and b in the high one. Turning samples go to
// emit(k, lanes); for any other sample fallback(k) has to do the whole step itself, including
// moving both phases on.
template <typename Fallback, typename Emit>
void Transport::planReverseRunWith(Transport& a, Transport& b, const double* modulationA,
                                   const double* modulationB, int n, Fallback&& fallback, Emit&& emit) noexcept
{
    // The settled grain length keeps the phase step as it is.
    const auto stepSettled = [](const Transport& t) {
        return t.phaseStepFor == std::max(0.5 * t.currentDelay, 16.0);
    };
    for (int k = 0; k < n;)
    {
        // Both lanes step together, so a wrap or resync in one channel sends that sample of both
        // through the fallback. The fast stretch then picks up again at the next sample.
        if (!a.windowTurns() || !b.windowTurns() || !stepSettled(a) || !stepSettled(b))
        {
            fallback(k);
            ++k;
            continue;
        }

        // planReversePair()'s turning branch for as long as both windows go on
        // turning, the state in registers.
        const __m128d stepSin = _mm_set_pd(b.windowStepSin, a.windowStepSin);
        const __m128d stepCos = _mm_set_pd(b.windowStepCos, a.windowStepCos);
        const __m128d offset = _mm_set_pd(b.currentOffset, a.currentOffset);
        const __m128d halfLoop = _mm_mul_pd(_mm_set1_pd(0.5), _mm_set_pd(b.currentDelay, a.currentDelay));
        const __m128d twiceHalf = _mm_mul_pd(_mm_set1_pd(2.0), halfLoop);
        const __m128d three = _mm_set1_pd(3.0);
        const __m128d limit = _mm_set_pd(b.maxDelay, a.maxDelay);
        const __m128d signBit = _mm_set1_pd(-0.0);
        const __m128d step = _mm_set_pd(b.phaseStep, a.phaseStep);
        const __m128d one = _mm_set1_pd(1.0);
        __m128d sin = _mm_set_pd(b.windowSin, a.windowSin);
        __m128d cos = _mm_set_pd(b.windowCos, a.windowCos);
        __m128d phase = _mm_set_pd(b.reversePhase, a.reversePhase);
        __m128d windowPhase = phase;
        // Both windows turn until a phase wraps, the resync is due or the run ends.
        const int most = std::min({ a.windowCountdown, b.windowCountdown, n - k });
        const auto high = [](__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); };
        // most is at least 1, since windowTurns() demands a countdown above 0 and k is below n.
        // Each pass of the outer loop therefore makes progress.
        int taken = 0;
        while (taken < most)
        {
            const __m128d newSin = _mm_add_pd(_mm_mul_pd(sin, stepCos), _mm_mul_pd(cos, stepSin));
            cos = _mm_sub_pd(_mm_mul_pd(cos, stepCos), _mm_mul_pd(sin, stepSin));
            sin = newSin;
            // Truncation equals floor here because the phase is in [0, 1) and the shifted one
            // below 1.5. A phase of 0.75 gives a shifted 1.25 and a second fraction of 0.25.
            const __m128d fa = _mm_sub_pd(phase, _mm_cvtepi32_pd(_mm_cvttpd_epi32(phase)));
            const __m128d shifted = _mm_add_pd(phase, _mm_set1_pd(0.5));
            const __m128d fb = _mm_sub_pd(shifted, _mm_cvtepi32_pd(_mm_cvttpd_epi32(shifted)));
            const __m128d base = _mm_add_pd(offset, _mm_set_pd(modulationB[k], modulationA[k]));
            const __m128d positionA
                = _mm_min_pd(limit, _mm_add_pd(_mm_add_pd(three, _mm_mul_pd(twiceHalf, fa)), base));
            const __m128d positionB
                = _mm_min_pd(limit, _mm_add_pd(_mm_add_pd(three, _mm_mul_pd(twiceHalf, fb)), base));
            // Emitted before the phase moves, so the lanes carry the phase this sample was placed
            // with. Clearing the sign bit of the cosine gives the absolute value that the second
            // window needs.
            emit(k, ReverseLanes { phase, positionA, positionB, _mm_cvtpd_ps(sin),
                                   _mm_cvtpd_ps(_mm_andnot_pd(signBit, cos)) });
            // advanceReversePhase() with the step settled. Only a wrap (or a NaN,
            // which subtracting one leaves as it is) ends the turning, so only
            // the addition stays on the chain from sample to sample.
            windowPhase = phase;
            phase = _mm_add_pd(phase, step);
            ++taken;
            ++k;
            const __m128d wrapped = _mm_cmpnlt_pd(phase, one);
            if (_mm_movemask_pd(wrapped) != 0)
            {
                // The mask takes 1 off the wrapped lane only: phases of 1.0002 and 0.4 become
                // 0.0002 and 0.4. The next sample then fails windowTurns() and gets its window
                // computed exactly.
                phase = _mm_sub_pd(phase, _mm_and_pd(wrapped, one));
                break;
            }
        }
        for (auto* t : { &a, &b })
        {
            const bool first = t == &a;
            const auto lane = [first, &high](__m128d v) { return first ? _mm_cvtsd_f64(v) : high(v); };
            // Writing the state back lets the scalar code carry on as if it had made these steps
            // itself. windowPhase is the last sample's phase, one step behind reversePhase unless
            // that has wrapped.
            t->windowCountdown -= taken;
            t->windowSin = lane(sin);
            t->windowCos = lane(cos);
            t->windowValid = true;
            t->windowPhase = lane(windowPhase);
            t->reversePhase = lane(phase);
        }
    }
}

// Adds the grains to plans whose forward reads are already in place; count and the reads are not
// touched. The gains are copied per sample because the plan must stand on its own when the taps
// are read later.
void Transport::planReverseRun(Transport& a, Transport& b, const double* modulationA, const double* modulationB,
                               int n, TapPlan* planA, TapPlan* planB) noexcept
{
    const auto put = [](const Transport& t, TapPlan& plan, const ReverseLanes& lanes, bool high) {
        const auto lane = [high](__m128d v) { return _mm_cvtsd_f64(high ? _mm_unpackhi_pd(v, v) : v); };
        const auto laneOf = [high](__m128 v) { return _mm_cvtss_f32(high ? _mm_shuffle_ps(v, v, 1) : v); };
        plan.reverse = true;
        plan.positionA = lane(lanes.positionA);
        plan.positionB = lane(lanes.positionB);
        plan.windowA = laneOf(lanes.windowA);
        plan.windowB = laneOf(lanes.windowB);
        plan.reverseSin = t.reverseSin;
        plan.reverseCos = t.reverseCos;
    };
    planReverseRunWith(
        a, b, modulationA, modulationB, n,
        [&](int k) { planReversePair(a, b, modulationA[k], modulationB[k], planA[k], planB[k]); },
        [&](int k, const ReverseLanes& lanes) {
            put(a, planA[k], lanes, false);
            put(b, planB[k], lanes, true);
        });
}

// Needs the amount to be exactly 1, which the clamp in advance() provides. No plan then holds
// forward reads, and only the grain phase and window still change.
bool Transport::isSteadyReverse() const noexcept
{
    return reverseAmount == 1.0 && reverseTarget == 1.0 && advanceIsIdle();
}

// For runs where isSteadyReverse() holds for both channels. It reads the loop taps at once and
// leaves the grains in each channel's arrays, which must have room for n samples, for
// steadyReverseTapRun() to read.
void Transport::steadyReverseRun(Transport& a, Transport& b, const DelayBuffer& lineA, const DelayBuffer& lineB,
                                 int firstWriteA, int firstWriteB, const double* modulationA,
                                 const double* modulationB, int n, bool wide, float* mainA, float* mainB) noexcept
{
    // What processLoopTapRun() does once both advances are idle: one advance,
    // the loop taps, and only reverse grains on the output taps.
    a.advance();
    b.advance();
    steadyLoopTapPair(a, b, lineA, lineB, firstWriteA, firstWriteB, modulationA, modulationB, n, wide, mainA, mainB);
    // The windows turn sample by sample; the positions follow from the phases
    // and the settled delay and offset, placed afterwards many samples at once.
    const auto put = [](Transport& t, int k, double phase, float windowA, float windowB) {
        const auto i = static_cast<std::size_t>(k);
        t.grains.phase[i] = phase;
        t.grains.windowA[i] = windowA;
        t.grains.windowB[i] = windowB;
    };
    planReverseRunWith(
        a, b, modulationA, modulationB, n,
        [&](int k) {
            // Saved first, because planReversePair() moves the phases on. Only the windows are
            // taken from these plans; the positions are worked out again by placeGrains().
            const double phaseA = a.reversePhase, phaseB = b.reversePhase;
            TapPlan planA, planB;
            planReversePair(a, b, modulationA[k], modulationB[k], planA, planB);
            put(a, k, phaseA, planA.windowA, planA.windowB);
            put(b, k, phaseB, planB.windowA, planB.windowB);
        },
        [&](int k, const ReverseLanes& lanes) {
            const auto high = [](__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); };
            const auto i = static_cast<std::size_t>(k);
            _mm_storel_pd(&a.grains.phase[i], lanes.phase);
            _mm_storeh_pd(&b.grains.phase[i], lanes.phase);
            a.grains.windowA[i] = _mm_cvtss_f32(lanes.windowA);
            a.grains.windowB[i] = _mm_cvtss_f32(lanes.windowB);
            b.grains.windowA[i] = high(lanes.windowA);
            b.grains.windowB[i] = high(lanes.windowB);
        });
    // Must wait until all phases are stored. The delay and offset do not move during the run, so
    // the positions can still be worked out afterwards.
    a.placeGrains(modulationA, n);
    b.placeGrains(modulationB, n);
    // The gains stay as they are while the amount does.
    for (auto* t : { &a, &b })
    {
        t->grains.reverseSin = t->reverseSin;
        t->grains.reverseCos = t->reverseCos;
    }
}

void Transport::placeGrains(const double* modulation, int n) noexcept
{
    // reverseGrains()'s arithmetic, two samples an instruction. A phase stays in
    // [0, 1), so it is its own fraction; half a turn on, truncating floors it.
    const double halfLoop = 0.5 * currentDelay;
    // The span of a grain is the full loop delay, written as twice the half so that the products
    // round as in reverseGrains().
    const __m128d span = _mm_set1_pd(2.0 * halfLoop);
    const __m128d offset = _mm_set1_pd(currentOffset);
    const __m128d limit = _mm_set1_pd(maxDelay);
    const __m128d three = _mm_set1_pd(3.0);
    const __m128d half = _mm_set1_pd(0.5);
    // min() with the limit first keeps a NaN position, as std::min(position, limit) does.
    const auto place = [&](__m128d fraction, __m128d base) {
        return _mm_min_pd(limit, _mm_add_pd(_mm_add_pd(three, _mm_mul_pd(span, fraction)), base));
    };
    int k = 0;
    for (; k + 2 <= n; k += 2)
    {
        const auto i = static_cast<std::size_t>(k);
        const __m128d phase = _mm_loadu_pd(&grains.phase[i]);
        const __m128d shifted = _mm_add_pd(phase, half);
        const __m128d turned = _mm_sub_pd(shifted, _mm_cvtepi32_pd(_mm_cvttpd_epi32(shifted)));
        const __m128d base = _mm_add_pd(offset, _mm_loadu_pd(modulation + k));
        _mm_storeu_pd(&grains.positionA[i], place(phase, base));
        _mm_storeu_pd(&grains.positionB[i], place(turned, base));
    }
    // An odd run leaves one last sample, placed here with the same sums in the same order.
    for (; k < n; ++k)
    {
        const auto i = static_cast<std::size_t>(k);
        const double phase = grains.phase[i];
        const double shifted = phase + 0.5;
        const double base = currentOffset + modulation[k];
        grains.positionA[i] = std::min(3.0 + 2.0 * halfLoop * (phase - std::floor(phase)) + base, maxDelay);
        grains.positionB[i] = std::min(3.0 + 2.0 * halfLoop * (shifted - std::floor(shifted)) + base, maxDelay);
    }
}

// Reads what the last steadyReverseRun() of this channel left in grains, so n and firstWrite must
// describe the same run.
void Transport::steadyReverseTapRun(const DelayBuffer& line, int firstWrite, int n, bool wide, float* tap1,
                                    float* tap2) const noexcept
{
    // readPlannedTaps() of plans without forward reads: each tap from zero.
    const float sin = grains.reverseSin, cos = grains.reverseCos;
    if (line.readsFast())
    {
        line.readGrainRun(firstWrite, grains.positionA.data(), grains.positionB.data(), grains.windowA.data(),
                          grains.windowB.data(), n, sin, cos, tap1, tap2);
        return;
    }
    float values[2][grainChunk];
    for (int from = 0; from < n; from += grainChunk)
    {
        const int length = std::min(n - from, grainChunk);
        const auto at = static_cast<std::size_t>(from);
        line.readRun(firstWrite + from, grains.positionA.data() + at, length, wide, values[0]);
        line.readRun(firstWrite + from, grains.positionB.data() + at, length, wide, values[1]);
        for (int k = 0; k < length; ++k)
        {
            const auto i = at + static_cast<std::size_t>(k);
            const float reversed = values[0][k] * grains.windowA[i] + values[1][k] * grains.windowB[i];
            // The forward part is a sum of no reads, hence the zero. Multiplying it by the cosine
            // instead of leaving it out keeps even the sign of a zero result the same as in
            // readPlannedTaps().
            tap1[from + k] = 0.0f * cos + reversed * sin;
            tap2[from + k] = 0.0f * cos;
        }
    }
}

// One reverse step for two channels in one set of vector operations. If either window cannot turn,
// both take the scalar path, which gives each channel its own exact or rotated window.
void Transport::planReversePair(Transport& a, Transport& b, double modulationA, double modulationB, TapPlan& planA,
                                TapPlan& planB) noexcept
{
    if (!a.windowTurns() || !b.windowTurns())
    {
        a.planReverse(modulationA, planA);
        b.planReverse(modulationB, planB);
        return;
    }
    // Stands for the decrement in reverseGrains()'s condition, so that the resync falls due at the
    // same sample on either path.
    --a.windowCountdown;
    --b.windowCountdown;

    const __m128d stepSin = _mm_set_pd(b.windowStepSin, a.windowStepSin);
    const __m128d stepCos = _mm_set_pd(b.windowStepCos, a.windowStepCos);
    const __m128d oldSin = _mm_set_pd(b.windowSin, a.windowSin);
    const __m128d oldCos = _mm_set_pd(b.windowCos, a.windowCos);
    const __m128d sin = _mm_add_pd(_mm_mul_pd(oldSin, stepCos), _mm_mul_pd(oldCos, stepSin));
    const __m128d cos = _mm_sub_pd(_mm_mul_pd(oldCos, stepCos), _mm_mul_pd(oldSin, stepSin));

    const __m128d phase = _mm_set_pd(b.reversePhase, a.reversePhase);
    const __m128d fa = _mm_sub_pd(phase, _mm_cvtepi32_pd(_mm_cvttpd_epi32(phase)));
    const __m128d shifted = _mm_add_pd(phase, _mm_set1_pd(0.5));
    const __m128d fb = _mm_sub_pd(shifted, _mm_cvtepi32_pd(_mm_cvttpd_epi32(shifted)));
    const __m128d base = _mm_set_pd(b.currentOffset + modulationB, a.currentOffset + modulationA);
    const __m128d halfLoop = _mm_mul_pd(_mm_set1_pd(0.5), _mm_set_pd(b.currentDelay, a.currentDelay));
    const __m128d twiceHalf = _mm_mul_pd(_mm_set1_pd(2.0), halfLoop);
    const __m128d three = _mm_set1_pd(3.0);
    const __m128d limit = _mm_set_pd(b.maxDelay, a.maxDelay);
    // min() with the limit first keeps a NaN position, as std::min(position, limit) does.
    const __m128d positionA = _mm_min_pd(limit, _mm_add_pd(_mm_add_pd(three, _mm_mul_pd(twiceHalf, fa)), base));
    const __m128d positionB = _mm_min_pd(limit, _mm_add_pd(_mm_add_pd(three, _mm_mul_pd(twiceHalf, fb)), base));
    const __m128 windowA = _mm_cvtpd_ps(sin);
    const __m128 windowB = _mm_cvtpd_ps(_mm_andnot_pd(_mm_set1_pd(-0.0), cos));

    const auto high = [](__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); };
    a.windowSin = _mm_cvtsd_f64(sin);
    b.windowSin = high(sin);
    a.windowCos = _mm_cvtsd_f64(cos);
    b.windowCos = high(cos);
    for (auto* t : { &a, &b })
    {
        const bool first = t == &a;
        auto& plan = first ? planA : planB;
        t->windowValid = true;
        // Has to be stored before advanceReversePhase() below. The next sample's test for an exact
        // single step compares the new phase with this one.
        t->windowPhase = t->reversePhase;
        plan.reverse = true;
        plan.positionA = first ? _mm_cvtsd_f64(positionA) : high(positionA);
        plan.positionB = first ? _mm_cvtsd_f64(positionB) : high(positionB);
        plan.windowA = first ? _mm_cvtss_f32(windowA) : _mm_cvtss_f32(_mm_shuffle_ps(windowA, windowA, 1));
        plan.windowB = first ? _mm_cvtss_f32(windowB) : _mm_cvtss_f32(_mm_shuffle_ps(windowB, windowB, 1));
        plan.reverseSin = t->reverseSin;
        plan.reverseCos = t->reverseCos;
        t->advanceReversePhase(0.5 * t->currentDelay);
    }
}

// Same result as a loop tap step for each channel, with the line reads paired when both channels
// have a single full-weight read. The advances run first because they decide whether that is the
// case.
void Transport::processLoopTapPair(Transport& a, Transport& b, const DelayBuffer& lineA, const DelayBuffer& lineB,
                                   int writePosA, int writePosB, double modulationA, double modulationB,
                                   float& mainA, float& mainB, TapPlan& planA, TapPlan& planB) noexcept
{
    a.advance();
    b.advance();
    if (!a.onePlainSet() || !b.onePlainSet())
    {
        a.loopTapAfterAdvance(lineA, writePosA, modulationA, mainA, planA);
        b.loopTapAfterAdvance(lineB, writePosB, modulationB, mainB, planB);
        return;
    }

    // planVoice() at full weight for both channels.
    float r0, r1;
    DelayBuffer::readPairAt(lineA, lineB, writePosA, writePosB,
                            std::min(a.currentDelay - a.loopComp + modulationA, a.maxDelay),
                            std::min(b.currentDelay - b.loopComp + modulationB, b.maxDelay), r0, r1);
    mainA = 0.0f + 1.0f * r0;
    mainB = 0.0f + 1.0f * r1;
    // planForwardRead() leaves loopCount alone. The loop tap has just been read directly, and the
    // later output read looks at count only.
    a.planForwardRead(modulationA, planA);
    a.planReverse(modulationA, planA);
    b.planForwardRead(modulationB, planB);
    b.planReverse(modulationB, planB);
}

// Plans the rest of a chunk once neither channel's advance changes anything. The loop delay is
// then a constant plus the modulation; the caller reads the line with the delays returned here.
void Transport::planIdleRun(Transport& a, Transport& b, const double* modulationA, const double* modulationB, int n,
                            double* delaysA, double* delaysB, TapPlan* planA, TapPlan* planB) noexcept
{
    const double loopA = a.currentDelay - a.loopComp;
    const double loopB = b.currentDelay - b.loopComp;
    for (int k = 0; k < n; ++k)
    {
        delaysA[k] = std::min(loopA + modulationA[k], a.maxDelay);
        delaysB[k] = std::min(loopB + modulationB[k], b.maxDelay);
        a.planForwardRead(modulationA[k], planA[k]);
        b.planForwardRead(modulationB[k], planB[k]);
    }
    planReverseRun(a, b, modulationA, modulationB, n, planA, planB);
}

// The output half of planVoice() for a single read at full weight, with the sums in the same
// order. From an amount of 0.999 up it leaves count at 0.
void Transport::planForwardRead(double modulation, TapPlan& plan) const noexcept
{
    plan.count = 0;
    if (reverseAmount < 0.999)
    {
        const double outputShift = -loopComp - outputComp + currentOffset + modulation;
        plan.reads[0] = { 1.0f, std::min(currentDelay * currentRatio + outputShift, maxDelay),
                          std::min(currentDelay + outputShift, maxDelay) };
        plan.count = 1;
    }
}

void Transport::readPlannedTapsPair(const DelayBuffer& lineA, const DelayBuffer& lineB, int writePosA,
                                    int writePosB, const TapPlan& planA, const TapPlan& planB, float& tap1A,
                                    float& tap2A, float& tap1B, float& tap2B) noexcept
{
    // Pairs the reads only when both plans have the same shape with at most one forward read.
    // Anything else, such as several voices in one channel, is read channel by channel.
    if (planA.count != planB.count || planA.count > 1 || planA.reverse != planB.reverse)
    {
        readPlannedTaps(lineA, writePosA, planA, tap1A, tap2A);
        readPlannedTaps(lineB, writePosB, planB, tap1B, tap2B);
        return;
    }
    tap1A = tap2A = tap1B = tap2B = 0.0f;
    if (planA.count == 1)
    {
        float r0, r1;
        const auto& ra = planA.reads[0];
        const auto& rb = planB.reads[0];
        DelayBuffer::readPairAt(lineA, lineB, writePosA, writePosB, ra.first, rb.first, r0, r1);
        tap1A += ra.weight * r0;
        tap1B += rb.weight * r1;
        DelayBuffer::readPairAt(lineA, lineB, writePosA, writePosB, ra.second, rb.second, r0, r1);
        tap2A += ra.weight * r0;
        tap2B += rb.weight * r1;
    }
    if (planA.reverse)
    {
        float a0, a1, b0, b1;
        DelayBuffer::readPairAt(lineA, lineB, writePosA, writePosB, planA.positionA, planB.positionA, a0, a1);
        DelayBuffer::readPairAt(lineA, lineB, writePosA, writePosB, planA.positionB, planB.positionB, b0, b1);
        // Each channel mixes its own two grains with its own windows: a0 and b0 come from the
        // first line, a1 and b1 from the second.
        const float reversedA = a0 * planA.windowA + b0 * planA.windowB;
        const float reversedB = a1 * planB.windowA + b1 * planB.windowB;
        tap1A = tap1A * planA.reverseCos + reversedA * planA.reverseSin;
        tap2A = tap2A * planA.reverseCos;
        tap1B = tap1B * planB.reverseCos + reversedB * planB.reverseSin;
        tap2B = tap2B * planB.reverseCos;
    }
}

void Transport::processLoopTapRun(Transport& a, Transport& b, const DelayBuffer& lineA, const DelayBuffer& lineB,
                                  int firstWriteA, int firstWriteB, const double* modulationA,
                                  const double* modulationB, int n, bool wide, float* mainA, float* mainB,
                                  TapPlan* planA, TapPlan* planB) noexcept
{
    constexpr int chunk = readChunk;
    bool idle = false;
    for (int from = 0; from < n; from += chunk)
    {
        const int to = std::min(n, from + chunk);
        // Loop-tap delays of the samples on the common path, read once the chunk is planned:
        // the run writes nothing these reads reach.
        double delaysA[chunk], delaysB[chunk];
        // True where the loop delays are in delaysA and delaysB, false where the plan itself holds
        // the loop reads. The reading pass below picks its source by this flag.
        bool gathered[chunk];
        for (int k = from; k < to; ++k)
        {
            const int i = k - from;
            // Once an advance has left both idle, the rest of the run's advances
            // would change nothing (the first one settles the sign of a zero).
            if (!idle)
            {
                a.advance();
                b.advance();
                idle = a.advanceIsIdle() && b.advanceIsIdle();
            }
            if (idle)
            {
                // Handles everything up to the end of the chunk in one go. idle outlives the
                // chunk, so later chunks come here with their first sample and make no more
                // advances.
                planIdleRun(a, b, modulationA + k, modulationB + k, to - k, delaysA + i, delaysB + i, planA + k,
                            planB + k);
                std::fill(gathered + i, gathered + (to - from), true);
                break;
            }
            gathered[i] = a.onePlainSet() && b.onePlainSet();
            if (!gathered[i])
            {
                // Voices or a compensation fade are in play, so this sample needs a full plan with
                // its own list of loop reads.
                a.planAfterAdvance(modulationA[k], planA[k]);
                b.planAfterAdvance(modulationB[k], planB[k]);
                continue;
            }
            delaysA[i] = std::min(a.currentDelay - a.loopComp + modulationA[k], a.maxDelay);
            delaysB[i] = std::min(b.currentDelay - b.loopComp + modulationB[k], b.maxDelay);
            a.planForwardRead(modulationA[k], planA[k]);
            b.planForwardRead(modulationB[k], planB[k]);
            planReversePair(a, b, modulationA[k], modulationB[k], planA[k], planB[k]);
        }

        // The reads, a stretch of consecutive samples on one path at a time.
        for (int k = from; k < to;)
        {
            // Grouping equal flags lets each stretch be read in one run. Flags of true, true,
            // false, true make stretches of two, one and one.
            const bool common = gathered[k - from];
            int end = k + 1;
            while (end < to && gathered[end - from] == common)
                ++end;
            if (common)
            {
                readFromZero(lineA, firstWriteA + k, delaysA + (k - from), end - k, wide, mainA + k);
                readFromZero(lineB, firstWriteB + k, delaysB + (k - from), end - k, wide, mainB + k);
            }
            else
            {
                readPlannedLoopTapsOfLine(lineA, firstWriteA + k, planA + k, end - k, wide, mainA + k);
                readPlannedLoopTapsOfLine(lineB, firstWriteB + k, planB + k, end - k, wide, mainB + k);
            }
            k = end;
        }
    }
}

void Transport::readPlannedTapsRun(const DelayBuffer& lineA, const DelayBuffer& lineB, int firstWriteA,
                                   int firstWriteB, const TapPlan* planA, const TapPlan* planB, int n, bool wide,
                                   float* tap1A, float* tap2A, float* tap1B, float* tap2B) noexcept
{
    readPlannedTapsOfLine(lineA, firstWriteA, planA, n, wide, tap1A, tap2A);
    readPlannedTapsOfLine(lineB, firstWriteB, planB, n, wide, tap1B, tap2B);
}

// The scalar form the run and pair versions have to match: sum the forward reads from zero, then
// fade both taps by the cosine and add the grains to tap 1.
void Transport::readPlannedTaps(const DelayBuffer& line, int writePos, const TapPlan& plan, float& tap1,
                                float& tap2) noexcept
{
    tap1 = tap2 = 0.0f;
    for (int i = 0; i < plan.count; ++i)
    {
        const auto& r = plan.reads[static_cast<std::size_t>(i)];
        tap1 += r.weight * line.readAt(writePos, r.first);
        tap2 += r.weight * line.readAt(writePos, r.second);
    }
    if (plan.reverse)
    {
        const float reversed = line.readAt(writePos, plan.positionA) * plan.windowA
                               + line.readAt(writePos, plan.positionB) * plan.windowB;
        tap1 = tap1 * plan.reverseCos + reversed * plan.reverseSin;
        tap2 = tap2 * plan.reverseCos;
    }
}

void Transport::readBounds(double lowestModulation, double highestModulation, double& lowestLoopTap,
                           double& highestRead) const noexcept
{
    // Repitch glides without overshoot between the delay in force and the
    // target; Fade voices keep their delays, and only a pending one can start.
    double lowest = std::min(currentDelay, targetDelay);
    double highest = std::max(currentDelay, targetDelay);
    if (mode == TimeMode::Fade)
    {
        // Voices on their way out are still read, so their delays count as well. In Repitch the
        // voices are not read and stay out of the bounds.
        for (int i = 0; i < voiceCount; ++i)
        {
            lowest = std::min(lowest, voices[static_cast<std::size_t>(i)].delay);
            highest = std::max(highest, voices[static_cast<std::size_t>(i)].delay);
        }
        if (pendingDelay >= 0.0)
        {
            lowest = std::min(lowest, pendingDelay);
            highest = std::max(highest, pendingDelay);
        }
    }
    // Compensation shortens the loop read, so the largest one that is sounding or waiting gives
    // the lowest tap. With delays of 1000 and 600, compensations of 10 and 30 and a lowest
    // modulation of -5, that is 600 - 30 - 5 = 565.
    double comp = std::max(loopComp, prevLoopComp);
    if (pendingLoopComp >= 0.0)
        comp = std::max(comp, pendingLoopComp);
    lowestLoopTap = lowest - comp + lowestModulation;
    const double offset = std::max({ currentOffset, targetOffset, 0.0 });
    // A reverse grain reaches 3 + the loop delay + the offset.
    highestRead = highest + offset + std::max(highestModulation, 0.0) + 3.0;
}

bool Transport::isSteadyPlain() const noexcept
{
    return reverseAmount == 0.0 && reverseTarget == 0.0 && advanceIsIdle();
}

// True if another advance() would leave all values as they are. Fade mode never counts as idle,
// even with a single settled voice.
bool Transport::advanceIsIdle() const noexcept
{
    if (mode != TimeMode::Repitch || compFade < 1.0 || reverseAmount != reverseTarget)
        return false;
    const double coef = targetDelay > currentDelay ? growCoef : shrinkCoef;
    // Tests whether the next step still changes the value, not whether the target is reached. A
    // one-pole ramp can stop just short of its target, once the step is too small to alter the
    // sum.
    return currentOffset + (targetOffset - currentOffset) * offsetCoef == currentOffset
           && currentRatio + (targetRatio - currentRatio) * ratioCoef == currentRatio
           && currentDelay + (targetDelay - currentDelay) * coef == currentDelay;
}

// Stands in for n planned samples without reverse: only the grain phase has to move. It is added
// up step by step, because a single multiplication would round differently.
void Transport::advanceSteady(int n) noexcept
{
    windowValid = false;
    const double halfLoop = 0.5 * currentDelay;
    for (int i = 0; i < n; ++i)
        advanceReversePhase(halfLoop);
}

void Transport::advanceSteadyPair(Transport& a, Transport& b, int n) noexcept
{
    if (n <= 0)
        return;
    // The first step settles the grain length; the rest only add the step, the
    // two chains of additions in registers so that they overlap.
    a.advanceSteady(1);
    b.advanceSteady(1);
    double phaseA = a.reversePhase, phaseB = b.reversePhase;
    const double stepA = a.phaseStep, stepB = b.phaseStep;
    for (int i = 1; i < n; ++i)
    {
        phaseA += stepA;
        // The wrap is tested at every step, as in advanceReversePhase(), so the phases come out
        // the same to the last bit.
        if (phaseA >= 1.0)
            phaseA -= 1.0;
        phaseB += stepB;
        if (phaseB >= 1.0)
            phaseB -= 1.0;
    }
    a.reversePhase = phaseA;
    b.reversePhase = phaseB;
}

void Transport::prefetchOutputTaps(const DelayBuffer& line, int firstWrite, const double* modulation,
                                   int n) const noexcept
{
    // An empty run has no modulation[n - 1] to look at.
    if (n <= 0)
        return;
    double first0, second0, first1, second1;
    // The delays at the first and the last sample stand for the whole run; where the modulation
    // swings beyond them in between, those positions are not passed on.
    outputTapDelays(modulation[0], first0, second0);
    outputTapDelays(modulation[n - 1], first1, second1);
    line.prefetchRun(firstWrite, first0, first1, n);
    line.prefetchRun(firstWrite, second0, second1, n);
}

void Transport::prefetchPlannedTaps(const DelayBuffer& line, int firstWrite, const TapPlan* plans, int n) noexcept
{
    if (n <= 0)
        return;
    const auto& a = plans[0];
    const auto& b = plans[n - 1];
    // Slots are matched by index, and only those present in both the first and the last plan. When
    // a voice starts or ends during the run, its slot may be left out.
    for (int i = 0; i < std::min(a.count, b.count); ++i)
    {
        const auto slot = static_cast<std::size_t>(i);
        line.prefetchRun(firstWrite, a.reads[slot].first, b.reads[slot].first, n);
        line.prefetchRun(firstWrite, a.reads[slot].second, b.reads[slot].second, n);
    }
    if (a.reverse && b.reverse)
    {
        line.prefetchRun(firstWrite, a.positionA, b.positionA, n);
        line.prefetchRun(firstWrite, a.positionB, b.positionB, n);
    }
}

// Describes the loop tap as one fixed delay plus the modulation, capped at maxDelay. It holds
// pointers to the line, the modulation and the output, which have to stay valid until the run has
// been read.
DelayBuffer::SteadyReads<1> Transport::steadyLoopReads(const DelayBuffer& line, int firstWrite,
                                                       const double* modulation, float* main) const noexcept
{
    return { &line, firstWrite, modulation, 0.0, maxDelay, { currentDelay - loopComp }, { main } };
}

// Both output taps share one shift and differ only in their fixed part: the delay times the ratio
// for tap 1, the plain delay for tap 2.
DelayBuffer::SteadyReads<2> Transport::steadyOutputReads(const DelayBuffer& line, int firstWrite,
                                                         const double* modulation, float* tap1,
                                                         float* tap2) const noexcept
{
    return { &line,     firstWrite, modulation, -loopComp - outputComp + currentOffset, maxDelay,
             { currentDelay * currentRatio, currentDelay }, { tap1, tap2 } };
}

// Reads the loop tap of a run whose delay and compensation no longer move. It changes no state, so
// the grain phase has to be moved on separately.
void Transport::steadyLoopTapRun(const DelayBuffer& line, int firstWrite, const double* modulation, int n,
                                 bool wide, float* main) const noexcept
{
    if (line.readsFast())
    {
        // 0 + modulation is the modulation, as far as the sum with the delay goes.
        DelayBuffer::readSteadyRuns<1, 1>({ steadyLoopReads(line, firstWrite, modulation, main) }, n);
        return;
    }
    const double delay = currentDelay - loopComp;
    double delays[readChunk];
    for (int from = 0; from < n; from += readChunk)
    {
        const int length = std::min(n - from, readChunk);
        for (int k = 0; k < length; ++k)
            delays[k] = std::min(delay + modulation[from + k], maxDelay);
        readFromZero(line, firstWrite + from, delays, length, wide, main + from);
    }
}

void Transport::steadyOutputTapRun(const DelayBuffer& line, int firstWrite, const double* modulation, int n,
                                   bool wide, float* tap1, float* tap2) const noexcept
{
    if (line.readsFast())
    {
        DelayBuffer::readSteadyRuns<1, 2>({ steadyOutputReads(line, firstWrite, modulation, tap1, tap2) }, n);
        return;
    }
    const double shift = -loopComp - outputComp + currentOffset;
    const double first = currentDelay * currentRatio;
    double delays[2][readChunk];
    for (int from = 0; from < n; from += readChunk)
    {
        const int length = std::min(n - from, readChunk);
        for (int k = 0; k < length; ++k)
        {
            // Adding the modulation last repeats the order of sums in planForwardRead(), so the
            // delays round the same way.
            const double outputShift = shift + modulation[from + k];
            delays[0][k] = std::min(first + outputShift, maxDelay);
            delays[1][k] = std::min(currentDelay + outputShift, maxDelay);
        }
        readFromZero(line, firstWrite + from, delays[0], length, wide, tap1 + from);
        readFromZero(line, firstWrite + from, delays[1], length, wide, tap2 + from);
    }
}

void Transport::steadyLoopTapPair(const Transport& a, const Transport& b, const DelayBuffer& lineA,
                                  const DelayBuffer& lineB, int firstWriteA, int firstWriteB,
                                  const double* modulationA, const double* modulationB, int n, bool wide,
                                  float* mainA, float* mainB) noexcept
{
    // The joint read needs both lines to be fast. If only one is, each channel goes its own way
    // below, and the fast one still takes its short path there.
    if (lineA.readsFast() && lineB.readsFast())
    {
        DelayBuffer::readSteadyRuns<2, 1>({ a.steadyLoopReads(lineA, firstWriteA, modulationA, mainA),
                                            b.steadyLoopReads(lineB, firstWriteB, modulationB, mainB) },
                                          n);
        return;
    }
    a.steadyLoopTapRun(lineA, firstWriteA, modulationA, n, wide, mainA);
    b.steadyLoopTapRun(lineB, firstWriteB, modulationB, n, wide, mainB);
}

void Transport::steadyOutputTapPair(const Transport& a, const Transport& b, const DelayBuffer& lineA,
                                    const DelayBuffer& lineB, int firstWriteA, int firstWriteB,
                                    const double* modulationA, const double* modulationB, int n, bool wide,
                                    float* tap1A, float* tap2A, float* tap1B, float* tap2B) noexcept
{
    // The two taps of each channel make four reads per sample in one call. As for the loop taps,
    // wide matters only on the path below.
    if (lineA.readsFast() && lineB.readsFast())
    {
        DelayBuffer::readSteadyRuns<2, 2>({ a.steadyOutputReads(lineA, firstWriteA, modulationA, tap1A, tap2A),
                                            b.steadyOutputReads(lineB, firstWriteB, modulationB, tap1B, tap2B) },
                                          n);
        return;
    }
    a.steadyOutputTapRun(lineA, firstWriteA, modulationA, n, wide, tap1A, tap2A);
    b.steadyOutputTapRun(lineB, firstWriteB, modulationB, n, wide, tap1B, tap2B);
}

} // namespace tsn
