/*
 * Checks tsn::LoopFilter from the outside, by feeding it tones or noise and measuring or comparing
 * what process() returns. Each test prepares a filter with a sample rate, gives type, frequency
 * and resonance to update(), then processes. The first update() after prepare() or reset() applies
 * at once, while later ones fade the type and glide the frequency, and several tests rest on that
 * difference. Many expectations come from a second filter given the same input, so filters under
 * comparison must be stepped by the same number of samples.
 */
#include "engine/LoopFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace tsn
{
namespace
{
constexpr double sr = 48000.0;
constexpr int off = 0, lowPass = 1, highPass = 2, bandPass = 3;

double sine(double hz, int i)
{
    return std::sin(2.0 * std::numbers::pi * hz * i / sr);
}

// Gain of the settled filter for a sine at hz, in dB (second half, Hann window).
double gainDb(int type, float frequency, float resonance, double hz, double sampleRate = sr)
{
    LoopFilter f;
    f.prepare(sampleRate);
    f.update(type, frequency, resonance);
    const int n = 48000;
    // Multiplying the output by a complex wave at the input's frequency and averaging leaves half
    // the output amplitude, whatever its phase; hence the factor 2 in the result, and the final
    // 0.5 is the input amplitude. An output of amplitude 0.25 averages to 0.125 and gives 20
    // log10(2 x 0.125 / 0.5) = -6 dB.
    std::complex<double> sum;
    double weights = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * hz * i / sampleRate;
        const float y = f.process(float(0.5 * std::sin(phase)));
        if (i >= n / 2)
        {
            // The weight falls to zero at both ends of the measured stretch, so the product's
            // component at twice the frequency hardly leaks into the average. The skipped first
            // half lets the start-up transient die away.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i - n / 2) / (n / 2));
            sum += w * double(y) * std::polar(1.0, -phase);
            weights += w;
        }
    }
    return 20.0 * std::log10(2.0 * std::abs(sum) / weights / 0.5);
}

// The tones depend only on the absolute index, so a call that starts where the last one ended
// continues the signal without a jump, and filters run with the same `from` hear identical input.
// The 220 Hz and 3100 Hz tones lie on either side of the 800 Hz used in the fade tests, which
// keeps the outputs of the types apart.
std::vector<float> run(LoopFilter& f, int samples, int from = 0)
{
    std::vector<float> y;
    for (int i = from; i < from + samples; ++i)
        y.push_back(f.process(float(0.3 * sine(220.0, i) + 0.3 * sine(3100.0, i))));
    return y;
}
} // namespace

TEST(LoopFilter, ResponseOfEachTypeAroundItsFrequency)
{
    // At its frequency every output of the filter has the gain 1 / damping: 0.5 at
    // resonance 0, 8 at resonance 1.
    for (float res : { 0.0f, 0.5f, 1.0f })
    {
        // Two minus signs cancel, so this is 20 log10(7.5 res + 0.5): about -6 dB at resonance 0,
        // 12.6 dB at 0.5 and 18.1 dB at 1.
        const double atFc = -20.0 * std::log10(1.0 / (7.5 * res + 0.5));
        for (int type : { lowPass, highPass, bandPass })
            EXPECT_NEAR(gainDb(type, 1000.0f, res, 1000.0), atFc, 0.05) << type << " res " << res;

        EXPECT_NEAR(gainDb(lowPass, 1000.0f, res, 100.0), 0.0, 0.2) << res;
        // A decade into the stop band a second-order low-pass or high-pass has fallen by about 40
        // dB, and the band-pass by about 20 dB on each side. The limits leave 2 dB of room, and
        // hold at every resonance because resonance mainly acts near the filter's frequency.
        EXPECT_LT(gainDb(lowPass, 1000.0f, res, 10000.0), -38.0) << res;
        EXPECT_NEAR(gainDb(highPass, 1000.0f, res, 10000.0), 0.0, 0.2) << res;
        EXPECT_LT(gainDb(highPass, 1000.0f, res, 100.0), -38.0) << res;
        EXPECT_LT(gainDb(bandPass, 1000.0f, res, 100.0), -18.0) << res;
        EXPECT_LT(gainDb(bandPass, 1000.0f, res, 10000.0), -18.0) << res;
    }
}

TEST(LoopFilter, OffPassesTheInputExactly)
{
    LoopFilter f;
    f.prepare(sr);
    f.update(off, 300.0f, 1.0f);
    for (int i = 0; i < 4000; ++i)
    {
        const float x = float(0.8 * sine(1234.0, i));
        ASSERT_EQ(f.process(x), x);
    }
}

TEST(LoopFilter, FrequencyIsHeldBetween20HzAndTheUpperLimit)
{
    // The upper limit is the smaller of 20 kHz and 0.45 times the sample rate: 0.45 x 44100 =
    // 19845 and 0.45 x 32000 = 14400, while at 48 kHz 0.45 would allow 21600 and the 20 kHz cap
    // decides.
    struct Case { double sampleRate; float asked; float heldTo; };
    for (const Case c : { Case { sr, 5.0f, 20.0f }, Case { sr, -100.0f, 20.0f }, Case { sr, 30000.0f, 20000.0f },
                          Case { 44100.0, 20000.0f, 19845.0f }, Case { 32000.0, 18000.0f, 14400.0f } })
    {
        LoopFilter asked, held;
        asked.prepare(c.sampleRate);
        held.prepare(c.sampleRate);
        asked.update(lowPass, c.asked, 0.7f);
        held.update(lowPass, c.heldTo, 0.7f);
        const auto a = run(asked, 2000);
        const auto h = run(held, 2000);
        // Comparing bits demands that the clamped frequency yields the very same coefficients as
        // asking for the limit itself, not merely a similar sound.
        EXPECT_EQ(std::memcmp(a.data(), h.data(), a.size() * sizeof(float)), 0) << c.asked;
    }
}

TEST(LoopFilter, TypeChangeCrossfadesOver15msFromTheMixInForce)
{
    // All types share one running filter, so a filter that was always of one type gives
    // each output, and the switching filter's output is a blend of them.
    const int fade = int(0.015 * sr); // 720 samples
    struct Case { int from; int to; };
    for (const Case c : { Case { off, lowPass }, Case { lowPass, highPass }, Case { bandPass, off } })
    {
        LoopFilter switching, before, after;
        for (LoopFilter* f : { &switching, &before, &after })
        {
            f->prepare(sr);
            f->update(f == &after ? c.to : c.from, 800.0f, 0.4f);
        }
        // All three filters take the same 100 ms first, so their states agree when the type
        // changes. Frequency and resonance stay as they were, which leaves the fade as the only
        // thing in motion.
        run(switching, 4800);
        run(before, 4800);
        run(after, 4800);
        switching.update(c.to, 800.0f, 0.4f);
        const auto y = run(switching, 2 * fade, 4800);
        const auto a = run(before, 2 * fade, 4800);
        const auto b = run(after, 2 * fade, 4800);
        int checked = 0;
        for (int i = 8; i < fade; i += 8)
        {
            const auto n = std::size_t(i);
            // The blend is y = a + w (b - a), so w is recovered by a division that is only
            // meaningful where the two outputs differ clearly.
            if (std::abs(b[n] - a[n]) > 1e-3f)
            {
                // Sample i already carries the weight (i + 1) / 720: 9 / 720 = 0.0125 at i = 8,
                // and 1 at i = 719.
                EXPECT_NEAR((y[n] - a[n]) / (b[n] - a[n]), double(i + 1) / fade, 0.01) << c.from << "->" << c.to;
                ++checked;
            }
        }
        // Keeps the test from passing because nearly every point was skipped; 89 points are
        // visited in all.
        EXPECT_GT(checked, 40);
        for (std::size_t n = std::size_t(fade); n < y.size(); ++n)
            ASSERT_NEAR(y[n], b[n], 1e-6f) << c.from << "->" << c.to;
    }
}

TEST(LoopFilter, QuickReturnStartsANewFadeFromTheMixReached)
{
    const int fade = int(0.015 * sr);
    LoopFilter switching, lp, hp;
    for (LoopFilter* f : { &switching, &lp, &hp })
    {
        f->prepare(sr);
        f->update(f == &hp ? highPass : lowPass, 800.0f, 0.4f);
    }
    const int half = fade / 2;
    run(lp, 4800), run(hp, 4800), run(switching, 4800);
    switching.update(highPass, 800.0f, 0.4f);
    run(switching, half, 4800), run(lp, half, 4800), run(hp, half, 4800);
    switching.update(lowPass, 800.0f, 0.4f); // half way: the high-pass weight is 0.5
    const auto y = run(switching, fade, 4800 + half);
    const auto a = run(lp, fade, 4800 + half);
    const auto b = run(hp, fade, 4800 + half);
    // The new fade scales down the high-pass weight that was reached, 360 / 720 = 0.5. At i = 360
    // that leaves 0.5 x (1 - 361 / 720), about 0.249. A fade restarted from the pure high-pass
    // would begin near 1 and make the output jump.
    const double reached = double(half) / fade;
    int checked = 0;
    for (int i = 8; i < fade; i += 8)
    {
        const auto n = std::size_t(i);
        if (std::abs(b[n] - a[n]) > 1e-3f)
        {
            EXPECT_NEAR((y[n] - a[n]) / (b[n] - a[n]), reached * (1.0 - double(i + 1) / fade), 0.01);
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
    EXPECT_NEAR(y.back(), a.back(), 1e-6f);
}

TEST(LoopFilter, FirstUpdateAfterResetTakesTypeAndCoefficientsAtOnce)
{
    LoopFilter used, fresh;
    used.prepare(sr);
    fresh.prepare(sr);
    used.update(highPass, 5000.0f, 1.0f);
    run(used, 3000);
    used.update(lowPass, 300.0f, 0.0f); // a fade and a glide now running
    // 100 samples are well short of the 720-sample fade, so reset() arrives with the blend, the
    // glide and the filter states all unfinished. Anything it left behind would break the bitwise
    // match with the fresh filter.
    run(used, 100);
    used.reset();
    used.update(bandPass, 1200.0f, 0.3f);
    fresh.update(bandPass, 1200.0f, 0.3f);
    const auto a = run(used, 2000);
    const auto b = run(fresh, 2000);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

TEST(LoopFilter, FrequencyGlidesWithA15msOnePole)
{
    // From 200 Hz to 4 kHz at high resonance: a tone at 4 kHz is not boosted at once,
    // but is after a few time constants.
    LoopFilter f;
    f.prepare(sr);
    f.update(bandPass, 200.0f, 1.0f);
    for (int i = 0; i < 4800; ++i)
        f.process(0.0f);
    f.update(bandPass, 4000.0f, 1.0f);
    double early = 0.0, late = 0.0;
    for (int i = 0; i < 9600; ++i)
    {
        const float y = std::abs(f.process(float(0.1 * sine(4000.0, i))));
        // The first 48 samples are 1 ms, in which a 15 ms one-pole covers only about 6 % of its
        // way. Samples past 7200 lie ten time constants on, where the gain of 8 at resonance 1
        // turns the 0.1 tone into 0.8.
        if (i < 48)
            early = std::max(early, double(y));
        if (i > 7200)
            late = std::max(late, double(y));
    }
    EXPECT_LT(early, 0.2);
    EXPECT_NEAR(late, 0.8, 0.05);
}

TEST(LoopFilter, NonFiniteAndExtremeInputStaysFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (int type : { off, lowPass, highPass, bandPass })
    {
        LoopFilter f, reference;
        f.prepare(sr);
        reference.prepare(sr);
        f.update(type, 2000.0f, 1.0f);
        reference.update(type, 2000.0f, 1.0f);
        // Not-a-number and infinities read as silence.
        for (float x : { std::numeric_limits<float>::quiet_NaN(), inf, -inf })
            ASSERT_EQ(f.process(x), reference.process(0.0f));
        // Matching outputs for bad samples are not enough: a bad value stored in the states would
        // only show later, so ordinary input follows and must match bit for bit.
        const auto a = run(f, 1000);
        const auto b = run(reference, 1000);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << type;

        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(std::isfinite(f.process(i % 2 ? std::numeric_limits<float>::max() : -3e38f))) << type;
        // A second of ordinary input after the extremes shows whether the states themselves
        // overflowed, since an infinity or NaN held there would keep coming out.
        for (float v : run(f, 48000))
            ASSERT_TRUE(std::isfinite(v)) << type;
    }
    LoopFilter f;
    f.prepare(sr);
    // A type beyond the last one ends up as band-pass, the highest valid value, and NaN settings
    // must still lead to usable coefficients.
    f.update(9, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(f.getType(), bandPass);
    for (float v : run(f, 2000))
        ASSERT_TRUE(std::isfinite(v));
}


// Half a minute of noise at the settings where the states' rounding would
// grow most (lowest frequency, highest resonance) and at the top: the fast
// state update stays within 1e-8 of the precise one, also after a change of
// type brings the states that Off kept to the output.
TEST(LoopFilter, FastStateUpdateStaysCloseToThePreciseOverHalfAMinute)
{
    struct Case
    {
        int type;
        float frequency, resonance;
    };
    for (const Case c : { Case { lowPass, 20.0f, 1.0f }, Case { bandPass, 20.0f, 1.0f }, Case { highPass, 20.0f, 0.0f },
                          Case { lowPass, 15000.0f, 1.0f }, Case { bandPass, 1200.0f, 0.4f }, Case { off, 20.0f, 1.0f } })
    {
        LoopFilter fast, precise;
        for (auto* f : { &fast, &precise })
        {
            f->prepare(sr);
            f->update(c.type, c.frequency, c.resonance);
        }
        precise.setPreciseMath(true);
        // The start value must not be zero, because the shifts and exclusive-ors below would then
        // give zero for ever. Being fixed, it makes each run repeat the same noise.
        std::uint32_t h = 0x9e3779b9u;
        double worst = 0.0;
        const int samples = 30 * 48000;
        for (int i = 0; i < samples; ++i)
        {
            // While Off passes the input through, the output tells nothing about the states.
            // Switching to low-pass for the last second exposes what they gathered in the 29
            // seconds before.
            if (c.type == off && i == samples - 48000)
                for (auto* f : { &fast, &precise })
                    f->update(lowPass, c.frequency, c.resonance);
            h ^= h << 13;
            h ^= h >> 17;
            h ^= h << 5;
            // The top 24 bits fit a float exactly and map to -1 up to just below 1 before scaling:
            // 12582912 / 8388608 - 1 = 0.5, which becomes 0.4.
            const float x = 0.8f * (static_cast<float>(h >> 8) / 8388608.0f - 1.0f);
            worst = std::max(worst, std::abs(static_cast<double>(fast.process(x)) - precise.process(x)));
        }
        EXPECT_LT(worst, 1.0e-8) << c.type << " at " << c.frequency << " Hz";
    }
}

} // namespace tsn
