#pragma once

#include <cmath>
#include <numbers>

#include <emmintrin.h>

namespace tsn
{

// One-pole DC blocker (5 Hz) at the end of each feedback loop, so a loop
// driven by asymmetric machines cannot creep away from zero.
struct DcBlocker
{
    double r = 0.0;
    double gain = 1.0;
    double lastIn = 0.0;
    double lastOut = 0.0;

    void prepare(double sampleRate) noexcept
    {
        r = 1.0 - 2.0 * std::numbers::pi * 5.0 / sampleRate;
        gain = (r + 1.0) * 0.5;
        reset();
    }

    void reset() noexcept
    {
        lastIn = 0.0;
        lastOut = 0.0;
    }

    // A non-finite result comes out as 0 and clears the state, so that one
    // fault can neither poison the line nor keep the blocker stuck.
    float process(float input) noexcept
    {
        const double x = input;
        const double y = x - lastIn + r * lastOut;
        lastIn = x;
        lastOut = y;
        const auto w = static_cast<float>(y * gain);
        if (std::isfinite(w))
            return w;
        reset();
        return 0.0f;
    }

    // process() on both channels of an engine, n samples, their states in the
    // two lanes of one register. Same results as process() on each.
    static void processPairRun(DcBlocker& a, DcBlocker& b, const float* xa, const float* xb, float* ya, float* yb,
                               int n) noexcept
    {
        if (!a.sharesCoefficientsWith(b))
        {
            for (int i = 0; i < n; ++i)
            {
                ya[i] = a.process(xa[i]);
                yb[i] = b.process(xb[i]);
            }
            return;
        }
        Lanes lanes[1] = { Lanes(a, b) };
        const float* const x[2] = { xa, xb };
        float* const y[2] = { ya, yb };
        runLanes<1>(lanes, x, y, n);
        lanes[0].keep(a, b);
    }

    // processPairRun() on two pairs (both engines' channels) in one loop, so
    // that the two pairs' chains overlap. Same results.
    static void processQuadRun(DcBlocker* const* blockers, const float* const* x, float* const* y, int n) noexcept
    {
        if (!blockers[0]->sharesCoefficientsWith(*blockers[1]) || !blockers[2]->sharesCoefficientsWith(*blockers[3]))
        {
            processPairRun(*blockers[0], *blockers[1], x[0], x[1], y[0], y[1], n);
            processPairRun(*blockers[2], *blockers[3], x[2], x[3], y[2], y[3], n);
            return;
        }
        Lanes lanes[2] = { Lanes(*blockers[0], *blockers[1]), Lanes(*blockers[2], *blockers[3]) };
        runLanes<2>(lanes, x, y, n);
        lanes[0].keep(*blockers[0], *blockers[1]);
        lanes[1].keep(*blockers[2], *blockers[3]);
    }

private:
    bool sharesCoefficientsWith(const DcBlocker& other) const noexcept { return r == other.r && gain == other.gain; }

    // Two blockers with the same coefficients, their states in the lanes of one register.
    struct Lanes
    {
        __m128d r, gain, lastIn, lastOut;

        Lanes() = default;
        Lanes(const DcBlocker& a, const DcBlocker& b) noexcept
            : r(_mm_set1_pd(a.r)),
              gain(_mm_set1_pd(a.gain)),
              lastIn(_mm_set_pd(b.lastIn, a.lastIn)),
              lastOut(_mm_set_pd(b.lastOut, a.lastOut))
        {
        }

        [[gnu::always_inline]] void step(float xa, float xb, float& ya, float& yb) noexcept
        {
            const __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(xa), _mm_set_ss(xb)));
            const __m128d y = _mm_add_pd(_mm_sub_pd(x, lastIn), _mm_mul_pd(r, lastOut));
            lastIn = x;
            lastOut = y;
            __m128 w = _mm_cvtpd_ps(_mm_mul_pd(y, gain));
            const int finite = _mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(w, w), _mm_setzero_ps())) & 3;
            if (finite != 3)
            {
                // The rare fault clears that lane's state, as process() does.
                alignas(16) double in[2], out[2];
                alignas(16) float value[4];
                _mm_store_pd(in, lastIn);
                _mm_store_pd(out, lastOut);
                _mm_store_ps(value, w);
                for (int lane = 0; lane < 2; ++lane)
                    if ((finite & (1 << lane)) == 0)
                        in[lane] = out[lane] = 0.0, value[lane] = 0.0f;
                lastIn = _mm_load_pd(in);
                lastOut = _mm_load_pd(out);
                w = _mm_load_ps(value);
            }
            ya = _mm_cvtss_f32(w);
            yb = _mm_cvtss_f32(_mm_shuffle_ps(w, w, 1));
        }

        void keep(DcBlocker& a, DcBlocker& b) const noexcept
        {
            _mm_storel_pd(&a.lastIn, lastIn);
            _mm_storeh_pd(&b.lastIn, lastIn);
            _mm_storel_pd(&a.lastOut, lastOut);
            _mm_storeh_pd(&b.lastOut, lastOut);
        }
    };

    // step() over a run on P pairs (channels 2p and 2p + 1), four samples at
    // a time: the inputs paired and widened ahead, then the recursion alone,
    // then the results split back. A result that is not finite is rare: the
    // whole run then goes again through step() from its start. y must not
    // alias x.
    template <int P>
    static void runLanes(Lanes* lanes, const float* const* x, float* const* y, int n) noexcept
    {
        Lanes start[P];
        for (int p = 0; p < P; ++p)
            start[p] = lanes[p];
        const __m128 zero = _mm_setzero_ps();
        __m128 fault = zero;
        int i = 0;
        for (; i + 4 <= n; i += 4)
            for (int p = 0; p < P; ++p)
            {
                Lanes& l = lanes[p];
                const __m128 a = _mm_loadu_ps(x[2 * p] + i);
                const __m128 b = _mm_loadu_ps(x[2 * p + 1] + i);
                const __m128 low = _mm_unpacklo_ps(a, b);
                const __m128 high = _mm_unpackhi_ps(a, b);
                const __m128d in[4] = { _mm_cvtps_pd(low), _mm_cvtps_pd(_mm_movehl_ps(low, low)), _mm_cvtps_pd(high),
                                        _mm_cvtps_pd(_mm_movehl_ps(high, high)) };
                __m128 w[4];
                for (int k = 0; k < 4; ++k)
                {
                    const __m128d out = _mm_add_pd(_mm_sub_pd(in[k], l.lastIn), _mm_mul_pd(l.r, l.lastOut));
                    l.lastIn = in[k];
                    l.lastOut = out;
                    w[k] = _mm_cvtpd_ps(_mm_mul_pd(out, l.gain));
                }
                const __m128 first = _mm_movelh_ps(w[0], w[1]);
                const __m128 second = _mm_movelh_ps(w[2], w[3]);
                const __m128 wa = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 wb = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
                // x - x is 0 only for finite x.
                fault = _mm_or_ps(fault, _mm_or_ps(_mm_cmpneq_ps(_mm_sub_ps(wa, wa), zero),
                                                   _mm_cmpneq_ps(_mm_sub_ps(wb, wb), zero)));
                _mm_storeu_ps(y[2 * p] + i, wa);
                _mm_storeu_ps(y[2 * p + 1] + i, wb);
            }
        if (_mm_movemask_ps(fault) != 0)
        {
            i = 0;
            for (int p = 0; p < P; ++p)
                lanes[p] = start[p];
        }
        for (; i < n; ++i)
            for (int p = 0; p < P; ++p)
                lanes[p].step(x[2 * p][i], x[2 * p + 1][i], y[2 * p][i], y[2 * p + 1][i]);
    }
};

} // namespace tsn
