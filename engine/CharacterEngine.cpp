/*
 * Colours audio sample by sample as one of four machines: a plain pass-through, a saturating tape,
 * a companded low-pass with a clock whine, or a level-relative quantiser with sample and hold.
 * prepare() sets the rate-dependent constants and clears the states, update() turns the settings
 * into the chosen machine's coefficients, and the process calls then advance filters, envelopes,
 * phases and the random generator held in the engine. processPairRun() and processQuadRun() load
 * two or four engines into SSE2 lanes, run them together and write the states back, and fall back
 * to smaller groups when the lanes cannot share a path. The scalar machines and the lane runs are
 * two writings of the same arithmetic on the same members, so a change to one has to be made in
 * the other, down to the order of the random draws.
 */
#include "engine/CharacterEngine.h"

#include "engine/FastTanh.h"
#include "engine/Xorshift.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <functional>
#include <type_traits>

namespace tsn
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

// The machine is held as an int, so these integer forms serve as the switch labels and as the kind
// constant of the lane runs.
constexpr int studio = static_cast<int>(Character::Studio);
constexpr int tape = static_cast<int>(Character::Tape);
constexpr int bucket = static_cast<int>(Character::Bucket);
constexpr int ghost = static_cast<int>(Character::Ghost);

// Coefficient c for s += (x - s) * c with its corner at hz. For example 3000 Hz at 48000 gives 1 -
// exp(-0.3927), about 0.325. The result stays below 1 however high hz is, so the filter cannot
// overshoot.
double onePoleCoef(double hz, double sampleRate)
{
    return 1.0 - std::exp(-twoPi * hz / sampleRate);
}

// Trapezoidal (zero-delay feedback) state-variable low-pass stage; c holds
// 1 / (1 + g (g + damping)), g times that and g squared times that.
double svfLowPass(double in, const double (&c)[5], double (&s)[2]) noexcept
{
    const double c1 = c[0];
    const double c2 = c[1];
    const double c3 = c[2];
    // Taking the second integrator's state off the input first lets the two outputs be solved
    // directly, without a sample of delay in the feedback.
    const double t = in - s[1];
    const double band = c1 * s[0] + c2 * t;
    const double low = s[1] + c2 * s[0] + c3 * t;
    // Both outputs have to be known before the states move: each new state is twice the output
    // less the old state, which is the trapezoidal rule.
    s[0] = 2.0 * band - s[0];
    s[1] = 2.0 * low - s[1];
    return low;
}

// The same stage with the state updates folded into c[3] = 2 c1 - 1 and
// c[4] = 2 c2: three operations fewer, the same filter to double's rounding.
double svfLowPassFolded(double in, const double (&c)[5], double (&s)[2]) noexcept
{
    const double t = in - s[1];
    // This is the change of the low-pass output. It needs the old s[0], so s[0] has to be updated
    // after it.
    const double u = c[1] * s[0] + c[2] * t;
    const double low = s[1] + u;
    // Equal to 2 low - s[1], since low is s[1] + u.
    s[1] = low + u;
    s[0] = c[3] * s[0] + c[4] * t;
    return low;
}

// Guards the recursive filters: a single NaN or infinity let into a state would come back in each
// later output.
float finiteOrZero(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}
} // namespace

// Leaves a new engine with usable constants and cleared states even before the real sample rate is
// known.
CharacterEngine::CharacterEngine()
{
    prepare(48000.0, 1);
}

// A rate of zero, below zero or NaN becomes 48000. The machine-specific coefficients depend on the
// rate too but are computed in update(), so update() has to follow before the next processing.
void CharacterEngine::prepare(double newSampleRate, std::uint32_t seed) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // An xorshift generator that holds zero stays at zero, so the lowest bit is forced on. An even
    // seed therefore gives the same sequence as the odd one after it: 2 and 3 both start from 3.
    rngState = seed | 1u;

    // A time constant of 20 ms: at 48000 the step is 1/960, so about 63 % of a change is done
    // after 960 samples. The cap at 1 keeps the glide from overshooting at very low rates.
    lossSmooth = std::min(1.0, 1.0 / (0.02 * sampleRate));
    hissCoef = onePoleCoef(6000.0, sampleRate);
    crackleCoef = onePoleCoef(2000.0, sampleRate);
    burstCoef = onePoleCoef(800.0, sampleRate);
    emphCoef = onePoleCoef(3000.0, sampleRate);
    // The envelopes follow with 5 ms and 10 ms, which at 48000 are steps of 1/240 and 1/480.
    envFast = std::min(1.0, 1.0 / (0.005 * sampleRate));
    envSlow = std::min(1.0, 1.0 / (0.01 * sampleRate));

    // The whine's phase starts over here; reset() leaves both it and the random generator where
    // they are.
    whinePhase = 0.0;
    reset();
}

// Puts the filters at neutral starting values besides clearing the signal. The next update()
// replaces those of the machine it selects.
void CharacterEngine::reset() noexcept
{
    clearSignalState();
    // With b0 at 1 and the rest at 0 the head bump passes its input unchanged.
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
    bbdG = 0.2;
    // The damping is the inverse of a stage's Q, so the two stages have Q 0.6 and 0.9. They have
    // to be set, with bbdG, before updateSvfCoefs() reads them.
    damping1 = 1.6666666666666667;
    damping2 = 1.1111111111111112;
    updateSvfCoefs();
    // This is where the glide to lossTarget begins; the machines move it there over the first tens
    // of milliseconds.
    lossCoef = 0.5;
}

// Has to run after a change of bbdG or of a damping, as the filters read just the derived values.
// With g 0.2 and damping 1.6667, c[0] is 1 / 1.3733 = 0.728, c[1] is 0.146 and c[2] is 0.029.
void CharacterEngine::updateSvfCoefs() noexcept
{
    const auto fill = [this](double damping, double (&c)[5]) {
        const double g0 = bbdG;
        c[0] = 1.0 / (1.0 + g0 * (g0 + damping));
        c[1] = g0 * c[0];
        c[2] = g0 * c[1];
        // These two serve the folded form of the stage, the first three serve both forms.
        c[3] = 2.0 * c[0] - 1.0;
        c[4] = 2.0 * c[1];
    };
    fill(damping1, svfCoefs1);
    fill(damping2, svfCoefs2);
}

// Clears what the signal has left behind, for reset() and for recover(). Coefficients, the
// smoothed lossCoef, the whine's phase and the random generator are kept, so a recovery in
// mid-stream does not restart them.
void CharacterEngine::clearSignalState() noexcept
{
    emphLp = deemphLp = lossLp1 = lossLp2 = 0.0f;
    bumpS1 = bumpS2 = 0.0;
    burstNoise = 0.0f;
    burstPhase = 0.0;

    svf1[0] = svf1[1] = svf2[0] = svf2[1] = 0.0;
    // The envelopes start small but above zero. At 0.001 the compander's input gain sits at its
    // limit of 8 and its output gain at the limit of 1/32.
    compEnv = expEnv = 0.001f;

    ghostEnv = 0.01f;
    aa1 = aa2 = held = 0.0f;
    holdPhase = 0.0;
    postLp1 = postLp2 = 0.0f;
    crackle = 0.0f;

    noiseState = 0.0f;
    // Zero makes the next whine sample compute its sine from the phase instead of rotating an old
    // one.
    whineCountdown = 0;
}

// Hiss, bursts and crackle draw from this one state, so the number and order of draws per sample
// shape the result. The lane code repeats that order exactly.
std::uint32_t CharacterEngine::nextBits() noexcept
{
    return xorshiftNext(rngState);
}

double CharacterEngine::nextRandom() noexcept
{
    return xorshiftBipolar(rngState);
}

// The bits are read as a signed integer and scaled by 2^-31: 0x40000000 gives 0.5 and 0x80000000
// gives -1.
float CharacterEngine::nextRandomFloat() noexcept
{
    return static_cast<float>(static_cast<std::int32_t>(nextBits())) * (1.0f / 2147483648.0f);
}

// Low-passes white noise: one new random number is drawn and the state moves towards it by coef.
// Both variants advance the generator, so the caller decides when a draw happens by calling or not
// calling.
template <bool precise>
float CharacterEngine::nextNoiseStep(float state, double coef) noexcept
{
    if constexpr (precise)
    {
        const double n = nextRandom();
        return static_cast<float>(state + (n - state) * coef);
    }
    else
    {
        // Hiss and bursts sit 50 dB or more below the signal: float's rounding is far below anything audible.
        const float n = nextRandomFloat();
        return state + (n - state) * static_cast<float>(coef);
    }
}

// Callers test noiseLevel above 0 first; with the hiss off no number is drawn and noiseState stays
// where it was.
template <bool precise>
float CharacterEngine::nextHiss() noexcept
{
    noiseState = nextNoiseStep<precise>(noiseState, hissCoef);
    return noiseLevel * noiseState * noiseBoost;
}

// The last step of the scalar machines. If the output is NaN or infinite, the states that could
// carry it on are cleared and this sample becomes silence, so the next one starts clean.
float CharacterEngine::recover(float out) noexcept
{
    if (std::isfinite(out))
        return out;
    clearSignalState();
    return 0.0f;
}

// Recomputes just the coefficients of the chosen machine; the others keep their old values until
// they are selected again, and the pass-through needs none. The arguments are forced into range
// here because the formulas below divide by the period and take its logarithm.
void CharacterEngine::update(int newCharacter, float newAge, bool noise, float feedback, double newPeriod,
                             double newLoopSamples) noexcept
{
    character = newCharacter;
    // A NaN or infinite age counts as 0, since clamp alone would let a NaN through.
    age = std::isfinite(newAge) ? std::clamp(newAge, 0.0f, 1.0f) : 0.0f;
    // Written so that a NaN fails the comparison and becomes 0.02 s, the shortest period. Longer
    // ones stop at 10 s.
    period = newPeriod >= 0.02 ? std::min(newPeriod, 10.0) : 0.02;
    // Zero stands for no known loop and turns the tape's bursts off.
    loopSamples = newLoopSamples > 0.0 && std::isfinite(newLoopSamples) ? newLoopSamples : 0.0;
    noiseOn = noise;

    // Noise grows up to seven-fold as the feedback rises from 95 % to 120 %.
    const float rise = (feedback - 0.95f) * 4.0f;
    // Feedback 1.0 gives a rise of 0.2 and a boost of 6 * 0.04 + 1 = 1.24; 1.2 and above give 7. A
    // NaN fails the test and leaves the boost at 1.
    const float x = rise > 0.0f ? std::min(rise, 1.0f) : 0.0f;
    noiseBoost = 6.0f * x * x + 1.0f;

    const double a = age;
    // Corners are held below half the sample rate. The tangent in the bucket branch needs this,
    // because it grows without bound as the corner nears that half.
    const double nyquistLimit = 0.45 * sampleRate;

    if (character == tape)
    {
        // From 1.15 at age 0 to 1.65 at age 1.
        tapeDrive = 0.5f * age + 1.15f;

        // 0 at a 60 ms period, 1 at 4 s.
        const double p = period < 0.06 ? 0.0 : std::log(std::min(period, 4.0) / 0.06) / 4.1997050778799272;

        // Longer periods and more age darken the tape: the corner falls from 12000 Hz at p = 0 to
        // 5000 Hz at p = 1, and full age takes a further 30 % off, giving 8400 and 3500 Hz.
        const double fc = std::max(12000.0 * std::pow(5.0 / 12.0, p) * (1.0 - 0.3 * a), 200.0);
        // A target instead of the coefficient itself, so that the machine glides to it and a
        // changed setting does not click.
        lossTarget = onePoleCoef(std::min(nyquistLimit, fc), sampleRate);

        // Head bump: a peaking filter of 1.5 + age dB.
        const double f0 = 95.0 * std::pow(8.0 / 19.0, p);
        // The exponent is divided by 40 because the peaking filter applies gainA twice: its gain
        // at the centre is gainA squared. Age 0 gives 1.09, whose square is 1.5 dB.
        const double gainA = std::pow(10.0, (a + 1.5) / 40.0);
        const double w = twoPi * f0 / sampleRate;
        // sin(w) / (2 Q) with a Q of 0.8.
        const double alpha = std::sin(w) / 1.6;
        // The leading denominator term; dividing the five others by it lets the filter run with
        // that term equal to 1.
        const double n = 1.0 + alpha / gainA;
        b0 = (1.0 + alpha * gainA) / n;
        b1 = -2.0 * std::cos(w) / n;
        b2 = (1.0 - alpha * gainA) / n;
        a1 = -2.0 * std::cos(w) / n;
        a2 = (1.0 - alpha / gainA) / n;

        // From -72 dB at age 0 to -54 dB at age 1.
        noiseLevel = static_cast<float>(std::pow(10.0, (18.0 * a - 72.0) / 20.0));
        // Exactly 0 at age 0, which turns the bursts off. At age 0.5 it is 1.5 times the hiss
        // level, at age 1 six times.
        burstAmount = static_cast<float>(6.0 * a * a * noiseLevel);
    }
    else if (character == bucket)
    {
        // The brigade's clock: 8192 stages clocked to fit one period.
        const double clock = 8192.0 / (2.0 * period);
        // A period of 0.5 s gives a clock of 8192 Hz and a corner of 3277 Hz. At 0.1 s the result
        // of 16384 is held at 16000, and at 2 s the result of 819 is raised to 1500.
        const double fc = std::clamp(0.4 * clock, 1500.0, 16000.0);
        // The tangent bends the corner to suit the trapezoidal integrators, so that the digital
        // filter has it at the wanted frequency.
        bbdG = std::tan(pi * std::min(nyquistLimit, fc) / sampleRate);
        updateSvfCoefs();

        // A clock below 15000 Hz means a period above about 0.273 s. The level runs up to -62 dB
        // at full age; 0 switches the whine off altogether.
        whineLevel = age > 0.05f && clock < 15000.0
                         ? static_cast<float>(std::pow(10.0, (16.0 * a - 78.0) / 20.0))
                         : 0.0f;
        // Cycles per sample: a clock of 8192 Hz at 48000 gives 0.171. At low sample rates it can
        // pass 1, so the phase is wrapped by its whole part and not by a single subtraction.
        whineStep = clock / sampleRate;

        noiseLevel = static_cast<float>(std::pow(10.0, (14.0 * a - 66.0) / 20.0));
    }
    else if (character == ghost)
    {
        // From 16384 steps at age 0 to 128 at age 1. Values between need not be whole, for
        // instance 1448.15 at age 0.5.
        levels = std::pow(2.0, 14.0 - 7.0 * a);
        invLevels = 1.0 / levels;

        // The hold rate falls from 24000 to 8000 Hz. At 48000 that makes holdStep 0.5 and 1/6, a
        // new value every second and every sixth sample.
        const double hold = 24000.0 - 16000.0 * a;
        holdStep = hold / sampleRate;
        // The filters before the hold follow its rate at 0.4 of it, from 9600 down to 3200 Hz, to
        // soften aliasing.
        aaCoef = onePoleCoef(0.4 * hold, sampleRate);

        const double fp = std::max(6000.0 - 3500.0 * a, 200.0);
        // Tape and Ghost share lossTarget and the smoothed lossCoef, so a switch between them
        // glides from one corner to the other.
        lossTarget = onePoleCoef(std::min(nyquistLimit, fp), sampleRate);

        noiseLevel = static_cast<float>(std::pow(10.0, (10.0 * a - 66.0) / 20.0));
        // A pop needs 0 < r < 2 * amount with r spread over -1 to 1, so the amount is the chance
        // per sample. At full age 0.0008 makes about 38 pops a second at 48000; at half age it is
        // an eighth of that.
        crackleAmount = static_cast<float>(0.0008 * a * a * a);
    }
}

// Handles one sample. A character outside the four takes the pass-through, which replaces
// non-finite samples by 0 and touches no state.
float CharacterEngine::process(float x) noexcept
{
    switch (character)
    {
        case tape:
            return processTape(x);
        case bucket:
            return processBucket(x);
        case ghost:
            return processGhost(x);
        case studio:
        default:
            return finiteOrZero(x);
    }
}

float CharacterEngine::processTape(float x) noexcept
{
    // The choice of arithmetic is read for each sample here; processRun() reads it once for a
    // whole run.
    return preciseMath ? tapeMachine<true>(x) : tapeMachine<false>(x);
}

float CharacterEngine::processBucket(float v) noexcept
{
    return preciseMath ? bucketMachine<true>(v) : bucketMachine<false>(v);
}

float CharacterEngine::processGhost(float x) noexcept
{
    return preciseMath ? ghostMachine<true>(x) : ghostMachine<false>(x);
}

// Picks the machine once, outside the loops. The result and the state afterwards are the same as
// from calling process() for the samples in turn.
template <bool precise>
void CharacterEngine::runOf(const float* in, float* out, int n) noexcept
{
    switch (character)
    {
        case tape:
            for (int i = 0; i < n; ++i)
                out[i] = tapeMachine<precise>(in[i]);
            break;
        case bucket:
            for (int i = 0; i < n; ++i)
                out[i] = bucketMachine<precise>(in[i]);
            break;
        case ghost:
            for (int i = 0; i < n; ++i)
                out[i] = ghostMachine<precise>(in[i]);
            break;
        case studio:
        default:
            for (int i = 0; i < n; ++i)
                out[i] = finiteOrZero(in[i]);
            break;
    }
}

// A count of zero changes nothing.
void CharacterEngine::processRun(const float* in, float* out, int n) noexcept
{
    if (preciseMath)
        runOf<true>(in, out, n);
    else
        runOf<false>(in, out, n);
}

// Machines side by side, one in each lane: the two channels of an engine, or
// both channels of engines A and B (A-L, A-R, B-L, B-R). Floats sit in the lanes
// of an __m128 (with two machines the high two lanes carry no signal), doubles
// two to an __m128d. Every step is the scalar code's own operation on each lane,
// in its order, so the lanes round the same.
namespace
{
// Four floats used like one number. The implicit constructors spread a plain float over the lanes,
// so the formulas can mix vectors and constants.
struct F
{
    __m128 v;
    F(__m128 x) noexcept : v(x) {}
    F(float x) noexcept : v(_mm_set1_ps(x)) {}
    friend F operator+(F a, F b) noexcept { return _mm_add_ps(a.v, b.v); }
    friend F operator-(F a, F b) noexcept { return _mm_sub_ps(a.v, b.v); }
    friend F operator*(F a, F b) noexcept { return _mm_mul_ps(a.v, b.v); }
    friend F operator/(F a, F b) noexcept { return _mm_div_ps(a.v, b.v); }
    // Keeps a lane where the mask is all ones and makes it +0 where the mask is zero.
    friend F operator&(F a, F b) noexcept { return _mm_and_ps(a.v, b.v); }
};

// N doubles, two to a register, so N has to be even; the code here uses 2 and 4. A
// default-constructed value is uninitialised and has to be filled before it is read.
template <int N>
struct D
{
    __m128d v[N / 2];
    D() noexcept = default;
    D(double x) noexcept
    {
        for (auto& r : v)
            r = _mm_set1_pd(x);
    }
    // Applies op register by register. Operations on one value pass it twice and ignore the second
    // argument.
    template <class Op>
    [[gnu::always_inline]] static D each(D a, D b, Op op) noexcept
    {
        D r;
        for (int i = 0; i < N / 2; ++i)
            r.v[i] = op(a.v[i], b.v[i]);
        return r;
    }
    friend D operator+(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_add_pd(x, y); }); }
    friend D operator-(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_sub_pd(x, y); }); }
    friend D operator*(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_mul_pd(x, y); }); }
    friend D operator/(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_div_pd(x, y); }); }
    friend D operator&(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_and_pd(x, y); }); }
    // The intrinsics' operand order, which decides what a NaN gives.
    friend D min(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_min_pd(x, y); }); }
    // When an operand is NaN the second one is returned, so max(limit, x) lets a NaN in x through,
    // as the scalar clamp does. Swapping the arguments would turn it into the limit.
    friend D max(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_max_pd(x, y); }); }
    friend D less(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_cmplt_pd(x, y); }); }
    // An ordered comparison: a NaN lane gives an empty mask here as well as in less(), so the two
    // are not complements of each other for NaN.
    friend D notLess(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_cmpge_pd(x, y); }); }
    friend D sqrt(D a) noexcept { return each(a, a, [](__m128d x, __m128d) { return _mm_sqrt_pd(x); }); }
    // The whole part of each lane (for magnitudes below 2^31).
    friend D truncated(D a) noexcept
    {
        // The conversion goes through 32-bit integers and gives a wrong whole part beyond their
        // range. withRun() therefore admits only phase steps below one million where a phase is
        // wrapped this way.
        return each(a, a, [](__m128d x, __m128d) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(x)); });
    }
    // True if at least one lane of the mask is set; it reads the sign bits, so it expects the
    // output of a comparison.
    friend bool any(D mask) noexcept
    {
        int bits = 0;
        for (const auto& r : mask.v)
            bits |= _mm_movemask_pd(r);
        return bits != 0;
    }
    void toArray(double* out) const noexcept
    {
        for (int i = 0; i < N / 2; ++i)
            _mm_storeu_pd(out + 2 * i, v[i]);
    }
    static D fromArray(const double* in) noexcept
    {
        D r;
        for (int i = 0; i < N / 2; ++i)
            r.v[i] = _mm_loadu_pd(in + 2 * i);
        return r;
    }
};

[[gnu::always_inline]] inline F min(F a, F b) noexcept { return _mm_min_ps(a.v, b.v); }
[[gnu::always_inline]] inline F max(F a, F b) noexcept { return _mm_max_ps(a.v, b.v); }

// Converts the lower two floats and, with four lanes, the upper two after moving them down.
template <int N>
[[gnu::always_inline]] inline D<N> widen(F f) noexcept
{
    D<N> d;
    d.v[0] = _mm_cvtps_pd(f.v);
    if constexpr (N == 4)
        d.v[1] = _mm_cvtps_pd(_mm_movehl_ps(f.v, f.v));
    return d;
}

// Rounds the doubles back to floats in lane order. With two lanes the upper half of the result is
// zero.
template <int N>
[[gnu::always_inline]] inline F narrow(D<N> d) noexcept
{
    if constexpr (N == 2)
        return _mm_cvtpd_ps(d.v[0]);
    else
        return _mm_movelh_ps(_mm_cvtpd_ps(d.v[0]), _mm_cvtpd_ps(d.v[1]));
}

// A 32-bit lane mask as a double one.
template <int N>
[[gnu::always_inline]] inline D<N> doubleMask(__m128i mask) noexcept
{
    D<N> d;
    // Doubling each 32-bit element fills a 64-bit lane with the same all-ones or all-zeros
    // pattern.
    d.v[0] = _mm_castsi128_pd(_mm_unpacklo_epi32(mask, mask));
    if constexpr (N == 4)
        d.v[1] = _mm_castsi128_pd(_mm_unpackhi_epi32(mask, mask));
    return d;
}

// A double mask as a float lane mask.
template <int N>
[[gnu::always_inline]] inline F floatMask(D<N> mask) noexcept
{
    // Both halves of a 64-bit mask are alike, so elements 0 and 2 of each register are enough.
    // With two lanes the upper half repeats the lower one.
    const __m128 low = _mm_castpd_ps(mask.v[0]);
    return _mm_shuffle_ps(low, N == 4 ? _mm_castpd_ps(mask.v[N / 2 - 1]) : low, _MM_SHUFFLE(2, 0, 2, 0));
}

// Clears the sign bit, so -0 becomes 0 and a NaN stays NaN.
[[gnu::always_inline]] inline F magnitude(F x) noexcept
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x.v);
}

[[gnu::always_inline]] inline F finiteMask(F x) noexcept
{
    return _mm_cmple_ps(magnitude(x).v, _mm_set1_ps(3.40282347e38f)); // false for NaN and infinities
}

// Works bit by bit, so a mask lane has to be all ones or all zeros; anything else would mix the
// two values.
[[gnu::always_inline]] inline F blend(F mask, F yes, F no) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask.v, yes.v), _mm_andnot_ps(mask.v, no.v));
}

// To the nearest whole number, halves to even; from 2^23 up every float is whole (NaN stays NaN).
[[gnu::always_inline]] inline F roundToEven(F u) noexcept
{
    // The integer conversion rounds halves to even in the default rounding mode, 2.5 to 2 and 3.5
    // to 4, but cannot hold large values. Lanes that are already whole, or NaN, bypass it.
    const F small = _mm_cmplt_ps(magnitude(u).v, _mm_set1_ps(8388608.0f));
    return blend(small, _mm_cvtepi32_ps(_mm_cvtps_epi32(u.v)), u);
}

// Used for the random states: lanes that drew a number take the new state, the others keep theirs.
[[gnu::always_inline]] inline __m128i blend(F mask, __m128i yes, __m128i no) noexcept
{
    const __m128i m = _mm_castps_si128(mask.v);
    return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
}

// float(s + (x - s) * c) with float s and x and a double c.
template <int N>
[[gnu::always_inline]] inline F onePole(F s, F x, D<N> c) noexcept
{
    // x - s is rounded to float before it is widened, because the scalar expression subtracts two
    // floats before it meets the double. Widening first would round differently from the scalar
    // machine.
    return narrow(widen<N>(s) + widen<N>(x - s) * c);
}

// The same with a double x.
template <int N>
[[gnu::always_inline]] inline F onePole(F s, D<N> x, D<N> c) noexcept
{
    // Here the scalar code subtracts from a double, so the subtraction is done in double too.
    const D<N> sd = widen<N>(s);
    return narrow(sd + (x - sd) * c);
}

// Steps four independent generators. A lane that holds zero stays zero, as the two unused lanes
// do.
[[gnu::always_inline]] inline __m128i xorshift(__m128i x) noexcept
{
    x = _mm_xor_si128(x, _mm_slli_epi32(x, 13));
    x = _mm_xor_si128(x, _mm_srli_epi32(x, 17));
    return _mm_xor_si128(x, _mm_slli_epi32(x, 5));
}

// The signed integers times 2^-31, which a double holds exactly. With four lanes the upper two
// integers are moved down for the second conversion.
template <int N>
[[gnu::always_inline]] inline D<N> randomOf(__m128i x) noexcept
{
    D<N> d;
    d.v[0] = _mm_cvtepi32_pd(x);
    if constexpr (N == 4)
        d.v[1] = _mm_cvtepi32_pd(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 2, 3, 2)));
    return d * D<N>(1.0 / 2147483648.0);
}

// The random integers as floats in [-1, 1).
[[gnu::always_inline]] inline F randomFloatOf(__m128i x) noexcept
{
    return F(_mm_cvtepi32_ps(x)) * F(1.0f / 2147483648.0f);
}

// std::round() for magnitudes below 2^31: halves away from zero, the sign kept (also of a zero).
template <int N>
[[gnu::always_inline]] inline D<N> roundHalfAway(D<N> u) noexcept
{
    // The magnitude is rounded and the sign put back: -2.5 becomes 2.5, its whole part 2, plus 1
    // because the rest reaches 0.5, and then -3.
    return D<N>::each(u, u, [](__m128d x, __m128d) {
        const __m128d signBit = _mm_set1_pd(-0.0);
        const __m128d a = _mm_andnot_pd(signBit, x);
        const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(a));
        const __m128d up = _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(a, whole), _mm_set1_pd(0.5)), _mm_set1_pd(1.0));
        return _mm_or_pd(_mm_add_pd(whole, up), _mm_and_pd(x, signBit));
    });
}

// One frame (a sample of every lane) of separate channel buffers, and back.
template <int N>
[[gnu::always_inline]] inline F gather(const float* const* in, int i) noexcept
{
    // Lane k comes from channel k at sample i. With two channels the upper lanes are zero.
    const __m128 low = _mm_unpacklo_ps(_mm_load_ss(in[0] + i), _mm_load_ss(in[1] + i));
    if constexpr (N == 2)
        return low;
    else
        return _mm_movelh_ps(low, _mm_unpacklo_ps(_mm_load_ss(in[2] + i), _mm_load_ss(in[3] + i)));
}

// Writes the N lanes in use and drops the others.
template <int N>
[[gnu::always_inline]] inline void scatter(F x, float* const* out, int i) noexcept
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, x.v);
    for (int k = 0; k < N; ++k)
        out[k][i] = lanes[k];
}

// Frames packed N floats apart in a chunk buffer.
template <int N>
[[gnu::always_inline]] inline void storeFrame(float* at, F x) noexcept
{
    // Two lanes write 8 bytes, so that frames lie close together. The four-lane store needs
    // 16-byte alignment, which the aligned buffers give at each multiple of four floats.
    if constexpr (N == 2)
        _mm_storel_pi(reinterpret_cast<__m64*>(at), x.v);
    else
        _mm_store_ps(at, x.v);
}

// The counterpart of storeFrame(); two lanes are read into the lower half and the upper half is
// cleared.
template <int N>
[[gnu::always_inline]] inline F loadFrame(const float* at) noexcept
{
    if constexpr (N == 2)
        return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(at)));
    else
        return _mm_load_ps(at);
}

template <int N>
[[gnu::always_inline]] inline void storeFrame(double* at, D<N> x) noexcept
{
    for (int i = 0; i < N / 2; ++i)
        _mm_store_pd(at + 2 * i, x.v[i]);
}

template <int N>
[[gnu::always_inline]] inline D<N> loadFrame(const double* at) noexcept
{
    D<N> d;
    for (int i = 0; i < N / 2; ++i)
        d.v[i] = _mm_load_pd(at + 2 * i);
    return d;
}

// Samples per chunk where a machine runs its stages pass by pass.
constexpr int chunk = 64;
} // namespace

// Runs N engines as the lanes of one loop and holds no data itself. The engines have to be N
// different objects: their states are copied into registers at the start and written back lane by
// lane at the end, so one object in two lanes would lose a result.
template <int N>
struct CharacterEngine::Lanes
{
    using Machines = CharacterEngine* const*;

    // A value of every lane's machine; get is a member pointer or a callable.
    template <class Get>
    static F floatsOf(Machines m, Get get) noexcept
    {
        // With two machines the upper lanes repeat the first two. Tape's middle() relies on this:
        // it packs two frames into one register and divides by the drive, whose lanes then match
        // as left, right, left, right.
        const auto at = [&](int k) { return static_cast<float>(std::invoke(get, *m[k % N])); };
        return _mm_setr_ps(at(0), at(1), at(2), at(3));
    }

    template <class Get>
    static D<N> doublesOf(Machines m, Get get) noexcept
    {
        double values[N];
        for (int k = 0; k < N; ++k)
            values[k] = std::invoke(get, *m[k]);
        return D<N>::fromArray(values);
    }

    // Writes the lanes back through get, which has to yield a reference: a member pointer does,
    // and a callable must declare it.
    template <class Get>
    static void store(F x, Machines m, Get get) noexcept
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, x.v);
        for (int k = 0; k < N; ++k)
            std::invoke(get, *m[k]) = lanes[k];
    }

    template <class Get>
    static void store(D<N> x, Machines m, Get get) noexcept
    {
        double lanes[N];
        x.toArray(lanes);
        for (int k = 0; k < N; ++k)
            std::invoke(get, *m[k]) = lanes[k];
    }

    // Every lane of a and b holds the same double (false for NaN).
    static bool allEqual(D<N> a, D<N> b) noexcept
    {
        int bits = 0;
        for (int i = 0; i < N / 2; ++i)
            bits |= _mm_movemask_pd(_mm_cmpneq_pd(a.v[i], b.v[i]));
        return bits == 0;
    }

    // Looks at the N lanes in use, so whatever the spare lanes hold cannot fail a run.
    static bool allFinite(F finite) noexcept
    {
        return (_mm_movemask_ps(finite.v) & ((1 << N) - 1)) == (1 << N) - 1;
    }

    // The shared hiss of the lanes; rng and state advance, the result is at its level.
    template <bool precise>
    struct Hiss
    {
        // This generator state is the one the bursts and the crackle draw from as well, so it is
        // loaded and stored even in runs without hiss.
        __m128i rng;
        F state, level, boost;
        D<N> coef;
        F floatCoef;

        explicit Hiss(Machines m) noexcept
            : rng(_mm_setr_epi32(static_cast<int>(m[0]->rngState), static_cast<int>(m[1]->rngState),
                                 N == 4 ? static_cast<int>(m[N - 2]->rngState) : 0,
                                 N == 4 ? static_cast<int>(m[N - 1]->rngState) : 0)),
              state(floatsOf(m, &CharacterEngine::noiseState)), level(floatsOf(m, &CharacterEngine::noiseLevel)),
              boost(floatsOf(m, &CharacterEngine::noiseBoost)), coef(doublesOf(m, &CharacterEngine::hissCoef)),
              floatCoef(floatsOf(m, &CharacterEngine::hissCoef))
        {
        }

        // Draws once per lane and then does the step of nextNoiseStep(), followed by the scaling
        // of nextHiss().
        [[gnu::always_inline]] F next() noexcept
        {
            rng = xorshift(rng);
            if constexpr (precise)
                state = onePole(state, randomOf<N>(rng), coef);
            else
                state = state + (randomFloatOf(rng) - state) * floatCoef;
            return level * state * boost;
        }

        void store(Machines m) const noexcept
        {
            alignas(16) std::uint32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), rng);
            for (int k = 0; k < N; ++k)
                m[k]->rngState = lanes[k];
            Lanes::store(state, m, &CharacterEngine::noiseState);
        }
    };

    // One filter stage for N engines. The coefficient set and the state are passed as member
    // pointers, so the same code serves both stages of the bucket machine.
    template <bool precise>
    struct Svf
    {
        // c1 to c3 are the first three stored coefficients, d1 and d2 the folded pair at indices 3
        // and 4.
        D<N> c1, c2, c3, d1, d2, s0, s1;

        Svf(Machines m, double (CharacterEngine::*coefs)[5], double (CharacterEngine::*state)[2]) noexcept
            : c1(doublesOf(m, [&](const CharacterEngine& e) { return (e.*coefs)[0]; })),
              c2(doublesOf(m, [&](const CharacterEngine& e) { return (e.*coefs)[1]; })),
              c3(doublesOf(m, [&](const CharacterEngine& e) { return (e.*coefs)[2]; })),
              d1(doublesOf(m, [&](const CharacterEngine& e) { return (e.*coefs)[3]; })),
              d2(doublesOf(m, [&](const CharacterEngine& e) { return (e.*coefs)[4]; })),
              s0(doublesOf(m, [&](const CharacterEngine& e) { return (e.*state)[0]; })),
              s1(doublesOf(m, [&](const CharacterEngine& e) { return (e.*state)[1]; }))
        {
        }

        // svfLowPass(), or svfLowPassFolded() on the fast path.
        [[gnu::always_inline]] D<N> lowPass(D<N> in) noexcept
        {
            const D<N> t = in - s1;
            if constexpr (precise)
            {
                const D<N> band = c1 * s0 + c2 * t;
                const D<N> low = s1 + c2 * s0 + c3 * t;
                s0 = 2.0 * band - s0;
                s1 = 2.0 * low - s1;
                return low;
            }
            else
            {
                const D<N> u = c2 * s0 + c3 * t;
                const D<N> low = s1 + u;
                s1 = low + u;
                s0 = d1 * s0 + d2 * t;
                return low;
            }
        }

        void store(Machines m, double (CharacterEngine::*state)[2]) const noexcept
        {
            Lanes::store(s0, m, [&](CharacterEngine& e) -> double& { return (e.*state)[0]; });
            Lanes::store(s1, m, [&](CharacterEngine& e) -> double& { return (e.*state)[1]; });
        }
    };

    // One frame of the two one-poles that end Tape and Ghost, their smoothed
    // coefficient given per frame (a double, or a float on the fast path), then
    // the hiss and one more noise added.
    template <bool hiss, bool more, class In, class Coef>
    [[gnu::always_inline]] static void lossFrame(F& pole1, F& pole2, const In* in, Coef c, const float* hissed,
                                                 const float* moreNoise, int k, float* const* out, int i,
                                                 F& finite) noexcept
    {
        // The coefficient's type selects the arithmetic, and the input's type the onePole()
        // overload: Tape passes double samples and so subtracts in double, Ghost passes floats and
        // subtracts in float, as their scalar versions do.
        if constexpr (std::is_same_v<Coef, D<N>>)
        {
            pole1 = onePole(pole1, loadFrame<N>(in + N * k), c);
            pole2 = onePole(pole2, pole1, c);
        }
        else
        {
            pole1 = pole1 + (loadFrame<N>(in + N * k) - pole1) * c;
            pole2 = pole2 + (pole1 - pole2) * c;
        }
        F o = pole2;
        // Hiss goes in before the other noise, as in the scalar code, because float sums depend on
        // their order. Without the switches the pointers are not read.
        if constexpr (hiss)
            o = o + loadFrame<N>(hissed + N * k);
        if constexpr (more)
            o = o + loadFrame<N>(moreNoise + N * k);

        // The mask can just lose lanes: one non-finite output marks its lane for the rest of the
        // run.
        finite = finite & finiteMask(o);
        scatter<N>(o, out, i);
    }

    // The per-frame loss coefficient as the filters take it.
    [[gnu::always_inline]] static void storeCoef(double* at, D<N> c) noexcept
    {
        storeFrame<N>(at, c);
    }
    [[gnu::always_inline]] static void storeCoef(float* at, D<N> c) noexcept
    {
        storeFrame<N>(at, narrow(c));
    }

    // The smoothed coefficient of the losses. Once a step no longer moves it
    // (it stops a few ulps from its target), every frame of the run has the
    // same one and no frame computes or stores it.
    template <bool precise>
    struct LossSmoothing
    {
        using Coef = std::conditional_t<precise, double, float>;
        using Value = std::conditional_t<precise, D<N>, F>;
        const D<N> target, smooth;
        D<N> coef;
        bool settled;
        Value settledCoef;

        // Settling is decided once per run by a trial step. If the sum rounds back to coef in each
        // lane, later steps would as well, because target and smooth do not change during a run.
        // The order of the members matters, since settled is computed from the three before it.
        LossSmoothing(Machines ms) noexcept
            : target(doublesOf(ms, &CharacterEngine::lossTarget)), smooth(doublesOf(ms, &CharacterEngine::lossSmooth)),
              coef(doublesOf(ms, &CharacterEngine::lossCoef)),
              settled(allEqual(coef + (target - coef) * smooth, coef)), settledCoef(asCoef(coef))
        {
        }
        static Value asCoef(D<N> c) noexcept
        {
            if constexpr (precise)
                return c;
            else
                return narrow(c);
        }
        // Once settled, nothing is written to the buffer, so the coefficient has to be read
        // through at(), which then returns the constant instead.
        [[gnu::always_inline]] void step(Coef* coefs, int k) noexcept
        {
            if (!settled)
            {
                coef = coef + (target - coef) * smooth;
                storeCoef(coefs + N * k, coef);
            }
        }
        [[gnu::always_inline]] Value at(const Coef* coefs, int k) const noexcept
        {
            return settled ? settledCoef : Value(loadFrame<N>(coefs + N * k));
        }
    };

    // A machine's run, chunk by chunk and pass by pass: front() is the first
    // recursion with everything that does not follow the signal, middle() the
    // work across a chunk, back() and tail() the recursions after it (frame k of
    // the chunk, sample i of the run). The state sits in registers; the chunk's
    // buffers and anything whose address is taken sit in Buffers. finish() keeps
    // the state only if every output was finite.
    struct Run
    {
        Machines m;
        const float* const* in;
        float* const* out;
        // Starts with all lanes marked as finite; each output is then ANDed in.
        F finite = _mm_castsi128_ps(_mm_set1_epi32(-1));

        Run(Machines machines, const float* const* input, float* const* output) noexcept
            : m(machines), in(input), out(output)
        {
        }
        bool allOutputsFinite() const noexcept { return allFinite(finite); }
    };

    // Splits the tape into four passes: pre-emphasis and noise, saturation, de-emphasis with the
    // head bump, and the losses with the noise added. The switches are template arguments, so a
    // run without hiss or bursts carries no code for them.
    template <bool precise, bool hiss, bool burst>
    struct TapeRun : Run
    {
        using E = CharacterEngine;
        // kind tells the shared finish() which signature to call, and hasTail tells drive()
        // whether there is a fourth pass.
        static constexpr int kind = tape;
        static constexpr bool hasTail = true;
        // The fast path hands the losses floats.
        using Loss = std::conditional_t<precise, double, float>;
        // Carries values from one pass to the next within a chunk and is not initialised; a pass
        // may read just what an earlier one wrote for the same frame. Arrays for a switched-off
        // noise shrink to one element.
        struct Buffers
        {
            alignas(16) float shaped[N * chunk];
            alignas(16) float hissed[hiss ? N * chunk : 1];
            alignas(16) float bursts[burst ? N * chunk : 1];
            alignas(16) Loss coefs[N * chunk];
            alignas(16) Loss bumps[N * chunk];
        };

        const D<N> emphCoef;
        const F floatEmphCoef, floatBurstCoef;
        const F drive;
        const D<N> b0, b1, b2, a1, a2, burstStep, burstWindow, burstCoef;
        const F burstAmount, noiseBoost;
        F emph, deemph;
        D<N> s1, s2;
        LossSmoothing<precise> loss;
        F loss1, loss2, burstNoise;
        D<N> burstPhase;
        Hiss<precise> noise;

        // Copies the engines' values into registers. The burst terms divide by loopSamples, which
        // may be 0, so they are computed just when bursts are on, where it is at least 1. A loop
        // of 24000 samples at 48000 gives a window of 192 / 24000 = 0.008; a loop of 100 is held
        // at 0.5.
        TapeRun(Machines ms, const float* const* input, float* const* output, Buffers&) noexcept
            : Run(ms, input, output), emphCoef(doublesOf(ms, &E::emphCoef)),
              floatEmphCoef(floatsOf(ms, &E::emphCoef)), floatBurstCoef(floatsOf(ms, &E::burstCoef)),
              drive(floatsOf(ms, &E::tapeDrive)),
              b0(doublesOf(ms, &E::b0)), b1(doublesOf(ms, &E::b1)), b2(doublesOf(ms, &E::b2)), a1(doublesOf(ms, &E::a1)),
              a2(doublesOf(ms, &E::a2)), burstStep(doublesOf(ms, [](const E& e) { return burst ? 1.0 / e.loopSamples : 0.0; })),
              burstWindow(doublesOf(
                  ms, [](const E& e) { return burst ? std::min(0.004 * e.sampleRate / e.loopSamples, 0.5) : 0.0; })),
              burstCoef(doublesOf(ms, &E::burstCoef)), burstAmount(floatsOf(ms, &E::burstAmount)),
              noiseBoost(floatsOf(ms, &E::noiseBoost)), emph(floatsOf(ms, &E::emphLp)), deemph(floatsOf(ms, &E::deemphLp)),
              s1(doublesOf(ms, &E::bumpS1)), s2(doublesOf(ms, &E::bumpS2)), loss(ms),
              loss1(floatsOf(ms, &E::lossLp1)), loss2(floatsOf(ms, &E::lossLp2)), burstNoise(floatsOf(ms, &E::burstNoise)),
              burstPhase(doublesOf(ms, &E::burstPhase)), noise(ms)
        {
        }

        // The pre-emphasis with the loss smoothing, hiss and bursts, so that their recursions overlap.
        [[gnu::always_inline]] void front(Buffers& b, int k, int i) noexcept
        {
            F x = gather<N>(this->in, i);
            // Non-finite input becomes 0, as finiteOrZero() does for a single sample.
            x = x & finiteMask(x);
            if constexpr (precise)
                emph = onePole(emph, x, emphCoef);
            else
                emph = emph + (x - emph) * floatEmphCoef;
            storeFrame<N>(b.shaped + N * k, (x + 0.9f * (x - emph)) * drive);
            loss.step(b.coefs, k);

            // The hiss draws before the bursts; the other order would hand the two noises each
            // other's random numbers and part from the scalar machine.
            if constexpr (hiss)
                storeFrame<N>(b.hissed + N * k, noise.next());
            if constexpr (burst)
            {
                burstPhase = burstPhase + burstStep;
                // One subtraction is enough: the run requires a loop of at least one sample, so
                // the step is at most 1 and the phase stays below 2.
                burstPhase = burstPhase - (notLess(burstPhase, 1.0) & 1.0);
                const D<N> window = less(burstPhase, burstWindow);
                // -0 added leaves every float as it is. The bursts are short: most
                // frames have none in any lane.
                F more = -0.0f;
                if (any(window))
                {
                    // A number is drawn for all lanes but kept just where the lane is inside its
                    // window. Elsewhere the generator and burstNoise keep their values, since the
                    // scalar machine does not draw there.
                    const F inWindow = floatMask(window);
                    const __m128i drawn = xorshift(noise.rng);
                    noise.rng = blend(inWindow, drawn, noise.rng);
                    const F drawnNoise = precise ? onePole(burstNoise, randomOf<N>(drawn), burstCoef)
                                                 : burstNoise + (randomFloatOf(drawn) - burstNoise) * floatBurstCoef;
                    burstNoise = blend(inWindow, drawnNoise, burstNoise);
                    more = blend(inWindow, burstAmount * burstNoise * noiseBoost, -0.0f);
                }
                storeFrame<N>(b.bursts + N * k, more);
            }
        }

        // The saturation, four floats at a time.
        [[gnu::always_inline]] void middle(Buffers& b, int count) noexcept
        {
            const int floats = N * count;
            // The precise path takes the library's tanh float by float, after which the vector
            // loop below does just the division by the drive.
            if constexpr (precise)
                for (int k = 0; k < floats; ++k)
                    b.shaped[k] = std::tanh(b.shaped[k]);
            const auto saturate = [](F x) { return precise ? x : F(fastTanhFour(x.v)); };
            int k = 0;
            // Goes over the packed floats without regard to frames. That works with two lanes
            // because drive repeats its pair, and the stride of four keeps the loads aligned.
            for (; k + 4 <= floats; k += 4)
                _mm_store_ps(b.shaped + k, (saturate(_mm_load_ps(b.shaped + k)) / drive).v);
            if (k < floats) // an odd count with two lanes leaves one frame
                storeFrame<2>(b.shaped + k, saturate(loadFrame<2>(b.shaped + k)) / drive);
        }

        // The de-emphasis and the head bump.
        [[gnu::always_inline]] void back(Buffers& b, int k, int) noexcept
        {
            const F y = loadFrame<N>(b.shaped + N * k);
            if constexpr (precise)
                deemph = onePole(deemph, y, emphCoef);
            else
                deemph = deemph + (y - deemph) * floatEmphCoef;
            const D<N> z = widen<N>(y + (y - deemph) * -0.4736842f);

            // The output comes first, then s1 from the old s2, then s2; another order would feed
            // new values into this sample.
            const D<N> bumped = b0 * z + s1;
            s1 = b1 * z - a1 * bumped + s2;
            s2 = b2 * z - a2 * bumped;
            if constexpr (precise)
                storeFrame<N>(b.bumps + N * k, bumped);
            else
                storeFrame<N>(b.bumps + N * k, narrow(bumped));
        }

        // The losses.
        [[gnu::always_inline]] void tail(Buffers& b, int k, int i) noexcept
        {
            lossFrame<hiss, burst>(loss1, loss2, b.bumps, loss.at(b.coefs, k), b.hissed, b.bursts, k, this->out, i,
                                   this->finite);
        }

        bool finish() noexcept
        {
            // Returns before anything is written, so the engines still hold the state from before
            // the run and the caller can do it again another way.
            if (!this->allOutputsFinite())
                return false;
            const Machines ms = this->m;
            // Has to cover each state that tapeMachine() changes. One left out would jump back to
            // its old value at the start of the next run.
            store(emph, ms, &E::emphLp);
            store(deemph, ms, &E::deemphLp);
            store(s1, ms, &E::bumpS1);
            store(s2, ms, &E::bumpS2);
            store(loss.coef, ms, &E::lossCoef);
            store(loss1, ms, &E::lossLp1);
            store(loss2, ms, &E::lossLp2);
            store(burstNoise, ms, &E::burstNoise);
            store(burstPhase, ms, &E::burstPhase);
            noise.store(ms);
            return true;
        }
    };

    // Works in two passes: front() applies the input gain and prepares hiss and whine, back()
    // filters, shapes and applies the output gain. The gained signal is kept in double because the
    // filters take it that way.
    template <bool precise, bool hiss, bool whine>
    struct BucketRun : Run
    {
        using E = CharacterEngine;
        static constexpr int kind = bucket;
        static constexpr bool hasTail = false;
        struct Buffers
        {
            alignas(16) double gained[N * chunk];
            alignas(16) float noises[hiss || whine ? N * chunk : 1];
            // The per-lane whine bookkeeping sits here and not in registers, as recomputeSines()
            // passes the elements by reference.
            double rotationFor[N], step[N];
            int countdown[N];
        };

        const D<N> envFast;
        const F whineLevel, noiseBoost;
        const D<N> whineStep;
        F compEnv, expEnv;
        Svf<precise> svf1, svf2;
        Hiss<precise> noise;
        D<N> phase, sine, cosine, stepSin, stepCos;
        // Samples every lane rotates before one of them recomputes its sine;
        // the lanes' countdowns are brought down by what it fell since synced.
        int rotating = 0;
        int synced = 0;

        BucketRun(Machines ms, const float* const* input, float* const* output, Buffers& b) noexcept
            : Run(ms, input, output), envFast(doublesOf(ms, &E::envFast)), whineLevel(floatsOf(ms, &E::whineLevel)),
              noiseBoost(floatsOf(ms, &E::noiseBoost)), whineStep(doublesOf(ms, &E::whineStep)),
              compEnv(floatsOf(ms, &E::compEnv)), expEnv(floatsOf(ms, &E::expEnv)), svf1(ms, &E::svfCoefs1, &E::svf1),
              svf2(ms, &E::svfCoefs2, &E::svf2), noise(ms), phase(doublesOf(ms, &E::whinePhase)),
              sine(doublesOf(ms, &E::whineSin)), cosine(doublesOf(ms, &E::whineCos)),
              stepSin(doublesOf(ms, &E::whineStepSin)), stepCos(doublesOf(ms, &E::whineStepCos))
        {
            // The countdowns and rotation steps are copied, so a run that is thrown away leaves
            // the engines' own ones alone.
            for (int k = 0; k < N; ++k)
            {
                b.rotationFor[k] = ms[k]->whineRotationFor;
                b.step[k] = ms[k]->whineStep;
                b.countdown[k] = ms[k]->whineCountdown;
            }
            rotating = whine ? rotations(b) : 0;
            synced = rotating;
        }

        // Takes the samples rotated since the last call off each countdown. With countdowns 300
        // and 1000, rotating starts at 300; when it reaches 0 the countdowns become 0 and 700.
        void settleCountdowns(Buffers& b) noexcept
        {
            for (int& c : b.countdown)
                c -= synced - rotating;
            synced = rotating;
        }

        static int rotations(const Buffers& b) noexcept
        {
            // A lane whose step differs from the one its rotation was made for counts as 0, which
            // forces a recomputation at the next sample. The smallest count rules, since all lanes
            // rotate together.
            int least = b.rotationFor[0] == b.step[0] ? b.countdown[0] : 0;
            for (int k = 1; k < N; ++k)
                least = std::min(least, b.rotationFor[k] == b.step[k] ? b.countdown[k] : 0);
            return std::max(0, least);
        }

        // The input compander with the hiss and the whine, whose recursions overlap.
        [[gnu::always_inline]] void front(Buffers& b, int k, int i) noexcept
        {
            F v = gather<N>(this->in, i);
            v = v & finiteMask(v);
            compEnv = onePole(compEnv, magnitude(v), envFast);
            // At or below 1/256 the gain is 8 exactly (0.25 / e >= 64): quiet
            // passages skip the square root and the divide.
            D<N> gain = 8.0;
            // The test covers the lanes in use; if one of them is above the limit, or NaN, the
            // full formula runs for all, and quiet lanes still get 8 from it.
            if ((_mm_movemask_ps(_mm_cmple_ps(compEnv.v, _mm_set1_ps(1.0f / 256.0f))) & ((1 << N) - 1)) != (1 << N) - 1)
                gain = min(D<N>(8.0), max(D<N>(0.25), sqrt(0.25 / max(D<N>(0.0001), widen<N>(compEnv)))));
            storeFrame<N>(b.gained + N * k, widen<N>(v) * gain);

            F q = 0.0f;
            if constexpr (hiss)
                q = noise.next();
            if constexpr (whine)
            {
                phase = phase + whineStep;
                // The phase is not negative, so cutting off the fraction equals the floor() of the
                // scalar version.
                phase = phase - (notLess(phase, 1.0) & truncated(phase));
                if (rotating > 0)
                {
                    // Turns the pair by the step's angle with the sum formulas. The new sine waits
                    // in s because the cosine line still needs the old one.
                    const D<N> s = sine * stepCos + cosine * stepSin;
                    cosine = cosine * stepCos - sine * stepSin;
                    sine = s;
                    --rotating;
                }
                else
                    recomputeSines(b);
                q = q + whineLevel * narrow(sine) * noiseBoost;
            }
            if constexpr (hiss || whine)
                storeFrame<N>(b.noises + N * k, q);
        }

        // Reached when at least one lane is due. That lane computes its sine exactly while the
        // others take their ordinary rotation for this sample. With countdowns 0 and 700 they
        // become 1024 and 699, so rotating starts again at 699.
        [[gnu::noinline]] void recomputeSines(Buffers& b) noexcept
        {
            // Has to come first, as whineSineStep() decides by the countdowns, which lag behind
            // while the lanes rotate.
            settleCountdowns(b);
            double p[N], sn[N], cs[N], ss[N], sc[N];
            phase.toArray(p);
            sine.toArray(sn);
            cosine.toArray(cs);
            stepSin.toArray(ss);
            stepCos.toArray(sc);
            for (int c = 0; c < N; ++c)
                whineSineStep(p[c], b.step[c], sn[c], cs[c], ss[c], sc[c], b.rotationFor[c], b.countdown[c]);
            sine = D<N>::fromArray(sn);
            cosine = D<N>::fromArray(cs);
            stepSin = D<N>::fromArray(ss);
            stepCos = D<N>::fromArray(sc);
            rotating = rotations(b);
            synced = rotating;
        }

        void middle(Buffers&, int) noexcept {}

        // The filters and the output compander.
        [[gnu::always_inline]] void back(Buffers& b, int k, int i) noexcept
        {
            const D<N> stage1 = svf1.lowPass(loadFrame<N>(b.gained + N * k));
            const D<N> stage2 = svf2.lowPass(stage1);

            // Narrowing first clamps to the same float.
            F y = min(F(1.0f), max(F(-1.0f), narrow(stage2)));
            // The same curve as in bucketMachine(), with the products in the same order so that
            // they round alike.
            y = y - 0.125f * y * y - y * y * y * 0.055555556f;
            // The noise joins after the curve but before the envelope, so the output gain scales
            // it with the signal and it sinks in quiet passages.
            y = y + (hiss || whine ? loadFrame<N>(b.noises + N * k) : F(0.0f));

            expEnv = onePole(expEnv, magnitude(y), envFast);
            const F level = min(4.0f, max(1.0f / 32.0f, 4.0f * expEnv));
            const F o = y * level;
            this->finite = this->finite & finiteMask(o);
            scatter<N>(o, this->out, i);
        }

        void tail(Buffers&, int, int) noexcept {}

        bool finish(Buffers& b, int n) noexcept
        {
            if (!this->allOutputsFinite())
                return false;
            // Brings the countdowns up to date before they are written back.
            settleCountdowns(b);
            const Machines ms = this->m;
            store(compEnv, ms, &E::compEnv);
            store(expEnv, ms, &E::expEnv);
            svf1.store(ms, &E::svf1);
            svf2.store(ms, &E::svf2);
            noise.store(ms);
            store(phase, ms, &E::whinePhase);
            store(sine, ms, &E::whineSin);
            store(cosine, ms, &E::whineCos);
            store(stepSin, ms, &E::whineStepSin);
            store(stepCos, ms, &E::whineStepCos);
            for (int k = 0; k < N; ++k)
            {
                ms[k]->whineRotationFor = b.rotationFor[k];
                // Without whine the scalar machine sets the countdown to 0 at each sample, which
                // forces a fresh sine later. An empty run has processed no sample and so leaves
                // the count as it was.
                ms[k]->whineCountdown = whine || n == 0 ? b.countdown[k] : 0;
            }
            return true;
        }
    };

    // Works in two passes: front() quantises, filters, holds and prepares the noises, back() runs
    // the post filters over the held values and adds the noises.
    template <bool precise, bool hiss, bool crackling>
    struct GhostRun : Run
    {
        using E = CharacterEngine;
        static constexpr int kind = ghost;
        static constexpr bool hasTail = false;
        struct Buffers
        {
            alignas(16) float holds[N * chunk];
            alignas(16) float hissed[hiss ? N * chunk : 1];
            alignas(16) float crackles[crackling ? N * chunk : 1];
            alignas(16) std::conditional_t<precise, double, float> coefs[N * chunk];
        };

        const D<N> envSlow, levels, holdStep, aaCoef, crackleCoef;
        const F floatEnvSlow, floatLevels, floatInvLevels, floatAaCoef, floatCrackleCoef;
        // The pop limit as an integer for each lane, so the test needs no conversion of the random
        // number.
        const __m128i crackleBelow;
        F env, aa1, aa2, held, post1, post2, crackle;
        D<N> holdPhase;
        LossSmoothing<precise> loss;
        Hiss<precise> noise;

        GhostRun(Machines ms, const float* const* input, float* const* output, Buffers&) noexcept
            : Run(ms, input, output), envSlow(doublesOf(ms, &E::envSlow)), levels(doublesOf(ms, &E::levels)),
              holdStep(doublesOf(ms, &E::holdStep)), aaCoef(doublesOf(ms, &E::aaCoef)), crackleCoef(doublesOf(ms, &E::crackleCoef)), floatEnvSlow(floatsOf(ms, &E::envSlow)),
              floatLevels(floatsOf(ms, &E::levels)), floatInvLevels(floatsOf(ms, &E::invLevels)),
              floatAaCoef(floatsOf(ms, &E::aaCoef)), floatCrackleCoef(floatsOf(ms, &E::crackleCoef)),
              crackleBelow(crackleThresholds(ms)),
              env(floatsOf(ms, &E::ghostEnv)), aa1(floatsOf(ms, &E::aa1)), aa2(floatsOf(ms, &E::aa2)),
              held(floatsOf(ms, &E::held)), post1(floatsOf(ms, &E::postLp1)), post2(floatsOf(ms, &E::postLp2)),
              crackle(floatsOf(ms, &E::crackle)), holdPhase(doublesOf(ms, &E::holdPhase)),
              loss(ms), noise(ms)
        {
        }

        // For whole i, i < x exactly when i < ceil(x); an amount is below 0.001.
        static __m128i crackleThresholds(Machines ms) noexcept
        {
            // At full age 2 * 0.0008 * 2^31 is about 3435974. Unused lanes keep a limit of 0, and
            // as a pop also needs a number above 0, they have none.
            alignas(16) std::int32_t below[4] = {};
            for (int k = 0; k < N; ++k)
                below[k] = static_cast<std::int32_t>(std::ceil(2.0 * ms[k]->crackleAmount * 2147483648.0));
            return _mm_load_si128(reinterpret_cast<const __m128i*>(below));
        }

        // The precise quantiser and its filters.
        [[gnu::always_inline]] void quantise(F x) noexcept
        {
            env = onePole(env, magnitude(x), envSlow);
            // The floor of 0.001 keeps the division below from meeting zero in silence.
            const F scale = max(0.001f, 2.5f * env);
            const D<N> u = widen<N>(x / scale) * levels;
            D<N> rounded;
            // Also true for NaN.
            const auto tooLarge = [](__m128d a, __m128d limit) {
                return _mm_cmpnlt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), a), limit);
            };
            // A value of 2^31 or more, or a NaN, does not fit the integer conversion in
            // roundHalfAway(). If one lane has such a value, all lanes go through std::round,
            // which gives the same result for the ordinary ones.
            if (any(D<N>::each(u, D<N>(2147483648.0), tooLarge)))
            {
                double values[N];
                u.toArray(values);
                for (double& value : values)
                    value = std::round(value);
                rounded = D<N>::fromArray(values);
            }
            else
                rounded = roundHalfAway(u);
            const D<N> y = rounded / levels * widen<N>(scale);

            aa1 = onePole(aa1, y, aaCoef);
            aa2 = onePole(aa2, aa1, aaCoef);
        }

        // The quantiser, its filters and the hold with the loss smoothing, hiss
        // and crackle, so that their recursions overlap.
        [[gnu::always_inline]] void front(Buffers& b, int k, int i) noexcept
        {
            F x = gather<N>(this->in, i);
            x = x & finiteMask(x);

            if constexpr (precise)
                quantise(x);
            else
            {
                env = env + (magnitude(x) - env) * floatEnvSlow;
                const F scale = max(0.001f, 2.5f * env);
                // Multiplies by the inverse of the levels instead of dividing, as the scalar fast
                // path does; the two have to stay alike to round the same.
                const F y = roundToEven((x / scale) * floatLevels) * floatInvLevels * scale;
                aa1 = aa1 + (y - aa1) * floatAaCoef;
                aa2 = aa2 + (aa1 - aa2) * floatAaCoef;
            }

            holdPhase = holdPhase + holdStep;
            const D<N> wrap = notLess(holdPhase, 1.0);
            holdPhase = holdPhase - (wrap & truncated(holdPhase));
            // The hold picks up aa2 after this sample's filter step, so the filters have to run
            // before it.
            held = blend(floatMask(wrap), aa2, held);
            storeFrame<N>(b.holds + N * k, held);
            loss.step(b.coefs, k);

            if constexpr (hiss)
                storeFrame<N>(b.hissed + N * k, noise.next());
            if constexpr (crackling)
            {
                // A pop when 0 < r < 2 crackleAmount for r = i / 2^31: 0 < i < 2^31 2 crackleAmount.
                noise.rng = xorshift(noise.rng);
                const __m128i pops = _mm_and_si128(_mm_cmpgt_epi32(noise.rng, _mm_setzero_si128()),
                                                   _mm_cmplt_epi32(noise.rng, crackleBelow));
                // Pops are rare: most frames have none in any lane.
                if constexpr (precise)
                {
                    D<N> pop = 0.0;
                    if (_mm_movemask_epi8(pops) != 0)
                    {
                        const __m128i drawn = xorshift(noise.rng);
                        // The second draw, for the pop's size, counts just in lanes that popped;
                        // the others go on from their first draw.
                        noise.rng = blend(F(_mm_castsi128_ps(pops)), drawn, noise.rng);
                        pop = doubleMask<N>(pops) & (0.15 * randomOf<N>(drawn));
                    }
                    // Runs in each frame and not just at pops, so that a pop fades out through the
                    // filter.
                    crackle = onePole(crackle, pop, crackleCoef);
                }
                else
                {
                    F pop = 0.0f;
                    if (_mm_movemask_epi8(pops) != 0)
                    {
                        const __m128i drawn = xorshift(noise.rng);
                        noise.rng = blend(F(_mm_castsi128_ps(pops)), drawn, noise.rng);
                        pop = F(_mm_castsi128_ps(pops)) & (0.15f * randomFloatOf(drawn));
                    }
                    crackle = crackle + (pop - crackle) * floatCrackleCoef;
                }
                storeFrame<N>(b.crackles + N * k, crackle);
            }
        }

        void middle(Buffers&, int) noexcept {}

        // The post filters.
        [[gnu::always_inline]] void back(Buffers& b, int k, int i) noexcept
        {
            lossFrame<hiss, crackling>(post1, post2, b.holds, loss.at(b.coefs, k), b.hissed, b.crackles, k, this->out,
                                       i, this->finite);
        }

        void tail(Buffers&, int, int) noexcept {}

        bool finish() noexcept
        {
            // As in the tape's run, nothing is written after a bad output, and the list below has
            // to name each state ghostMachine() changes.
            if (!this->allOutputsFinite())
                return false;
            const Machines ms = this->m;
            store(env, ms, &E::ghostEnv);
            store(aa1, ms, &E::aa1);
            store(aa2, ms, &E::aa2);
            store(held, ms, &E::held);
            store(post1, ms, &E::postLp1);
            store(post2, ms, &E::postLp2);
            store(crackle, ms, &E::crackle);
            store(holdPhase, ms, &E::holdPhase);
            store(loss.coef, ms, &E::lossCoef);
            noise.store(ms);
            return true;
        }
    };

    // A run pass by pass, chunk by chunk.
    template <class R>
    [[gnu::always_inline]] static void drive(R& r, typename R::Buffers& b, int n) noexcept
    {
        // 130 samples are taken as chunks of 64, 64 and 2. Within a chunk the passes have to
        // follow this order, since each reads what the one before stored; the filter states carry
        // over from chunk to chunk in the run object.
        for (int from = 0; from < n; from += chunk)
        {
            const int count = std::min(chunk, n - from);
            for (int k = 0; k < count; ++k)
                r.front(b, k, from + k);
            r.middle(b, count);
            for (int k = 0; k < count; ++k)
                r.back(b, k, from + k);
            if constexpr (R::hasTail)
                for (int k = 0; k < count; ++k)
                    r.tail(b, k, from + k);
        }
    }

    template <class R>
    static bool finish(R& r, typename R::Buffers& b, int n) noexcept
    {
        if constexpr (R::kind == bucket)
            return r.finish(b, n);
        else
            return r.finish();
    }

    // Buffers and run live on the stack for one call. The outputs are already written when
    // finish() judges them, so after false their contents have to be replaced.
    template <class R>
    static bool runAlone(Machines m, const float* const* in, float* const* out, int n) noexcept
    {
        typename R::Buffers b;
        R r(m, in, out, b);
        drive(r, b, n);
        return finish(r, b, n);
    }

    // Calls then(std::type_identity<R>()) with the run R that every lane can
    // take together (the same path with the same switches) and returns what it
    // gives, or false if there is none.
    template <class Then>
    static bool withRun(Machines m, Then then) noexcept
    {
        // Compares each lane with the first one by whatever the given function returns.
        const auto same = [m](auto decide) {
            for (int k = 1; k < N; ++k)
                if (decide(*m[k]) != decide(*m[0]))
                    return false;
            return true;
        };
        const CharacterEngine& first = *m[0];
        // The levels themselves may differ from lane to lane; just whether they are above 0 has to
        // agree, as that decides which code runs and how many numbers are drawn.
        const auto hisses = [](const CharacterEngine& e) { return e.noiseOn && e.noiseLevel > 0.0f; };
        if (!same([](const CharacterEngine& e) { return e.character; })
            || !same([](const CharacterEngine& e) { return e.noiseOn; })
            || !same([](const CharacterEngine& e) { return e.preciseMath; }) || !same(hisses))
            return false;
        const bool hiss = hisses(first);

        if (first.character == tape)
        {
            // The same conditions under which tapeMachine() advances the burst phase.
            const auto bursts = [](const CharacterEngine& e) {
                return e.noiseOn && e.burstAmount > 0.0f && e.loopSamples >= 1.0;
            };
            if (!same(bursts))
                return false;
            const bool burst = bursts(first);
            // The arithmetic is passed as a type, so its value can be used as a template argument
            // inside the lambda.
            const auto go = [&](auto precise) {
                constexpr bool p = decltype(precise)::value;
                if (hiss)
                    return burst ? then(std::type_identity<TapeRun<p, true, true>>())
                                 : then(std::type_identity<TapeRun<p, true, false>>());
                return burst ? then(std::type_identity<TapeRun<p, false, true>>())
                             : then(std::type_identity<TapeRun<p, false, false>>());
            };
            return first.preciseMath ? go(std::true_type {}) : go(std::false_type {});
        }
        if (first.character == bucket)
        {
            const auto whines = [](const CharacterEngine& e) { return e.noiseOn && e.whineLevel > 0.0f; };
            // The whine's phase wraps by truncation to an int.
            const auto wraps = [](const CharacterEngine& e) { return e.whineStep < 1.0e6; };
            const bool whine = whines(first);
            // The limit on the step matters just when there is a whine to wrap. Below one million
            // the phase is far inside an int.
            if (!same(whines) || (whine && !(same(wraps) && wraps(first))))
                return false;
            const auto go = [&](auto precise) {
                constexpr bool p = decltype(precise)::value;
                if (hiss)
                    return whine ? then(std::type_identity<BucketRun<p, true, true>>())
                                 : then(std::type_identity<BucketRun<p, true, false>>());
                return whine ? then(std::type_identity<BucketRun<p, false, true>>())
                             : then(std::type_identity<BucketRun<p, false, false>>());
            };
            return first.preciseMath ? go(std::true_type {}) : go(std::false_type {});
        }
        if (first.character == ghost)
        {
            const auto crackles = [](const CharacterEngine& e) { return e.noiseOn && e.crackleAmount > 0.0f; };
            // The hold's phase wraps by truncation to an int.
            const auto wraps = [](const CharacterEngine& e) { return e.holdStep < 1.0e6; };
            // The hold runs in each Ghost sample, so here the limit applies with or without
            // crackle.
            if (!same(crackles) || !same(wraps) || !wraps(first))
                return false;
            const bool crackling = crackles(first);
            const auto go = [&](auto precise) {
                constexpr bool p = decltype(precise)::value;
                if (hiss)
                    return crackling ? then(std::type_identity<GhostRun<p, true, true>>())
                                     : then(std::type_identity<GhostRun<p, true, false>>());
                return crackling ? then(std::type_identity<GhostRun<p, false, true>>())
                                 : then(std::type_identity<GhostRun<p, false, false>>());
            };
            return first.preciseMath ? go(std::true_type {}) : go(std::false_type {});
        }
        // The pass-through has no lane version and is left to the scalar code.
        return false;
    }

    // Every lane runs the same path with the same switches: one call for all.
    static bool run(Machines m, const float* const* in, float* const* out, int n) noexcept
    {
        return withRun(m, [&](auto r) { return runAlone<typename decltype(r)::type>(m, in, out, n); });
    }
};

void CharacterEngine::processPairRun(CharacterEngine& left, CharacterEngine& right, const float* inLeft,
                                     const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    // Anything else, and a run that turned out non-finite (its state was left as
    // it was), goes channel by channel.
    CharacterEngine* const machines[2] = { &left, &right };
    // The outputs must not overlap the inputs: after a non-finite run the scalar pass reads the
    // inputs again, and they have to be untouched.
    const float* const in[2] = { inLeft, inRight };
    float* const out[2] = { outLeft, outRight };
    // The scalar pass also clears up after the failure: it mutes the bad samples and resets the
    // channel's states through recover(), which the lane run does not do.
    if (!Lanes<2>::run(machines, in, out, n))
    {
        left.processRun(inLeft, outLeft, n);
        right.processRun(inRight, outRight, n);
    }
}

// The first two machines and the last two are the pairs used in the fallback, so the channels of
// one engine belong next to each other.
void CharacterEngine::processQuadRun(CharacterEngine* const (&machines)[4], const float* const (&in)[4],
                                     float* const (&out)[4], int n) noexcept
{
    // After a non-finite result the pairs are tried separately, so the pair without the fault can
    // still run in lanes. As with a pair, this needs outputs that do not overlap the inputs.
    if (Lanes<4>::run(machines, in, out, n))
        return;
    // Two machines, lanes out of step, and a run that turned out non-finite (the
    // state was left as it was) go engine by engine. (Two machines in one loop
    // hold more states than there are registers, and ran no faster.)
    processPairRun(*machines[0], *machines[1], in[0], in[1], out[0], out[1], n);
    processPairRun(*machines[2], *machines[3], in[2], in[3], out[2], out[3], n);
}

// One sample through pre-emphasis, saturation, de-emphasis, head bump, losses and noise. TapeRun
// does the same steps in passes.
template <bool precise>
float CharacterEngine::tapeMachine(float x) noexcept
{
    x = finiteOrZero(x);

    // Pre-emphasis into the saturation, de-emphasis after it. The fast path's
    // one-poles run in float: their poles sit far from 1, so rounding stays at
    // a few ulps of the signal.
    const float emph = static_cast<float>(emphCoef);
    if constexpr (precise)
        emphLp = static_cast<float>(emphLp + (x - emphLp) * emphCoef);
    else
        emphLp = emphLp + (x - emphLp) * emph;
    // Where the low-pass follows the signal the gain is 1; where it passes nothing it is 1.9, so
    // high tones reach the saturation harder.
    const float driven = (x + 0.9f * (x - emphLp)) * tapeDrive;
    const float e = precise ? std::tanh(driven) : fastTanh(driven);
    // Dividing by the drive brings quiet signals back to a gain of about 1. Loud ones stop near 1
    // / tapeDrive, 0.87 at age 0.
    const float y = e / tapeDrive;
    if constexpr (precise)
        deemphLp = static_cast<float>(deemphLp + (y - deemphLp) * emphCoef);
    else
        deemphLp = deemphLp + (y - deemphLp) * emph;
    // Undoes the pre-emphasis: -0.4736842 is -0.9 / 1.9, so the high end is scaled by 0.526, and
    // 1.9 * 0.526 is 1.
    const float z = y + (y - deemphLp) * -0.4736842f;

    // Head bump, transposed direct form II.
    const double bumped = b0 * z + bumpS1;
    // Needs the old bumpS2, so it has to stand before the next line.
    bumpS1 = b1 * z - a1 * bumped + bumpS2;
    bumpS2 = b2 * z - a2 * bumped;

    // Head and tape losses.
    lossCoef += (lossTarget - lossCoef) * lossSmooth;
    // The coefficient itself glides in double on both paths; just the filters that use it differ
    // in precision.
    if constexpr (precise)
    {
        const double c = lossCoef;
        lossLp1 = static_cast<float>(lossLp1 + (bumped - lossLp1) * c);
        lossLp2 = static_cast<float>(lossLp2 + (lossLp1 - lossLp2) * c);
    }
    else
    {
        const float c = static_cast<float>(lossCoef);
        lossLp1 = lossLp1 + (static_cast<float>(bumped) - lossLp1) * c;
        lossLp2 = lossLp2 + (lossLp1 - lossLp2) * c;
    }
    float o = lossLp2;

    // With the noise off neither the generator nor the burst phase moves.
    if (noiseOn)
    {
        if (noiseLevel > 0.0f)
        {
            o += nextHiss<precise>();
        }
        // A 4 ms burst once per loop (at most half of it), like a splice passing the head.
        // Below one sample there is no loop to mark.
        if (burstAmount > 0.0f && loopSamples >= 1.0)
        {
            burstPhase += 1.0 / loopSamples;
            if (burstPhase >= 1.0)
                burstPhase -= 1.0;
            // A loop of 24000 samples at 48000 has a limit of 0.008, which is 192 samples or 4 ms.
            if (burstPhase < std::min(0.004 * sampleRate / loopSamples, 0.5))
            {
                // Advances inside the window alone; between bursts the noise state waits at its
                // last value.
                burstNoise = nextNoiseStep<precise>(burstNoise, burstCoef);
                o += burstAmount * burstNoise * noiseBoost;
            }
        }
    }
    return recover(o);
}

// Expects whinePhase to have been advanced for this sample already, as an exact computation reads
// the phase while a rotation just assumes one step.
double CharacterEngine::whineSine() noexcept
{
    whineSineStep(whinePhase, whineStep, whineSin, whineCos, whineStepSin, whineStepCos, whineRotationFor,
                  whineCountdown);
    return whineSin;
}

// Works on references instead of members so that one engine and the lanes of a run share it. The
// phase must already include this sample's step.
void CharacterEngine::whineSineStep(double phase, double step, double& sine, double& cosine, double& stepSin,
                                    double& stepCos, double& rotationFor, int& countdown) noexcept
{
    // A steady clock turns the sine by the same angle every sample (wraps of
    // the phase do not matter): rotate it, recomputing it exactly every
    // 1024 samples and whenever the clock changes.
    if (countdown-- > 0 && rotationFor == step)
    {
        // The sum formulas for sine and cosine. Both are computed from the old pair before either
        // is replaced.
        const double s = sine * stepCos + cosine * stepSin;
        const double c = cosine * stepCos - sine * stepSin;
        sine = s;
        cosine = c;
    }
    else
    {
        // Starting from the phase again removes the rounding error that repeated rotation builds
        // up.
        sine = std::sin(twoPi * phase);
        cosine = std::cos(twoPi * phase);
        // The step's own sine and cosine are renewed just when the clock has changed.
        if (rotationFor != step)
        {
            stepSin = std::sin(twoPi * step);
            stepCos = std::cos(twoPi * step);
            rotationFor = step;
        }
        // The next 1024 calls rotate, as long as the step stays the same.
        countdown = 1024;
    }
}

// One sample through the input gain, the filters, a soft curve, the noises and the output gain.
// BucketRun is its lane version.
template <bool precise>
float CharacterEngine::bucketMachine(float v) noexcept
{
    v = finiteOrZero(v);

    // Compander input stage (2:1).
    compEnv = static_cast<float>(compEnv + (std::abs(v) - compEnv) * envFast);
    // Half the inverse square root of the level: an envelope of 0.04 gives a gain of 2.5, and 0.25
    // gives 1. From 1/256 down the limit of 8 holds, and the floor of 0.0001 avoids a division by
    // zero.
    const double gain = std::clamp(std::sqrt(0.25 / std::max(static_cast<double>(compEnv), 0.0001)), 0.25, 8.0);
    const double x = v * gain;

    // Four-pole low-pass that follows the clock.
    double stage2;
    // Both forms read the same states, so the arithmetic can be switched between samples without
    // clearing the filters.
    if constexpr (precise)
        stage2 = svfLowPass(svfLowPass(x, svfCoefs1, svf1), svfCoefs2, svf2);
    else
        stage2 = svfLowPassFolded(svfLowPassFolded(x, svfCoefs1, svf1), svfCoefs2, svf2);

    float q = 0.0f;
    bool whining = false;
    if (noiseOn)
    {
        if (noiseLevel > 0.0f)
        {
            q = nextHiss<precise>();
        }
        if (whineLevel > 0.0f)
        {
            whining = true;
            whinePhase += whineStep;
            // Takes off the whole part, since a step above 1 can carry the phase past 2.
            if (whinePhase >= 1.0)
                whinePhase -= std::floor(whinePhase);
            q += whineLevel * static_cast<float>(whineSine()) * noiseBoost;
        }
    }
    if (!whining)
        whineCountdown = 0; // the phase may move without the sine: start afresh

    // The curve below is meant for -1 to 1; beyond that its cubic term would take over.
    float y = static_cast<float>(std::clamp(stage2, -1.0, 1.0));
    // The square term makes the curve lopsided: 1 becomes 0.819 and -1 becomes -1.069, which adds
    // even harmonics to the odd ones of the cubic term.
    y = y - 0.125f * y * y - y * y * y * 0.055555556f;
    y += q;

    // Compander output stage restores the level of a steady signal.
    expEnv = static_cast<float>(expEnv + (std::abs(y) - expEnv) * envFast);
    // Undoes the input gain. A steady level of 0.04 was raised by 2.5 to 0.1; four times that
    // envelope is 0.4, and 0.1 * 0.4 is 0.04 again, leaving the curve aside. In silence the factor
    // rests at 1/32 and holds the noise down.
    return recover(y * std::clamp(4.0f * expEnv, 1.0f / 32.0f, 4.0f));
}

// One sample through the quantiser, two filters, the hold, two post filters and the noises.
// GhostRun is its lane version.
template <bool precise>
float CharacterEngine::ghostMachine(float x) noexcept
{
    x = finiteOrZero(x);

    // Quantise relative to the level, so quiet repeats crush as hard as loud ones.
    // The fast path works in float throughout and rounds halves to even: what
    // Ghost is heard by (its spectrum and level) does not move.
    if constexpr (precise)
    {
        ghostEnv = static_cast<float>(ghostEnv + (std::abs(x) - ghostEnv) * envSlow);
        // The step size follows the envelope. At full age with a steady 0.4 the scale is 1 and 0.4
        // * 128 = 51.2 rounds to 51, giving 0.398. The floor of 0.001 avoids a division by zero in
        // silence.
        const float scale = std::max(2.5f * ghostEnv, 0.001f);
        const double u = static_cast<double>(x / scale) * levels;
        const double y = std::round(u) / levels * scale;

        aa1 = static_cast<float>(aa1 + (y - aa1) * aaCoef);
        aa2 = static_cast<float>(aa2 + (aa1 - aa2) * aaCoef);
    }
    else
    {
        ghostEnv = ghostEnv + (std::abs(x) - ghostEnv) * static_cast<float>(envSlow);
        const float scale = std::max(2.5f * ghostEnv, 0.001f);
        const float u = x / scale * static_cast<float>(levels);
        // Uses the lanes' own rounding on a single value, so both versions treat halves alike.
        const float y = _mm_cvtss_f32(roundToEven(F(_mm_set_ss(u))).v) * static_cast<float>(invLevels) * scale;

        const float c = static_cast<float>(aaCoef);
        aa1 = aa1 + (y - aa1) * c;
        aa2 = aa2 + (aa1 - aa2) * c;
    }

    holdPhase += holdStep;
    // With a step of 0.5 this happens at every second sample; in between held repeats, and that
    // repetition is the rate reduction.
    if (holdPhase >= 1.0)
    {
        holdPhase -= std::floor(holdPhase);
        held = aa2;
    }

    lossCoef += (lossTarget - lossCoef) * lossSmooth;
    if constexpr (precise)
    {
        const double c = lossCoef;
        postLp1 = static_cast<float>(postLp1 + (held - postLp1) * c);
        postLp2 = static_cast<float>(postLp2 + (postLp1 - postLp2) * c);
    }
    else
    {
        const float c = static_cast<float>(lossCoef);
        postLp1 = postLp1 + (held - postLp1) * c;
        postLp2 = postLp2 + (postLp1 - postLp2) * c;
    }
    float o = postLp2;

    if (noiseOn)
    {
        if (noiseLevel > 0.0f)
        {
            o += nextHiss<precise>();
        }
        if (crackleAmount > 0.0f)
        {
            // One number is drawn per sample whether or not it makes a pop, and a second one for
            // the pop's size. The lane version has to keep to this count.
            const double r = nextRandom();
            if constexpr (precise)
            {
                double pop = 0.0;
                // Numbers at or below 0 make no pop, so just the narrow band above 0 counts.
                if (r > 0.0 && 2.0 * crackleAmount > r)
                    pop = 0.15 * nextRandom();
                crackle = static_cast<float>(crackle + (pop - crackle) * crackleCoef);
            }
            else
            {
                float pop = 0.0f;
                if (r > 0.0 && 2.0 * crackleAmount > r)
                    pop = 0.15f * nextRandomFloat();
                crackle = crackle + (pop - crackle) * static_cast<float>(crackleCoef);
            }
            o += crackle;
        }
    }
    return recover(o);
}

} // namespace tsn
