/*
 * Produces a slowly wandering offset, in samples, from sine waves and smoothed noise. setTargets()
 * turns a character, age and period into depths, and controlValue() glides the current depths
 * towards them at each control point. process() calls it once per controlInterval samples and
 * draws a straight line between the results, adding scrape noise per sample when its depth is
 * audible. processRun() and processRuns() do the same over stretches between control points.
 * prepare() restarts all phases, noise and countdowns.
 */
#include "engine/Modulator.h"
#include "engine/Xorshift.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <emmintrin.h>

namespace tsn
{

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

// 0.75 / sqrt(2): scales the unit-range noise sources.
constexpr double noiseScale = 0.5303300858899106;

constexpr double flutterRateA = 6.3;
constexpr double flutterRateB = 9.7;
constexpr double slowRandomRate = 0.15;
constexpr double scrapeRate = 1500.0;

double onePoleCoef(double hz, double sampleRate)
{
    // The step that gives a one-pole its corner at hz when run at sampleRate: 2200 Hz at 48000 Hz
    // gives 0.25.
    return 1.0 - std::exp(-twoPi * hz / sampleRate);
}
} // namespace

double sinTurns(double phase) noexcept
{
    // Whole turns off, then folded onto [-1/4, 1/4] turn, where the odd series
    // to x^17 is within 1e-14.
    double t = phase - static_cast<double>(static_cast<long long>(phase));
    // The cast truncates towards zero, so a negative phase leaves a negative remainder: -0.25
    // becomes 0.75.
    if (t < 0.0)
        t += 1.0;
    // Uses sin(pi - x) = sin(x) for the middle half. Phase 2.4 leaves 0.4, which folds to 0.1, and
    // both have the sine 0.588.
    t = t < 0.25 ? t : (t < 0.75 ? 0.5 - t : t - 1.0);
    const double x = twoPi * t;
    const double x2 = x * x;
    constexpr double c3 = -1.0 / 6.0, c5 = 1.0 / 120.0, c7 = -1.0 / 5040.0, c9 = 1.0 / 362880.0,
                     c11 = -1.0 / 39916800.0, c13 = 1.0 / 6227020800.0, c15 = -1.0 / 1307674368000.0,
                     c17 = 1.0 / 355687428096000.0;
    const double p = c15 + x2 * c17;
    return x + x * x2 * (c3 + x2 * (c5 + x2 * (c7 + x2 * (c9 + x2 * (c11 + x2 * (c13 + x2 * p))))));
}

Modulator::Modulator()
{
    prepare(48000.0, 0, 0);
}

void Modulator::prepare(double newSampleRate, int channel, std::uint32_t seed)
{
    sampleRate = (newSampleRate > 0.0 && std::isfinite(newSampleRate)) ? newSampleRate : 48000.0;

    // The scales hold the constant part of controlValue()'s formulas. wowScale leaves out the
    // rate, which glides and is divided in later.
    wowScale = sampleRate / twoPi;
    flutterScaleA = 0.6 * sampleRate / (twoPi * flutterRateA);
    flutterScaleB = 0.4 * sampleRate / (twoPi * flutterRateB);
    driftScale = sampleRate / std::numbers::pi * noiseScale;
    slowScale = sampleRate / (twoPi * slowRandomRate) * noiseScale;
    controlStep = static_cast<double>(controlInterval) / sampleRate;

    // These first three filters run once per control point, so their real corners are the given
    // ones divided by controlInterval. The two scrape filters run on each sample.
    paramCoef = static_cast<float>(onePoleCoef(256.0, sampleRate));
    driftCoef = onePoleCoef(32.0, sampleRate);
    slowCoef = onePoleCoef(4.8, sampleRate);
    scrapeCoefA = onePoleCoef(2200.0, sampleRate);
    scrapeCoefB = onePoleCoef(900.0, sampleRate);

    const std::uint32_t c = 101u * static_cast<std::uint32_t>(channel) + 31u * seed + 7u;
    // The set low bit keeps the state from being zero, where a xorshift generator would stay
    // stuck.
    rngState = c | 1u;
    wowPhase = static_cast<double>(c & 7u) * 0.13;
    flutterPhaseA = static_cast<double>(c & 3u) * 0.41;
    // Can start beyond one turn: channel 1 with seed 0 gives c = 108 and a phase of 2.84. The sine
    // is periodic, and advancePhase() takes off one turn per step until it is below 1.
    flutterPhaseB = static_cast<double>(c & 5u) * 0.71;

    // target is left as it was, so the depths glide to it again from their defaults.
    current = Parameters {};
    current.wowRate = 1.0f;
    // Makes the next sample a control point.
    countdown = 0;
    lastValue = nextValue = value = increment = 0.0;
    driftNoise = slowNoise = 0.0;
    scrapeA = scrapeB = 0.0;
}

void Modulator::setTargets(Character character, float age, double period) noexcept
{
    // std::clamp would hand a NaN back, so it is caught first.
    age = std::isnan(age) ? 0.0f : std::clamp(age, 0.0f, 1.0f);
    // The negated comparison also catches a NaN period.
    if (!(period >= 0.02))
        period = 0.02;
    period = std::min(period, 10.0);

    // Fields that a character does not set keep their defaults, so changing character lets the old
    // movements glide out.
    Parameters p;
    switch (character)
    {
        case Character::Tape:
        {
            const double w = 0.0034 * age + 0.0006;
            // 1 at a period of 0.35, with the limits reached at 0.126 and 1.4. At age 0.5 and
            // period 0.35, w = 0.0023, wowDepth = 0.00184 and wowRate = 1.22.
            const double sq = std::clamp(std::sqrt(period / 0.35), 0.6, 2.0);
            p.wowDepth = static_cast<float>(0.8 * w * sq);
            p.wowRate = static_cast<float>(std::clamp(1.4 * std::pow(0.25 / period, 0.4), 0.5, 2.0));
            p.drift = static_cast<float>(0.35 * w * sq);
            p.flutter = static_cast<float>((0.0011 * age + 0.0004) * sq);
            // Starts from 0 at age 0.4, so there is no step there.
            p.scrape = age > 0.4f ? static_cast<float>(0.0006 * (age - 0.4)) : 0.0f;
            break;
        }
        case Character::Bucket:
            p.slowRandom = static_cast<float>(0.00012 * age);
            break;
        case Character::Ghost:
            p.wowDepth = static_cast<float>(0.01 * age + 0.004);
            p.wowRate = 0.45f;
            p.drift = static_cast<float>(0.006 * age + 0.002);
            break;
        case Character::Studio:
        default:
            break;
    }
    target = p;
}

double Modulator::nextRandom() noexcept
{
    // Drift, slow and scrape noise all draw from one state, so the number and order of calls
    // decide the sequence each gets.
    return xorshiftBipolar(rngState);
}

double Modulator::controlValue() noexcept
{
    const auto follow = [this](float& in, float wanted) { in += (wanted - in) * paramCoef; };
    follow(current.wowDepth, target.wowDepth);
    follow(current.wowRate, target.wowRate);
    follow(current.drift, target.drift);
    follow(current.flutter, target.flutter);
    follow(current.scrape, target.scrape);
    follow(current.slowRandom, target.slowRandom);

    // Nothing to move: phases and noise stand still.
    if (current.wowDepth + current.drift + current.flutter + current.slowRandom < 1.0e-7f)
        return 0.0;

    const double sr = sampleRate;
    // The lower limit keeps the divisions by rate below well away from zero.
    const double rate = std::clamp(static_cast<double>(current.wowRate), 0.2, 4.0);
    const double step = controlStep;

    const auto advancePhase = [](double& phase, double amount) {
        phase += amount;
        if (phase >= 1.0)
            phase -= 1.0;
    };
    advancePhase(wowPhase, step * rate);
    advancePhase(flutterPhaseA, step * flutterRateA);
    advancePhase(flutterPhaseB, step * flutterRateB);

    // Both numbers are drawn even if one depth is 0, so the sequence does not depend on which
    // depths are in use.
    const double a = nextRandom();
    const double b = nextRandom();
    driftNoise += (a - driftNoise) * driftCoef;
    slowNoise += (b - slowNoise) * slowCoef;

    if (!preciseMath)
    {
        // A depth of 0.002 at 1 Hz and 48000 Hz swings 0.002 * 7639 = 15.3 samples either way.
        // This branch uses the prepared scales and sinTurns(); the one below writes the same
        // formulas out with std::sin.
        const double wow = current.wowDepth * wowScale / rate * sinTurns(wowPhase);
        const double flutter
            = current.flutter * (flutterScaleA * sinTurns(flutterPhaseA) + flutterScaleB * sinTurns(flutterPhaseB));
        return wow + driftScale * current.drift * driftNoise + flutter + slowScale * current.slowRandom * slowNoise;
    }

    // Each depth scaled by sr / (2 pi rate) becomes a peak pitch deviation.
    const double wow = current.wowDepth * sr / (twoPi * rate) * std::sin(twoPi * wowPhase);
    const double drift = (sr / std::numbers::pi) * current.drift * driftNoise * noiseScale;
    const double flutter = current.flutter
                           * (0.6 * sr / (twoPi * flutterRateA) * std::sin(twoPi * flutterPhaseA)
                              + 0.4 * sr / (twoPi * flutterRateB) * std::sin(twoPi * flutterPhaseB));
    const double slow = sr / (twoPi * slowRandomRate) * current.slowRandom * slowNoise * noiseScale;
    return wow + drift + flutter + slow;
}

double Modulator::process() noexcept
{
    if (countdown > 0)
    {
        --countdown;
        value += increment;
    }
    else
    {
        lastValue = nextValue;
        const double fresh = controlValue();
        // The line runs from the previous control value to the fresh one, so the output reaches
        // each control value one interval late.
        increment = (fresh - nextValue) / controlInterval;
        nextValue = fresh;
        // Starting from lastValue drops the rounding error that the repeated additions left in
        // value.
        value = lastValue + increment;
        // One less, because this sample is already the first of the interval.
        countdown = controlInterval - 1;
    }

    return current.scrape > 1.0e-8f ? scraped(value) : value;
}

double Modulator::scraped(double m) noexcept
{
    const double n = nextRandom();
    // The difference of the two low-passes is a band of noise: scrapeA removes the top, and
    // subtracting scrapeB removes the bottom.
    scrapeA += (n - scrapeA) * scrapeCoefA;
    scrapeB += (scrapeA - scrapeB) * scrapeCoefB;
    return m + (scrapeA - scrapeB) * sampleRate / (twoPi * scrapeRate) * current.scrape * 3.0;
}

void Modulator::processRun(double* out, int n) noexcept
{
    for (int i = 0; i < n;)
    {
        if (countdown == 0)
        {
            out[i++] = process();
            continue;
        }
        // Between control points the value only climbs by its increment, and
        // the scrape's depth holds.
        const int span = std::min(countdown, n - i);
        // With countdown 10 and 4 samples left, span is 4 and 6 remain for the next call.
        countdown -= span;
        double v = value;
        if (current.scrape > 1.0e-8f)
            for (int j = 0; j < span; ++j)
            {
                v += increment;
                out[i + j] = scraped(v);
            }
        else
            for (int j = 0; j < span; ++j)
            {
                v += increment;
                out[i + j] = v;
            }
        value = v;
        i += span;
    }
}

template <int Count>
void Modulator::processRuns(Modulator* const* m, double* const* out, int n) noexcept
{
    static_assert(Count == 2 || Count == 4);
    constexpr int pairs = Count / 2;
    for (int i = 0; i < n;)
    {
        // Out of step or scraping: each goes on alone.
        const int countdown = m[0]->countdown;
        // Tested again for each stretch, since process() may have raised a scrape depth at the
        // control point.
        bool plain = true;
        for (int j = 0; j < Count; ++j)
            plain = plain && m[j]->countdown == countdown && !(m[j]->current.scrape > 1.0e-8f);
        if (!plain)
        {
            // Hands over the whole rest of the run, from sample i on.
            for (int j = 0; j < Count; ++j)
                m[j]->processRun(out[j] + i, n - i);
            return;
        }
        if (countdown == 0)
        {
            // process() resets each countdown to the same value, so the modulators stay in step.
            for (int j = 0; j < Count; ++j)
                out[j][i] = m[j]->process();
            ++i;
            continue;
        }

        const int span = std::min(countdown, n - i);
        __m128d value[pairs];
        __m128d step[pairs];
        for (int p = 0; p < pairs; ++p)
        {
            // Two modulators share a register, the even one in the low lane, which is why the low
            // half is stored to out[2 * p].
            value[p] = _mm_set_pd(m[2 * p + 1]->value, m[2 * p]->value);
            step[p] = _mm_set_pd(m[2 * p + 1]->increment, m[2 * p]->increment);
        }
        for (int k = i; k < i + span; ++k)
            for (int p = 0; p < pairs; ++p)
            {
                value[p] = _mm_add_pd(value[p], step[p]);
                _mm_storel_pd(out[2 * p] + k, value[p]);
                _mm_storeh_pd(out[2 * p + 1] + k, value[p]);
            }
        for (int p = 0; p < pairs; ++p)
        {
            // value must be current before the next control point or call continues from it.
            _mm_storel_pd(&m[2 * p]->value, value[p]);
            _mm_storeh_pd(&m[2 * p + 1]->value, value[p]);
        }
        for (int j = 0; j < Count; ++j)
            m[j]->countdown -= span;
        i += span;
    }
}

// The template body lives here, so other sources can link only against the sizes instantiated
// below.
template void Modulator::processRuns<2>(Modulator* const*, double* const*, int) noexcept;
template void Modulator::processRuns<4>(Modulator* const*, double* const*, int) noexcept;

} // namespace tsn
