#pragma once

#include "engine/DelayEngine.h"
#include "engine/EngineSnapshot.h"

#include <array>
#include <atomic>
#include <vector>

namespace tsn
{

// The whole sound path between the host's input and output: engines A and B
// in one of four routings, then ducking, dry/wet mix, output width, output
// gain and the click-free bypass crossfade. Processes in place.
//
// Per block the processor calls beginBlock() with its three snapshots, then
// process().
class TessaronEngine
{
public:
    // Slots of the values published for the editor.
    enum class Published : int
    {
        delayMsA = 0,  // period in force, ms
        delayMsB,
        activityA,     // output peak follower
        activityB,
        duckGain,      // 1 = no ducking
        inputPeak,     // of the last process() call
        freeze,        // written by the processor
        tempo,         // bpm, written by the processor
        shortModeA,    // 1 while diffusion is bypassed for a very short delay
        shortModeB
    };
    static constexpr int publishedCount = 10;

    enum Routing : int
    {
        dual = 0,
        pingPong = 1,
        serial = 2,
        midSide = 3
    };

    TessaronEngine();

    // Sizes everything for the host's block size (chunks of max(blockSize, 16)).
    // A sample rate that is not a positive finite number leaves the engine
    // unprepared: it then outputs silence.
    void prepare(double sampleRate, int blockSize);
    bool isPrepared() const noexcept { return prepared; }
    // Both engines use the library's functions (see DelayEngine::setPreciseMath).
    void setPreciseMath(bool precise) noexcept
    {
        engineA.setPreciseMath(precise);
        engineB.setPreciseMath(precise);
    }
    double getSampleRate() const noexcept { return sampleRate; }

    // One block's settings from the processor's snapshots: routing, side width,
    // both engine updates (pan 0 in Mid/Side), the global targets, the snap of
    // the first block after prepare, and the freeze and tempo slots.
    void beginBlock(const EngineSnapshot& a, const EngineSnapshot& b, const GlobalSnapshot& g) noexcept;

    // Processes both channels in place; any length, cut into chunks of the prepared block size.
    void process(float* left, float* right, int numSamples) noexcept;

    float getPublished(Published slot) const noexcept
    {
        return published[static_cast<size_t>(slot)].load(std::memory_order_relaxed);
    }
    void setPublished(Published slot, float v) noexcept
    {
        published[static_cast<size_t>(slot)].store(v, std::memory_order_relaxed);
    }

    DelayEngine engineA;
    DelayEngine engineB;

    // Written on the render thread, read by the editor without locks.
    std::array<std::atomic<float>, publishedCount> published;

private:
    struct Smoothed
    {
        float target;
        float value;
    };

    void setRouting(int newRouting) noexcept;
    // Into or out of Mid/Side the wet matrix and the engines' inputs change at once:
    // such a change dips the wet path and the engines' inputs, switches at silence
    // and ramps them back.
    static bool switchNeedsDip(int from, int to) noexcept { return from != to && (from == midSide || to == midSide); }
    void updateEngines() noexcept;
    // The dip gain for the next n samples into routeGain; returns the sample at
    // which the pending routing takes over (n if none).
    int planRouteDip(int n) noexcept;
    void runRouting(const float* inL, const float* inR, float* wetL, float* wetR, int from, int to) noexcept;
    void setDuck(float amount, float attackCoef, float releaseCoef) noexcept;
    // Jumps the output ramps to their targets (the first block after prepare).
    void snapToTargets() noexcept;
    void processChunk(float* left, float* right, int n, float& peak) noexcept;
    // One step of the ducker for the input's peak; returns its gain.
    float duck(float inputPeak) noexcept;
    // duck() over a chunk with settled ramps: the wet gains into wetGainBuffer,
    // dipped where a routing change dips, and the input's peak.
    void duckRun(int n, bool dipping, float& peak) noexcept;
    // The dry/wet mix, width, gain and bypass of a chunk with settled ramps and
    // the wet gains in wetGainBuffer.
    void mixSettled(float* left, float* right, int n) noexcept;
    // The mix of one sample with the ramps where they are.
    void mixOne(float inL, float inR, float wetL, float wetR, float wetGain, float& left, float& right) const noexcept;
    void publishAfterProcess(float inputPeak) noexcept;

    bool prepared = false;
    double sampleRate = 48000.0;
    int maxBlock = 0;

    double duckSampleRate = 48000.0;
    float duckAttackCoef = 0.01f;
    float duckReleaseCoef = 0.001f;
    float duckAmount = 0.0f;
    float duckEnv = 0.0f;
    float duckGain = 1.0f;
    float duckGainCoef = 0.01f;

    int routing = dual;        // in force
    int pendingRouting = dual; // asked for; taken over at the bottom of a dip
    bool pingPongOn = false;
    float routeDip = 1.0f;     // 1 = full, 0 = bottom of the dip (linear; shaped when applied)
    float routeDipStep = 1.0f / 192.0f;
    EngineSnapshot lastA, lastB;
    GlobalSnapshot lastGlobal;

    Smoothed dry { 1.0f, 1.0f };
    Smoothed wet { 0.44f, 0.44f };
    Smoothed outGain { 1.0f, 1.0f };
    Smoothed outWidth { 1.0f, 1.0f };
    Smoothed bypassMix { 0.0f, 0.0f };
    Smoothed sideWidth { 1.0f, 1.0f };
    float sideStep = 1.0f / 960.0f;
    float rampCoef = 0.01f;
    bool firstBlock = true;

    // Two channels of maxBlock samples each.
    std::array<std::vector<float>, 2> wetBuffer;
    std::array<std::vector<float>, 2> engineBBuffer;
    std::array<std::vector<float>, 2> inputBuffer;
    std::array<std::vector<float>, 2> midSideBuffer;
    std::array<std::vector<float>, 2> dippedInputBuffer;
    std::vector<float> routeGain;
    std::vector<float> wetGainBuffer;
};

} // namespace tsn
