#include "engine/CharacterEngine.h"

#include "engine/FastTanh.h"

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

// Machines side by side, one in each lane: the two channels of an engine, or
// both channels of engines A and B (A-L, A-R, B-L, B-R). Floats sit in the lanes
// of an __m128 (with two machines the high two lanes carry no signal), doubles
// two to an __m128d. Every step is the scalar code's own operation on each lane,
// in its order, so the lanes round the same.
namespace
{
struct F
{
    __m128 v;
    F(__m128 x) noexcept : v(x) {}
    F(float x) noexcept : v(_mm_set1_ps(x)) {}
    friend F operator+(F a, F b) noexcept { return _mm_add_ps(a.v, b.v); }
    friend F operator-(F a, F b) noexcept { return _mm_sub_ps(a.v, b.v); }
    friend F operator*(F a, F b) noexcept { return _mm_mul_ps(a.v, b.v); }
    friend F operator/(F a, F b) noexcept { return _mm_div_ps(a.v, b.v); }
    friend F operator&(F a, F b) noexcept { return _mm_and_ps(a.v, b.v); }
};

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
    friend D max(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_max_pd(x, y); }); }
    friend D less(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_cmplt_pd(x, y); }); }
    friend D notLess(D a, D b) noexcept { return each(a, b, [](__m128d x, __m128d y) { return _mm_cmpge_pd(x, y); }); }
    friend D sqrt(D a) noexcept { return each(a, a, [](__m128d x, __m128d) { return _mm_sqrt_pd(x); }); }
    // The whole part of each lane (for magnitudes below 2^31).
    friend D truncated(D a) noexcept
    {
        return each(a, a, [](__m128d x, __m128d) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(x)); });
    }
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

template <int N>
[[gnu::always_inline]] inline D<N> widen(F f) noexcept
{
    D<N> d;
    d.v[0] = _mm_cvtps_pd(f.v);
    if constexpr (N == 4)
        d.v[1] = _mm_cvtps_pd(_mm_movehl_ps(f.v, f.v));
    return d;
}

template <int N>
[[gnu::always_inline]] inline F narrow(D<N> d) noexcept
{
    if constexpr (N == 2)
        return _mm_cvtpd_ps(d.v[0]);
    else
        return _mm_movelh_ps(_mm_cvtpd_ps(d.v[0]), _mm_cvtpd_ps(d.v[1]));
}

// A double mask as a float lane mask.
template <int N>
[[gnu::always_inline]] inline F floatMask(D<N> mask) noexcept
{
    const __m128 low = _mm_castpd_ps(mask.v[0]);
    return _mm_shuffle_ps(low, N == 4 ? _mm_castpd_ps(mask.v[N / 2 - 1]) : low, _MM_SHUFFLE(2, 0, 2, 0));
}

[[gnu::always_inline]] inline F magnitude(F x) noexcept
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x.v);
}

[[gnu::always_inline]] inline F finiteMask(F x) noexcept
{
    return _mm_cmple_ps(magnitude(x).v, _mm_set1_ps(3.40282347e38f)); // false for NaN and infinities
}

[[gnu::always_inline]] inline F blend(F mask, F yes, F no) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask.v, yes.v), _mm_andnot_ps(mask.v, no.v));
}

[[gnu::always_inline]] inline __m128i blend(F mask, __m128i yes, __m128i no) noexcept
{
    const __m128i m = _mm_castps_si128(mask.v);
    return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
}

// float(s + (x - s) * c) with float s and x and a double c.
template <int N>
[[gnu::always_inline]] inline F onePole(F s, F x, D<N> c) noexcept
{
    return narrow(widen<N>(s) + widen<N>(x - s) * c);
}

// The same with a double x.
template <int N>
[[gnu::always_inline]] inline F onePole(F s, D<N> x, D<N> c) noexcept
{
    const D<N> sd = widen<N>(s);
    return narrow(sd + (x - sd) * c);
}

[[gnu::always_inline]] inline __m128i xorshift(__m128i x) noexcept
{
    x = _mm_xor_si128(x, _mm_slli_epi32(x, 13));
    x = _mm_xor_si128(x, _mm_srli_epi32(x, 17));
    return _mm_xor_si128(x, _mm_slli_epi32(x, 5));
}

template <int N>
[[gnu::always_inline]] inline D<N> randomOf(__m128i x) noexcept
{
    D<N> d;
    d.v[0] = _mm_cvtepi32_pd(x);
    if constexpr (N == 4)
        d.v[1] = _mm_cvtepi32_pd(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 2, 3, 2)));
    return d * D<N>(1.0 / 2147483648.0);
}

// std::round() for magnitudes below 2^31: halves away from zero, the sign kept (also of a zero).
template <int N>
[[gnu::always_inline]] inline D<N> roundHalfAway(D<N> u) noexcept
{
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
    const __m128 low = _mm_unpacklo_ps(_mm_load_ss(in[0] + i), _mm_load_ss(in[1] + i));
    if constexpr (N == 2)
        return low;
    else
        return _mm_movelh_ps(low, _mm_unpacklo_ps(_mm_load_ss(in[2] + i), _mm_load_ss(in[3] + i)));
}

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
    if constexpr (N == 2)
        _mm_storel_pi(reinterpret_cast<__m64*>(at), x.v);
    else
        _mm_store_ps(at, x.v);
}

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

template <int N>
struct CharacterEngine::Lanes
{
    using Machines = CharacterEngine* const*;

    // A value of every lane's machine; get is a member pointer or a callable.
    template <class Get>
    static F floatsOf(Machines m, Get get) noexcept
    {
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

    static bool allFinite(F finite) noexcept
    {
        return (_mm_movemask_ps(finite.v) & ((1 << N) - 1)) == (1 << N) - 1;
    }

    // The shared hiss of the lanes; rng and state advance, the result is at its level.
    struct Hiss
    {
        __m128i rng;
        F state, level, boost;
        D<N> coef;

        explicit Hiss(Machines m) noexcept
            : rng(_mm_setr_epi32(static_cast<int>(m[0]->rngState), static_cast<int>(m[1]->rngState),
                                 N == 4 ? static_cast<int>(m[N - 2]->rngState) : 0,
                                 N == 4 ? static_cast<int>(m[N - 1]->rngState) : 0)),
              state(floatsOf(m, &CharacterEngine::noiseState)), level(floatsOf(m, &CharacterEngine::noiseLevel)),
              boost(floatsOf(m, &CharacterEngine::noiseBoost)), coef(doublesOf(m, &CharacterEngine::hissCoef))
        {
        }

        [[gnu::always_inline]] F next() noexcept
        {
            rng = xorshift(rng);
            state = onePole(state, randomOf<N>(rng), coef);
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

    struct Svf
    {
        D<N> c1, c2, c3, s0, s1;

        Svf(Machines m, double (CharacterEngine::*coefs)[3], double (CharacterEngine::*state)[2]) noexcept
            : c1(doublesOf(m, [&](const CharacterEngine& e) { return (e.*coefs)[0]; })),
              c2(doublesOf(m, [&](const CharacterEngine& e) { return (e.*coefs)[1]; })),
              c3(doublesOf(m, [&](const CharacterEngine& e) { return (e.*coefs)[2]; })),
              s0(doublesOf(m, [&](const CharacterEngine& e) { return (e.*state)[0]; })),
              s1(doublesOf(m, [&](const CharacterEngine& e) { return (e.*state)[1]; }))
        {
        }

        [[gnu::always_inline]] D<N> lowPass(D<N> in) noexcept
        {
            const D<N> t = in - s1;
            const D<N> band = c1 * s0 + c2 * t;
            const D<N> low = s1 + c2 * s0 + c3 * t;
            s0 = 2.0 * band - s0;
            s1 = 2.0 * low - s1;
            return low;
        }

        void store(Machines m, double (CharacterEngine::*state)[2]) const noexcept
        {
            Lanes::store(s0, m, [&](CharacterEngine& e) -> double& { return (e.*state)[0]; });
            Lanes::store(s1, m, [&](CharacterEngine& e) -> double& { return (e.*state)[1]; });
        }
    };

    // The two one-poles that end Tape and Ghost, their smoothed coefficient
    // given per frame, then the hiss and one more noise added.
    template <bool hiss, bool more, class In>
    [[gnu::always_inline]] static void lossPass(F& pole1, F& pole2, const In* in, const double* coefs, const float* hissed,
                         const float* moreNoise, int count, float* const* out, int from, F& finite) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const D<N> c = loadFrame<N>(coefs + N * k);
            pole1 = onePole(pole1, loadFrame<N>(in + N * k), c);
            pole2 = onePole(pole2, pole1, c);
            F o = pole2;
            if constexpr (hiss)
                o = o + loadFrame<N>(hissed + N * k);
            if constexpr (more)
                o = o + loadFrame<N>(moreNoise + N * k);

            finite = finite & finiteMask(o);
            scatter<N>(o, out, from + k);
        }
    }

    template <bool precise, bool hiss, bool burst>
    static bool tapeRun(Machines m, const float* const* in, float* const* out, int n) noexcept
    {
        using E = CharacterEngine;
        const D<N> emphCoef = doublesOf(m, &E::emphCoef);
        const F drive = floatsOf(m, &E::tapeDrive);
        const D<N> b0 = doublesOf(m, &E::b0), b1 = doublesOf(m, &E::b1), b2 = doublesOf(m, &E::b2);
        const D<N> a1 = doublesOf(m, &E::a1), a2 = doublesOf(m, &E::a2);
        const D<N> lossTarget = doublesOf(m, &E::lossTarget);
        const D<N> lossSmooth = doublesOf(m, &E::lossSmooth);
        const D<N> burstStep = doublesOf(m, [](const E& e) { return burst ? 1.0 / e.loopSamples : 0.0; });
        const D<N> burstWindow = doublesOf(
            m, [](const E& e) { return burst ? std::min(0.004 * e.sampleRate / e.loopSamples, 0.5) : 0.0; });
        const D<N> burstCoef = doublesOf(m, &E::burstCoef);
        const F burstAmount = floatsOf(m, &E::burstAmount);
        const F noiseBoost = floatsOf(m, &E::noiseBoost);

        F emph = floatsOf(m, &E::emphLp), deemph = floatsOf(m, &E::deemphLp);
        D<N> s1 = doublesOf(m, &E::bumpS1), s2 = doublesOf(m, &E::bumpS2);
        D<N> lossCoef = doublesOf(m, &E::lossCoef);
        F loss1 = floatsOf(m, &E::lossLp1), loss2 = floatsOf(m, &E::lossLp2);
        F burstNoise = floatsOf(m, &E::burstNoise);
        D<N> burstPhase = doublesOf(m, &E::burstPhase);
        Hiss noise(m);
        F finite = _mm_castsi128_ps(_mm_set1_epi32(-1));

        // Each chunk runs pass by pass: the pre-emphasis with everything that
        // does not follow the signal (loss smoothing, hiss, bursts), so that
        // their recursions overlap; the saturation four floats at a time; the
        // de-emphasis and the head bump; the losses.
        alignas(16) float shaped[N * chunk];
        alignas(16) float hissed[hiss ? N * chunk : 1];
        alignas(16) float bursts[burst ? N * chunk : 1];
        alignas(16) double coefs[N * chunk];
        alignas(16) double bumps[N * chunk];
        for (int from = 0; from < n; from += chunk)
        {
            const int count = std::min(chunk, n - from);
            for (int k = 0; k < count; ++k)
            {
                F x = gather<N>(in, from + k);
                x = x & finiteMask(x);
                emph = onePole(emph, x, emphCoef);
                storeFrame<N>(shaped + N * k, (x + 0.9f * (x - emph)) * drive);

                lossCoef = lossCoef + (lossTarget - lossCoef) * lossSmooth;
                storeFrame<N>(coefs + N * k, lossCoef);

                if constexpr (hiss)
                    storeFrame<N>(hissed + N * k, noise.next());
                if constexpr (burst)
                {
                    burstPhase = burstPhase + burstStep;
                    burstPhase = burstPhase - (notLess(burstPhase, 1.0) & 1.0);
                    const F inWindow = floatMask(less(burstPhase, burstWindow));
                    const __m128i drawn = xorshift(noise.rng);
                    noise.rng = blend(inWindow, drawn, noise.rng);
                    burstNoise = blend(inWindow, onePole(burstNoise, randomOf<N>(drawn), burstCoef), burstNoise);
                    // -0 added leaves every float as it is.
                    storeFrame<N>(bursts + N * k, blend(inWindow, burstAmount * burstNoise * noiseBoost, -0.0f));
                }
            }

            const int floats = N * count;
            if constexpr (precise)
                for (int k = 0; k < floats; ++k)
                    shaped[k] = std::tanh(shaped[k]);
            const auto saturate = [](F x) { return precise ? x : F(fastTanhFour(x.v)); };
            int k = 0;
            for (; k + 4 <= floats; k += 4)
                _mm_store_ps(shaped + k, (saturate(_mm_load_ps(shaped + k)) / drive).v);
            if (k < floats) // an odd count with two lanes leaves one frame
                storeFrame<2>(shaped + k, saturate(loadFrame<2>(shaped + k)) / drive);

            for (k = 0; k < count; ++k)
            {
                const F y = loadFrame<N>(shaped + N * k);
                deemph = onePole(deemph, y, emphCoef);
                const D<N> z = widen<N>(y + (y - deemph) * -0.4736842f);

                const D<N> bumped = b0 * z + s1;
                s1 = b1 * z - a1 * bumped + s2;
                s2 = b2 * z - a2 * bumped;
                storeFrame<N>(bumps + N * k, bumped);
            }
            lossPass<hiss, burst>(loss1, loss2, bumps, coefs, hissed, bursts, count, out, from, finite);
        }
        if (!allFinite(finite))
            return false;

        store(emph, m, &E::emphLp);
        store(deemph, m, &E::deemphLp);
        store(s1, m, &E::bumpS1);
        store(s2, m, &E::bumpS2);
        store(lossCoef, m, &E::lossCoef);
        store(loss1, m, &E::lossLp1);
        store(loss2, m, &E::lossLp2);
        store(burstNoise, m, &E::burstNoise);
        store(burstPhase, m, &E::burstPhase);
        noise.store(m);
        return true;
    }

    template <bool hiss, bool whine>
    static bool bucketRun(Machines m, const float* const* in, float* const* out, int n) noexcept
    {
        using E = CharacterEngine;
        const D<N> envFast = doublesOf(m, &E::envFast);
        const F whineLevel = floatsOf(m, &E::whineLevel);
        const F noiseBoost = floatsOf(m, &E::noiseBoost);
        const D<N> whineStep = doublesOf(m, &E::whineStep);

        F compEnv = floatsOf(m, &E::compEnv), expEnv = floatsOf(m, &E::expEnv);
        Svf svf1(m, &E::svfCoefs1, &E::svf1);
        Svf svf2(m, &E::svfCoefs2, &E::svf2);
        Hiss noise(m);
        D<N> phase = doublesOf(m, &E::whinePhase);
        D<N> sine = doublesOf(m, &E::whineSin), cosine = doublesOf(m, &E::whineCos);
        D<N> stepSin = doublesOf(m, &E::whineStepSin);
        D<N> stepCos = doublesOf(m, &E::whineStepCos);
        double rotationFor[N], step[N];
        int countdown[N];
        for (int k = 0; k < N; ++k)
        {
            rotationFor[k] = m[k]->whineRotationFor;
            step[k] = m[k]->whineStep;
            countdown[k] = m[k]->whineCountdown;
        }
        // Samples every lane rotates before one of them recomputes its sine.
        const auto rotations = [&] {
            int least = rotationFor[0] == step[0] ? countdown[0] : 0;
            for (int k = 1; k < N; ++k)
                least = std::min(least, rotationFor[k] == step[k] ? countdown[k] : 0);
            return std::max(0, least);
        };
        int rotating = whine ? rotations() : 0;
        F finite = _mm_castsi128_ps(_mm_set1_epi32(-1));

        // Each chunk runs in two passes: the input compander with the hiss and
        // the whine, whose recursions overlap, then the filters and the output compander.
        alignas(16) double gained[N * chunk];
        alignas(16) float noises[hiss || whine ? N * chunk : 1];
        for (int from = 0; from < n; from += chunk)
        {
            const int count = std::min(chunk, n - from);
            for (int k = 0; k < count; ++k)
            {
                F v = gather<N>(in, from + k);
                v = v & finiteMask(v);
                compEnv = onePole(compEnv, magnitude(v), envFast);
                const D<N> gain = min(D<N>(8.0), max(D<N>(0.25), sqrt(0.25 / max(D<N>(0.0001), widen<N>(compEnv)))));
                storeFrame<N>(gained + N * k, widen<N>(v) * gain);

                F q = 0.0f;
                if constexpr (hiss)
                    q = noise.next();
                if constexpr (whine)
                {
                    phase = phase + whineStep;
                    phase = phase - (notLess(phase, 1.0) & truncated(phase));
                    if (rotating > 0)
                    {
                        const D<N> s = sine * stepCos + cosine * stepSin;
                        cosine = cosine * stepCos - sine * stepSin;
                        sine = s;
                        for (int& c : countdown)
                            --c;
                        --rotating;
                    }
                    else
                    {
                        double p[N], sn[N], cs[N], ss[N], sc[N];
                        phase.toArray(p);
                        sine.toArray(sn);
                        cosine.toArray(cs);
                        stepSin.toArray(ss);
                        stepCos.toArray(sc);
                        for (int c = 0; c < N; ++c)
                            whineSineStep(p[c], step[c], sn[c], cs[c], ss[c], sc[c], rotationFor[c], countdown[c]);
                        sine = D<N>::fromArray(sn);
                        cosine = D<N>::fromArray(cs);
                        stepSin = D<N>::fromArray(ss);
                        stepCos = D<N>::fromArray(sc);
                        rotating = rotations();
                    }
                    q = q + whineLevel * narrow(sine) * noiseBoost;
                }
                if constexpr (hiss || whine)
                    storeFrame<N>(noises + N * k, q);
            }

            for (int k = 0; k < count; ++k)
            {
                const D<N> stage1 = svf1.lowPass(loadFrame<N>(gained + N * k));
                const D<N> stage2 = svf2.lowPass(stage1);

                F y = narrow(min(D<N>(1.0), max(D<N>(-1.0), stage2)));
                y = y - 0.125f * y * y - y * y * y * 0.055555556f;
                y = y + (hiss || whine ? loadFrame<N>(noises + N * k) : F(0.0f));

                expEnv = onePole(expEnv, magnitude(y), envFast);
                const F level = min(4.0f, max(1.0f / 32.0f, 4.0f * expEnv));
                const F o = y * level;
                finite = finite & finiteMask(o);
                scatter<N>(o, out, from + k);
            }
        }
        if (!allFinite(finite))
            return false;

        store(compEnv, m, &E::compEnv);
        store(expEnv, m, &E::expEnv);
        svf1.store(m, &E::svf1);
        svf2.store(m, &E::svf2);
        noise.store(m);
        store(phase, m, &E::whinePhase);
        store(sine, m, &E::whineSin);
        store(cosine, m, &E::whineCos);
        store(stepSin, m, &E::whineStepSin);
        store(stepCos, m, &E::whineStepCos);
        for (int k = 0; k < N; ++k)
        {
            m[k]->whineRotationFor = rotationFor[k];
            m[k]->whineCountdown = whine || n == 0 ? countdown[k] : 0;
        }
        return true;
    }

    template <bool hiss, bool crackling>
    static bool ghostRun(Machines m, const float* const* in, float* const* out, int n) noexcept
    {
        using E = CharacterEngine;
        const D<N> envSlow = doublesOf(m, &E::envSlow);
        const D<N> levels = doublesOf(m, &E::levels);
        const D<N> holdStep = doublesOf(m, &E::holdStep);
        const D<N> aaCoef = doublesOf(m, &E::aaCoef);
        const D<N> lossTarget = doublesOf(m, &E::lossTarget);
        const D<N> lossSmooth = doublesOf(m, &E::lossSmooth);
        const D<N> crackleCoef = doublesOf(m, &E::crackleCoef);
        const D<N> crackleLimit = doublesOf(m, [](const E& e) { return 2.0 * e.crackleAmount; });

        F env = floatsOf(m, &E::ghostEnv);
        F aa1 = floatsOf(m, &E::aa1), aa2 = floatsOf(m, &E::aa2), held = floatsOf(m, &E::held);
        F post1 = floatsOf(m, &E::postLp1), post2 = floatsOf(m, &E::postLp2);
        F crackle = floatsOf(m, &E::crackle);
        D<N> holdPhase = doublesOf(m, &E::holdPhase), lossCoef = doublesOf(m, &E::lossCoef);
        Hiss noise(m);
        F finite = _mm_castsi128_ps(_mm_set1_epi32(-1));

        // Each chunk runs in two passes: the quantiser, its filters and the hold
        // with everything that does not follow the signal (loss smoothing, hiss,
        // crackle), so that their recursions overlap, then the post filters.
        alignas(16) float holds[N * chunk];
        alignas(16) float hissed[hiss ? N * chunk : 1];
        alignas(16) float crackles[crackling ? N * chunk : 1];
        alignas(16) double coefs[N * chunk];
        for (int from = 0; from < n; from += chunk)
        {
            const int count = std::min(chunk, n - from);
            for (int k = 0; k < count; ++k)
            {
                F x = gather<N>(in, from + k);
                x = x & finiteMask(x);

                env = onePole(env, magnitude(x), envSlow);
                const F scale = max(0.001f, 2.5f * env);
                const D<N> u = widen<N>(x / scale) * levels;
                D<N> rounded;
                // Also true for NaN.
                const auto tooLarge = [](__m128d a, __m128d limit) {
                    return _mm_cmpnlt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), a), limit);
                };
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

                holdPhase = holdPhase + holdStep;
                const D<N> wrap = notLess(holdPhase, 1.0);
                holdPhase = holdPhase - (wrap & truncated(holdPhase));
                held = blend(floatMask(wrap), aa2, held);
                storeFrame<N>(holds + N * k, held);

                lossCoef = lossCoef + (lossTarget - lossCoef) * lossSmooth;
                storeFrame<N>(coefs + N * k, lossCoef);

                if constexpr (hiss)
                    storeFrame<N>(hissed + N * k, noise.next());
                if constexpr (crackling)
                {
                    noise.rng = xorshift(noise.rng);
                    const D<N> chance = randomOf<N>(noise.rng);
                    const D<N> pops = less(D<N>(0.0), chance) & less(chance, crackleLimit);
                    const __m128i drawn = xorshift(noise.rng);
                    noise.rng = blend(floatMask(pops), drawn, noise.rng);
                    crackle = onePole(crackle, pops & (0.15 * randomOf<N>(drawn)), crackleCoef);
                    storeFrame<N>(crackles + N * k, crackle);
                }
            }

            lossPass<hiss, crackling>(post1, post2, holds, coefs, hissed, crackles, count, out, from, finite);
        }
        if (!allFinite(finite))
            return false;

        store(env, m, &E::ghostEnv);
        store(aa1, m, &E::aa1);
        store(aa2, m, &E::aa2);
        store(held, m, &E::held);
        store(post1, m, &E::postLp1);
        store(post2, m, &E::postLp2);
        store(crackle, m, &E::crackle);
        store(holdPhase, m, &E::holdPhase);
        store(lossCoef, m, &E::lossCoef);
        noise.store(m);
        return true;
    }

    // Every lane runs the same path with the same switches: one call for all.
    static bool run(Machines m, const float* const* in, float* const* out, int n) noexcept
    {
        const auto same = [m](auto decide) {
            for (int k = 1; k < N; ++k)
                if (decide(*m[k]) != decide(*m[0]))
                    return false;
            return true;
        };
        const CharacterEngine& first = *m[0];
        const auto hisses = [](const CharacterEngine& e) { return e.noiseOn && e.noiseLevel > 0.0f; };
        if (!same([](const CharacterEngine& e) { return e.character; })
            || !same([](const CharacterEngine& e) { return e.noiseOn; })
            || !same([](const CharacterEngine& e) { return e.preciseTanh; }) || !same(hisses))
            return false;
        const bool hiss = hisses(first);

        if (first.character == tape)
        {
            const auto bursts = [](const CharacterEngine& e) {
                return e.noiseOn && e.burstAmount > 0.0f && e.loopSamples >= 1.0;
            };
            if (!same(bursts))
                return false;
            const bool burst = bursts(first);
            const auto go = [&](auto precise) {
                constexpr bool p = decltype(precise)::value;
                if (hiss)
                    return burst ? tapeRun<p, true, true>(m, in, out, n) : tapeRun<p, true, false>(m, in, out, n);
                return burst ? tapeRun<p, false, true>(m, in, out, n) : tapeRun<p, false, false>(m, in, out, n);
            };
            return first.preciseTanh ? go(std::true_type {}) : go(std::false_type {});
        }
        if (first.character == bucket)
        {
            const auto whines = [](const CharacterEngine& e) { return e.noiseOn && e.whineLevel > 0.0f; };
            // The whine's phase wraps by truncation to an int.
            const auto wraps = [](const CharacterEngine& e) { return e.whineStep < 1.0e6; };
            const bool whine = whines(first);
            if (!same(whines) || (whine && !(same(wraps) && wraps(first))))
                return false;
            if (hiss)
                return whine ? bucketRun<true, true>(m, in, out, n) : bucketRun<true, false>(m, in, out, n);
            return whine ? bucketRun<false, true>(m, in, out, n) : bucketRun<false, false>(m, in, out, n);
        }
        if (first.character == ghost)
        {
            const auto crackles = [](const CharacterEngine& e) { return e.noiseOn && e.crackleAmount > 0.0f; };
            // The hold's phase wraps by truncation to an int.
            const auto wraps = [](const CharacterEngine& e) { return e.holdStep < 1.0e6; };
            if (!same(crackles) || !same(wraps) || !wraps(first))
                return false;
            if (hiss)
                return crackles(first) ? ghostRun<true, true>(m, in, out, n) : ghostRun<true, false>(m, in, out, n);
            return crackles(first) ? ghostRun<false, true>(m, in, out, n) : ghostRun<false, false>(m, in, out, n);
        }
        return false;
    }
};

void CharacterEngine::processPairRun(CharacterEngine& left, CharacterEngine& right, const float* inLeft,
                                     const float* inRight, float* outLeft, float* outRight, int n) noexcept
{
    // Anything else, and a run that turned out non-finite (its state was left as
    // it was), goes channel by channel.
    CharacterEngine* const machines[2] = { &left, &right };
    const float* const in[2] = { inLeft, inRight };
    float* const out[2] = { outLeft, outRight };
    if (!Lanes<2>::run(machines, in, out, n))
    {
        left.processRun(inLeft, outLeft, n);
        right.processRun(inRight, outRight, n);
    }
}

void CharacterEngine::processQuadRun(CharacterEngine* const (&machines)[4], const float* const (&in)[4],
                                     float* const (&out)[4], int n) noexcept
{
    // Lanes out of step, and a run that turned out non-finite (the state was left
    // as it was), go engine by engine.
    if (!Lanes<4>::run(machines, in, out, n))
    {
        processPairRun(*machines[0], *machines[1], in[0], in[1], out[0], out[1], n);
        processPairRun(*machines[2], *machines[3], in[2], in[3], out[2], out[3], n);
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
