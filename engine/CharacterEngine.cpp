#include "engine/CharacterEngine.h"

#include "engine/FastTanh.h"

#include <algorithm>
#include <cmath>

namespace tsn
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

constexpr int studio = static_cast<int>(Character::Studio);
constexpr int tape = static_cast<int>(Character::Tape);
constexpr int bucket = static_cast<int>(Character::Bucket);
constexpr int ghost = static_cast<int>(Character::Ghost);

double onePoleCoef(double hz, double sampleRate)
{
    return 1.0 - std::exp(-twoPi * hz / sampleRate);
}

// Trapezoidal (zero-delay feedback) state-variable low-pass stage; c holds
// 1 / (1 + g (g + damping)), g times that and g squared times that.
double svfLowPass(double in, const double (&c)[3], double (&s)[2]) noexcept
{
    const double c1 = c[0];
    const double c2 = c[1];
    const double c3 = c[2];
    const double t = in - s[1];
    const double band = c1 * s[0] + c2 * t;
    const double low = s[1] + c2 * s[0] + c3 * t;
    s[0] = 2.0 * band - s[0];
    s[1] = 2.0 * low - s[1];
    return low;
}

float finiteOrZero(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}
} // namespace

CharacterEngine::CharacterEngine()
{
    prepare(48000.0, 1);
}

void CharacterEngine::prepare(double newSampleRate, std::uint32_t seed) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    rngState = seed | 1u;

    lossSmooth = std::min(1.0, 1.0 / (0.02 * sampleRate));
    hissCoef = onePoleCoef(6000.0, sampleRate);
    crackleCoef = onePoleCoef(2000.0, sampleRate);
    burstCoef = onePoleCoef(800.0, sampleRate);
    emphCoef = onePoleCoef(3000.0, sampleRate);
    envFast = std::min(1.0, 1.0 / (0.005 * sampleRate));
    envSlow = std::min(1.0, 1.0 / (0.01 * sampleRate));

    whinePhase = 0.0;
    reset();
}

void CharacterEngine::reset() noexcept
{
    clearSignalState();
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
    bbdG = 0.2;
    damping1 = 1.6666666666666667;
    damping2 = 1.1111111111111112;
    updateSvfCoefs();
    lossCoef = 0.5;
}

void CharacterEngine::updateSvfCoefs() noexcept
{
    const auto fill = [this](double damping, double (&c)[3]) {
        const double g0 = bbdG;
        c[0] = 1.0 / (1.0 + g0 * (g0 + damping));
        c[1] = g0 * c[0];
        c[2] = g0 * c[1];
    };
    fill(damping1, svfCoefs1);
    fill(damping2, svfCoefs2);
}

void CharacterEngine::clearSignalState() noexcept
{
    emphLp = deemphLp = lossLp1 = lossLp2 = 0.0f;
    bumpS1 = bumpS2 = 0.0;
    burstNoise = 0.0f;
    burstPhase = 0.0;

    svf1[0] = svf1[1] = svf2[0] = svf2[1] = 0.0;
    compEnv = expEnv = 0.001f;

    ghostEnv = 0.01f;
    aa1 = aa2 = held = 0.0f;
    holdPhase = 0.0;
    postLp1 = postLp2 = 0.0f;
    crackle = 0.0f;

    noiseState = 0.0f;
    whineCountdown = 0;
}

double CharacterEngine::nextRandom() noexcept
{
    std::uint32_t x = rngState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rngState = x;
    return static_cast<double>(static_cast<std::int32_t>(x)) * (1.0 / 2147483648.0);
}

float CharacterEngine::nextHiss() noexcept
{
    const double n = nextRandom();
    noiseState = static_cast<float>(noiseState + (n - noiseState) * hissCoef);
    return noiseLevel * noiseState * noiseBoost;
}

float CharacterEngine::recover(float out) noexcept
{
    if (std::isfinite(out))
        return out;
    clearSignalState();
    return 0.0f;
}

void CharacterEngine::update(int newCharacter, float newAge, bool noise, float feedback, double newPeriod,
                             double newLoopSamples) noexcept
{
    character = newCharacter;
    age = std::isfinite(newAge) ? std::clamp(newAge, 0.0f, 1.0f) : 0.0f;
    period = newPeriod >= 0.02 ? std::min(newPeriod, 10.0) : 0.02;
    loopSamples = newLoopSamples > 0.0 && std::isfinite(newLoopSamples) ? newLoopSamples : 0.0;
    noiseOn = noise;

    // Noise grows up to seven-fold as the feedback rises from 95 % to 120 %.
    const float rise = (feedback - 0.95f) * 4.0f;
    const float x = rise > 0.0f ? std::min(rise, 1.0f) : 0.0f;
    noiseBoost = 6.0f * x * x + 1.0f;

    const double a = age;
    const double nyquistLimit = 0.45 * sampleRate;

    if (character == tape)
    {
        tapeDrive = 0.5f * age + 1.15f;

        // 0 at a 60 ms period, 1 at 4 s.
        const double p = period < 0.06 ? 0.0 : std::log(std::min(period, 4.0) / 0.06) / 4.1997050778799272;

        const double fc = std::max(12000.0 * std::pow(5.0 / 12.0, p) * (1.0 - 0.3 * a), 200.0);
        lossTarget = onePoleCoef(std::min(nyquistLimit, fc), sampleRate);

        // Head bump: a peaking filter of 1.5 + age dB.
        const double f0 = 95.0 * std::pow(8.0 / 19.0, p);
        const double gainA = std::pow(10.0, (a + 1.5) / 40.0);
        const double w = twoPi * f0 / sampleRate;
        const double alpha = std::sin(w) / 1.6;
        const double n = 1.0 + alpha / gainA;
        b0 = (1.0 + alpha * gainA) / n;
        b1 = -2.0 * std::cos(w) / n;
        b2 = (1.0 - alpha * gainA) / n;
        a1 = -2.0 * std::cos(w) / n;
        a2 = (1.0 - alpha / gainA) / n;

        noiseLevel = static_cast<float>(std::pow(10.0, (18.0 * a - 72.0) / 20.0));
        burstAmount = static_cast<float>(6.0 * a * a * noiseLevel);
    }
    else if (character == bucket)
    {
        // The brigade's clock: 8192 stages clocked to fit one period.
        const double clock = 8192.0 / (2.0 * period);
        const double fc = std::clamp(0.4 * clock, 1500.0, 16000.0);
        bbdG = std::tan(pi * std::min(nyquistLimit, fc) / sampleRate);
        updateSvfCoefs();

        whineLevel = age > 0.05f && clock < 15000.0
                         ? static_cast<float>(std::pow(10.0, (16.0 * a - 78.0) / 20.0))
                         : 0.0f;
        whineStep = clock / sampleRate;

        noiseLevel = static_cast<float>(std::pow(10.0, (14.0 * a - 66.0) / 20.0));
    }
    else if (character == ghost)
    {
        levels = std::pow(2.0, 14.0 - 7.0 * a);

        const double hold = 24000.0 - 16000.0 * a;
        holdStep = hold / sampleRate;
        aaCoef = onePoleCoef(0.4 * hold, sampleRate);

        const double fp = std::max(6000.0 - 3500.0 * a, 200.0);
        lossTarget = onePoleCoef(std::min(nyquistLimit, fp), sampleRate);

        noiseLevel = static_cast<float>(std::pow(10.0, (10.0 * a - 66.0) / 20.0));
        crackleAmount = static_cast<float>(0.0008 * a * a * a);
    }
}

float CharacterEngine::process(float x) noexcept
{
    switch (character)
    {
        case tape:
            return processTape(x);
        case bucket:
            return processBucket(x);
        case ghost:
            return processGhost(x);
        case studio:
        default:
            return finiteOrZero(x);
    }
}

void CharacterEngine::processRun(const float* in, float* out, int n) noexcept
{
    switch (character)
    {
        case tape:
            for (int i = 0; i < n; ++i)
                out[i] = processTape(in[i]);
            break;
        case bucket:
            for (int i = 0; i < n; ++i)
                out[i] = processBucket(in[i]);
            break;
        case ghost:
            for (int i = 0; i < n; ++i)
                out[i] = processGhost(in[i]);
            break;
        case studio:
        default:
            for (int i = 0; i < n; ++i)
                out[i] = finiteOrZero(in[i]);
            break;
    }
}

float CharacterEngine::processTape(float x) noexcept
{
    x = finiteOrZero(x);

    // Pre-emphasis into the saturation, de-emphasis after it.
    emphLp = static_cast<float>(emphLp + (x - emphLp) * emphCoef);
    const float driven = (x + 0.9f * (x - emphLp)) * tapeDrive;
    const float e = preciseTanh ? std::tanh(driven) : fastTanh(driven);
    const float y = e / tapeDrive;
    deemphLp = static_cast<float>(deemphLp + (y - deemphLp) * emphCoef);
    const float z = y + (y - deemphLp) * -0.4736842f;

    // Head bump, transposed direct form II.
    const double bumped = b0 * z + bumpS1;
    bumpS1 = b1 * z - a1 * bumped + bumpS2;
    bumpS2 = b2 * z - a2 * bumped;

    // Head and tape losses.
    lossCoef += (lossTarget - lossCoef) * lossSmooth;
    const double c = lossCoef;
    lossLp1 = static_cast<float>(lossLp1 + (bumped - lossLp1) * c);
    lossLp2 = static_cast<float>(lossLp2 + (lossLp1 - lossLp2) * c);
    float o = lossLp2;

    if (noiseOn)
    {
        if (noiseLevel > 0.0f)
        {
            o += nextHiss();
        }
        // A 4 ms burst once per loop (at most half of it), like a splice passing the head.
        // Below one sample there is no loop to mark.
        if (burstAmount > 0.0f && loopSamples >= 1.0)
        {
            burstPhase += 1.0 / loopSamples;
            if (burstPhase >= 1.0)
                burstPhase -= 1.0;
            if (burstPhase < std::min(0.004 * sampleRate / loopSamples, 0.5))
            {
                const double n = nextRandom();
                burstNoise = static_cast<float>(burstNoise + (n - burstNoise) * burstCoef);
                o += burstAmount * burstNoise * noiseBoost;
            }
        }
    }
    return recover(o);
}

double CharacterEngine::whineSine() noexcept
{
    // A steady clock turns the sine by the same angle every sample (wraps of
    // the phase do not matter): rotate it, recomputing it exactly every
    // 1024 samples and whenever the clock changes.
    if (whineCountdown-- > 0 && whineRotationFor == whineStep)
    {
        const double s = whineSin * whineStepCos + whineCos * whineStepSin;
        const double c = whineCos * whineStepCos - whineSin * whineStepSin;
        whineSin = s;
        whineCos = c;
    }
    else
    {
        whineSin = std::sin(twoPi * whinePhase);
        whineCos = std::cos(twoPi * whinePhase);
        if (whineRotationFor != whineStep)
        {
            whineStepSin = std::sin(twoPi * whineStep);
            whineStepCos = std::cos(twoPi * whineStep);
            whineRotationFor = whineStep;
        }
        whineCountdown = 1024;
    }
    return whineSin;
}

float CharacterEngine::processBucket(float v) noexcept
{
    v = finiteOrZero(v);

    // Compander input stage (2:1).
    compEnv = static_cast<float>(compEnv + (std::abs(v) - compEnv) * envFast);
    const double gain = std::clamp(std::sqrt(0.25 / std::max(static_cast<double>(compEnv), 0.0001)), 0.25, 8.0);
    const double x = v * gain;

    // Four-pole low-pass that follows the clock.
    const double stage1 = svfLowPass(x, svfCoefs1, svf1);
    const double stage2 = svfLowPass(stage1, svfCoefs2, svf2);

    float q = 0.0f;
    bool whining = false;
    if (noiseOn)
    {
        if (noiseLevel > 0.0f)
        {
            q = nextHiss();
        }
        if (whineLevel > 0.0f)
        {
            whining = true;
            whinePhase += whineStep;
            if (whinePhase >= 1.0)
                whinePhase -= std::floor(whinePhase);
            q += whineLevel * static_cast<float>(whineSine()) * noiseBoost;
        }
    }
    if (!whining)
        whineCountdown = 0; // the phase may move without the sine: start afresh

    float y = static_cast<float>(std::clamp(stage2, -1.0, 1.0));
    y = y - 0.125f * y * y - y * y * y * 0.055555556f;
    y += q;

    // Compander output stage restores the level of a steady signal.
    expEnv = static_cast<float>(expEnv + (std::abs(y) - expEnv) * envFast);
    return recover(y * std::clamp(4.0f * expEnv, 1.0f / 32.0f, 4.0f));
}

float CharacterEngine::processGhost(float x) noexcept
{
    x = finiteOrZero(x);

    // Quantise relative to the level, so quiet repeats crush as hard as loud ones.
    ghostEnv = static_cast<float>(ghostEnv + (std::abs(x) - ghostEnv) * envSlow);
    const float scale = std::max(2.5f * ghostEnv, 0.001f);
    const double u = static_cast<double>(x / scale) * levels;
    const double y = std::round(u) / levels * scale;

    aa1 = static_cast<float>(aa1 + (y - aa1) * aaCoef);
    aa2 = static_cast<float>(aa2 + (aa1 - aa2) * aaCoef);

    holdPhase += holdStep;
    if (holdPhase >= 1.0)
    {
        holdPhase -= std::floor(holdPhase);
        held = aa2;
    }

    lossCoef += (lossTarget - lossCoef) * lossSmooth;
    const double c = lossCoef;
    postLp1 = static_cast<float>(postLp1 + (held - postLp1) * c);
    postLp2 = static_cast<float>(postLp2 + (postLp1 - postLp2) * c);
    float o = postLp2;

    if (noiseOn)
    {
        if (noiseLevel > 0.0f)
        {
            o += nextHiss();
        }
        if (crackleAmount > 0.0f)
        {
            const double r = nextRandom();
            double pop = 0.0;
            if (r > 0.0 && 2.0 * crackleAmount > r)
                pop = 0.15 * nextRandom();
            crackle = static_cast<float>(crackle + (pop - crackle) * crackleCoef);
            o += crackle;
        }
    }
    return recover(o);
}

} // namespace tsn
