#pragma once

#include <cstdint>
#include <emmintrin.h>
#include <vector>

namespace tsn
{

// Two-grain delay-line pitch shifter for the feedback loop, so every repeat is
// shifted once more than the one before.
//
// Two read heads half a grain apart sweep a short line at the speed the ratio
// asks for, each under a half-sine window. Quartz (mode 0): 60 ms grains, the
// ratio jumps at once, grain restarts get a little jitter. Slide (mode 1): 45 ms
// grains, the ratio glides (80 ms), restarts are exact. A mode change crossfades
// the old and the new grain set over 30 ms.
class PitchShifter
{
public:
    static constexpr int quartzMode = 0;
    static constexpr int slideMode = 1;

    void prepare(double sampleRate, std::uint32_t seed);
    void reset();

    // Once per block: mode (0 Quartz, anything else Slide) and shift in semitones (+-24).
    void update(int pitchMode, double semitones);

    float process(float x) noexcept;

    // On: the arithmetic the reference renders pin. Off (the default):
    // the grains are read and windowed in float and the window turns' series
    // multiply where they divided; the grain positions and the windows' recursion
    // stay in double, within a few 1e-8 of the precise output.
    void setPreciseMath(bool precise) noexcept;

    // sin and cos of a window's turn below 0.05 rad as the fast path takes them.
    static void fastTurn(double angle, double& s, double& c) noexcept;

    // A whole run in place: d[k] += (process(d[k]) - d[k]) * amount[k] wherever
    // amount[k] > 0.001, with the same results as those calls one by one.
    void processRun(float* d, const float* amount, int n) noexcept;
    // processRun() on the two channels of an engine under one mix. While both glide
    // alike, the glide's steps are worked out once and their grains run side by side;
    // the same results as processRun() on each. `wide` puts all four grains in one
    // register; only where DelayBuffer::hasWideVectors().
    static void processRunPair(PitchShifter& a, PitchShifter& b, float* dA, float* dB, const float* amount, int n,
                               bool wide) noexcept;

    // Delay of the grain centre in samples (0.03 x sample rate + 4): the latency the
    // engine compensates while pitch is on.
    double getLatency() const noexcept { return set.grainLength * 0.5 + set.baseDelay; }

private:
    struct GrainSet
    {
        bool quartz = true;
        double grainLength = 0.0;
        double baseDelay = 0.0;
        double phaseA = 0.25;
        double phaseB = 0.75;
    };

    double grainLengthFor(bool isQuartz) const noexcept;
    double baseDelayFor(double length) const noexcept;
    std::uint32_t nextRandom() noexcept;
    double restartJitter(bool isQuartz) noexcept;
    // Restarts a grain that left [0, 1) from the other one; returns whether any did.
    bool restartGrains(double& a, double& b, bool isQuartz) noexcept;
    float readGrain(double phase, const GrainSet& grains) const noexcept;
    // readGrain() in float on the fast path.
    float readGrainFast(double phase) const noexcept;
    // The two grains of the set in force for a sample whose next write goes to
    // writePos, each under its window: readGrain() in the two lanes.
    template <bool fast>
    float readWindowedPair(int writePos, __m128d phases, __m128d windows) const noexcept;
    void processEach(float* d, const float* amount, int n) noexcept;

    static constexpr int glideChunk = 64;
    // The grain increment of each sample of a chunk and the window turns a glide
    // asks for.
    struct GlideSteps
    {
        alignas(16) double inc[glideChunk];
        double turnSin[glideChunk];
        double turnCos[glideChunk];
        double stepSin[glideChunk];
        double stepCos[glideChunk];
        bool large[glideChunk]; // an angle past the series' range: the library's sin and cos
        bool gliding = false;   // the step changes somewhere in the chunk
    };
    // One channel's grains through a run. Lanes: grain A, grain B.
    struct GrainLanes
    {
        __m128d phases, sines, cosines;
        __m128d stepSin, stepCos; // the cached step's turn
        int countdown;
    };
    // Whether a whole run of n samples, all mixed in, can take runWhole().
    bool runsWhole(int n) const noexcept;
    // Whether the ratio and the window step move the same way in both, over lines alike.
    bool glidesAs(const PitchShifter& other) const noexcept;
    // The ratio over the next count samples and the steps it makes; previous is the
    // step of the sample before. `wide`: the series four samples per instruction.
    template <bool fast>
    void planGlide(double previous, int count, GlideSteps& g, bool wide) noexcept;
    // The turns and steps of the first count samples, whose steps g.inc holds.
    template <bool fast>
    static void seriesOfSteps(double previous, int count, GlideSteps& g, bool wide) noexcept;
    template <bool fast>
    static void glideSeriesWide(double previous, int count, GlideSteps& g) noexcept;
    // readWindowedPair() of two channels with lines alike; writes their two samples to out.
    template <bool fast>
    static void readWindowedFour(const float* dataA, const float* dataB, int m, int writeA, int writeB,
                                 __m128d length, __m128d base, const GrainLanes& a, const GrainLanes& b,
                                 float* out) noexcept;
    static void turnLanes(GrainLanes& l, __m128d turnSin, __m128d turnCos) noexcept;
    // The window steps that call the library: an angle past the series' range
    // (largeTurn), else exact windows after a restart or a resync interval.
    template <bool fast>
    [[gnu::noinline, gnu::cold]] static GrainLanes rareWindowStep(GrainLanes l, bool largeTurn, double inc,
                                                                  double previous) noexcept;
    // The window steps of process() at sample j of a chunk; previous is the step before.
    template <bool fast>
    static void stepWindows(GrainLanes& l, bool restarted, bool changed, double inc, double previous,
                            const GlideSteps& g, int j) noexcept;
    void restartLanes(GrainLanes& l) noexcept;
    // A run's inputs into the line and the grains' state into lanes; endLanes() stores
    // them back after n samples.
    GrainLanes beginLanes(const float* d, int n) noexcept;
    void endLanes(const GrainLanes& l, int n, double lastStep, double lastRatio) noexcept;
    template <int C, bool fast>
    static void runWhole(PitchShifter* const (&s)[C], float* const (&d)[C], const float* amount, int n) noexcept;
    template <bool fast>
    static void runPairWide(PitchShifter& a, PitchShifter& b, float* dA, float* dB, const float* amount,
                            int n) noexcept;

    double sampleRate = 48000.0;
    std::vector<float> line;
    int mask = 0;
    int writeIndex = 0;

    GrainSet set;    // in force
    GrainSet oldSet; // being faded out after a mode change

    double ratio = 1.0;
    double ratioTarget = 1.0;
    double ratioCoef = 0.0;

    double setFade = 1.0;
    double setFadeStep = 0.0;

    // (sin, cos) of each window, advanced by rotation between exact recomputations.
    double windowASin = 0.0;
    double windowACos = 1.0;
    double windowBSin = 0.0;
    double windowBCos = 1.0;
    double stepSin = 0.0;
    double stepCos = 1.0;
    double stepCached = 1.0e9;
    int resyncCountdown = 0;

    std::uint32_t rngState = 1;
    bool preciseMath = false;
};

} // namespace tsn
