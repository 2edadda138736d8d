#pragma once

#include <array>
#include <vector>

namespace tsn
{

// A chain of Schroeder allpass stages that smears the repeats.
//
// Four stages sit inside the feedback loop (the late two are moved by a slow
// oscillator so the wash never rings metallic); two sit after the output taps.
// An allpass delays the signal even at coefficient 0, so the chain reports its
// total stage length and the transport reads that much earlier.
template <int S>
class DiffuserChain
{
    static_assert(S == 2 || S == 4, "the engine uses a two-stage and a four-stage chain");

public:
    static constexpr int numStages = S;

    // Allocates and zeroes the stages; coefficient and target start at 0.
    void prepare(double sampleRate);

    // Silences the stages and restarts the oscillator; the coefficient jumps to its target.
    void reset();

    // Allpass coefficient wanted; reached with a 20 ms one-pole.
    void setAmountTarget(double target);
    double getAmountTarget() const noexcept { return amountTarget; }

    // Sum of the stage delays in samples: the chain's latency at any coefficient.
    double getTotalLength() const noexcept { return totalLength; }

    // With precise math off (the default), modulated reads interpolate in float
    // and the oscillator runs as four interleaved ones, each stepping four
    // samples at a time, so that a run's oscillator does not wait sample by
    // sample on the last.
    void setPreciseMath(bool precise) noexcept;

    float process(float x) noexcept;

    // Both channels of an engine at once. Chains prepared, reset and driven
    // alike share their coefficient, oscillator and write positions, so that
    // bookkeeping runs once; any other pair falls back to two process() calls.
    // Same results as process() on each.
    static void processPair(DiffuserChain& a, DiffuserChain& b, float& xa, float& xb) noexcept;
    // processPair() over n consecutive samples in place, stage by stage.
    static constexpr int maxRun = 256;
    static void processPairRun(DiffuserChain& a, DiffuserChain& b, float* xa, float* xb, int n) noexcept;
    // processPairRun() on both engines' chains (A-L, A-R, B-L, B-R): four
    // chains that move alike share the bookkeeping and the read positions in
    // the lanes of one register; otherwise pair by pair.
    static void processQuadRun(DiffuserChain* const* chains, float* const* x, int n) noexcept;

    // The coefficient for a control value: 0.68 x clamp(x, 0, 1)^0.7.
    static double amountFor(double x) noexcept;

private:
    bool movesWith(const DiffuserChain& other) const noexcept;
    // stepControl() over a run: the modulation (left unwritten where no stage
    // is modulated) and coefficient of each sample. Returns whether the chain
    // is plain for the whole run.
    bool controlRun(int n, double* m, float* g) noexcept;
    // The run of L chains that move alike, four samples at a time through
    // every stage, with the control their first chain worked out.
    template <int L, bool fast, bool plain>
    static void runInLanes(DiffuserChain* const* chains, float* const* x, const double* m, const float* g,
                           int n) noexcept;
    // runInLanes() with the paths chosen for the run.
    template <int L>
    static void runAll(DiffuserChain* const* chains, float* const* x, const double* m, const float* g, int n,
                       bool plain, bool precise) noexcept;
    // With precise math off, a chain settled at amount 0 is plain: each stage
    // passes its read on and keeps its input, the allpass at coefficient 0
    // without its arithmetic.
    bool isPlain() const noexcept { return !preciseMath && amount == 0.0 && amountTarget == 0.0; }
    // Takes over the coefficient, oscillator and step count of a chain it moves with.
    void copyControl(const DiffuserChain& other) noexcept;
    // Advances the coefficient and the oscillator; returns the modulation in samples.
    double stepControl() noexcept;
    // One step of the oscillator, renormalised now and then.
    void rotateOscillator() noexcept;
    // The interleaved oscillators' values for steps from + 1 to from + n, times
    // scale, into out; the lanes stepped.
    void oscillatorRun(unsigned long long from, int n, double scale, double* out) noexcept;
    // The interleaved oscillators where the single one stands after `steps` samples.
    void startInterleaved() noexcept;

    struct Stage
    {
        std::vector<float> buffer;
        int size = 32;
        int writeIndex = 0;
        int length = 32;
        bool modulated = false;
    };

    std::array<Stage, S> stages{};
    double sampleRate = 48000.0;
    double totalLength = 0.0;
    double amount = 0.0;
    double amountTarget = 0.0;
    double amountCoef = 0.0;
    double lfoC = 0.0;
    double lfoS = 1.0;
    double rotCos = 1.0;
    double rotSin = 0.0;
    int renormCountdown = 4096;
    // The fast path's oscillator: lane j holds the samples whose step count
    // is j modulo 4 and turns four samples' angle at each of them.
    std::array<double, 4> laneC {}, laneS {};
    double rot4Cos = 1.0;
    double rot4Sin = 0.0;
    double angle = 0.0; // per sample
    bool modulateLate = S == 4;
    bool preciseMath = false;
    // Samples processed since prepare() or reset(): with the same rate and
    // coefficient it pins down the oscillator and the write positions.
    unsigned long long steps = 0;
};

extern template class DiffuserChain<2>;
extern template class DiffuserChain<4>;

} // namespace tsn
