#pragma once

#include <array>

#include <emmintrin.h>

namespace tsn
{

// The filter inside one channel's feedback loop: a trapezoidal state-variable
// filter that always runs; the type (0 Off, 1 LP, 2 HP, 3 BP) only picks its
// output, and a change of type crossfades over 15 ms. Frequency and resonance
// glide with a 15 ms one-pole.
class LoopFilter
{
public:
    LoopFilter();

    void prepare(double sampleRate) noexcept;
    // Clears the states; the next update() takes its type and coefficients at once.
    void reset() noexcept;

    // type 0 Off, 1 LP, 2 HP, 3 BP; frequency in Hz; resonance 0..1. Once per block.
    void update(int type, float frequency, float resonance) noexcept;

    // With precise math off (the default), the states move by their update
    // written out as one matrix, which waits less on the previous sample.
    void setPreciseMath(bool precise) noexcept { preciseMath = precise; }

    float process(float x) noexcept;

    // Both channels of an engine at once: filters with the same settings and
    // glide share their coefficient work and run the filter in the two lanes
    // of a double pair; anything else takes two process() calls. Same results
    // as process() on each.
    static void processPair(LoopFilter& a, LoopFilter& b, float& xa, float& xb) noexcept;
    // processPair() over n consecutive samples in place.
    static void processPairRun(LoopFilter& a, LoopFilter& b, float* xa, float* xb, int n) noexcept;
    // processPairRun() on two pairs (a0, a1) and (b0, b1) in one loop, so that
    // the two pairs' chains overlap. Same results.
    static void processQuadRun(LoopFilter& a0, LoopFilter& a1, LoopFilter& b0, LoopFilter& b1, float* xa0, float* xa1,
                               float* xb0, float* xb1, int n) noexcept;

    int getType() const noexcept { return type; }

private:
    bool movesWith(const LoopFilter& other) const noexcept;
    // Moves with the other and neither glide nor type fade moves: the
    // coefficients hold for a whole run.
    bool settledWith(const LoopFilter& other) const noexcept;
    // Keeps a settled chunk's states and writes its outputs, or redoes the
    // chunk sample by sample if a state stopped being finite. Off leaves y
    // unwritten and the inputs in place.
    static void finishSettledChunk(LoopFilter& a, LoopFilter& b, __m128d s1, __m128d s2, const double* y, float* fa,
                                   float* fb, int m, bool inputsFinite) noexcept;
    // c1..c3 and the state update's matrix from g and k.
    void computeCoefficients() noexcept;
    // The output picked by the type, or 0 beyond float range.
    float pick(double x, double low, double high, double band) const noexcept;

    using Weights = std::array<double, 4>; // input, low-pass, high-pass, band-pass

    static Weights oneHot(int t) noexcept;

    double sampleRate = 48000.0;
    double coefSmooth = 0.0;
    double g = 0.0;
    double k = 2.0;
    double gTarget = 0.0;
    double kTarget = 2.0;
    // c1..c3 as last computed, and the g and k they were computed from.
    double c1 = 1.0, c2 = 0.0, c3 = 0.0;
    // The state update from c1..c3: s1' = m11 s1 + (m12 s2 + n1 x), s2' = m22 s2 + (m21 s1 + n2 x).
    double m11 = 1.0, m12 = 0.0, m21 = 0.0, m22 = 1.0, n1 = 0.0, n2 = 0.0;
    double coefG = -1.0, coefK = -1.0;
    double s1 = 0.0;
    double s2 = 0.0;
    int type = 0;
    Weights oldWeights {};
    Weights newWeights {};
    double typeFade = 1.0;
    double typeFadeStep = 1.0;
    bool typeSet = false;
    bool preciseMath = false;
};

} // namespace tsn
