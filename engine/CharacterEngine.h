#pragma once

#include "engine/EngineTypes.h"

#include <cstdint>

namespace tsn
{

// The "machine" inside one channel's feedback loop: Studio (clean), Tape,
// Bucket (bucket-brigade) or Ghost (lo-fi). Coefficients change only in
// update(), once per block; the process calls run per sample and allocate nothing.
class CharacterEngine
{
public:
    CharacterEngine();

    // Sample-rate constants, random seed and a cleared state. The seed is made
    // odd, since a zero xorshift state would stick at zero.
    void prepare(double sampleRate, std::uint32_t seed) noexcept;
    // Clears the filter, envelope and noise states (the random state runs on).
    void reset() noexcept;

    // character: a tsn::Character index; age 0..1; feedback as a fraction
    // (1.2 = 120 %); period in seconds; loopSamples is the loop delay in samples.
    void update(int character, float age, bool noise, float feedback, double period, double loopSamples) noexcept;

    // Runs whichever machine is in force (Studio passes the sample through).
    float process(float x) noexcept;
    // process() over n samples (out may be in).
    void processRun(const float* in, float* out, int n) noexcept;
    // processRun() of two machines at once, left and right side by side in
    // the lanes of one register: the same floats as two processRun() calls.
    // Outputs must not overlap the inputs.
    static void processPairRun(CharacterEngine& left, CharacterEngine& right, const float* inLeft,
                               const float* inRight, float* outLeft, float* outRight, int n) noexcept;
    // processPairRun() of engines A and B at once, A-L, A-R, B-L, B-R (machines,
    // in and out in that order): in the four lanes of one register when they run
    // the same machine, engine by engine when they run two. The same floats as
    // processPairRun() of each.
    static void processQuadRun(CharacterEngine* const (&machines)[4], const float* const (&in)[4],
                               float* const (&out)[4], int n) noexcept;

    float processTape(float x) noexcept;
    float processBucket(float v) noexcept;
    float processGhost(float x) noexcept;

    // The library's functions and double filters wherever the machines
    // otherwise approximate (fastTanh(), float one-poles and hiss, Ghost's
    // float quantiser): the reference renders.
    void setPreciseMath(bool precise) noexcept { preciseMath = precise; }

    // What the delay modulation follows.
    int getCharacter() const noexcept { return character; }
    float getAge() const noexcept { return age; }
    double getPeriod() const noexcept { return period; }

private:
    template <int lanes>
    struct Lanes; // the machines side by side

    std::uint32_t nextBits() noexcept;
    double nextRandom() noexcept;
    // nextRandom() in float (fast path).
    float nextRandomFloat() noexcept;
    // One step of a noise one-pole towards the next random value.
    template <bool precise>
    float nextNoiseStep(float state, double coef) noexcept;
    // The next sample of the shared hiss, at its level; in float on the fast path.
    template <bool precise>
    float nextHiss() noexcept;
    template <bool precise>
    float tapeMachine(float x) noexcept;
    template <bool precise>
    float bucketMachine(float v) noexcept;
    template <bool precise>
    float ghostMachine(float x) noexcept;
    template <bool precise>
    void runOf(const float* in, float* out, int n) noexcept;
    void clearSignalState() noexcept;
    void updateSvfCoefs() noexcept;
    double whineSine() noexcept;
    static void whineSineStep(double phase, double step, double& sine, double& cosine, double& stepSin,
                              double& stepCos, double& rotationFor, int& countdown) noexcept;
    // A non-finite result clears the signal state so one fault cannot stick.
    float recover(float out) noexcept;

    double sampleRate = 48000.0;
    std::uint32_t rngState = 1;
    bool preciseMath = false;

    int character = static_cast<int>(Character::Studio);
    float age = 0.0f;
    double period = 0.5;
    double loopSamples = 0.0;
    bool noiseOn = false;
    float noiseBoost = 1.0f;

    // Tape
    float tapeDrive = 1.15f;
    float emphLp = 0.0f;
    float deemphLp = 0.0f;
    float lossLp1 = 0.0f;
    float lossLp2 = 0.0f;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double bumpS1 = 0.0, bumpS2 = 0.0;
    float burstAmount = 0.0f;
    float burstNoise = 0.0f;
    double burstPhase = 0.0;

    // Bucket
    double bbdG = 0.2;
    double svf1[2] = { 0.0, 0.0 };
    double svf2[2] = { 0.0, 0.0 };
    double damping1 = 1.6666666666666667;
    double damping2 = 1.1111111111111112;
    // The stage coefficients, derived from bbdG and the dampings whenever they change.
    double svfCoefs1[5] = { 1.0, 0.0, 0.0, 1.0, 0.0 };
    double svfCoefs2[5] = { 1.0, 0.0, 0.0, 1.0, 0.0 };
    float compEnv = 0.001f;
    float expEnv = 0.001f;
    float whineLevel = 0.0f;
    double whinePhase = 0.0;
    double whineStep = 0.0;
    // sin and cos of the whine phase, advanced by rotation (see whineSine()).
    double whineSin = 0.0, whineCos = 1.0;
    double whineStepSin = 0.0, whineStepCos = 1.0;
    double whineRotationFor = -1.0;
    int whineCountdown = 0;

    // Ghost
    double levels = 16384.0;
    double invLevels = 1.0 / 16384.0;
    double holdStep = 0.5;
    double holdPhase = 0.0;
    double aaCoef = 0.5;
    float aa1 = 0.0f;
    float aa2 = 0.0f;
    float held = 0.0f;
    float ghostEnv = 0.01f;
    float crackleAmount = 0.0f;
    float crackle = 0.0f;

    // Post filters of Tape and Ghost, and the noise shared by all machines.
    double lossTarget = 0.5;
    double lossCoef = 0.5;
    double lossSmooth = 1.0;
    float postLp1 = 0.0f;
    float postLp2 = 0.0f;
    float noiseLevel = 0.0f;
    float noiseState = 0.0f;

    double hissCoef = 0.0;
    double crackleCoef = 0.0;
    double burstCoef = 0.0;
    double emphCoef = 0.0;
    double envFast = 1.0;
    double envSlow = 1.0;
};

} // namespace tsn
