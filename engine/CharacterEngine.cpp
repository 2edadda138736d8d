#include "engine/CharacterEngine.h"

#include "engine/FastTanh.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <type_traits>

namespace tsn
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

constexpr int studio = static_cast<int>(Character::Studio);
constexpr int tape = static_cast<int>(Character::Tape);
constexpr int bucket = static_cast<int>(Character::Bucket);
constexpr int ghost = static_cast<int>(Character::Ghost);

double onePoleCoef(double hz, double sampleRate)
{
    return 1.0 - std::exp(-twoPi * hz / sampleRate);
}

// Trapezoidal (zero-delay feedback) state-variable low-pass stage; c holds
// 1 / (1 + g (g + damping)), g times that and g squared times that.
double svfLowPass(double in, const double (&c)[3], double (&s)[2]) noexcept
{
    const double c1 = c[0];
    const double c2 = c[1];
    const double c3 = c[2];
    const double t = in - s[1];
    const double band = c1 * s[0] + c2 * t;
    const double low = s[1] + c2 * s[0] + c3 * t;
    s[0] = 2.0 * band - s[0];
    s[1] = 2.0 * low - s[1];
    return low;
}

float finiteOrZero(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}
} // namespace

CharacterEngine::CharacterEngine()
{
    prepare(48000.0, 1);
}

void CharacterEngine::prepare(double newSampleRate, std::uint32_t seed) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    rngState = seed | 1u;

    lossSmooth = std::min(1.0, 1.0 / (0.02 * sampleRate));
    hissCoef = onePoleCoef(6000.0, sampleRate);
    crackleCoef = onePoleCoef(2000.0, sampleRate);
    burstCoef = onePoleCoef(800.0, sampleRate);
    emphCoef = onePoleCoef(3000.0, sampleRate);
    envFast = std::min(1.0, 1.0 / (0.005 * sampleRate));
    envSlow = std::min(1.0, 1.0 / (0.01 * sampleRate));

    whinePhase = 0.0;
    reset();
}

void CharacterEngine::reset() noexcept
{
    clearSignalState();
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
    bbdG = 0.2;
    damping1 = 1.6666666666666667;
    damping2 = 1.1111111111111112;
    updateSvfCoefs();
    lossCoef = 0.5;
}

void CharacterEngine::updateSvfCoefs() noexcept
{
    const auto fill = [this](double damping, double (&c)[3]) {
        const double g0 = bbdG;
        c[0] = 1.0 / (1.0 + g0 * (g0 + damping));
        c[1] = g0 * c[0];
        c[2] = g0 * c[1];
    };
    fill(damping1, svfCoefs1);
    fill(damping2, svfCoefs2);
}

void CharacterEngine::clearSignalState() noexcept
{
    emphLp = deemphLp = lossLp1 = lossLp2 = 0.0f;
    bumpS1 = bumpS2 = 0.0;
    burstNoise = 0.0f;
    burstPhase = 0.0;

    svf1[0] = svf1[1] = svf2[0] = svf2[1] = 0.0;
    compEnv = expEnv = 0.001f;

    ghostEnv = 0.01f;
    aa1 = aa2 = held = 0.0f;
    holdPhase = 0.0;
    postLp1 = postLp2 = 0.0f;
    crackle = 0.0f;

    noiseState = 0.0f;
    whineCountdown = 0;
}

double CharacterEngine::nextRandom() noexcept
{
    std::uint32_t x = rngState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rngState = x;
    return static_cast<double>(static_cast<std::int32_t>(x)) * (1.0 / 2147483648.0);
}

float CharacterEngine::nextHiss() noexcept
{
    const double n = nextRandom();
    noiseState = static_cast<float>(noiseState + (n - noiseState) * hissCoef);
    return noiseLevel * noiseState * noiseBoost;
}

float CharacterEngine::recover(float out) noexcept
{
    if (std::isfinite(out))
        return out;
    clearSignalState();
    return 0.0f;
}

void CharacterEngine::update(int newCharacter, float newAge, bool noise, float feedback, double newPeriod,
                             double newLoopSamples) noexcept
{
    character = newCharacter;
    age = std::isfinite(newAge) ? std::clamp(newAge, 0.0f, 1.0f) : 0.0f;
    period = newPeriod >= 0.02 ? std::min(newPeriod, 10.0) : 0.02;
    loopSamples = newLoopSamples > 0.0 && std::isfinite(newLoopSamples) ? newLoopSamples : 0.0;
    noiseOn = noise;

    // Noise grows up to seven-fold as the feedback rises from 95 % to 120 %.
    const float rise = (feedback - 0.95f) * 4.0f;
    const float x = rise > 0.0f ? std::min(rise, 1.0f) : 0.0f;
    noiseBoost = 6.0f * x * x + 1.0f;

    const double a = age;
    const double nyquistLimit = 0.45 * sampleRate;

    if (character == tape)
    {
        tapeDrive = 0.5f * age + 1.15f;

        // 0 at a 60 ms period, 1 at 4 s.
        const double p = period < 0.06 ? 0.0 : std::log(std::min(period, 4.0) / 0.06) / 4.1997050778799272;

        const double fc = std::max(12000.0 * std::pow(5.0 / 12.0, p) * (1.0 - 0.3 * a), 200.0);
        lossTarget = onePoleCoef(std::min(nyquistLimit, fc), sampleRate);

        // Head bump: a peaking filter of 1.5 + age dB.
        const double f0 = 95.0 * std::pow(8.0 / 19.0, p);
        const double gainA = std::pow(10.0, (a + 1.5) / 40.0);
        const double w = twoPi * f0 / sampleRate;
        const double alpha = std::sin(w) / 1.6;
        const double n = 1.0 + alpha / gainA;
        b0 = (1.0 + alpha * gainA) / n;
        b1 = -2.0 * std::cos(w) / n;
        b2 = (1.0 - alpha * gainA) / n;
        a1 = -2.0 * std::cos(w) / n;
        a2 = (1.0 - alpha / gainA) / n;

        noiseLevel = static_cast<float>(std::pow(10.0, (18.0 * a - 72.0) / 20.0));
        burstAmount = static_cast<float>(6.0 * a * a * noiseLevel);
    }
    else if (character == bucket)
    {
        // The brigade's clock: 8192 stages clocked to fit one period.
        const double clock = 8192.0 / (2.0 * period);
        const double fc = std::clamp(0.4 * clock, 1500.0, 16000.0);
        bbdG = std::tan(pi * std::min(nyquistLimit, fc) / sampleRate);
        updateSvfCoefs();

        whineLevel = age > 0.05f && clock < 15000.0
                         ? static_cast<float>(std::pow(10.0, (16.0 * a - 78.0) / 20.0))
                         : 0.0f;
        whineStep = clock / sampleRate;

        noiseLevel = static_cast<float>(std::pow(10.0, (14.0 * a - 66.0) / 20.0));
    }
    else if (character == ghost)
    {
        levels = std::pow(2.0, 14.0 - 7.0 * a);

        const double hold = 24000.0 - 16000.0 * a;
        holdStep = hold / sampleRate;
        aaCoef = onePoleCoef(0.4 * hold, sampleRate);

        const double fp = std::max(6000.0 - 3500.0 * a, 200.0);
        lossTarget = onePoleCoef(std::min(nyquistLimit, fp), sampleRate);

        noiseLevel = static_cast<float>(std::pow(10.0, (10.0 * a - 66.0) / 20.0));
        crackleAmount = static_cast<float>(0.0008 * a * a * a);
    }
}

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

void CharacterEngine::processRun(const float* in, float* out, int n) noexcept
{
    switch (character)
    {
        case tape:
            for (int i = 0; i < n; ++i)
                out[i] = processTape(in[i]);
            break;
        case bucket:
            for (int i = 0; i < n; ++i)
                out[i] = processBucket(in[i]);
            break;
        case ghost:
            for (int i = 0; i < n; ++i)
                out[i] = processGhost(in[i]);
            break;
        case studio:
        default:
            for (int i = 0; i < n; ++i)
                out[i] = finiteOrZero(in[i]);
            break;
    }
}

// Two machines side by side: lane 0 is the left one, lane 1 the right. Floats sit
// in the low two lanes of an __m128 (the high two repeat the constants and carry
// no signal), doubles in the two lanes of an __m128d. Every step is the scalar
// code's own operation on each lane, in its order, so the lanes round the same.
namespace
{
inline __m128 floats(float l, float r) noexcept
{
    return _mm_setr_ps(l, r, l, r);
}

inline __m128d doubles(double l, double r) noexcept
{
    return _mm_setr_pd(l, r);
}

inline void split(__m128 v, float& l, float& r) noexcept
{
    l = _mm_cvtss_f32(v);
    r = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
}

inline void split(__m128d v, double& l, double& r) noexcept
{
    l = _mm_cvtsd_f64(v);
    r = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
}

inline __m128 magnitude(__m128 x) noexcept
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}

inline __m128 finiteMask(__m128 x) noexcept
{
    return _mm_cmple_ps(magnitude(x), _mm_set1_ps(3.40282347e38f)); // false for NaN and infinities
}

inline __m128 blend(__m128 mask, __m128 yes, __m128 no) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// float(s + (x - s) * c) with float s and x and a double c.
inline __m128 onePole(__m128 s, __m128 x, __m128d c) noexcept
{
    return _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(s), _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(x, s)), c)));
}

// The same with a double x.
inline __m128 onePole(__m128 s, __m128d x, __m128d c) noexcept
{
    const __m128d sd = _mm_cvtps_pd(s);
    return _mm_cvtpd_ps(_mm_add_pd(sd, _mm_mul_pd(_mm_sub_pd(x, sd), c)));
}

inline __m128i xorshift(__m128i x) noexcept
{
    x = _mm_xor_si128(x, _mm_slli_epi32(x, 13));
    x = _mm_xor_si128(x, _mm_srli_epi32(x, 17));
    return _mm_xor_si128(x, _mm_slli_epi32(x, 5));
}

inline __m128d randomOf(__m128i x) noexcept
{
    return _mm_mul_pd(_mm_cvtepi32_pd(x), _mm_set1_pd(1.0 / 2147483648.0));
}

struct SvfLanes
{
    __m128d c1, c2, c3, s0, s1;

    SvfLanes(const double (&cl)[3], const double (&cr)[3], const double (&sl)[2], const double (&sr)[2]) noexcept
        : c1(doubles(cl[0], cr[0])), c2(doubles(cl[1], cr[1])), c3(doubles(cl[2], cr[2])),
          s0(doubles(sl[0], sr[0])), s1(doubles(sl[1], sr[1]))
    {
    }

    __m128d lowPass(__m128d in) noexcept
    {
        const __m128d two = _mm_set1_pd(2.0);
        const __m128d t = _mm_sub_pd(in, s1);
        const __m128d band = _mm_add_pd(_mm_mul_pd(c1, s0), _mm_mul_pd(c2, t));
        const __m128d low = _mm_add_pd(_mm_add_pd(s1, _mm_mul_pd(c2, s0)), _mm_mul_pd(c3, t));
        s0 = _mm_sub_pd(_mm_mul_pd(two, band), s0);
        s1 = _mm_sub_pd(_mm_mul_pd(two, low), s1);
        return low;
    }

    void store(double (&sl)[2], double (&sr)[2]) const noexcept
    {
        split(s0, sl[0], sr[0]);
        split(s1, sl[1], sr[1]);
    }
};

// A two-lane double mask as int and float lane masks (lanes 0 and 1, repeated above).
inline __m128i intMask(__m128d mask) noexcept
{
    return _mm_shuffle_epi32(_mm_castpd_si128(mask), _MM_SHUFFLE(2, 0, 2, 0));
}

inline __m128 floatMask(__m128d mask) noexcept
{
    return _mm_castsi128_ps(intMask(mask));
}

// std::round() for magnitudes below 2^31: halves away from zero, the sign kept (also of a zero).
inline __m128d roundHalfAway(__m128d u) noexcept
{
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d a = _mm_andnot_pd(signBit, u);
    const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(a));
    const __m128d up = _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(a, whole), _mm_set1_pd(0.5)), _mm_set1_pd(1.0));
    return _mm_or_pd(_mm_add_pd(whole, up), _mm_and_pd(u, signBit));
}

// Samples per chunk where a machine runs a stage over several samples at once.
constexpr int pairChunk = 64;
} // namespace

struct CharacterEngine::Pair
{
    // The shared hiss of both lanes; rng and state advance, the result is at its level.
    struct Hiss
    {
        __m128i rng;
        __m128 state, level, boost;
        __m128d coef;

        Hiss(const CharacterEngine& l, const CharacterEngine& r) noexcept
            : rng(_mm_setr_epi32(static_cast<int>(l.rngState), static_cast<int>(r.rngState), 0, 0)),
              state(floats(l.noiseState, r.noiseState)), level(floats(l.noiseLevel, r.noiseLevel)),
              boost(floats(l.noiseBoost, r.noiseBoost)), coef(doubles(l.hissCoef, r.hissCoef))
        {
        }

        __m128 next() noexcept
        {
            rng = xorshift(rng);
            state = onePole(state, randomOf(rng), coef);
            return _mm_mul_ps(_mm_mul_ps(level, state), boost);
        }

        void store(CharacterEngine& l, CharacterEngine& r) const noexcept
        {
            l.rngState = static_cast<std::uint32_t>(_mm_cvtsi128_si32(rng));
            r.rngState = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(rng, 1)));
            split(state, l.noiseState, r.noiseState);
        }
    };

    template <bool precise, bool hiss, bool burst>
    static bool tapeRun(CharacterEngine& l, CharacterEngine& r, const float* inL, const float* inR, float* outL,
                     float* outR, int n) noexcept
    {
        const __m128d emphCoef = doubles(l.emphCoef, r.emphCoef);
        const __m128 drive = floats(l.tapeDrive, r.tapeDrive);
        const __m128d b0 = doubles(l.b0, r.b0), b1 = doubles(l.b1, r.b1), b2 = doubles(l.b2, r.b2);
        const __m128d a1 = doubles(l.a1, r.a1), a2 = doubles(l.a2, r.a2);
        const __m128d lossTarget = doubles(l.lossTarget, r.lossTarget);
        const __m128d lossSmooth = doubles(l.lossSmooth, r.lossSmooth);
        const __m128d burstStep = burst ? doubles(1.0 / l.loopSamples, 1.0 / r.loopSamples) : _mm_setzero_pd();
        const __m128d burstWindow = burst ? doubles(std::min(0.004 * l.sampleRate / l.loopSamples, 0.5),
                                                    std::min(0.004 * r.sampleRate / r.loopSamples, 0.5))
                                          : _mm_setzero_pd();
        const __m128d burstCoef = doubles(l.burstCoef, r.burstCoef);
        const __m128 burstAmount = floats(l.burstAmount, r.burstAmount);
        const __m128 noiseBoost = floats(l.noiseBoost, r.noiseBoost);

        __m128 emph = floats(l.emphLp, r.emphLp), deemph = floats(l.deemphLp, r.deemphLp);
        __m128d s1 = doubles(l.bumpS1, r.bumpS1), s2 = doubles(l.bumpS2, r.bumpS2);
        __m128d lossCoef = doubles(l.lossCoef, r.lossCoef);
        __m128 loss1 = floats(l.lossLp1, r.lossLp1), loss2 = floats(l.lossLp2, r.lossLp2);
        __m128 burstNoise = floats(l.burstNoise, r.burstNoise);
        __m128d burstPhase = doubles(l.burstPhase, r.burstPhase);
        Hiss noise(l, r);
        __m128 finite = _mm_castsi128_ps(_mm_set1_epi32(-1));

        // The saturation does not feed back: each chunk runs the pre-emphasis,
        // then every tanh of the chunk four floats at a time, then the rest.
        alignas(16) float shaped[2 * pairChunk];
        for (int from = 0; from < n; from += pairChunk)
        {
            const int count = std::min(pairChunk, n - from);
            for (int k = 0; k < count; ++k)
            {
                __m128 x = _mm_unpacklo_ps(_mm_load_ss(inL + from + k), _mm_load_ss(inR + from + k));
                x = _mm_and_ps(x, finiteMask(x));
                emph = onePole(emph, x, emphCoef);
                const __m128 driven =
                    _mm_mul_ps(_mm_add_ps(x, _mm_mul_ps(_mm_set1_ps(0.9f), _mm_sub_ps(x, emph))), drive);
                _mm_storel_pi(reinterpret_cast<__m64*>(shaped + 2 * k), driven);
            }
            if constexpr (precise)
                for (int k = 0; k < 2 * count; ++k)
                    shaped[k] = std::tanh(shaped[k]);
            else
            {
                int k = 0;
                for (; k + 4 <= 2 * count; k += 4)
                    _mm_store_ps(shaped + k, fastTanhFour(_mm_load_ps(shaped + k)));
                if (k < 2 * count) // an odd count leaves one frame
                    _mm_storel_pi(reinterpret_cast<__m64*>(shaped + k),
                                  fastTanhFour(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(shaped + k)))));
            }

            for (int k = 0; k < count; ++k)
            {
                const int i = from + k;
                const __m128 e = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(shaped + 2 * k)));
                const __m128 y = _mm_div_ps(e, drive);
                deemph = onePole(deemph, y, emphCoef);
                const __m128 tilt = _mm_mul_ps(_mm_sub_ps(y, deemph), _mm_set1_ps(-0.4736842f));
                const __m128d z = _mm_cvtps_pd(_mm_add_ps(y, tilt));

                const __m128d bumped = _mm_add_pd(_mm_mul_pd(b0, z), s1);
                s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, z), _mm_mul_pd(a1, bumped)), s2);
                s2 = _mm_sub_pd(_mm_mul_pd(b2, z), _mm_mul_pd(a2, bumped));

                lossCoef = _mm_add_pd(lossCoef, _mm_mul_pd(_mm_sub_pd(lossTarget, lossCoef), lossSmooth));
                loss1 = onePole(loss1, bumped, lossCoef);
                loss2 = onePole(loss2, loss1, lossCoef);
                __m128 o = loss2;

                if constexpr (hiss)
                    o = _mm_add_ps(o, noise.next());
                if constexpr (burst)
                {
                    const __m128d one = _mm_set1_pd(1.0);
                    burstPhase = _mm_add_pd(burstPhase, burstStep);
                    burstPhase = _mm_sub_pd(burstPhase, _mm_and_pd(_mm_cmpge_pd(burstPhase, one), one));
                    const __m128i in = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(burstPhase, burstWindow)),
                                                         _MM_SHUFFLE(2, 0, 2, 0));
                    const __m128i drawn = xorshift(noise.rng);
                    noise.rng = _mm_or_si128(_mm_and_si128(in, drawn), _mm_andnot_si128(in, noise.rng));
                    const __m128 inWindow = _mm_castsi128_ps(in);
                    burstNoise = blend(inWindow, onePole(burstNoise, randomOf(drawn), burstCoef), burstNoise);
                    o = blend(inWindow, _mm_add_ps(o, _mm_mul_ps(_mm_mul_ps(burstAmount, burstNoise), noiseBoost)), o);
                }

                finite = _mm_and_ps(finite, finiteMask(o));
                split(o, outL[i], outR[i]);
            }
        }
        if ((_mm_movemask_ps(finite) & 3) != 3)
            return false;

        split(emph, l.emphLp, r.emphLp);
        split(deemph, l.deemphLp, r.deemphLp);
        split(s1, l.bumpS1, r.bumpS1);
        split(s2, l.bumpS2, r.bumpS2);
        split(lossCoef, l.lossCoef, r.lossCoef);
        split(loss1, l.lossLp1, r.lossLp1);
        split(loss2, l.lossLp2, r.lossLp2);
        split(burstNoise, l.burstNoise, r.burstNoise);
        split(burstPhase, l.burstPhase, r.burstPhase);
        noise.store(l, r);
        return true;
    }

    template <bool hiss, bool whine>
    static bool bucketRun(CharacterEngine& l, CharacterEngine& r, const float* inL, const float* inR, float* outL,
                       float* outR, int n) noexcept
    {
        const __m128d envFast = doubles(l.envFast, r.envFast);
        const __m128 whineLevel = floats(l.whineLevel, r.whineLevel);
        const __m128 noiseBoost = floats(l.noiseBoost, r.noiseBoost);
        const __m128d whineStep = doubles(l.whineStep, r.whineStep);

        __m128 compEnv = floats(l.compEnv, r.compEnv), expEnv = floats(l.expEnv, r.expEnv);
        SvfLanes svf1(l.svfCoefs1, r.svfCoefs1, l.svf1, r.svf1);
        SvfLanes svf2(l.svfCoefs2, r.svfCoefs2, l.svf2, r.svf2);
        Hiss noise(l, r);
        __m128d phase = doubles(l.whinePhase, r.whinePhase);
        __m128d sine = doubles(l.whineSin, r.whineSin), cosine = doubles(l.whineCos, r.whineCos);
        __m128d stepSin = doubles(l.whineStepSin, r.whineStepSin);
        __m128d stepCos = doubles(l.whineStepCos, r.whineStepCos);
        double rotationFor[2] = { l.whineRotationFor, r.whineRotationFor };
        int countdown[2] = { l.whineCountdown, r.whineCountdown };
        const double step[2] = { l.whineStep, r.whineStep };
        // Samples both lanes rotate before one of them recomputes its sine.
        const auto rotations = [&] {
            return std::min(rotationFor[0] == step[0] ? countdown[0] : 0, rotationFor[1] == step[1] ? countdown[1] : 0);
        };
        int rotating = whine ? std::max(0, rotations()) : 0;
        __m128 finite = _mm_castsi128_ps(_mm_set1_epi32(-1));

        for (int i = 0; i < n; ++i)
        {
            __m128 v = _mm_unpacklo_ps(_mm_load_ss(inL + i), _mm_load_ss(inR + i));
            v = _mm_and_ps(v, finiteMask(v));

            compEnv = onePole(compEnv, magnitude(v), envFast);
            const __m128d root = _mm_sqrt_pd(
                _mm_div_pd(_mm_set1_pd(0.25), _mm_max_pd(_mm_set1_pd(0.0001), _mm_cvtps_pd(compEnv))));
            const __m128d gain = _mm_min_pd(_mm_set1_pd(8.0), _mm_max_pd(_mm_set1_pd(0.25), root));
            const __m128d stage1 = svf1.lowPass(_mm_mul_pd(_mm_cvtps_pd(v), gain));
            const __m128d stage2 = svf2.lowPass(stage1);

            __m128 q = _mm_setzero_ps();
            if constexpr (hiss)
                q = noise.next();
            if constexpr (whine)
            {
                phase = _mm_add_pd(phase, whineStep);
                const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(phase));
                phase = _mm_sub_pd(phase, _mm_and_pd(_mm_cmpge_pd(phase, _mm_set1_pd(1.0)), whole));
                if (rotating > 0)
                {
                    const __m128d s = _mm_add_pd(_mm_mul_pd(sine, stepCos), _mm_mul_pd(cosine, stepSin));
                    cosine = _mm_sub_pd(_mm_mul_pd(cosine, stepCos), _mm_mul_pd(sine, stepSin));
                    sine = s;
                    --countdown[0];
                    --countdown[1];
                    --rotating;
                }
                else
                {
                    double p[2], sn[2], cs[2], ss[2], sc[2];
                    split(phase, p[0], p[1]);
                    split(sine, sn[0], sn[1]);
                    split(cosine, cs[0], cs[1]);
                    split(stepSin, ss[0], ss[1]);
                    split(stepCos, sc[0], sc[1]);
                    for (int c = 0; c < 2; ++c)
                        whineSineStep(p[c], step[c], sn[c], cs[c], ss[c], sc[c], rotationFor[c], countdown[c]);
                    sine = doubles(sn[0], sn[1]);
                    cosine = doubles(cs[0], cs[1]);
                    stepSin = doubles(ss[0], ss[1]);
                    stepCos = doubles(sc[0], sc[1]);
                    rotating = std::max(0, rotations());
                }
                q = _mm_add_ps(q, _mm_mul_ps(_mm_mul_ps(whineLevel, _mm_cvtpd_ps(sine)), noiseBoost));
            }

            __m128 y = _mm_cvtpd_ps(_mm_min_pd(_mm_set1_pd(1.0), _mm_max_pd(_mm_set1_pd(-1.0), stage2)));
            y = _mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.125f), y), y)),
                           _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(y, y), y), _mm_set1_ps(0.055555556f)));
            y = _mm_add_ps(y, q);

            expEnv = onePole(expEnv, magnitude(y), envFast);
            const __m128 restore = _mm_mul_ps(_mm_set1_ps(4.0f), expEnv);
            const __m128 level = _mm_min_ps(_mm_set1_ps(4.0f), _mm_max_ps(_mm_set1_ps(1.0f / 32.0f), restore));
            const __m128 o = _mm_mul_ps(y, level);
            finite = _mm_and_ps(finite, finiteMask(o));
            split(o, outL[i], outR[i]);
        }
        if ((_mm_movemask_ps(finite) & 3) != 3)
            return false;

        split(compEnv, l.compEnv, r.compEnv);
        split(expEnv, l.expEnv, r.expEnv);
        svf1.store(l.svf1, r.svf1);
        svf2.store(l.svf2, r.svf2);
        noise.store(l, r);
        split(phase, l.whinePhase, r.whinePhase);
        split(sine, l.whineSin, r.whineSin);
        split(cosine, l.whineCos, r.whineCos);
        split(stepSin, l.whineStepSin, r.whineStepSin);
        split(stepCos, l.whineStepCos, r.whineStepCos);
        l.whineRotationFor = rotationFor[0];
        r.whineRotationFor = rotationFor[1];
        l.whineCountdown = whine || n == 0 ? countdown[0] : 0;
        r.whineCountdown = whine || n == 0 ? countdown[1] : 0;
        return true;
    }

    template <bool hiss, bool crackles>
    static bool ghostRun(CharacterEngine& l, CharacterEngine& r, const float* inL, const float* inR, float* outL,
                         float* outR, int n) noexcept
    {
        const __m128d envSlow = doubles(l.envSlow, r.envSlow);
        const __m128d levels = doubles(l.levels, r.levels);
        const __m128d holdStep = doubles(l.holdStep, r.holdStep);
        const __m128d aaCoef = doubles(l.aaCoef, r.aaCoef);
        const __m128d lossTarget = doubles(l.lossTarget, r.lossTarget);
        const __m128d lossSmooth = doubles(l.lossSmooth, r.lossSmooth);
        const __m128d crackleCoef = doubles(l.crackleCoef, r.crackleCoef);
        const __m128d crackleLimit = doubles(2.0 * l.crackleAmount, 2.0 * r.crackleAmount);

        __m128 env = floats(l.ghostEnv, r.ghostEnv);
        __m128 aa1 = floats(l.aa1, r.aa1), aa2 = floats(l.aa2, r.aa2), held = floats(l.held, r.held);
        __m128 post1 = floats(l.postLp1, r.postLp1), post2 = floats(l.postLp2, r.postLp2);
        __m128 crackle = floats(l.crackle, r.crackle);
        __m128d holdPhase = doubles(l.holdPhase, r.holdPhase), lossCoef = doubles(l.lossCoef, r.lossCoef);
        Hiss noise(l, r);
        __m128 finite = _mm_castsi128_ps(_mm_set1_epi32(-1));

        for (int i = 0; i < n; ++i)
        {
            __m128 x = _mm_unpacklo_ps(_mm_load_ss(inL + i), _mm_load_ss(inR + i));
            x = _mm_and_ps(x, finiteMask(x));

            env = onePole(env, magnitude(x), envSlow);
            const __m128 scale = _mm_max_ps(_mm_set1_ps(0.001f), _mm_mul_ps(_mm_set1_ps(2.5f), env));
            const __m128d u = _mm_mul_pd(_mm_cvtps_pd(_mm_div_ps(x, scale)), levels);
            __m128d rounded;
            if (_mm_movemask_pd(_mm_cmpnlt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), u), _mm_set1_pd(2147483648.0))) != 0)
            {
                double ul, ur;
                split(u, ul, ur);
                rounded = doubles(std::round(ul), std::round(ur));
            }
            else
                rounded = roundHalfAway(u);
            const __m128d y = _mm_mul_pd(_mm_div_pd(rounded, levels), _mm_cvtps_pd(scale));

            aa1 = onePole(aa1, y, aaCoef);
            aa2 = onePole(aa2, aa1, aaCoef);

            holdPhase = _mm_add_pd(holdPhase, holdStep);
            const __m128d wrap = _mm_cmpge_pd(holdPhase, _mm_set1_pd(1.0));
            holdPhase = _mm_sub_pd(holdPhase, _mm_and_pd(wrap, _mm_cvtepi32_pd(_mm_cvttpd_epi32(holdPhase))));
            held = blend(floatMask(wrap), aa2, held);

            lossCoef = _mm_add_pd(lossCoef, _mm_mul_pd(_mm_sub_pd(lossTarget, lossCoef), lossSmooth));
            post1 = onePole(post1, held, lossCoef);
            post2 = onePole(post2, post1, lossCoef);
            __m128 o = post2;

            if constexpr (hiss)
                o = _mm_add_ps(o, noise.next());
            if constexpr (crackles)
            {
                noise.rng = xorshift(noise.rng);
                const __m128d chance = randomOf(noise.rng);
                const __m128d pops =
                    _mm_and_pd(_mm_cmpgt_pd(chance, _mm_setzero_pd()), _mm_cmpgt_pd(crackleLimit, chance));
                const __m128i popping = intMask(pops);
                const __m128i drawn = xorshift(noise.rng);
                noise.rng = _mm_or_si128(_mm_and_si128(popping, drawn), _mm_andnot_si128(popping, noise.rng));
                const __m128d pop = _mm_and_pd(pops, _mm_mul_pd(_mm_set1_pd(0.15), randomOf(drawn)));
                crackle = onePole(crackle, pop, crackleCoef);
                o = _mm_add_ps(o, crackle);
            }

            finite = _mm_and_ps(finite, finiteMask(o));
            split(o, outL[i], outR[i]);
        }
        if ((_mm_movemask_ps(finite) & 3) != 3)
            return false;

        split(env, l.ghostEnv, r.ghostEnv);
        split(aa1, l.aa1, r.aa1);
        split(aa2, l.aa2, r.aa2);
        split(held, l.held, r.held);
        split(post1, l.postLp1, r.postLp1);
        split(post2, l.postLp2, r.postLp2);
        split(crackle, l.crackle, r.crackle);
        split(holdPhase, l.holdPhase, r.holdPhase);
        split(lossCoef, l.lossCoef, r.lossCoef);
        noise.store(l, r);
        return true;
    }

    // Both machines run the same path with the same switches: one call for the pair.
    static bool run(CharacterEngine& l, CharacterEngine& r, const float* inL, const float* inR, float* outL,
                    float* outR, int n) noexcept
    {
        if (l.character != r.character || l.noiseOn != r.noiseOn || l.preciseTanh != r.preciseTanh)
            return false;
        const bool hiss = l.noiseOn && l.noiseLevel > 0.0f;
        if (hiss != (r.noiseOn && r.noiseLevel > 0.0f))
            return false;

        if (l.character == tape)
        {
            const auto bursts = [](const CharacterEngine& m) {
                return m.noiseOn && m.burstAmount > 0.0f && m.loopSamples >= 1.0;
            };
            const bool burst = bursts(l);
            if (burst != bursts(r))
                return false;
            const auto go = [&](auto precise) {
                constexpr bool p = decltype(precise)::value;
                if (hiss)
                    return burst ? tapeRun<p, true, true>(l, r, inL, inR, outL, outR, n)
                                 : tapeRun<p, true, false>(l, r, inL, inR, outL, outR, n);
                return burst ? tapeRun<p, false, true>(l, r, inL, inR, outL, outR, n)
                             : tapeRun<p, false, false>(l, r, inL, inR, outL, outR, n);
            };
            return l.preciseTanh ? go(std::true_type {}) : go(std::false_type {});
        }
        if (l.character == bucket)
        {
            const auto whines = [](const CharacterEngine& m) { return m.noiseOn && m.whineLevel > 0.0f; };
            const bool whine = whines(l);
            // The whine's phase wraps by truncation to an int.
            if (whine != whines(r) || (whine && !(l.whineStep < 1.0e6 && r.whineStep < 1.0e6)))
                return false;
            if (hiss)
                return whine ? bucketRun<true, true>(l, r, inL, inR, outL, outR, n)
                             : bucketRun<true, false>(l, r, inL, inR, outL, outR, n);
            return whine ? bucketRun<false, true>(l, r, inL, inR, outL, outR, n)
                         : bucketRun<false, false>(l, r, inL, inR, outL, outR, n);
        }
        if (l.character == ghost)
        {
            const auto crackles = [](const CharacterEngine& m) { return m.noiseOn && m.crackleAmount > 0.0f; };
            const bool crackle = crackles(l);
            // The hold's phase wraps by truncation to an int.
            if (crackle != crackles(r) || !(l.holdStep < 1.0e6 && r.holdStep < 1.0e6))
                return false;
            if (hiss)
                return crackle ? ghostRun<true, true>(l, r, inL, inR, outL, outR, n)
                               : ghostRun<true, false>(l, r, inL, inR, outL, outR, n);
            return crackle ? ghostRun<false, true>(l, r, inL, inR, outL, outR, n)
                           : ghostRun<false, false>(l, r, inL, inR, outL, outR, n);
        }
        return false;
    }
};

void CharacterEngine::processPairRun(CharacterEngine& left, CharacterEngine& right, const float* inLeft,
                                     const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    // Anything else, and a run that turned out non-finite (its state was left as
    // it was), goes channel by channel.
    if (!Pair::run(left, right, inLeft, inRight, outLeft, outRight, n))
    {
        left.processRun(inLeft, outLeft, n);
        right.processRun(inRight, outRight, n);
    }
}

float CharacterEngine::processTape(float x) noexcept
{
    x = finiteOrZero(x);

    // Pre-emphasis into the saturation, de-emphasis after it.
    emphLp = static_cast<float>(emphLp + (x - emphLp) * emphCoef);
    const float driven = (x + 0.9f * (x - emphLp)) * tapeDrive;
    const float e = preciseTanh ? std::tanh(driven) : fastTanh(driven);
    const float y = e / tapeDrive;
    deemphLp = static_cast<float>(deemphLp + (y - deemphLp) * emphCoef);
    const float z = y + (y - deemphLp) * -0.4736842f;

    // Head bump, transposed direct form II.
    const double bumped = b0 * z + bumpS1;
    bumpS1 = b1 * z - a1 * bumped + bumpS2;
    bumpS2 = b2 * z - a2 * bumped;

    // Head and tape losses.
    lossCoef += (lossTarget - lossCoef) * lossSmooth;
    const double c = lossCoef;
    lossLp1 = static_cast<float>(lossLp1 + (bumped - lossLp1) * c);
    lossLp2 = static_cast<float>(lossLp2 + (lossLp1 - lossLp2) * c);
    float o = lossLp2;

    if (noiseOn)
    {
        if (noiseLevel > 0.0f)
        {
            o += nextHiss();
        }
        // A 4 ms burst once per loop (at most half of it), like a splice passing the head.
        // Below one sample there is no loop to mark.
        if (burstAmount > 0.0f && loopSamples >= 1.0)
        {
            burstPhase += 1.0 / loopSamples;
            if (burstPhase >= 1.0)
                burstPhase -= 1.0;
            if (burstPhase < std::min(0.004 * sampleRate / loopSamples, 0.5))
            {
                const double n = nextRandom();
                burstNoise = static_cast<float>(burstNoise + (n - burstNoise) * burstCoef);
                o += burstAmount * burstNoise * noiseBoost;
            }
        }
    }
    return recover(o);
}

double CharacterEngine::whineSine() noexcept
{
    whineSineStep(whinePhase, whineStep, whineSin, whineCos, whineStepSin, whineStepCos, whineRotationFor,
                  whineCountdown);
    return whineSin;
}

void CharacterEngine::whineSineStep(double phase, double step, double& sine, double& cosine, double& stepSin,
                                    double& stepCos, double& rotationFor, int& countdown) noexcept
{
    // A steady clock turns the sine by the same angle every sample (wraps of
    // the phase do not matter): rotate it, recomputing it exactly every
    // 1024 samples and whenever the clock changes.
    if (countdown-- > 0 && rotationFor == step)
    {
        const double s = sine * stepCos + cosine * stepSin;
        const double c = cosine * stepCos - sine * stepSin;
        sine = s;
        cosine = c;
    }
    else
    {
        sine = std::sin(twoPi * phase);
        cosine = std::cos(twoPi * phase);
        if (rotationFor != step)
        {
            stepSin = std::sin(twoPi * step);
            stepCos = std::cos(twoPi * step);
            rotationFor = step;
        }
        countdown = 1024;
    }
}

float CharacterEngine::processBucket(float v) noexcept
{
    v = finiteOrZero(v);

    // Compander input stage (2:1).
    compEnv = static_cast<float>(compEnv + (std::abs(v) - compEnv) * envFast);
    const double gain = std::clamp(std::sqrt(0.25 / std::max(static_cast<double>(compEnv), 0.0001)), 0.25, 8.0);
    const double x = v * gain;

    // Four-pole low-pass that follows the clock.
    const double stage1 = svfLowPass(x, svfCoefs1, svf1);
    const double stage2 = svfLowPass(stage1, svfCoefs2, svf2);

    float q = 0.0f;
    bool whining = false;
    if (noiseOn)
    {
        if (noiseLevel > 0.0f)
        {
            q = nextHiss();
        }
        if (whineLevel > 0.0f)
        {
            whining = true;
            whinePhase += whineStep;
            if (whinePhase >= 1.0)
                whinePhase -= std::floor(whinePhase);
            q += whineLevel * static_cast<float>(whineSine()) * noiseBoost;
        }
    }
    if (!whining)
        whineCountdown = 0; // the phase may move without the sine: start afresh

    float y = static_cast<float>(std::clamp(stage2, -1.0, 1.0));
    y = y - 0.125f * y * y - y * y * y * 0.055555556f;
    y += q;

    // Compander output stage restores the level of a steady signal.
    expEnv = static_cast<float>(expEnv + (std::abs(y) - expEnv) * envFast);
    return recover(y * std::clamp(4.0f * expEnv, 1.0f / 32.0f, 4.0f));
}

float CharacterEngine::processGhost(float x) noexcept
{
    x = finiteOrZero(x);

    // Quantise relative to the level, so quiet repeats crush as hard as loud ones.
    ghostEnv = static_cast<float>(ghostEnv + (std::abs(x) - ghostEnv) * envSlow);
    const float scale = std::max(2.5f * ghostEnv, 0.001f);
    const double u = static_cast<double>(x / scale) * levels;
    const double y = std::round(u) / levels * scale;

    aa1 = static_cast<float>(aa1 + (y - aa1) * aaCoef);
    aa2 = static_cast<float>(aa2 + (aa1 - aa2) * aaCoef);

    holdPhase += holdStep;
    if (holdPhase >= 1.0)
    {
        holdPhase -= std::floor(holdPhase);
        held = aa2;
    }

    lossCoef += (lossTarget - lossCoef) * lossSmooth;
    const double c = lossCoef;
    postLp1 = static_cast<float>(postLp1 + (held - postLp1) * c);
    postLp2 = static_cast<float>(postLp2 + (postLp1 - postLp2) * c);
    float o = postLp2;

    if (noiseOn)
    {
        if (noiseLevel > 0.0f)
        {
            o += nextHiss();
        }
        if (crackleAmount > 0.0f)
        {
            const double r = nextRandom();
            double pop = 0.0;
            if (r > 0.0 && 2.0 * crackleAmount > r)
                pop = 0.15 * nextRandom();
            crackle = static_cast<float>(crackle + (pop - crackle) * crackleCoef);
            o += crackle;
        }
    }
    return recover(o);
}

} // namespace tsn
