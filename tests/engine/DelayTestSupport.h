/*
 * Supplies the settings, input signals, render loops and measurements that engine tests combine. A
 * test takes a snapshot, makes an input, renders it block by block with the settings applied
 * before each block, then measures windows of the result. Windows are half open, from the first
 * index up to but not including the last, and their ends are clamped to the buffer. The render
 * loops do not reset the engine, so consecutive calls continue from its current state.
 */
#pragma once

// Helpers for the delay engine and dual engine tests: clean settings, signal
// makers and measurements taken from rendered audio.

#include "engine/DelayEngine.h"
#include "engine/EngineSnapshot.h"
#include "engine/TessaronEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tsn::testing
{

// The rate the engine tests render at.
constexpr double sr = 48000.0;

// A time in milliseconds as a whole number of samples at that rate.
inline size_t samples(double ms)
{
    return static_cast<size_t>(std::lround(ms * sr / 1000.0));
}

// Two channels of equal length; size() reads the left one and relies on that.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;

    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// A free-time Studio engine with nothing that colours or smears the repeats.
inline EngineSnapshot cleanEngine(float periodMs, float feedback = 0.0f)
{
    // Fields not set below, such as pitch and the filter, keep the defaults of EngineSnapshot.
    EngineSnapshot e;
    e.sync = false;
    e.time = periodMs;
    e.feedback = feedback;
    e.character = 0;
    e.age = 0.0f;
    e.noise = false;
    e.drive = 0.0f;
    e.diffuse = 0.0f;
    e.depth = 0.0f;
    return e;
}

// The plug-in's default settings for engine A or B.
inline EngineSnapshot defaultEngine(int index)
{
    // Any index other than 0 gives engine B. Sync is left at its default, so a test that wants
    // time to count has to turn it off itself.
    EngineSnapshot e;
    e.division = index == 0 ? 13 : 11;
    e.time = index == 0 ? 500.0f : 375.0f;
    e.feedback = index == 0 ? 0.38f : 0.25f;
    e.character = index == 0 ? 1 : 2;
    e.age = index == 0 ? 0.30f : 0.35f;
    e.drive = index == 0 ? 0.12f : 0.08f;
    e.diffuse = index == 0 ? 0.08f : 0.0f;
    e.depth = index == 0 ? 0.25f : -0.15f;
    e.level = index == 0 ? 0.0f : -3.0f;
    return e;
}

// Everything that costs time switched on.
inline EngineSnapshot busyEngine(int index)
{
    // Starts from the defaults and then overrides them, so the order matters: both engines end up
    // with character 1.
    EngineSnapshot e = defaultEngine(index);
    e.character = 1;
    e.filterType = 3;
    e.filterFreq = 1200.0f;
    e.filterRes = 0.4f;
    e.diffuse = 0.8f;
    e.pitch = 7.0f;
    e.pitchMode = 1;
    e.reverse = true;
    e.depth = 0.5f;
    return e;
}

// Global settings to go with the busy engines, with routing, ducking and mix all in use.
inline GlobalSnapshot busyGlobals()
{
    GlobalSnapshot g;
    g.routing = TessaronEngine::midSide;
    g.duckAmount = 0.6f;
    g.mix = 0.5f;
    g.revAtLeast1 = true;
    g.revAtLeast2 = true;
    return g;
}

// Deterministic white noise in [-amplitude, amplitude).
inline std::vector<float> noise(size_t n, float amplitude, std::uint32_t seed = 12345u)
{
    std::vector<float> out(n);
    // Setting the lowest bit keeps the state from being zero, where the shifts below would stay
    // for good. Seeds 2 and 3 therefore give the same noise.
    std::uint32_t x = seed | 1u;
    for (auto& s : out)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Reads the 32 bits as a signed number and divides by 2^31: 0x40000000 becomes 0.5 and
        // 0x80000000 becomes -1.
        s = amplitude * static_cast<float>(static_cast<std::int32_t>(x) * (1.0 / 2147483648.0));
    }
    return out;
}

// Starts at phase zero and computes each phase from the index, so rounding errors do not add up
// over long tones.
inline std::vector<float> sine(size_t n, double hz, double sampleRate, float amplitude = 0.5f)
{
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate));
    return out;
}

// The position must be less than n, so n has to be at least 1.
inline std::vector<float> impulse(size_t n, float amplitude = 0.5f, size_t at = 0)
{
    std::vector<float> out(n, 0.0f);
    out[at] = amplitude;
    return out;
}

// Runs one engine with the same settings for every block.
inline Stereo runEngine(DelayEngine& engine, const EngineSnapshot& e, const GlobalSnapshot& g,
                        const std::vector<float>& inLeft, const std::vector<float>& inRight, bool pingPong = false,
                        int block = 512)
{
    Stereo out(inLeft.size());
    for (size_t start = 0; start < inLeft.size(); start += static_cast<size_t>(block))
    {
        // The last block takes what is left: 1000 samples run as 512 and 488. The right input must
        // be at least as long as the left, which sets the count.
        const int n = static_cast<int>(std::min(static_cast<size_t>(block), inLeft.size() - start));
        engine.update(e, g);
        engine.process(inLeft.data() + start, inRight.data() + start, out.left.data() + start,
                       out.right.data() + start, n, pingPong);
    }
    return out;
}

// Runs the dual engine in place on a copy of the input.
inline Stereo runDual(TessaronEngine& engine, const EngineSnapshot& a, const EngineSnapshot& b,
                      const GlobalSnapshot& g, Stereo signal, int block = 512)
{
    // The signal was passed by value, so the caller's buffers stay as they were unless moved in.
    for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(block))
    {
        const int n = static_cast<int>(std::min(static_cast<size_t>(block), signal.size() - start));
        engine.beginBlock(a, b, g);
        engine.process(signal.left.data() + start, signal.right.data() + start, n);
    }
    return signal;
}

// An empty window gives 0, which passes any upper limit, so callers must choose windows inside the
// render.
inline float peakIn(const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

// Peak of a window of +-radius samples around `centre`.
inline float peakAround(const std::vector<float>& x, size_t centre, size_t radius = 8)
{
    // Indices are unsigned, so a centre nearer to the start than the radius begins at 0 instead of
    // wrapping round. A centre of 2400 covers 2392 to 2408.
    return peakIn(x, centre >= radius ? centre - radius : 0, centre + radius + 1);
}

// On a tie the earliest sample wins. Silence or an empty window returns the start index, so the
// level there has to be checked as well.
inline size_t argPeak(const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        if (std::abs(x[i]) > std::abs(x[best]))
            best = i;
    return best;
}

inline double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    // Clamped before use because the mean divides by the same length that was summed.
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// For amplitude ratios, so one half is about -6 dB. A ratio of zero gives minus infinity.
inline double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// Frequency from rising zero crossings (interpolated) within a window.
inline double frequencyIn(const std::vector<float>& x, size_t from, size_t to, double sampleRate)
{
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    int crossings = 0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
    {
        // Strictly below zero, then zero or above: a sample of exactly zero is counted once.
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Places the crossing on the line between the two samples: -0.25 followed by 0.75
            // crosses a quarter of the way along.
            const double at = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (firstCrossing < 0.0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // Crossings enclose one period fewer than their number. At 48 kHz, three of them at 10, 58 and
    // 106 span two periods in 96 samples, which is 1000 Hz.
    return sampleRate * (crossings - 1) / (lastCrossing - firstCrossing);
}

inline bool allFinite(const std::vector<float>& x)
{
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

} // namespace tsn::testing
