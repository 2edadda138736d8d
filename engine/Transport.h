#pragma once

#include "engine/DelayBuffer.h"
#include "engine/EngineTypes.h"

#include <algorithm>
#include <array>

namespace tsn
{

// The read side of one channel's delay line. Moves the loop delay to its
// target by gliding (Repitch) or by crossfading fixed-delay voices (Fade),
// crossfades the latency compensation, places the two output taps and plays
// the reversed repeats. Delays are in samples; it never writes the line.
//
// Per channel and sample: process(), or, in a block, processLoopTap() before the
// loop's write and readPlannedTaps() after it.
class Transport
{
public:
    struct Voice
    {
        double delay = 0.0;
        double ratio = 0.5;
        double fade = 0.0;     // 0..1
        double fadeStep = 0.0; // per sample
    };

    static constexpr int maxVoices = 4;

    Transport();

    // Sample-rate constants; lineSize is the size of the channel's line.
    void prepare(double sampleRate, int lineSize);

    // Snaps every smoothed value to the new targets (the first update after a
    // reset). The engine calls setTargets right after it.
    void snap(double delay, double ratio, double offset, double loopCompensation, double outputCompensation);

    // Once per block. Grow and shrink times are the Repitch glide time
    // constants in seconds.
    void setTargets(double delay, double ratio, TimeMode mode, double growTime, double shrinkTime,
                    double offset, double loopCompensation, double outputCompensation, bool reverse);

    // Per-sample smoothing, compensation crossfade, glide and voice fades.
    void advance() noexcept;

    // Fade mode: drops silent voices, keeps the newest; the delay in force
    // becomes the newest voice's delay. Does nothing in Repitch mode.
    void compactVoices() noexcept;

    // One whole sample: advance, the loop tap and the two output taps, with the
    // reversed repeats blended into the output taps (the loop tap is never reversed).
    void process(const DelayBuffer& line, double modulation, float& main, float& tap1, float& tap2) noexcept;

    // The output-tap reads of one sample, recorded so that they can run after
    // the loop has written the samples of a whole run.
    struct TapPlan
    {
        struct Read
        {
            float weight;
            double first;  // clamped delays of the two output taps
            double second;
        };
        // At most two compensation sets of maxVoices voices.
        std::array<Read, 2 * maxVoices> reads;
        int count = 0;
        // The loop tap's reads, summed before the writes.
        struct LoopRead
        {
            float weight;
            double delay;
        };
        std::array<LoopRead, 2 * maxVoices> loopReads;
        int loopCount = 0;
        bool reverse = false;
        float windowA = 0.0f, windowB = 0.0f;
        float reverseSin = 0.0f, reverseCos = 1.0f;
        double positionA = 0.0, positionB = 0.0;
    };

    // process() split for block processing: everything but the output-tap
    // reads, with the loop tap read as if the next write went to writePos.
    void processLoopTap(const DelayBuffer& line, int writePos, double modulation, float& main,
                        TapPlan& plan) noexcept;
    // processLoopTap() for the two channels of an engine, reading both lines at
    // once where both take the common path. Same results as processLoopTap() on each.
    static void processLoopTapPair(Transport& a, Transport& b, const DelayBuffer& lineA, const DelayBuffer& lineB,
                                   int writePosA, int writePosB, double modulationA, double modulationB,
                                   float& mainA, float& mainB, TapPlan& planA, TapPlan& planB) noexcept;
    // processLoopTapPair() for the n samples of a run whose loop writes start at
    // firstWriteA and firstWriteB, with the loop-tap reads gathered and read
    // together (two samples of both channels per call where `wide`). Same results.
    static void processLoopTapRun(Transport& a, Transport& b, const DelayBuffer& lineA, const DelayBuffer& lineB,
                                  int firstWriteA, int firstWriteB, const double* modulationA,
                                  const double* modulationB, int n, bool wide, float* mainA, float* mainB,
                                  TapPlan* planA, TapPlan* planB) noexcept;
    // readPlannedTapsPair() for the n samples of a run, after its writes; same results.
    static void readPlannedTapsRun(const DelayBuffer& lineA, const DelayBuffer& lineB, int firstWriteA,
                                   int firstWriteB, const TapPlan* planA, const TapPlan* planB, int n, bool wide,
                                   float* tap1A, float* tap2A, float* tap1B, float* tap2B) noexcept;
    // readPlannedTaps() on both channels; same results.
    static void readPlannedTapsPair(const DelayBuffer& lineA, const DelayBuffer& lineB, int writePosA,
                                    int writePosB, const TapPlan& planA, const TapPlan& planB, float& tap1A,
                                    float& tap2A, float& tap1B, float& tap2B) noexcept;
    // The output taps of a plan, as process() would have read them with the
    // next write at writePos.
    static void readPlannedTaps(const DelayBuffer& line, int writePos, const TapPlan& plan, float& tap1,
                                float& tap2) noexcept;
    // Bounds of every read position over the coming samples, given the bounds
    // of the modulation: the lowest loop-tap delay and the highest delay of any read.
    void readBounds(double lowestModulation, double highestModulation, double& lowestLoopTap,
                    double& highestRead) const noexcept;

    // True while advance() would change nothing but the reverse phase, with one
    // read set at full weight and no reverse: then a whole run reads at the
    // delays below and only the phase moves.
    bool isSteadyPlain() const noexcept;
    // True while advance() would change nothing and the output taps play only
    // the reverse grains: then a whole run's grains are planned at once.
    bool isSteadyReverse() const noexcept;
    // processLoopTapRun() for two steady reverse transports: the loop taps read
    // and the grains of the n samples kept for steadyReverseTapRun(). Same
    // results; n is at most maxRun.
    static void steadyReverseRun(Transport& a, Transport& b, const DelayBuffer& lineA, const DelayBuffer& lineB,
                                 int firstWriteA, int firstWriteB, const double* modulationA,
                                 const double* modulationB, int n, bool wide, float* mainA, float* mainB) noexcept;
    // readPlannedTaps() of the grains steadyReverseRun() kept, after the run's writes.
    void steadyReverseTapRun(const DelayBuffer& line, int firstWrite, int n, bool wide, float* tap1,
                             float* tap2) const noexcept;
    static constexpr int maxRun = 128;

    // For a steady plain transport: advance() n times.
    void advanceSteady(int n) noexcept;
    // advanceSteady() on two transports, their phases stepped side by side.
    static void advanceSteadyPair(Transport& a, Transport& b, int n) noexcept;
    // For a steady plain transport: asks the cache for the lines that
    // steadyOutputTapRun() will read, so that they arrive while the loop runs.
    void prefetchOutputTaps(const DelayBuffer& line, int firstWrite, const double* modulation, int n) const noexcept;
    // The same for the output taps of n planned samples.
    static void prefetchPlannedTaps(const DelayBuffer& line, int firstWrite, const TapPlan* plans, int n) noexcept;
    // For a steady plain transport, the reads of a run's n samples whose loop
    // writes start at firstWrite: the loop taps before the writes, the output
    // taps after them. The same values as processLoopTap() and readPlannedTaps().
    void steadyLoopTapRun(const DelayBuffer& line, int firstWrite, const double* modulation, int n, bool wide,
                          float* main) const noexcept;
    void steadyOutputTapRun(const DelayBuffer& line, int firstWrite, const double* modulation, int n, bool wide,
                            float* tap1, float* tap2) const noexcept;
    // steadyLoopTapRun() and steadyOutputTapRun() on both channels of an engine;
    // with the fast reads, both channels' taps in one pass. Same results.
    static void steadyLoopTapPair(const Transport& a, const Transport& b, const DelayBuffer& lineA,
                                  const DelayBuffer& lineB, int firstWriteA, int firstWriteB, const double* modulationA,
                                  const double* modulationB, int n, bool wide, float* mainA, float* mainB) noexcept;
    static void steadyOutputTapPair(const Transport& a, const Transport& b, const DelayBuffer& lineA,
                                    const DelayBuffer& lineB, int firstWriteA, int firstWriteB,
                                    const double* modulationA, const double* modulationB, int n, bool wide,
                                    float* tap1A, float* tap2A, float* tap1B, float* tap2B) noexcept;
    double loopTapDelay(double modulation) const noexcept
    {
        return std::min(currentDelay - loopComp + modulation, maxDelay);
    }
    void outputTapDelays(double modulation, double& first, double& second) const noexcept
    {
        const double outputShift = -loopComp - outputComp + currentOffset + modulation;
        first = std::min(currentDelay * currentRatio + outputShift, maxDelay);
        second = std::min(currentDelay + outputShift, maxDelay);
    }

    // Loop delay in force (in Fade mode the newest voice's, after compaction).
    double getCurrentDelay() const noexcept { return currentDelay; }
    double getTargetDelay() const noexcept { return targetDelay; }
    double getMaxDelay() const noexcept { return maxDelay; }
    double getCurrentRatio() const noexcept { return currentRatio; }
    double getCurrentOffset() const noexcept { return currentOffset; }
    TimeMode getMode() const noexcept { return mode; }

    double getLoopComp() const noexcept { return loopComp; }
    double getOutputComp() const noexcept { return outputComp; }
    double getPrevLoopComp() const noexcept { return prevLoopComp; }
    double getPrevOutputComp() const noexcept { return prevOutputComp; }
    double getCompFade() const noexcept { return compFade; }
    bool hasPendingComp() const noexcept { return pendingLoopComp >= 0.0; }

    int getVoiceCount() const noexcept { return voiceCount; }
    const Voice& getVoice(int index) const noexcept { return voices[static_cast<std::size_t>(index)]; }
    bool hasPendingDelay() const noexcept { return pendingDelay >= 0.0; }

    double getReverseAmount() const noexcept { return reverseAmount; }
    double getReversePhase() const noexcept { return reversePhase; }

private:
    bool onePlainSet() const noexcept { return mode == TimeMode::Repitch && compFade >= 1.0; }
    // True while advance() leaves every value as it is (one plain set, settled
    // glides, the reverse amount at its target).
    bool advanceIsIdle() const noexcept;

    void planVoice(double delay, double ratio, double loopCompensation, double outputCompensation,
                   double modulation, float weight, TapPlan& plan) const noexcept;
    // The plan of one sample after its advance, the loop tap's reads included.
    void planAfterAdvance(double modulation, TapPlan& plan) noexcept;
    void loopTapAfterAdvance(const DelayBuffer& line, int writePos, double modulation, float& main,
                             TapPlan& plan) noexcept;
    // The reverse grains of a plan; advances the reverse phase.
    void planReverse(double modulation, TapPlan& plan) noexcept;
    // The forward read of one full-weight voice (none once reverse has taken over).
    void planForwardRead(double modulation, TapPlan& plan) const noexcept;
    // planReverse() on both channels, the two windows turned in the lanes of one
    // register where both go on turning. Same results.
    static void planReversePair(Transport& a, Transport& b, double modulationA, double modulationB, TapPlan& planA,
                                TapPlan& planB) noexcept;
    // True while the next reverse window comes from turning the last one.
    bool windowTurns() const noexcept;
    // planReversePair() for the n samples of a run over which both advances are
    // idle: the windows turned with the state kept in registers. Same results.
    static void planReverseRun(Transport& a, Transport& b, const double* modulationA, const double* modulationB,
                               int n, TapPlan* planA, TapPlan* planB) noexcept;
    // One sample's grains of both channels, a's in the low lanes: the phase
    // they are read at, their positions and windows.
    struct ReverseLanes
    {
        __m128d phase, positionA, positionB;
        __m128 windowA, windowB;
    };
    // planReverseRun() handing each sample's grains to emit(k, lanes), or,
    // where a window does not turn, calling fallback(k).
    template <typename Fallback, typename Emit>
    static void planReverseRunWith(Transport& a, Transport& b, const double* modulationA, const double* modulationB,
                                   int n, Fallback&& fallback, Emit&& emit) noexcept;
    // A steady reverse run's grains, from steadyReverseRun() to steadyReverseTapRun(),
    // and the phase each sample's grains were placed at.
    static constexpr int grainChunk = 64;
    struct Grains
    {
        std::array<double, maxRun> phase {};
        std::array<double, maxRun> positionA {}, positionB {};
        std::array<float, maxRun> windowA {}, windowB {};
        float reverseSin = 0.0f, reverseCos = 1.0f;
    };
    Grains grains;
    // reverseGrains()'s positions of the n samples whose phases are kept, the
    // delay and offset settled.
    void placeGrains(const double* modulation, int n) noexcept;
    // processLoopTapRun()'s plan of n samples with both advances idle: the loop
    // taps' delays and the output taps' plans.
    static void planIdleRun(Transport& a, Transport& b, const double* modulationA, const double* modulationB, int n,
                            double* delaysA, double* delaysB, TapPlan* planA, TapPlan* planB) noexcept;
    void planSet(double loopCompensation, double outputCompensation, double modulation, float gain,
                 TapPlan& plan) const noexcept;
    void startVoice(double delay, double ratio) noexcept;
    DelayBuffer::SteadyReads<1> steadyLoopReads(const DelayBuffer& line, int firstWrite, const double* modulation,
                                                float* main) const noexcept;
    DelayBuffer::SteadyReads<2> steadyOutputReads(const DelayBuffer& line, int firstWrite, const double* modulation,
                                                  float* tap1, float* tap2) const noexcept;
    Voice& newestVoice() noexcept { return voices[static_cast<std::size_t>(voiceCount - 1)]; }

    double sampleRate = 48000.0;
    double maxDelay = 0.0;
    double fadeLength = 0.0;
    double offsetCoef = 0.0;
    double ratioCoef = 0.0;

    TimeMode mode = TimeMode::Repitch;
    double targetDelay = 0.0, currentDelay = 0.0;
    double targetRatio = 0.5, currentRatio = 0.5;
    double targetOffset = 0.0, currentOffset = 0.0;

    double loopComp = 0.0, outputComp = 0.0;
    double prevLoopComp = 0.0, prevOutputComp = 0.0;
    double compFade = 1.0, compFadeStep = 0.0;
    double pendingLoopComp = -1.0, pendingOutputComp = 0.0;

    double growCoef = 0.0, shrinkCoef = 0.0;

    std::array<Voice, maxVoices> voices {};
    int voiceCount = 1;
    double pendingDelay = -1.0, pendingRatio = 0.5;

    double reverseTarget = 0.0;
    double reverseAmount = 0.0, reverseStep = 0.0;
    double reversePhase = 0.0;

    // Cached per-sample values that change only when their input does.
    double reverseGainsFor = -1.0;
    float reverseSin = 0.0f, reverseCos = 1.0f;
    double phaseStepFor = -1.0;
    double phaseStep = 0.0;

    // Read positions and windows of the two reverse grains; advances the window.
    void reverseGrains(double halfLoopDelay, double modulation, double& positionA, double& positionB,
                       float& windowA, float& windowB) noexcept;
    void advanceReversePhase(double halfLoopDelay) noexcept;
    bool windowValid = false;
    double windowPhase = 0.0;
    double windowSin = 0.0, windowCos = 1.0;
    double windowStepFor = -1.0;
    double windowStepSin = 0.0, windowStepCos = 1.0;
    int windowCountdown = 0;
};

} // namespace tsn
