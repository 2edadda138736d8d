#pragma once

#include "engine/CharacterEngine.h"
#include "engine/DcBlocker.h"
#include "engine/DelayBuffer.h"
#include "engine/DiffuserChain.h"
#include "engine/EngineSnapshot.h"
#include "engine/LoopFilter.h"
#include "engine/Modulator.h"
#include "engine/PitchShifter.h"
#include "engine/Transport.h"

#include <array>
#include <cstdint>
#include <memory>

namespace tsn
{

// One stereo delay engine. The loop delay is two echo periods long: the first
// output tap sits one period back (later with swing), the second two periods.
// Per block: update() once, then process() once or in chunks.
class DelayEngine
{
public:
    DelayEngine();

    // Sizes and seeds everything, then resets. Allocates.
    void prepare(double sampleRate, std::uint32_t seed);
    // Clears all audio; the next update() snaps every ramp to its target.
    void reset() noexcept;
    void update(const EngineSnapshot& engine, const GlobalSnapshot& global) noexcept;
    // Inputs are only read and outputs only written; an input array may be shared
    // by both channels but never with an output. Silence until prepared.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count,
                 bool pingPong) noexcept;

    // One engine's inputs and outputs for processPair().
    struct Channels
    {
        const float* inLeft;
        const float* inRight;
        float* outLeft;
        float* outRight;
    };
    // process() on two engines at once, for routings where neither feeds the
    // other: both advance run by run by the shorter of their run lengths, and
    // their recursive stages share loops so that the chains overlap. Same
    // output as process() on each.
    static void processPair(DelayEngine& a, DelayEngine& b, const Channels& ioA, const Channels& ioB, int count,
                            bool pingPong) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    // The library's functions wherever the engine otherwise approximates
    // (fastTanh() in every saturator and the like): renders to measure the fast
    // path against.
    void setPreciseMath(bool precise) noexcept;
    double getSampleRate() const noexcept { return sampleRate; }
    // The period in force (half the left loop delay), ms.
    double getDelayMs() const noexcept;
    // Peak follower of the engine's output.
    float getActivity() const noexcept { return activity; }
    // Very short delays bypass the diffusers so that their time stays exact.
    bool isShortMode() const noexcept { return shortMode; }
    int getCharacter() const noexcept { return character; }

private:
    struct Smoothed
    {
        float target = 0.0f;
        float value = 0.0f;

        void snap() noexcept { value = target; }
        void step(float coef) noexcept { value += (target - value) * coef; }
    };

    static constexpr int channels = 2;
    // Longest run of samples that each stage processes before the next starts.
    static constexpr int maxRun = 128;
    static_assert(maxRun <= Transport::maxRun);

    // Per-sample values of one run, stage by stage.
    struct Run
    {
        std::array<std::array<float, maxRun>, 12> fast {}; // the FastRamp values
        std::array<float, maxRun> machineFade {}, freeze {}, pitchMix {}, shortAmount {}, ping {};
        std::array<std::array<double, maxRun>, channels> modulation {};
        std::array<std::array<float, maxRun>, channels> x {}, main {}, v {}, y {}, f {}, d {}, tap1 {}, tap2 {}, u {}, z {}, w {};
        std::array<std::array<Transport::TapPlan, maxRun>, channels> plans {};
        std::array<std::array<double, maxRun>, channels> first {}, second {}; // steady output-tap delays
        std::array<int, channels> firstWrite {};
        bool steady = false;
        bool steadyReverse = false;
        // What a settled ramp's array holds: its value, that far. The fast
        // ramps, then machine fade, freeze, pitch mix, short mix and ping.
        struct Held
        {
            float value = 0.0f;
            size_t length = 0;
        };
        std::array<Held, 12 + 5> held {};
    };

    // How many samples from here can run stage by stage: every loop-tap read
    // of the run must lie before the run's first write, and no output-tap
    // read may reach what the run's writes overwrite.
    int runLength(int available) const noexcept;
    // process() on one engine (count 1) or two in lockstep (count 2).
    static void processEngines(DelayEngine* const* engines, const Channels* io, int count, int samples,
                               bool pingPong) noexcept;
    // One run of n samples of each engine, stage by stage; the recursive
    // stages of two engines run in one loop.
    static void processRuns(DelayEngine* const* engines, const Channels* io, int count, int n) noexcept;
    void stepRamps(int n) noexcept;
    // The modulation ahead of the runs, for engines in step together.
    static void runModulators(DelayEngine* const* engines, int count, int available) noexcept;
    // The stages of a run, in order, between the ones that engines share.
    void runInputAndLoopTaps(const Channels& io, int n) noexcept;
    void runMachineFade(int n) noexcept;
    // The loop's drive, up to its diffusers, and what follows them.
    void runLoopMiddle(int n) noexcept;
    void runLoopEnd(int n) noexcept;
    void runWriteAndOutputTaps(int n) noexcept;
    void runOutputStage(const Channels& io, int n) noexcept;
    static void runDepthFilters(DelayEngine* const* engines, int count, int n) noexcept;
    static void runActivity(DelayEngine* const* engines, const Channels* io, int count, int n) noexcept;

    bool prepared = false;
    double sampleRate = 48000.0;

    std::array<DelayBuffer, channels> lines;
    std::array<Transport, channels> transports;
    std::array<CharacterEngine, channels> machines;
    std::array<CharacterEngine, channels> previousMachines;
    std::array<Modulator, channels> modulators;
    std::array<LoopFilter, channels> loopFilters;
    std::array<DiffuserChain<4>, channels> loopDiffusers;
    std::array<PitchShifter, channels> pitchShifters;
    std::array<DcBlocker, channels> dcBlockers;
    std::array<DiffuserChain<2>, channels> outputDiffusers;

    int character = static_cast<int>(Character::Studio);
    float machineFade = 1.0f;
    bool firstUpdate = true;
    bool preciseMath = false;
    bool wideReads = false;
    bool pitchActive = false;
    bool shortMode = false;
    bool revAtLeast1 = false;
    bool revAtLeast2 = false;
    bool monoInput = false;
    bool snapPing = false;
    // Of the process() call under way.
    float pingTarget = 0.0f;
    bool crossTaps = false;
    float pingAmount = 0.0f;
    float shortTarget = 0.0f;
    float shortAmount = 0.0f;
    float shortStep = 1.0f / 1440.0f;

    // The 20 ms ramps sit side by side so that one loop steps them all.
    enum FastRamp : size_t
    {
        feedback,
        on,
        driveGain,
        driveMix,
        level,
        width,
        panLeft,
        panRight,
        depthGain,
        depthLpCoef,
        depthLpMix,
        presence,
        fastRampCount
    };
    std::array<float, fastRampCount> rampTarget {};
    std::array<float, fastRampCount> rampValue {};
    // 30 ms ramps.
    Smoothed freeze;
    Smoothed pitchMix;

    float widthScale = 1.0f;
    float depthDiffuse = 0.0f;
    std::array<float, channels> depthLp1 {};
    std::array<float, channels> depthLp2 {};
    std::array<float, channels> presenceLp {};
    float presenceCoef = 0.0f;
    float rampCoefFast = 0.0f;
    float rampCoefSlow = 0.0f;
    float activity = 0.0f;

    std::unique_ptr<Run> run;
    // Modulation computed ahead within one process() call, not yet used.
    int modulationAhead = 0;
};

} // namespace tsn
