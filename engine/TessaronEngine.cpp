/*
 * Runs two delay engines on a stereo input and mixes their output back with the dry signal.
 * prepare() must come first because it sizes the buffers; beginBlock() then turns the snapshots
 * into ramp targets and process() renders in chunks of at most maxBlock samples. Each chunk passes
 * through a cleaned input copy, the current routing of the two engines, a ducker keyed by the dry
 * input, and the output mix. A routing change that needs a dip waits in pendingRouting until the
 * fade in planRouteDip() reaches zero.
 */
#include "engine/TessaronEngine.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace tsn
{
namespace
{
// Per-sample factor of a one-pole smoother that covers about 63 % of the distance to its target in
// the given time. For 0.005 s at 48 kHz that is 1 - exp(-1/240), about 0.00416. Both arguments
// must be above zero.
float onePoleCoef(double seconds, double sampleRate)
{
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * sampleRate)));
}

// A single NaN or infinity would stay in recursive state such as duckEnv for good, so it becomes
// silence at the input.
float sanitise(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}
} // namespace

TessaronEngine::TessaronEngine()
{
    constexpr std::array<float, publishedCount> initial { 500.0f, 375.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 120.0f, 0.0f, 0.0f };
    for (size_t i = 0; i < initial.size(); ++i)
        published[i].store(initial[i], std::memory_order_relaxed);
}

void TessaronEngine::prepare(double newSampleRate, int blockSize)
{
    // Written as a negation so that NaN is refused as well. process() then outputs silence until a
    // later prepare() succeeds.
    if (!(std::isfinite(newSampleRate) && newSampleRate > 0.0))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    // The floor also keeps maxBlock above zero for a block size of 0 or less; process() advances
    // by it and would otherwise never finish.
    maxBlock = std::max(blockSize, 16);
    engineA.prepare(sampleRate, 81u);
    engineB.prepare(sampleRate, 167u);

    duckSampleRate = sampleRate;
    duckAttackCoef = onePoleCoef(0.005, sampleRate);
    duckReleaseCoef = onePoleCoef(0.25, sampleRate);
    duckGainCoef = onePoleCoef(0.005, sampleRate);

    for (auto* buffer : { &wetBuffer, &engineBBuffer, &inputBuffer, &midSideBuffer, &dippedInputBuffer })
        for (auto& channel : *buffer)
            channel.assign(static_cast<size_t>(maxBlock), 0.0f);
    routeGain.assign(static_cast<size_t>(maxBlock), 1.0f);
    wetGainBuffer.assign(static_cast<size_t>(maxBlock), 0.0f);
    // Change of routeDip per sample for a full fade in 4 ms: 1/192 at 48 kHz, so down and up again
    // takes about 384 samples.
    routeDipStep = static_cast<float>(1.0 / (0.004 * sampleRate));
    routeDip = 1.0f;
    // Drops a switch still waiting, so the first chunk doesn't start with a dip.
    pendingRouting = routing;

    sideStep = static_cast<float>(1.0 / (0.02 * sampleRate));
    rampCoef = onePoleCoef(0.012, sampleRate);

    engineA.reset();
    engineB.reset();
    duckEnv = 0.0f;
    duckGain = 1.0f;
    for (auto* pair : { &dry, &wet, &outGain, &outWidth, &bypassMix, &sideWidth })
        pair->value = pair->target;
    // Makes the next beginBlock() take its routing without a dip and its levels without a ramp.
    firstBlock = true;
    prepared = true;
}

void TessaronEngine::setRouting(int newRouting) noexcept
{
    routing = std::clamp(newRouting, 0, 3);
    pingPongOn = routing == pingPong;
}

// Takes per-sample coefficients, not times. The values hold until the next beginBlock(), which
// sets all three from its snapshot.
void TessaronEngine::setDuck(float amount, float attackCoef, float releaseCoef) noexcept
{
    duckAmount = amount;
    duckAttackCoef = attackCoef;
    duckReleaseCoef = releaseCoef;
}

void TessaronEngine::snapToTargets() noexcept
{
    for (auto* pair : { &dry, &wet, &outGain, &outWidth, &bypassMix, &sideWidth })
        pair->value = pair->target;
    firstBlock = false;
}

void TessaronEngine::beginBlock(const EngineSnapshot& a, const EngineSnapshot& b, const GlobalSnapshot& g) noexcept
{
    // The routing and sideWidth.target have to be settled before updateEngines(), which reads
    // both.
    const int requested = std::clamp(g.routing, 0, 3);
    pendingRouting = requested;
    if (firstBlock || !switchNeedsDip(routing, requested))
        setRouting(requested); // a dip under way turns back up

    // Kept because a switch in the middle of a chunk calls updateEngines() again with the same
    // snapshots.
    lastA = a;
    lastB = b;
    lastGlobal = g;
    // std::clamp would let a NaN through, so a width that isn't finite falls back to 1, the
    // neutral value.
    sideWidth.target = std::isfinite(b.width) ? std::clamp(b.width, 0.0f, 2.0f) : 1.0f;
    updateEngines();

    const double sr = duckSampleRate;
    duckAmount = std::clamp(g.duckAmount, 0.0f, 1.0f);
    // Milliseconds to seconds. The floors of 0.05 ms and 5 ms keep the divisor in onePoleCoef()
    // above zero.
    duckAttackCoef = onePoleCoef(std::max(static_cast<double>(g.duckAttack), 0.05) * 0.001, sr);
    duckReleaseCoef = onePoleCoef(std::max(static_cast<double>(g.duckRelease), 5.0) * 0.001, sr);

    const float m = std::clamp(g.mix, 0.0f, 1.0f);
    // Both sides stay at full level at the centre and only one falls to either side of it: mix
    // 0.25 gives wet 0.5 and dry 1, mix 0.5 gives 1 and 1, mix 0.75 gives wet 1 and dry 0.5.
    wet.target = std::min(2.0f * m, 1.0f);
    dry.target = g.killDry ? 0.0f : std::min(2.0f * (1.0f - m), 1.0f);
    outGain.target = std::pow(10.0f, std::clamp(g.outTrim, -24.0f, 24.0f) / 20.0f);
    outWidth.target = std::clamp(g.globalWidth, 0.0f, 2.0f);
    bypassMix.target = g.bypass ? 1.0f : 0.0f;

    if (firstBlock)
        snapToTargets();

    setPublished(Published::freeze, g.freeze ? 1.0f : 0.0f);
    setPublished(Published::tempo, static_cast<float>(g.bpm));
}

void TessaronEngine::process(float* left, float* right, int numSamples) noexcept
{
    if (!prepared)
    {
        // Nothing is sized yet: silence rather than reading empty buffers.
        for (int i = 0; i < numSamples; ++i)
            left[i] = right[i] = 0.0f;
        return;
    }

    float peak = 0.0f;
    // The work buffers hold maxBlock samples, so a longer call is split: 1200 samples with
    // maxBlock 512 run as 512, 512 and 176. The peak carries over all of them.
    for (int start = 0; start < numSamples; start += maxBlock)
        processChunk(left + start, right + start, std::min(maxBlock, numSamples - start), peak);
    publishAfterProcess(peak);
}

void TessaronEngine::updateEngines() noexcept
{
    if (routing == midSide)
    {
        // Pan has no meaning when A is the centre and B the sides.
        EngineSnapshot centredA = lastA;
        // Changes are made to copies, so lastA and lastB still have their pan when the routing
        // leaves mid/side.
        EngineSnapshot centredB = lastB;
        centredA.pan = 0.0f;
        centredB.pan = 0.0f;
        engineA.update(centredA, lastGlobal);
        engineB.update(centredB, lastGlobal);
    }
    else
    {
        // Nothing ramps the side width outside mid/side, so it follows its target directly and a
        // later switch starts at the right width.
        sideWidth.value = sideWidth.target;
        engineA.update(lastA, lastGlobal);
        engineB.update(lastB, lastGlobal);
    }
}

// Fills routeGain for n samples and returns how many of them still belong to the old routing, or
// -1 if the fade doesn't reach zero in this chunk. routeDip keeps its place between chunks, so a
// fade can span several.
int TessaronEngine::planRouteDip(int n) noexcept
{
    int switchAt = -1;
    for (int i = 0; i < n; ++i)
    {
        // routing itself doesn't change inside this loop; the test on switchAt is what turns the
        // fade upwards after the bottom.
        if (pendingRouting != routing && switchAt < 0)
        {
            routeDip = std::max(0.0f, routeDip - routeDipStep);
            if (routeDip <= 0.0f)
                switchAt = i + 1;
        }
        else
        {
            routeDip = std::min(1.0f, routeDip + routeDipStep);
        }
        // Smoothed position: 0.25 gives 0.156, 0.5 gives 0.5, and the ends stay at 0 and 1.
        const float p = routeDip;
        routeGain[static_cast<size_t>(i)] = p * p * (3.0f - 2.0f * p); // no corner in the gain curve
    }
    return switchAt;
}

// Renders samples from up to, but not including, to under the current routing and leaves the
// summed wet signal in wetL and wetR. The engines continue from their own state, so the ranges
// must be run in order.
void TessaronEngine::runRouting(const float* inL, const float* inR, float* wetL, float* wetR, int from,
                                int to) noexcept
{
    const int n = to - from;
    // The range after a switch is empty when the fade reaches zero on the chunk's last sample.
    if (n <= 0)
        return;
    inL += from;
    inR += from;
    wetL += from;
    wetR += from;
    float* bL = engineBBuffer[0].data() + from;
    float* bR = engineBBuffer[1].data() + from;

    switch (routing)
    {
        case serial:
            // B is fed by A's wet output, and both are heard. The sum has to wait until B has read
            // wetL and wetR.
            engineA.process(inL, inR, wetL, wetR, n, false);
            engineB.process(wetL, wetR, bL, bR, n, false);
            for (int i = 0; i < n; ++i)
            {
                wetL[i] += bL[i];
                wetR[i] += bR[i];
            }
            break;

        case midSide:
        {
            float* mid = midSideBuffer[0].data() + from;
            float* side = midSideBuffer[1].data() + from;
            for (int i = 0; i < n; ++i)
            {
                // The halves make the decoding below exact: L = 1, R = 0 gives mid 0.5 and side
                // 0.5, and m + s = 1, m - s = 0.
                mid[i] = (inL[i] + inR[i]) * 0.5f;
                side[i] = (inL[i] - inR[i]) * 0.5f;
            }
            DelayEngine::processPair(engineA, engineB, { mid, mid, wetL, wetR }, { side, side, bL, bR }, n, false);
            for (int i = 0; i < n; ++i)
            {
                // A linear ramp of at most sideStep per sample, 1/960 at 48 kHz. Landing on the
                // target within the last step keeps it from swinging around it.
                const float delta = sideWidth.target - sideWidth.value;
                sideWidth.value = std::abs(delta) <= sideStep ? sideWidth.target
                                                              : sideWidth.value + std::copysign(sideStep, delta);
                const float m = (wetL[i] + wetR[i]) * 0.5f;
                const float s = (bL[i] + bR[i]) * 0.5f * sideWidth.value;
                wetL[i] = m + s;
                wetR[i] = m - s;
            }
            break;
        }

        default: // Dual and Ping-pong run in parallel on the same input.
            // The two modes differ here only in the pingPongOn flag.
            DelayEngine::processPair(engineA, engineB, { inL, inR, wetL, wetR }, { inL, inR, bL, bR }, n, pingPongOn);
            for (int i = 0; i < n; ++i)
            {
                wetL[i] += bL[i];
                wetR[i] += bR[i];
            }
            break;
    }
}

void TessaronEngine::processChunk(float* left, float* right, int n, float& peak) noexcept
{
    float* inL = inputBuffer[0].data();
    float* inR = inputBuffer[1].data();
    float* wetL = wetBuffer[0].data();
    float* wetR = wetBuffer[1].data();

    for (int i = 0; i < n; ++i)
    {
        // The copy also keeps the dry signal for the ducker and the mix, since left and right are
        // overwritten at the end.
        inL[i] = sanitise(left[i]);
        inR[i] = sanitise(right[i]);
    }

    // Also true while the fade is rising again after the switch, when both routings already agree.
    const bool dipping = routeDip < 1.0f || pendingRouting != routing;
    const int switchAt = dipping ? planRouteDip(n) : -1;
    const float* engineInL = inL;
    const float* engineInR = inR;
    if (dipping)
    {
        float* dipL = dippedInputBuffer[0].data();
        float* dipR = dippedInputBuffer[1].data();
        for (int i = 0; i < n; ++i)
        {
            // The engines' input is faded as well as their output, so no jump enters them at the
            // switch. The dry path keeps the unfaded input.
            dipL[i] = inL[i] * routeGain[static_cast<size_t>(i)];
            dipR[i] = inR[i] * routeGain[static_cast<size_t>(i)];
        }
        engineInL = dipL;
        engineInR = dipR;
    }

    if (switchAt < 0)
    {
        runRouting(engineInL, engineInR, wetL, wetR, 0, n);
    }
    else
    {
        runRouting(engineInL, engineInR, wetL, wetR, 0, switchAt);
        // The order matters: the old routing renders up to the zero point, then updateEngines()
        // applies the pan rule of the new one before the rest is rendered.
        setRouting(pendingRouting);
        updateEngines();
        runRouting(engineInL, engineInR, wetL, wetR, switchAt, n);
    }

    // Settled output ramps hold for the whole chunk: the ducker runs alone,
    // then the mix four samples per instruction.
    bool settled = true;
    // Asks whether another ramp step would still change the float, not whether the target is
    // reached; a ramp can stall just short of it through rounding. sideWidth is left out because
    // runRouting() moves it.
    for (const auto* pair : { &dry, &wet, &outGain, &outWidth, &bypassMix })
        settled = settled && pair->value + (pair->target - pair->value) * rampCoef == pair->value;
    if (settled)
    {
        duckRun(n, dipping, peak);
        mixSettled(left, right, n);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        for (auto* pair : { &dry, &wet, &outGain, &outWidth, &bypassMix })
            pair->value += (pair->target - pair->value) * rampCoef;

        const float x = std::max(std::abs(inL[i]), std::abs(inR[i]));
        peak = std::max(peak, x);

        float wetGain = wet.value * duck(x);
        if (dipping)
            wetGain *= routeGain[static_cast<size_t>(i)];
        mixOne(inL[i], inR[i], wetL[i], wetR[i], wetGain, left[i], right[i]);
    }
}

// Width scales the side signal: 0 gives mono, 1 leaves the channels as they are. Bypass blends in
// the input after the trim, so at 1 neither trim nor width is heard.
void TessaronEngine::mixOne(float inL, float inR, float wetL, float wetR, float wetGain, float& left,
                            float& right) const noexcept
{
    const float yL = inL * dry.value + wetL * wetGain;
    const float yR = inR * dry.value + wetR * wetGain;

    const float mid = (yL + yR) * 0.5f;
    const float side = (yL - yR) * 0.5f * outWidth.value;
    const float outL = (mid + side) * outGain.value;
    const float outR = (mid - side) * outGain.value;

    left = outL + (inL - outL) * bypassMix.value;
    right = outR + (inR - outR) * bypassMix.value;
}

// Advances the ducker by one sample. With duckAmount 0.5 a steady peak of 0.125 gives det 0.5 and
// the gain settles at 0.75; the second smoother rounds off the envelope's corners.
float TessaronEngine::duck(float inputPeak) noexcept
{
    // The ducker listens to the dry input; a quarter of full scale saturates it.
    const float det = std::min(4.0f * inputPeak, 1.0f);
    duckEnv += (det - duckEnv) * (det > duckEnv ? duckAttackCoef : duckReleaseCoef);
    duckGain += ((1.0f - duckEnv * duckAmount) - duckGain) * duckGainCoef;
    return duckGain;
}

// Fills wetGainBuffer for mixSettled(), so it has to run first. It may read wet.value once because
// the ramps are settled, and it must stay in step with duck(), as both continue the same duckEnv
// and duckGain.
void TessaronEngine::duckRun(int n, bool dipping, float& peak) noexcept
{
    // duck() with its states in registers and the coefficient picked without
    // a branch: the input's peaks would make a branch guess wrong often.
    const float* inL = inputBuffer[0].data();
    const float* inR = inputBuffer[1].data();
    float* wetGains = wetGainBuffer.data();
    const float* dip = routeGain.data();
    const __m128 attack = _mm_set_ss(duckAttackCoef);
    const __m128 release = _mm_set_ss(duckReleaseCoef);
    const __m128 one = _mm_set_ss(1.0f);
    const __m128 four = _mm_set_ss(4.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 amount = _mm_set_ss(duckAmount);
    const __m128 gainCoef = _mm_set_ss(duckGainCoef);
    const float wetValue = wet.value;
    __m128 env = _mm_set_ss(duckEnv);
    __m128 gain = _mm_set_ss(duckGain);
    __m128 top = _mm_set_ss(peak);
    for (int i = 0; i < n; ++i)
    {
        // The operand orders of std::max and std::min.
        const __m128 x = _mm_max_ss(_mm_and_ps(_mm_load_ss(inR + i), magnitude), _mm_and_ps(_mm_load_ss(inL + i), magnitude));
        // On a tie or a NaN the intrinsics return their second operand, std::max and std::min
        // their first, hence the swapped arguments.
        top = _mm_max_ss(x, top);
        const __m128 det = _mm_min_ss(one, _mm_mul_ss(four, x));
        // The comparison yields all ones or all zeros, so the masks below let exactly one
        // coefficient through.
        const __m128 rising = _mm_cmplt_ss(env, det);
        const __m128 coef = _mm_or_ps(_mm_and_ps(rising, attack), _mm_andnot_ps(rising, release));
        env = _mm_add_ss(env, _mm_mul_ss(_mm_sub_ss(det, env), coef));
        gain = _mm_add_ss(gain, _mm_mul_ss(_mm_sub_ss(_mm_sub_ss(one, _mm_mul_ss(env, amount)), gain), gainCoef));
        const float g = wetValue * _mm_cvtss_f32(gain);
        wetGains[i] = dipping ? g * dip[i] : g;
    }
    duckEnv = _mm_cvtss_f32(env);
    duckGain = _mm_cvtss_f32(gain);
    peak = _mm_cvtss_f32(top);
}

// The arithmetic of mixOne() in the same order, so a change to one belongs in the other. Ten
// samples take two vector passes and two calls of mixOne().
void TessaronEngine::mixSettled(float* left, float* right, int n) noexcept
{
    const float* inL = inputBuffer[0].data();
    const float* inR = inputBuffer[1].data();
    const float* wetL = wetBuffer[0].data();
    const float* wetR = wetBuffer[1].data();
    const float* wetGains = wetGainBuffer.data();
    const __m128 dryGain = _mm_set1_ps(dry.value);
    const __m128 width = _mm_set1_ps(outWidth.value);
    const __m128 gain = _mm_set1_ps(outGain.value);
    const __m128 bypass = _mm_set1_ps(bypassMix.value);
    const __m128 half = _mm_set1_ps(0.5f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 xL = _mm_loadu_ps(inL + i);
        const __m128 xR = _mm_loadu_ps(inR + i);
        const __m128 g = _mm_loadu_ps(wetGains + i);
        const __m128 yL = _mm_add_ps(_mm_mul_ps(xL, dryGain), _mm_mul_ps(_mm_loadu_ps(wetL + i), g));
        const __m128 yR = _mm_add_ps(_mm_mul_ps(xR, dryGain), _mm_mul_ps(_mm_loadu_ps(wetR + i), g));
        const __m128 mid = _mm_mul_ps(_mm_add_ps(yL, yR), half);
        const __m128 side = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(yL, yR), half), width);
        const __m128 outL = _mm_mul_ps(_mm_add_ps(mid, side), gain);
        const __m128 outR = _mm_mul_ps(_mm_sub_ps(mid, side), gain);
        _mm_storeu_ps(left + i, _mm_add_ps(outL, _mm_mul_ps(_mm_sub_ps(xL, outL), bypass)));
        _mm_storeu_ps(right + i, _mm_add_ps(outR, _mm_mul_ps(_mm_sub_ps(xR, outR), bypass)));
    }
    for (; i < n; ++i)
        mixOne(inL[i], inR[i], wetL[i], wetR[i], wetGains[i], left[i], right[i]);
}

// Runs once per process() call, after the last chunk: duckGain is the value at the final sample,
// inputPeak the maximum over the whole call.
void TessaronEngine::publishAfterProcess(float inputPeak) noexcept
{
    setPublished(Published::delayMsA, static_cast<float>(engineA.getDelayMs()));
    setPublished(Published::delayMsB, static_cast<float>(engineB.getDelayMs()));
    setPublished(Published::activityA, engineA.getActivity());
    setPublished(Published::activityB, engineB.getActivity());
    setPublished(Published::duckGain, duckGain);
    setPublished(Published::inputPeak, inputPeak);
    setPublished(Published::shortModeA, engineA.isShortMode() ? 1.0f : 0.0f);
    setPublished(Published::shortModeB, engineB.isShortMode() ? 1.0f : 0.0f);
}

} // namespace tsn
