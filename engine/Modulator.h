#pragma once

#include "engine/EngineTypes.h"

#include <cstdint>

namespace tsn
{

// Delay-time modulation of one channel: wow, random drift, flutter, scrape
// and a very slow random swing, shaped by the channel's machine. The result,
// in samples, is added to every read position of the channel (positive m
// lengthens the delay). A new value is computed every 32 samples and
// interpolated linearly in between; only the scrape noise runs per sample.
// sin(2 pi phase) for any phase >= 0, within 1e-13 of the library's: a
// polynomial, for the modulators' fast path.
double sinTurns(double phase) noexcept;

class Modulator
{
public:
    static constexpr int controlInterval = 32;

    Modulator();

    // Sample-rate constants and the channel's own random sequence and start
    // phases. There is no reset: the modulator keeps running across resets.
    void prepare(double sampleRate, int channel, std::uint32_t seed);

    // Depth and rate targets for the machine in force. Age is clamped to
    // 0..1 and the period (seconds) to 0.02..10, as the machine keeps them.
    void setTargets(Character character, float age, double period) noexcept;

    // With precise math off (the default), a polynomial sine and scales
    // worked out once replace the library's sine and the divides.
    void setPreciseMath(bool precise) noexcept { preciseMath = precise; }

    // Next modulation value in samples; once per sample.
    double process() noexcept;
    // The next n values of process().
    void processRun(double* out, int n) noexcept;
    // processRun() on Count (2 or 4) modulators in step, such as both channels
    // of both engines: between control points their values climb in the lanes
    // of one register per pair. Same values as processRun() on each.
    template <int Count>
    static void processRuns(Modulator* const* modulators, double* const* out, int n) noexcept;

private:
    struct Parameters
    {
        float wowDepth = 0.0f;
        float wowRate = 1.0f;
        float drift = 0.0f;
        float flutter = 0.0f;
        float scrape = 0.0f;
        float slowRandom = 0.0f;
    };

    double nextRandom() noexcept;
    double controlValue() noexcept;
    // m plus one sample of the scrape noise.
    double scraped(double m) noexcept;

    double sampleRate = 48000.0;
    std::uint32_t rngState = 1;
    bool preciseMath = false;
    double controlStep = 0.0, wowScale = 0.0, flutterScaleA = 0.0, flutterScaleB = 0.0, driftScale = 0.0, slowScale = 0.0;

    Parameters target;
    Parameters current;
    float paramCoef = 0.0f;

    int countdown = 0;
    double lastValue = 0.0, nextValue = 0.0, value = 0.0, increment = 0.0;

    double wowPhase = 0.0, flutterPhaseA = 0.0, flutterPhaseB = 0.0;
    double driftCoef = 0.0, slowCoef = 0.0;
    double scrapeCoefA = 0.0, scrapeCoefB = 0.0;
    double driftNoise = 0.0, slowNoise = 0.0;
    double scrapeA = 0.0, scrapeB = 0.0;
};

} // namespace tsn
