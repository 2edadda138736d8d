/*
 * Renders the repeats of a stereo feedback delay, for one engine or for two side by side in vector
 * lanes. prepare() allocates, update() turns the parameter snapshots into targets and transport
 * settings, and process() or processPair() cuts the block into runs. A run is kept short enough
 * that its loop reads reach samples written before it, so each stage can handle the whole run
 * before the next starts. The stages pass arrays along in `run`: input and loop tap, machine,
 * filter, drive, diffuser, pitch, limiter, DC blocker, line, output taps, depth filters, output.
 * After reset() the next update() jumps to its targets instead of gliding.
 */
#include "engine/DelayEngine.h"

#include "engine/Divisions.h"
#include "engine/FastTanh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include <emmintrin.h>

namespace tsn
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr float halfPiF = std::numbers::pi_v<float> * 0.5f;

// Coefficient of value += (target - value) * coef that leaves 1/e of the distance after `seconds`.
// For 0.02 s at 48 kHz it is 1 - exp(-1/960), about 0.00104.
float onePoleCoef(double seconds, double sampleRate)
{
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * sampleRate)));
}

// The same kind of one-pole step, given by a cutoff frequency: 8000 Hz at 48 kHz gives 1 -
// exp(-1.047), about 0.65.
float lowPassCoef(double hz, double sampleRate)
{
    return static_cast<float>(1.0 - std::exp(-twoPi * hz / sampleRate));
}

// Applied to the input, because a NaN or an infinity let into the feedback loop would keep coming
// round.
float finiteOrZero(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}

// The mask has to come from a comparison, with all bits of a lane set or clear; then each lane is
// a or b bit for bit.
__m128 selectFour(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// finiteOrZero() on four lanes: x - x is 0 only for finite x.
__m128 finiteOrZeroFour(__m128 x) noexcept
{
    return _mm_and_ps(x, _mm_cmpeq_ps(_mm_sub_ps(x, x), _mm_setzero_ps()));
}

__m128 loadFour(const float* p) noexcept
{
    return _mm_loadu_ps(p);
}

// 5 becomes 8 and 8 stays 8. The arrays must have room for the rounded length, so this does not
// suit the caller's input and output buffers, whose last samples are handled one by one.
size_t paddedLength(int n) noexcept
{
    // Stages that only touch the run's own arrays go four samples at a time
    // to a multiple of four: the lanes past the run are never read.
    return (static_cast<size_t>(n) + 3) & ~size_t { 3 };
}

// Stops exactly on the target instead of stepping past it, which lets stepRamps() recognise a
// finished linear ramp with ==. The step must be positive.
float moveTowards(float value, float target, float step) noexcept
{
    if (value < target)
        return std::min(target, value + step);
    if (value > target)
        return std::max(target, value - step);
    return value;
}

// Glide time constants (seconds) of the Repitch transport, per machine.
struct Glide
{
    double lengthening;
    double shortening;
};

Glide glideFor(int character) noexcept
{
    switch (static_cast<Character>(character))
    {
        case Character::Tape: return { 1.89, 1.07 };
        case Character::Bucket: return { 0.35, 0.35 };
        case Character::Ghost: return { 0.6, 0.6 };
        case Character::Studio: break;
    }
    return { 0.25, 0.25 };
}

// One engine's diffusers (count 1) or both engines' in one call (count 2), in
// place on the run's arrays.
template <int S, size_t length>
void diffuseRuns(std::array<DiffuserChain<S>, 2>& a, std::array<DiffuserChain<S>, 2>& b,
                 std::array<std::array<float, length>, 2>& xa, std::array<std::array<float, length>, 2>& xb, int count,
                 int n) noexcept
{
    // With one engine the callers pass the same arrays as a and b, so b is left alone here;
    // running it too would diffuse the samples twice.
    if (count == 1)
    {
        DiffuserChain<S>::processPairRun(a[0], a[1], xa[0].data(), xa[1].data(), n);
        return;
    }
    DiffuserChain<S>* const chains[4] = { &a[0], &a[1], &b[0], &b[1] };
    float* const x[4] = { xa[0].data(), xa[1].data(), xb[0].data(), xb[1].data() };
    DiffuserChain<S>::processQuadRun(chains, x, n);
}

// Short-delay mode switches on below this earliest tap (ms) and off only from
// the higher one, so a time hovering at the edge does not flap.
constexpr double shortOnMs = 41.0;
// At 41.2 ms an engine already in short mode stays in it, and one outside stays outside.
constexpr double shortOffMs = 41.5;
} // namespace

DelayEngine::DelayEngine() = default;

// Allocates, so it belongs outside the audio callback. A rate that is NaN, infinite, zero or
// negative leaves the engine unprepared: update() then does nothing and process() writes zeros.
void DelayEngine::prepare(double newSampleRate, std::uint32_t seed)
{
    if (!(std::isfinite(newSampleRate) && newSampleRate > 0.0))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    divisions(); // built here, not on the first update on the render thread
    const int lineSize = DelayBuffer::sizeFor(sampleRate);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = static_cast<size_t>(ch);
        // The channels get seeds 17 apart so that left and right do not run on the same random
        // sequence. Unsigned arithmetic wraps, so no seed can overflow.
        const std::uint32_t channelSeed = seed + 17u * static_cast<std::uint32_t>(ch);

        lines[c].setSize(lineSize);
        transports[c].prepare(sampleRate, lineSize);
        lines[c].setPreciseMath(preciseMath);
        // The final | 1u makes the seed odd and therefore never zero. The spare machine below adds
        // a further constant before it, to start from another seed.
        machines[c].prepare(sampleRate, (channelSeed * 2654435761u) | 1u);
        previousMachines[c].prepare(sampleRate, (channelSeed * 2654435761u + 387276917u) | 1u);
        modulators[c].prepare(sampleRate, ch, seed);
        loopFilters[c].prepare(sampleRate);
        loopDiffusers[c].prepare(sampleRate);
        outputDiffusers[c].prepare(sampleRate);
        pitchShifters[c].prepare(sampleRate, (43u * static_cast<std::uint32_t>(ch) + seed + 11u) | 1u);
        dcBlockers[c].prepare(sampleRate);
        depthLp1[c] = depthLp2[c] = presenceLp[c] = 0.0f;
    }

    wideReads = DelayBuffer::hasWideVectors();
    // Two speeds of smoothing, 30 ms for freeze and pitch mix and 20 ms for the other smoothed
    // parameters; shortStep below is a straight ramp from 0 to 1 in 30 ms.
    rampCoefSlow = onePoleCoef(0.03, sampleRate);
    rampCoefFast = onePoleCoef(0.02, sampleRate);
    presenceCoef = lowPassCoef(8000.0, sampleRate);
    shortStep = static_cast<float>(1.0 / (0.03 * sampleRate));
    // Kept across later calls, so preparing again at another rate does not allocate these arrays
    // anew.
    if (!run)
        run = std::make_unique<Run>();
    // Drops modulation computed ahead, which belonged to the modulators' former settings.
    modulationAhead = 0;
    character = static_cast<int>(Character::Studio);
    machineFade = 1.0f;
    prepared = true;
    reset();
}

// Clears the audio memory and the fades but allocates nothing. Transports and ramp values are not
// touched here: firstUpdate makes the next update() snap them, so update() should run before audio
// is processed again. The chosen machine and its fade also stay.
void DelayEngine::reset() noexcept
{
    for (size_t c = 0; c < channels; ++c)
    {
        lines[c].reset();
        machines[c].reset();
        previousMachines[c].reset();
        loopFilters[c].reset();
        loopDiffusers[c].reset();
        outputDiffusers[c].reset();
        pitchShifters[c].reset();
        dcBlockers[c].reset();
        depthLp1[c] = depthLp2[c] = presenceLp[c] = 0.0f;
    }

    shortMode = false;
    shortTarget = shortAmount = 0.0f;
    pingAmount = 0.0f;
    freeze.value = 0.0f;
    pitchMix.value = 0.0f;
    activity = 0.0f;
    snapPing = false;
    firstUpdate = true;
}

// The flag is stored as well as forwarded, because runLoopMiddle() and runLoopEnd() choose their
// own tanh by it and prepare() hands it to the lines again.
void DelayEngine::setPreciseMath(bool precise) noexcept
{
    preciseMath = precise;
    for (size_t c = 0; c < channels; ++c)
    {
        lines[c].setPreciseMath(precise);
        machines[c].setPreciseMath(precise);
        previousMachines[c].setPreciseMath(precise);
        pitchShifters[c].setPreciseMath(precise);
        modulators[c].setPreciseMath(precise);
        loopFilters[c].setPreciseMath(precise);
        loopDiffusers[c].setPreciseMath(precise);
        outputDiffusers[c].setPreciseMath(precise);
    }
}

// The transport's delay spans two periods, hence the half: 48000 samples at 48 kHz is reported as
// 500 ms. Channel 0 speaks for both, as update() gives them the same targets.
double DelayEngine::getDelayMs() const noexcept
{
    return transports[0].getCurrentDelay() * 0.5 / sampleRate * 1000.0;
}

// Works out the short-delay mode first, because it decides which latencies count, then the
// shortest period these allow, and only then sets the transports, machines and ramps. The order
// matters: later steps use the limited period, not the requested one.
void DelayEngine::update(const EngineSnapshot& e, const GlobalSnapshot& g) noexcept
{
    if (!prepared)
        return;

    const double sr = sampleRate;

    pitchActive = std::abs(e.pitch) > 0.01f;
    revAtLeast1 = g.revAtLeast1;
    revAtLeast2 = g.revAtLeast2;
    monoInput = g.monoInput;

    // The snapshot's swing is a percentage, kept to 50 to 75, and applies to synced times alone.
    // 0.5 is straight: the factor 2 * swing used below is then 1, and at 0.75 it is 1.5.
    const double swing = e.sync ? std::clamp(static_cast<double>(g.swing) / 100.0, 0.5, 0.75) : 0.5;

    // Depth staging: positive depth pushes the repeats back, negative pulls them forward.
    const double d = std::clamp(static_cast<double>(e.depth), -1.0, 1.0);
    // At most one of the two is above zero. Depth 1 gives -9 dB, depth -1 gives +2.5 dB, and depth
    // 0 leaves the gain at 1.
    const double back = std::max(d, 0.0);
    const double front = std::max(-d, 0.0);
    const double depthDb = -9.0 * back + 2.5 * front;
    rampTarget[depthGain] = depthDb <= -100.0 ? 0.0f : static_cast<float>(std::pow(10.0, depthDb / 20.0));
    // Falls from 16000 Hz at no depth to 16000 * 0.2375 = 3800 Hz at full depth. The line below
    // also keeps it under 0.45 of the sample rate, which at 32 kHz means 14400 Hz.
    const double depthCutoff = std::max(16000.0 * std::pow(0.2375, back), 200.0);
    rampTarget[depthLpCoef] = lowPassCoef(std::min(0.45 * sr, depthCutoff), sr);
    // The filter is blended in over the first sixth of the range and fully in from there on, so at
    // depth 0 the signal passes without it.
    rampTarget[depthLpMix] = static_cast<float>(std::min(6.0 * back, 1.0));
    rampTarget[presence] = static_cast<float>(0.35 * front);
    widthScale = static_cast<float>(1.0 - 0.45 * back + 0.15 * front);
    depthDiffuse = static_cast<float>(0.55 * back);
    const double depthPreDelayMs = 22.0 * back;

    // Latencies of the loop path and of the output path, in samples.
    const double pitchLatency = pitchActive ? pitchShifters[0].getLatency() : 0.0;
    const double loopLatency = loopDiffusers[0].getTotalLength() + pitchLatency;
    const double outputLatency = outputDiffusers[0].getTotalLength();

    const double period = e.sync ? divisionSeconds(e.division, g.bpm) : static_cast<double>(e.time) * 0.001;
    // Both parts are in milliseconds, and nudge may make the sum negative. With a 40 ms period,
    // swing 0.5 and an offset of -5 ms, the earliest tap below is min(35, 40) = 35 ms.
    const double offsetMs = static_cast<double>(g.nudge) + depthPreDelayMs;

    // Earliest output tap (ms) for the target and for the loop delay in force.
    const double earliest = std::min(2.0 * swing * period * 1000.0 + offsetMs, period * 1000.0);
    const bool fadeMode = e.timeMode == static_cast<int>(TimeMode::Fade);
    // In Repitch the delay in force glides and can still be far from its target, so it is judged
    // on its own. In Fade mode, and on the first update, the target itself counts.
    double earliestNow = earliest;
    if (!fadeMode && !firstUpdate)
    {
        const double periodNow = 0.5 * transports[0].getCurrentDelay() / sr;
        earliestNow = std::min(2.0 * swing * periodNow * 1000.0 + offsetMs, periodNow * 1000.0);
    }

    // Short-delay mode bypasses the diffusers so that very short delays stay exact.
    const double fullReach = 3.0 + loopLatency + outputLatency;
    double loopComp = loopLatency;
    double outputComp = outputLatency;
    double reach = fullReach; // smallest loop delay the output taps can reach
    // Sets the mode together with the latencies and the reach that follow from it, so the three
    // cannot disagree.
    const auto setShort = [&](bool enabled) {
        shortMode = enabled;
        shortTarget = enabled ? 1.0f : 0.0f;
        loopComp = enabled ? 0.0 : loopLatency;
        outputComp = enabled ? 0.0 : outputLatency;
        // When the target is already short but the glide has not come down yet, the mode is still
        // off. The short reach applies all the same, or the diffusers' length would hold the
        // period up above the target.
        reach = enabled ? 3.0 : (earliest < shortOnMs ? 3.0 : fullReach);
    };
    if (pitchActive)
    {
        // Pitch shifting rules the short mode out. The compensations keep their initial values,
        // the full latencies, and shortAmount fades back to 0 from wherever it is.
        shortMode = false;
        shortTarget = 0.0f;
        reach = fullReach;
    }
    else if (shortMode)
    {
        // Leaving takes a target of at least 41.5 ms and one more condition: the delay in force
        // has room for the full latencies, the glide is within a sample of its end, or the mode or
        // a first update makes the delay jump anyway.
        const bool leave = earliest >= shortOffMs
                           && (fullReach / sr * 1000.0 <= earliestNow
                               || std::abs(transports[0].getCurrentDelay() - 2.0 * period * sr) < 1.0 || fadeMode
                               || firstUpdate);
        setShort(!leave);
    }
    else
    {
        // Entering needs both the present and the target tap below 41 ms, so a glide that starts
        // long switches on its way down.
        setShort(earliestNow < shortOnMs && earliest < shortOnMs);
    }

    // Period limits: the taps must stay reachable, pitch needs room for its grains.
    double minPeriod = std::max(reach / sr, 0.001);
    if (pitchActive)
        minPeriod = std::max(minPeriod, 0.07);
    const double offsetSamples = sr * offsetMs / 1000.0;
    // Solves 2 * swing * period * sr + offset >= reach for the period. An offset of -480 samples
    // at 48 kHz with swing 0.5 and reach 3 needs 483 samples, about 10.06 ms.
    if (offsetSamples < 0.0)
        minPeriod = std::max(minPeriod, (reach - offsetSamples) / (2.0 * swing * sr));
    // Written so that a period that is not a number falls to the minimum.
    const double s = period >= minPeriod ? std::min(period, 8.0) : minPeriod;

    // Clamped before it is cast to the enum or passed to glideFor().
    const int newCharacter = std::clamp(e.character, 0, 3);
    const Glide glide = glideFor(newCharacter);
    // The loop holds two periods. At the cap of 8 s this comes to 16 s, within the 17 s the line
    // is sized for.
    const double loopDelay = 2.0 * s * sr;
    const auto timeMode = fadeMode ? TimeMode::Fade : TimeMode::Repitch;

    for (auto& transport : transports)
    {
        // On the first update the transport jumps to the values and then receives them as targets
        // too, so no glide starts from an old delay.
        if (firstUpdate)
            transport.snap(loopDelay, swing, offsetSamples, loopComp, outputComp);
        transport.setTargets(loopDelay, swing, timeMode, glide.lengthening, glide.shortening, offsetSamples,
                             loopComp, outputComp, e.reverse);
    }

    if (newCharacter != character)
    {
        // The idle machine takes over with a clean state; the old one fades out.
        for (size_t c = 0; c < channels; ++c)
        {
            // The sounding machine becomes the previous one with its state intact, and the spare
            // is reset before use. A second change during a fade swaps again, so the machine that
            // was still fading out is cleared and its remainder is cut.
            std::swap(machines[c], previousMachines[c]);
            machines[c].reset();
        }
        character = newCharacter;
        machineFade = 0.0f;
    }

    // Values above 1 let the loop grow; the limiter in runLoopEnd() is what bounds it.
    const float fb = std::clamp(e.feedback, 0.0f, 1.2f);
    double diffuse = std::clamp(static_cast<double>(e.diffuse), 0.0, 1.0);
    if (character == static_cast<int>(Character::Ghost))
        diffuse = std::max(diffuse, 0.35);
    const double loopDiffuseAmount = DiffuserChain<4>::amountFor(diffuse);

    for (size_t c = 0; c < channels; ++c)
    {
        auto& machine = machines[c];
        // The machine is updated before the modulators, which take character, age and period from
        // its getters.
        machine.update(newCharacter, e.age, e.noise, fb, s, loopDelay);
        modulators[c].setTargets(static_cast<Character>(machine.getCharacter()), machine.getAge(),
                                 machine.getPeriod());
        loopFilters[c].update(e.filterType, e.filterFreq, e.filterRes);
        loopDiffusers[c].setAmountTarget(loopDiffuseAmount);
        pitchShifters[c].update(e.pitchMode, static_cast<double>(e.pitch));
    }

    rampTarget[feedback] = fb;
    rampTarget[on] = e.on ? 1.0f : 0.0f;
    freeze.target = g.freeze ? 1.0f : 0.0f;
    pitchMix.target = pitchActive ? 1.0f : 0.0f;
    const float dr = std::clamp(e.drive, 0.0f, 1.0f);
    // Any drive above 0 starts at gain 1 and mix 0.25: 0.5 gives gain 3.5 and mix 0.625, and 1
    // gives 6 and 1. At 0 both targets are 0, so while the ramps move the gain passes through
    // small values, which the drive stage has to allow for.
    rampTarget[driveGain] = dr > 0.0f ? 5.0f * dr + 1.0f : 0.0f;
    rampTarget[driveMix] = dr > 0.0f ? std::min(0.75f * dr + 0.25f, 1.0f) : 0.0f;
    const float levelDb = std::clamp(e.level, -60.0f, 6.0f);
    // -60 dB is the bottom of the range and means silence, not a gain of 0.001.
    rampTarget[level] = levelDb > -60.0f ? std::pow(10.0f, levelDb / 20.0f) : 0.0f;
    rampTarget[width] = std::clamp(widthScale, 0.25f, 1.3f) * std::clamp(e.width, 0.0f, 2.0f);
    // Pan -1 to 1 maps to 0 to a quarter turn. With the factor sqrt(2) the centre gives both sides
    // a gain of 1, and a hard pan gives 1.414 on one side and 0 on the other, so the summed power
    // stays the same.
    const double theta = e.pan < -1.0f ? 0.0 : (std::min(static_cast<double>(e.pan), 1.0) + 1.0) * std::numbers::pi / 4.0;
    rampTarget[panLeft] = static_cast<float>(std::numbers::sqrt2 * std::cos(theta));
    rampTarget[panRight] = static_cast<float>(std::numbers::sqrt2 * std::sin(theta));
    const double outputDiffuseAmount = DiffuserChain<2>::amountFor(static_cast<double>(depthDiffuse));
    for (auto& diffuser : outputDiffusers)
        diffuser.setAmountTarget(outputDiffuseAmount);

    // There is nothing earlier to glide from, so the smoothed values start on their targets.
    // Ping-pong's target is not known here but in processEngines(), hence the flag.
    if (firstUpdate)
    {
        rampValue = rampTarget;
        freeze.snap();
        pitchMix.snap();
        shortAmount = shortTarget;
        snapPing = true;
    }
    firstUpdate = false;
}

// Writes the delayed signal alone, replacing what the output buffers held. Shares processEngines()
// with processPair(), so one engine gives its result through the same stages.
void DelayEngine::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count,
                          bool pingPong) noexcept
{
    if (!prepared)
    {
        for (int i = 0; i < count; ++i)
            outLeft[i] = outRight[i] = 0.0f;
        return;
    }
    DelayEngine* self = this;
    const Channels io { inLeft, inRight, outLeft, outRight };
    processEngines(&self, &io, 1, count, pingPong);
}

// The engines must be two different objects, since each stage works in the engine's own `run`. If
// either is unprepared they are processed in turn, and the unprepared one writes zeros.
void DelayEngine::processPair(DelayEngine& a, DelayEngine& b, const Channels& ioA, const Channels& ioB, int count,
                              bool pingPong) noexcept
{
    if (!a.prepared || !b.prepared)
    {
        a.process(ioA.inLeft, ioA.inRight, ioA.outLeft, ioA.outRight, count, pingPong);
        b.process(ioB.inLeft, ioB.inRight, ioB.outLeft, ioB.outRight, count, pingPong);
        return;
    }
    DelayEngine* engines[2] = { &a, &b };
    const Channels io[2] = { ioA, ioB };
    processEngines(engines, io, 2, count, pingPong);
}

void DelayEngine::processEngines(DelayEngine* const* engines, const Channels* io, int count, int samples,
                                 bool pingPong) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        DelayEngine& e = *engines[j];
        // revAtLeast1 picks between two forms of ping-pong: a gradual fold to mono that ramps with
        // pingAmount, or, without it, a plain swap of the second taps between the sides.
        e.pingTarget = pingPong && e.revAtLeast1 ? 1.0f : 0.0f;
        if (e.snapPing)
        {
            e.pingAmount = e.pingTarget;
            e.snapPing = false;
        }
        e.crossTaps = pingPong && !e.revAtLeast1;
    }
    // Comes after the flags, so an empty call still settles the ping amount.
    if (samples <= 0)
        return;

    for (int done = 0; done < samples;)
    {
        // The modulators depend on nothing in the loop: compute them ahead,
        // within this call, so the run length can see their extremes. Every
        // stage is exact across a run's end, so the engines take the shorter
        // of their run lengths.
        const int available = std::min(maxRun, samples - done);
        // Each engine needs `available` modulation values before runLength() can look at them.
        runModulators(engines, count, available);
        int n = available;
        for (int j = 0; j < count; ++j)
            n = std::min(n, engines[j]->runLength(available));

        Channels at[2];
        for (int j = 0; j < count; ++j)
            at[j] = { io[j].inLeft + done, io[j].inRight + done, io[j].outLeft + done, io[j].outRight + done };
        processRuns(engines, at, count, n);

        for (int j = 0; j < count; ++j)
        {
            DelayEngine& e = *engines[j];
            // A run shorter than planned leaves values over. With 64 ahead and a run of 20, the
            // last 44 move to the front and the next pass computes just what is missing. The
            // look-ahead stays within the call, so none are left at its end.
            for (auto& m : e.run->modulation)
                std::copy(m.begin() + n, m.begin() + e.modulationAhead, m.begin());
            e.modulationAhead -= n;
        }
        done += n;
    }
}

// Brings each engine's modulation up to `available` values and adds nothing where that many are
// already there. Modulators carry state, so a value must not be computed twice.
void DelayEngine::runModulators(DelayEngine* const* engines, int count, int available) noexcept
{
    // Engines in step compute their modulators together.
    const int ahead = engines[0]->modulationAhead;
    const bool together = count == 1 || engines[1]->modulationAhead == ahead;
    for (int j = 0; j < count; ++j)
    {
        DelayEngine& e = *engines[j];
        if (!together && e.modulationAhead < available)
            for (size_t c = 0; c < channels; ++c)
                e.modulators[c].processRun(e.run->modulation[c].data() + e.modulationAhead,
                                           available - e.modulationAhead);
        e.modulationAhead = std::max(e.modulationAhead, available);
    }
    // `ahead` was read before the loop above raised modulationAhead, so it still marks where the
    // new values go.
    if (!together || ahead >= available)
        return;
    Modulator* modulators[2 * channels];
    double* out[2 * channels];
    for (int j = 0; j < count; ++j)
        for (size_t c = 0; c < channels; ++c)
        {
            modulators[2 * j + static_cast<int>(c)] = &engines[j]->modulators[c];
            out[2 * j + static_cast<int>(c)] = engines[j]->run->modulation[c].data() + ahead;
        }
    if (count == 2)
        Modulator::processRuns<4>(modulators, out, available - ahead);
    else
        Modulator::processRuns<2>(modulators, out, available - ahead);
}

// Finds how many samples can go through all stages in one piece, from the extremes of the
// modulation and the delays these allow. `available` must be at least 1, as the first value seeds
// the search.
int DelayEngine::runLength(int available) const noexcept
{
    int n = available;
    for (size_t c = 0; c < channels; ++c)
    {
        // The modulation is finite: its extremes two lanes at a time.
        const double* m = run->modulation[c].data();
        __m128d low = _mm_set1_pd(m[0]);
        __m128d high = low;
        int i = 0;
        for (; i + 2 <= available; i += 2)
        {
            const __m128d v = _mm_loadu_pd(m + i);
            low = _mm_min_pd(low, v);
            high = _mm_max_pd(high, v);
        }
        if (i < available)
        {
            low = _mm_min_pd(low, _mm_set1_pd(m[i]));
            high = _mm_max_pd(high, _mm_set1_pd(m[i]));
        }
        const double lowest = std::min(_mm_cvtsd_f64(low), _mm_cvtsd_f64(_mm_unpackhi_pd(low, low)));
        const double highest = std::max(_mm_cvtsd_f64(high), _mm_cvtsd_f64(_mm_unpackhi_pd(high, high)));
        double lowestLoopTap = 0.0, highestRead = 0.0;
        transports[c].readBounds(lowest, highest, lowestLoopTap, highestRead);
        // A loop-tap read reaches back to floor(delay) - 1 samples; all of them
        // must lie before the run. Output taps read after the run's writes,
        // which must not overwrite the oldest nodes they need.
        const double fromLoop = std::floor(lowestLoopTap) - 2.0;
        // Output taps are read after n new samples have overwritten the oldest ones, so the run
        // may use only the room between the longest read and the line's length.
        const double fromLine = static_cast<double>(lines[c].getSize() - 10) - std::ceil(highestRead);
        const double limit = std::min(fromLoop, fromLine);
        // For a lowest loop tap of 100.7 the limit is 100 - 2 = 98 samples, one to spare. A limit
        // below 1, or a NaN, gives a run of one sample. The minimum is taken in doubles so that
        // the conversion stays within int.
        n = limit >= 1.0 ? std::min(n, static_cast<int>(std::min(limit, static_cast<double>(n)))) : 1;
    }
    return std::max(n, 1);
}

// Moves the smoothed parameters n samples on and writes their course into the run's arrays, which
// the later stages read. It must run once per run, before them.
void DelayEngine::stepRamps(int n) noexcept
{
    auto& r = *run;
    const auto count = static_cast<size_t>(n);
    const auto pingStep = static_cast<float>(1.0 / (0.02 * sampleRate));
    const auto machineStep = static_cast<float>(1.0 / (0.03 * sampleRate));

    // Settled values fill the run's arrays four at a time, to a multiple of
    // four; an array that still holds the value that far is left as it is.
    const size_t padded = paddedLength(n);
    // The bits are compared rather than the values, so that +0 and -0 count as different and an
    // identical NaN as the same. A short run after a long one finds its array already filled; a
    // longer one fills it again.
    const auto fill = [padded](Run::Held& held, std::array<float, maxRun>& out, float value) {
        if (held.length >= padded && std::bit_cast<std::uint32_t>(held.value) == std::bit_cast<std::uint32_t>(value))
            return;
        const __m128 v = _mm_set1_ps(value);
        for (size_t k = 0; k < padded; k += 4)
            _mm_storeu_ps(&out[k], v);
        held = { value, padded };
    };
    // A ramp whose next step changes nothing has settled for the whole run.
    const auto smooth = [count, &fill](Run::Held& held, float& value, float target, float coef,
                                       std::array<float, maxRun>& out) {
        // In floats this approach stalls once the step rounds away, often just short of the
        // target. Testing the step and not the target recognises that, and the value then stays
        // where it stalled.
        if (value + (target - value) * coef == value)
        {
            fill(held, out, value);
            return;
        }
        // The array is about to hold a ramp, so a later settled value must not mistake it for
        // filled.
        held.length = 0;
        for (size_t k = 0; k < count; ++k)
        {
            value += (target - value) * coef;
            out[k] = value;
        }
    };
    const auto linear = [count, &fill](Run::Held& held, float& value, float target, float step,
                                       std::array<float, maxRun>& out) {
        if (value == target)
        {
            fill(held, out, value);
            return;
        }
        held.length = 0;
        for (size_t k = 0; k < count; ++k)
        {
            value = moveTowards(value, target, step);
            out[k] = value;
        }
    };

    // One entry per array: the fast ramps under their own index, then machine fade, freeze, pitch
    // mix, short amount and ping. A further ramp needs a further entry.
    auto& held = r.held;
    if (machineFade >= 1.0f)
    {
        fill(held[fastRampCount], r.machineFade, machineFade);
    }
    else
    {
        held[fastRampCount].length = 0;
        // The state and the array advance together, and min() lands on exactly 1, the value that
        // ends the fade.
        for (size_t k = 0; k < count; ++k)
            r.machineFade[k] = machineFade = std::min(1.0f, machineFade + machineStep);
    }

    smooth(held[fastRampCount + 1], freeze.value, freeze.target, rampCoefSlow, r.freeze);
    smooth(held[fastRampCount + 2], pitchMix.value, pitchMix.target, rampCoefSlow, r.pitchMix);
    for (size_t i = 0; i < fastRampCount; ++i)
        smooth(held[i], rampValue[i], rampTarget[i], rampCoefFast, r.fast[i]);
    linear(held[fastRampCount + 3], shortAmount, shortTarget, shortStep, r.shortAmount);
    linear(held[fastRampCount + 4], pingAmount, pingTarget, pingStep, r.ping);
}

// Runs the stages in signal order, each over the whole run and for both engines before the next.
// This works because runLength() kept the loop reads clear of the samples written here. Reordering
// stages breaks the chain of arrays: v feeds the machines, y their output, f the filter, d the
// diffusers and the pitch shifter, w the line, then u and z the output.
void DelayEngine::processRuns(DelayEngine* const* engines, const Channels* io, int count, int n) noexcept
{
    DelayEngine& a = *engines[0];
    // With one engine b is the same object as a, so code that touches both must sit behind the
    // count test or be harmless when done twice.
    DelayEngine& b = *engines[count - 1];
    for (int j = 0; j < count; ++j)
        engines[j]->runInputAndLoopTaps(io[j], n);
    if (count == 2)
    {
        // The machines of both engines in four lanes (engine by engine if they differ).
        CharacterEngine* const machines[4] = { &a.machines[0], &a.machines[1], &b.machines[0], &b.machines[1] };
        const float* const in[4] = { a.run->v[0].data(), a.run->v[1].data(), b.run->v[0].data(), b.run->v[1].data() };
        float* const out[4] = { a.run->y[0].data(), a.run->y[1].data(), b.run->y[0].data(), b.run->y[1].data() };
        CharacterEngine::processQuadRun(machines, in, out, n);
    }
    else
    {
        CharacterEngine::processPairRun(a.machines[0], a.machines[1], a.run->v[0].data(), a.run->v[1].data(),
                                        a.run->y[0].data(), a.run->y[1].data(), n);
    }
    for (int j = 0; j < count; ++j)
        engines[j]->runMachineFade(n);
    if (count == 2)
        LoopFilter::processQuadRun(a.loopFilters[0], a.loopFilters[1], b.loopFilters[0], b.loopFilters[1],
                                   a.run->f[0].data(), a.run->f[1].data(), b.run->f[0].data(), b.run->f[1].data(), n);
    else
        LoopFilter::processPairRun(a.loopFilters[0], a.loopFilters[1], a.run->f[0].data(), a.run->f[1].data(), n);
    for (int j = 0; j < count; ++j)
        engines[j]->runLoopMiddle(n);
    diffuseRuns(a.loopDiffusers, b.loopDiffusers, a.run->d, b.run->d, count, n);
    for (int j = 0; j < count; ++j)
        engines[j]->runLoopEnd(n);
    // The blocker reads the limited signal in d and writes w, which is what goes into the line.
    if (count == 2)
    {
        DcBlocker* const blockers[4] = { &a.dcBlockers[0], &a.dcBlockers[1], &b.dcBlockers[0], &b.dcBlockers[1] };
        const float* const in[4] = { a.run->d[0].data(), a.run->d[1].data(), b.run->d[0].data(), b.run->d[1].data() };
        float* const out[4] = { a.run->w[0].data(), a.run->w[1].data(), b.run->w[0].data(), b.run->w[1].data() };
        DcBlocker::processQuadRun(blockers, in, out, n);
    }
    else
    {
        DcBlocker::processPairRun(a.dcBlockers[0], a.dcBlockers[1], a.run->d[0].data(), a.run->d[1].data(),
                                  a.run->w[0].data(), a.run->w[1].data(), n);
    }
    for (int j = 0; j < count; ++j)
        engines[j]->runWriteAndOutputTaps(n);
    runDepthFilters(engines, count, n);
    diffuseRuns(a.outputDiffusers, b.outputDiffusers, a.run->z, b.run->z, count, n);
    for (int j = 0; j < count; ++j)
        engines[j]->runOutputStage(io[j], n);
    // Last, because it measures the finished output buffers.
    runActivity(engines, io, count, n);
}

void DelayEngine::runInputAndLoopTaps(const Channels& io, int n) noexcept
{
    auto& r = *run;
    const auto count = static_cast<size_t>(n);
    const size_t padded = paddedLength(n);
    stepRamps(n);
    const auto& fast = r.fast;
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);

    // Input, with ping-pong's mono fold.
    size_t in = 0;
    for (; in + 4 <= count; in += 4)
    {
        __m128 x0 = finiteOrZeroFour(loadFour(io.inLeft + in));
        __m128 x1 = finiteOrZeroFour(loadFour(io.inRight + in));
        const __m128 ping = loadFour(&r.ping[in]);
        // Lanes with ping at 0 keep their samples bit for bit. With left 1, right 0 and ping 1
        // both sides become 0.5; a mono input takes the left sample as it is.
        const __m128 folded = _mm_cmpgt_ps(ping, zero);
        if (_mm_movemask_ps(folded) != 0)
        {
            const __m128 mono = monoInput ? x0 : _mm_mul_ps(_mm_add_ps(x0, x1), half);
            x0 = selectFour(folded, _mm_add_ps(x0, _mm_mul_ps(_mm_sub_ps(mono, x0), ping)), x0);
            x1 = selectFour(folded, _mm_add_ps(x1, _mm_mul_ps(_mm_sub_ps(mono, x1), ping)), x1);
        }
        _mm_storeu_ps(&r.x[0][in], x0);
        _mm_storeu_ps(&r.x[1][in], x1);
    }
    // The caller's buffers end at `count`, so the last one to three samples are read singly.
    for (; in < count; ++in)
    {
        float x0 = finiteOrZero(io.inLeft[in]);
        float x1 = finiteOrZero(io.inRight[in]);
        const float ping = r.ping[in];
        if (ping > 0.0f)
        {
            const float mono = monoInput ? x0 : (x0 + x1) * 0.5f;
            x0 += (mono - x0) * ping;
            x1 += (mono - x1) * ping;
        }
        r.x[0][in] = x0;
        r.x[1][in] = x1;
    }

    // Loop taps, with the output taps planned for after the writes.
    r.firstWrite = { lines[0].getWriteIndex(), lines[1].getWriteIndex() };
    const auto& firstWrite = r.firstWrite;
    // Settled glides, one read set, no reverse: only the modulation moves the reads.
    r.steady = transports[0].isSteadyPlain() && transports[1].isSteadyPlain();
    const bool steady = r.steady;
    // Settled and fully reversed: the output taps play only the reverse grains.
    r.steadyReverse = !steady && transports[0].isSteadyReverse() && transports[1].isSteadyReverse();
    // The output taps' lines are asked for now and read after the writes.
    if (steady)
    {
        for (size_t c = 0; c < channels; ++c)
            transports[c].prefetchOutputTaps(lines[c], firstWrite[c], r.modulation[c].data(), n);
        Transport::steadyLoopTapPair(transports[0], transports[1], lines[0], lines[1], firstWrite[0], firstWrite[1],
                                     r.modulation[0].data(), r.modulation[1].data(), n, wideReads, r.main[0].data(),
                                     r.main[1].data());
        Transport::advanceSteadyPair(transports[0], transports[1], n);
    }
    else if (r.steadyReverse)
    {
        Transport::steadyReverseRun(transports[0], transports[1], lines[0], lines[1], firstWrite[0], firstWrite[1],
                                    r.modulation[0].data(), r.modulation[1].data(), n, wideReads, r.main[0].data(),
                                    r.main[1].data());
    }
    else
    {
        // Besides reading the loop tap, this fills r.plans with what the output taps are to read.
        // They wait until after the writes, as they may reach samples of this very run.
        Transport::processLoopTapRun(transports[0], transports[1], lines[0], lines[1], firstWrite[0], firstWrite[1],
                                     r.modulation[0].data(), r.modulation[1].data(), n, wideReads, r.main[0].data(),
                                     r.main[1].data(), r.plans[0].data(), r.plans[1].data());
        for (size_t c = 0; c < channels; ++c)
            Transport::prefetchPlannedTaps(lines[c], firstWrite[c], r.plans[c].data(), n);
    }

    for (size_t k = 0; k < padded; k += 4)
    {
        const __m128 fb = loadFour(&fast[feedback][k]);
        const __m128 frz = loadFour(&r.freeze[k]);
        const __m128 keep = _mm_sub_ps(one, frz);
        // The loop spans two periods, so feedback counts twice: 0.8 gives a gain of 0.64. Full
        // freeze turns this into 1 and the input gain into 0, so the loop repeats without change
        // of level and takes in nothing new.
        const __m128 loopGain = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(fb, fb), keep), frz);
        // Switching the engine off closes the input here as well as the output later, while the
        // loop itself keeps circulating.
        const __m128 inputGain = _mm_mul_ps(keep, loadFour(&fast[on][k]));
        for (size_t c = 0; c < channels; ++c)
            _mm_storeu_ps(&r.v[c][k], _mm_add_ps(_mm_mul_ps(loopGain, loadFour(&r.main[c][k])),
                                                 _mm_mul_ps(inputGain, loadFour(&r.x[c][k]))));
    }
}

void DelayEngine::runMachineFade(int n) noexcept
{
    auto& r = *run;
    const auto count = static_cast<size_t>(n);
    const size_t padded = paddedLength(n);
    const __m128 one = _mm_set1_ps(1.0f);

    // After a change of machine the previous one fades out.
    const bool fading = r.machineFade[0] < 1.0f;
    for (size_t c = 0; c < channels; ++c)
    {
        // The present machine's output is already in y. Its share rises as a sine while the
        // previous machine's falls as a cosine, both 0.707 halfway, which keeps the summed power
        // level. The previous machine runs just for samples inside the fade.
        for (size_t k = 0; fading && k < count; ++k)
        {
            const float fade = r.machineFade[k];
            if (fade < 1.0f)
            {
                const float angle = fade * halfPiF;
                r.y[c][k] = r.y[c][k] * std::sin(angle) + previousMachines[c].process(r.v[c][k]) * std::cos(angle);
            }
        }
        // Freeze bypasses the machine; the loop filter takes a copy.
        for (size_t k = 0; k < padded; k += 4)
        {
            // At freeze 1 the result is v itself, so a frozen loop does not pass through the
            // machine again on each round. y stays untouched by the filter, since runLoopMiddle()
            // may need it to bypass the filter too.
            const __m128 v = loadFour(&r.v[c][k]);
            const __m128 y = loadFour(&r.y[c][k]);
            const __m128 bypassed = _mm_add_ps(v, _mm_mul_ps(_mm_sub_ps(y, v), _mm_sub_ps(one, loadFour(&r.freeze[k]))));
            _mm_storeu_ps(&r.y[c][k], bypassed);
            _mm_storeu_ps(&r.f[c][k], bypassed);
        }
    }
}

void DelayEngine::runLoopMiddle(int n) noexcept
{
    auto& r = *run;
    const auto count = static_cast<size_t>(n);
    const size_t padded = paddedLength(n);
    const auto& fast = r.fast;

    // The gain floor keeps the division safe while the drive ramps out; the
    // mix ramps monotonically, so the run's ends say whether it drives at all.
    // Freeze's return to the machine's output, the drive and the diffusers'
    // copy in one pass.
    const bool driving = std::max(fast[driveMix][0], fast[driveMix][count - 1]) > 0.0001f;
    // The two choices are template arguments, so the loop carries no tests for them. `returning`
    // undoes the filter in proportion to freeze.
    const auto pass = [&]<bool returning, bool drive>() {
        for (size_t c = 0; c < channels; ++c)
            for (size_t k = 0; k < padded; k += 4)
            {
                __m128 f = loadFour(&r.f[c][k]);
                if constexpr (returning)
                    f = _mm_add_ps(f, _mm_mul_ps(_mm_sub_ps(loadFour(&r.y[c][k]), f), loadFour(&r.freeze[k])));
                if constexpr (drive)
                    f = driveFourValue(f, &fast[driveGain][k], &fast[driveMix][k], &r.freeze[k]);
                _mm_storeu_ps(&r.f[c][k], f);
                _mm_storeu_ps(&r.d[c][k], f);
            }
    };
    // The fast path is one pass over padded groups. The precise path below does the same steps in
    // separate loops, with std::tanh sample by sample.
    if (!preciseMath)
    {
        if (revAtLeast2)
            driving ? pass.template operator()<true, true>() : pass.template operator()<true, false>();
        else
            driving ? pass.template operator()<false, true>() : pass.template operator()<false, false>();
        return;
    }

    if (revAtLeast2)
        for (size_t c = 0; c < channels; ++c)
            for (size_t k = 0; k < padded; k += 4)
            {
                const __m128 f = loadFour(&r.f[c][k]);
                _mm_storeu_ps(&r.f[c][k],
                              _mm_add_ps(f, _mm_mul_ps(_mm_sub_ps(loadFour(&r.y[c][k]), f), loadFour(&r.freeze[k]))));
            }
    for (size_t k = 0; k < count; ++k)
    {
        const float mix = fast[driveMix][k];
        const float gain = fast[driveGain][k];
        // The gain ramps up from 0 when drive is switched on, and the result is divided by it, so
        // tiny gains skip the sample.
        if (mix > 0.0001f && gain > 1.0e-6f)
            for (size_t c = 0; c < channels; ++c)
            {
                float& f = r.f[c][k];
                // Dividing by the gain keeps quiet samples at their level and bends the loud ones.
                // With f = 0.5, gain 3.5 and mix 0.625, tanh(1.75) / 3.5 is about 0.269 and f
                // becomes about 0.356. Freeze fades the effect out, or each round would distort
                // further.
                f += (std::tanh(f * gain) / gain - f) * mix * (1.0f - r.freeze[k]);
            }
    }

    // The diffusers work in place on d; f keeps the undiffused signal for the short-delay mix in
    // runLoopEnd().
    for (size_t c = 0; c < channels; ++c)
        std::copy_n(r.f[c].begin(), count, r.d[c].begin());
}

void DelayEngine::runLoopEnd(int n) noexcept
{
    auto& r = *run;
    const auto count = static_cast<size_t>(n);
    const size_t padded = paddedLength(n);
    const __m128 zero = _mm_setzero_ps();

    // Both ramps move monotonically, so a run's ends bound all of it.
    const bool shortMixing = r.shortAmount[0] > 0.0f || r.shortAmount[count - 1] > 0.0f;
    // Fades from the diffused signal to f, the signal before the diffusers. At amount 1 the
    // diffusers' output is dropped, though they still run and keep their state current.
    for (size_t k = 0; shortMixing && k < padded; k += 4)
    {
        const __m128 amount = loadFour(&r.shortAmount[k]);
        const __m128 mixing = _mm_cmpgt_ps(amount, zero);
        for (size_t c = 0; c < channels; ++c)
        {
            const __m128 d = loadFour(&r.d[c][k]);
            const __m128 mixed = _mm_add_ps(d, _mm_mul_ps(_mm_sub_ps(loadFour(&r.f[c][k]), d), amount));
            _mm_storeu_ps(&r.d[c][k], selectFour(mixing, mixed, d));
        }
    }

    // Runs in place on d, after the short-delay mix and before the limiter, so what the pitch
    // shifter adds in level is limited too.
    PitchShifter::processRunPair(pitchShifters[0], pitchShifters[1], r.d[0].data(), r.d[1].data(), r.pitchMix.data(), n,
                                 wideReads);

    // Soft limiter: the loop signal never exceeds 1 in magnitude.
    const __m128 signBit = _mm_set1_ps(-0.0f);
    // Up to 0.8 the signal passes unchanged. Above it the excess is squeezed into the remaining
    // 0.2: a magnitude of 1 becomes 0.8 + 0.2 * tanh(1), about 0.952. The slope at the knee is 1
    // on both sides, so there is no corner.
    const __m128 knee = _mm_set1_ps(0.8f);
    const __m128 range = _mm_set1_ps(0.2f);
    for (size_t c = 0; c < channels; ++c)
        for (size_t k = 0; k < padded; k += 4)
        {
            const __m128 d = loadFour(&r.d[c][k]);
            const __m128 mag = _mm_andnot_ps(signBit, d);
            const __m128 over = _mm_cmpgt_ps(mag, knee);
            if (_mm_movemask_ps(over) == 0)
                continue;
            if (!preciseMath)
            {
                const __m128 t = fastTanhFour(_mm_div_ps(_mm_sub_ps(mag, knee), range));
                // The curve is computed on the magnitude, which is positive, so the sample's own
                // sign bit can simply be put back.
                const __m128 limited = _mm_or_ps(_mm_add_ps(knee, _mm_mul_ps(range, t)), _mm_and_ps(signBit, d));
                _mm_storeu_ps(&r.d[c][k], selectFour(over, limited, d));
                continue;
            }
            // Sample by sample up to `count`, not to the padded length as the vector branch does.
            for (size_t j = k; j < std::min(k + 4, count); ++j)
            {
                const float v = r.d[c][j];
                const float m = std::abs(v);
                if (m > 0.8f)
                    r.d[c][j] = std::copysign(0.8f + 0.2f * std::tanh((m - 0.8f) / 0.2f), v);
            }
        }
}

void DelayEngine::runWriteAndOutputTaps(int n) noexcept
{
    auto& r = *run;
    const auto count = static_cast<size_t>(n);
    const size_t padded = paddedLength(n);
    const auto& fast = r.fast;
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);

    // Everything that reads the loop tap for this run has finished by now; the output taps below
    // rely on these writes.
    for (size_t c = 0; c < channels; ++c)
        lines[c].writeRun(r.w[c].data(), n);

    // The output taps, now that the run's loop samples are written.
    const auto& firstWrite = r.firstWrite;
    const bool steady = r.steady;
    // Exactly one of the three ways applies, chosen by the flags runInputAndLoopTaps() set. They
    // are not tested afresh, because the transports have moved on since.
    if (steady)
        Transport::steadyOutputTapPair(transports[0], transports[1], lines[0], lines[1], firstWrite[0], firstWrite[1],
                                       r.modulation[0].data(), r.modulation[1].data(), n, wideReads, r.tap1[0].data(),
                                       r.tap2[0].data(), r.tap1[1].data(), r.tap2[1].data());
    for (size_t c = 0; r.steadyReverse && c < channels; ++c)
        transports[c].steadyReverseTapRun(lines[c], firstWrite[c], n, wideReads, r.tap1[c].data(), r.tap2[c].data());
    if (!steady && !r.steadyReverse)
        Transport::readPlannedTapsRun(lines[0], lines[1], firstWrite[0], firstWrite[1], r.plans[0].data(),
                                      r.plans[1].data(), n, wideReads, r.tap1[0].data(), r.tap2[0].data(),
                                      r.tap1[1].data(), r.tap2[1].data());

    // The taps' sum per channel, for the depth filters.
    const bool pinging = r.ping[0] > 0.0f || r.ping[count - 1] > 0.0f;
    for (size_t k = 0; k < padded; k += 4)
    {
        const __m128 fb = loadFour(&fast[feedback][k]);
        const __m128 first0 = loadFour(&r.tap1[0][k]);
        const __m128 first1 = loadFour(&r.tap1[1][k]);
        // One factor of feedback for the second tap and two for a whole loop make an even decay:
        // at 0.5 the taps of successive rounds come out at 1 and 0.5, then 0.25 and 0.125.
        const __m128 second0 = _mm_mul_ps(loadFour(&r.tap2[0][k]), fb);
        const __m128 second1 = _mm_mul_ps(loadFour(&r.tap2[1][k]), fb);
        // In the swapped form of ping-pong the second taps change sides and the first taps stay.
        __m128 t0 = _mm_add_ps(first0, crossTaps ? second1 : second0);
        __m128 t1 = _mm_add_ps(first1, crossTaps ? second0 : second1);
        if (pinging)
        {
            const __m128 ping = loadFour(&r.ping[k]);
            const __m128 keep = _mm_sub_ps(one, ping);
            const __m128 folded = _mm_cmpgt_ps(ping, zero);
            // At ping 1 the left side plays its first tap alone and the right side its second tap
            // alone. Since the input was folded to mono, the repeats alternate. In between, the
            // tap to be dropped fades by `keep`.
            t0 = selectFour(folded, _mm_add_ps(first0, _mm_mul_ps(keep, second0)), t0);
            t1 = selectFour(folded, _mm_add_ps(second1, _mm_mul_ps(keep, first1)), t1);
        }
        _mm_storeu_ps(&r.u[0][k], t0);
        _mm_storeu_ps(&r.u[1][k], t1);
    }
}

void DelayEngine::runOutputStage(const Channels& io, int n) noexcept
{
    auto& r = *run;
    const auto count = static_cast<size_t>(n);
    const auto& fast = r.fast;
    const __m128 zero = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(0.5f);

    // Both ramps move monotonically, so a run's ends bound all of it.
    const bool shortMixing = r.shortAmount[0] > 0.0f || r.shortAmount[count - 1] > 0.0f;
    // Groups of four run only while four samples remain, because the results go into the caller's
    // buffers; the loop after this one does the rest with the same order of operations.
    size_t out = 0;
    for (; out + 4 <= count; out += 4)
    {
        const size_t k = out;
        __m128 z0 = loadFour(&r.z[0][k]);
        __m128 z1 = loadFour(&r.z[1][k]);
        if (shortMixing)
        {
            const __m128 amount = loadFour(&r.shortAmount[k]);
            const __m128 mixing = _mm_cmpgt_ps(amount, zero);
            // z went through the output diffusers and u did not, so short-delay mode fades over to
            // u.
            z0 = selectFour(mixing, _mm_add_ps(z0, _mm_mul_ps(_mm_sub_ps(loadFour(&r.u[0][k]), z0), amount)), z0);
            z1 = selectFour(mixing, _mm_add_ps(z1, _mm_mul_ps(_mm_sub_ps(loadFour(&r.u[1][k]), z1), amount)), z1);
        }
        const __m128 depth = loadFour(&fast[depthGain][k]);
        z0 = _mm_mul_ps(z0, depth);
        z1 = _mm_mul_ps(z1, depth);
        const __m128 mid = _mm_mul_ps(_mm_add_ps(z0, z1), half);
        // Width scales the difference between the sides. For left 1 and right 0, width 0 gives 0.5
        // and 0.5, width 1 leaves them alone, and width 2 gives 1.5 and -0.5.
        const __m128 side = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(z0, z1), half), loadFour(&fast[width][k]));
        const __m128 lvl = loadFour(&fast[level][k]);
        const __m128 enabled = loadFour(&fast[on][k]);
        _mm_storeu_ps(io.outLeft + k,
                      _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_add_ps(mid, side), loadFour(&fast[panLeft][k])), lvl), enabled));
        _mm_storeu_ps(io.outRight + k,
                      _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(mid, side), loadFour(&fast[panRight][k])), lvl), enabled));
    }
    for (; out < count; ++out)
    {
        const size_t k = out;
        std::array<float, channels> z { r.z[0][k], r.z[1][k] };
        const float amount = r.shortAmount[k];
        for (size_t c = 0; c < channels; ++c)
        {
            if (amount > 0.0f)
                z[c] += (r.u[c][k] - z[c]) * amount;
            z[c] *= fast[depthGain][k];
        }

        const float mid = (z[0] + z[1]) * 0.5f;
        const float side = (z[0] - z[1]) * 0.5f * fast[width][k];
        io.outLeft[k] = (mid + side) * fast[panLeft][k] * fast[level][k] * fast[on][k];
        io.outRight[k] = (mid - side) * fast[panRight][k] * fast[level][k] * fast[on][k];
    }
}

// Each output depends on the one before it, so the samples cannot share a register; the four
// channels do instead. With one engine both halves compute the same values and store them twice in
// the same places.
void DelayEngine::runDepthFilters(DelayEngine* const* engines, int count, int n) noexcept
{
    // The lanes hold A-L, A-R, B-L, B-R; one engine alone fills both halves.
    DelayEngine& a = *engines[0];
    DelayEngine& b = *engines[count - 1];
    auto& ra = *a.run;
    auto& rb = *b.run;
    const auto length = static_cast<size_t>(n);
    const auto both = [](float forA, float forB) { return _mm_setr_ps(forA, forA, forB, forB); };
    __m128 lp1 = _mm_setr_ps(a.depthLp1[0], a.depthLp1[1], b.depthLp1[0], b.depthLp1[1]);
    __m128 lp2 = _mm_setr_ps(a.depthLp2[0], a.depthLp2[1], b.depthLp2[0], b.depthLp2[1]);
    __m128 presenceState = _mm_setr_ps(a.presenceLp[0], a.presenceLp[1], b.presenceLp[0], b.presenceLp[1]);
    const __m128 presenceStep = both(a.presenceCoef, b.presenceCoef);
    // The taps' sums come in channel by channel (u); the filtered samples go
    // back to u and to z, the output diffusers' copy: four samples at a time,
    // turned into four registers of one sample each and back.
    float* const in[4] = { ra.u[0].data(), ra.u[1].data(), rb.u[0].data(), rb.u[1].data() };
    float* const copy[4] = { ra.z[0].data(), ra.z[1].data(), rb.z[0].data(), rb.z[1].data() };
    // Two one-pole low-passes in a row, the second fed by the first's new value, are blended in by
    // `mix`. The presence part adds back what lies above a third low-pass of the unfiltered
    // sample, 8 kHz, times its gain. The filter states live in the captured registers, so calls
    // must follow the order of the samples.
    const auto filter = [&](__m128 t, __m128 coef, __m128 mix, __m128 presenceGain) {
        lp1 = _mm_add_ps(lp1, _mm_mul_ps(_mm_sub_ps(t, lp1), coef));
        lp2 = _mm_add_ps(lp2, _mm_mul_ps(_mm_sub_ps(lp1, lp2), coef));
        const __m128 u = _mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(lp2, t), mix));
        presenceState = _mm_add_ps(presenceState, _mm_mul_ps(_mm_sub_ps(t, presenceState), presenceStep));
        return _mm_add_ps(u, _mm_mul_ps(_mm_sub_ps(t, presenceState), presenceGain));
    };
    // Ramps of sample k: a function of k.
    const auto depthRun = [&](auto ramps) {
        size_t k = 0;
        for (; k + 4 <= length; k += 4)
        {
            __m128 s0 = _mm_loadu_ps(in[0] + k), s1 = _mm_loadu_ps(in[1] + k), s2 = _mm_loadu_ps(in[2] + k),
                   s3 = _mm_loadu_ps(in[3] + k);
            // Before this a register holds four samples of one channel; after it, one sample of
            // four channels, which is what the filter takes. The second transpose turns the
            // results back for storing.
            _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
            const auto step = [&](__m128 t, size_t at) {
                const auto [coef, mix, presenceGain] = ramps(at);
                return filter(t, coef, mix, presenceGain);
            };
            s0 = step(s0, k);
            s1 = step(s1, k + 1);
            s2 = step(s2, k + 2);
            s3 = step(s3, k + 3);
            _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
            const __m128 rows[4] = { s0, s1, s2, s3 };
            for (size_t c = 0; c < 4; ++c)
            {
                _mm_storeu_ps(in[c] + k, rows[c]);
                _mm_storeu_ps(copy[c] + k, rows[c]);
            }
        }
        alignas(16) float lanes[4];
        for (; k < length; ++k)
        {
            // The last samples are gathered one per lane, with the same filter and states as the
            // groups above.
            const auto [coef, mix, presenceGain] = ramps(k);
            _mm_store_ps(lanes, filter(_mm_setr_ps(in[0][k], in[1][k], in[2][k], in[3][k]), coef, mix, presenceGain));
            for (size_t c = 0; c < 4; ++c)
                in[c][k] = copy[c][k] = lanes[c];
        }
    };
    struct Ramps
    {
        __m128 coef, mix, presenceGain;
    };
    // The smoothed ramps move monotonically: equal ends hold for the run.
    const auto steadyRamps = [length](const Run& r) {
        const auto steadyRamp = [&](FastRamp i) { return r.fast[i][0] == r.fast[i][length - 1]; };
        return steadyRamp(depthLpCoef) && steadyRamp(depthLpMix) && steadyRamp(presence);
    };
    const auto& fa = ra.fast;
    const auto& fb = rb.fast;
    // Both engines share the registers, so both must have settled before the coefficients can be
    // loaded once for the run.
    if (steadyRamps(ra) && steadyRamps(rb))
    {
        const Ramps settled { both(fa[depthLpCoef][0], fb[depthLpCoef][0]), both(fa[depthLpMix][0], fb[depthLpMix][0]),
                              both(fa[presence][0], fb[presence][0]) };
        depthRun([&settled](size_t) { return settled; });
    }
    else
    {
        depthRun([&](size_t k) {
            return Ramps { both(fa[depthLpCoef][k], fb[depthLpCoef][k]), both(fa[depthLpMix][k], fb[depthLpMix][k]),
                           both(fa[presence][k], fb[presence][k]) };
        });
    }
    alignas(16) float lanes[4];
    // Hands the lanes back to the engines for the next run. With one engine both references name
    // the same array and receive equal values.
    const auto keep = [&](__m128 state, std::array<float, channels>& forA, std::array<float, channels>& forB) {
        _mm_store_ps(lanes, state);
        forA = { lanes[0], lanes[1] };
        forB = { lanes[2], lanes[3] };
    };
    keep(lp1, a.depthLp1, b.depthLp1);
    keep(lp2, a.depthLp2, b.depthLp2);
    keep(presenceState, a.presenceLp, b.presenceLp);
}

void DelayEngine::runActivity(DelayEngine* const* engines, const Channels* io, int count, int n) noexcept
{
    // level += (a - level) * (a > level ? 0.4 : 0.008), a the louder channel:
    // both engines' followers in the two low lanes of one register, the
    // coefficient picked without a branch (a branch would guess wrong often on
    // music), the louder channels four samples at a time ahead of the chain.
    // One engine alone takes both lanes.
    const Channels& first = io[0];
    const Channels& second = io[count - 1];
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 attack = _mm_set1_ps(0.4f);
    const __m128 release = _mm_set1_ps(0.008f);
    __m128 level = _mm_setr_ps(engines[0]->activity, engines[count - 1]->activity, 0.0f, 0.0f);
    // From 0, two samples at 1 bring the level to 0.4 and then 0.64; in silence it then loses 0.8
    // percent per sample. A fast rise and slow fall follow from picking the coefficient by
    // direction.
    const auto follow = [&](__m128 a) {
        const __m128 rising = _mm_cmpgt_ps(a, level);
        const __m128 coef = _mm_or_ps(_mm_and_ps(rising, attack), _mm_andnot_ps(rising, release));
        level = _mm_add_ps(level, _mm_mul_ps(_mm_sub_ps(a, level), coef));
    };
    // In std::max's operand order, NaN included.
    const auto louder = [&](const Channels& c, int k) {
        return _mm_max_ps(_mm_and_ps(_mm_loadu_ps(c.outRight + k), magnitude),
                          _mm_and_ps(_mm_loadu_ps(c.outLeft + k), magnitude));
    };
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const __m128 a = louder(first, k);
        const __m128 b = louder(second, k);
        // Interleaving puts both engines' values for sample k in the two low lanes and those for k
        // + 1 above them. The follower depends on its last value, so the four pairs are fed in
        // strict time order; the upper lanes carry leftovers that are not read.
        const __m128 low = _mm_unpacklo_ps(a, b);
        const __m128 high = _mm_unpackhi_ps(a, b);
        follow(low);
        follow(_mm_movehl_ps(low, low));
        follow(high);
        follow(_mm_movehl_ps(high, high));
    }
    for (; k < n; ++k)
    {
        const auto one = [&](const Channels& c) {
            return _mm_max_ss(_mm_and_ps(_mm_load_ss(c.outRight + k), magnitude),
                              _mm_and_ps(_mm_load_ss(c.outLeft + k), magnitude));
        };
        follow(_mm_unpacklo_ps(one(first), one(second)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, level);
    engines[0]->activity = lanes[0];
    // For two engines this is lane 1. For one it is lane 0 again, written to the same engine a
    // second time.
    engines[count - 1]->activity = lanes[count - 1];
}

} // namespace tsn
