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
        Lanes lanes(a, b);
        for (int i = 0; i < n; ++i)
            lanes.step(xa[i], xb[i], ya[i], yb[i]);
        lanes.keep(a, b);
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
        Lanes first(*blockers[0], *blockers[1]);
        Lanes second(*blockers[2], *blockers[3]);
        for (int i = 0; i < n; ++i)
        {
            first.step(x[0][i], x[1][i], y[0][i], y[1][i]);
            second.step(x[2][i], x[3][i], y[2][i], y[3][i]);
        }
        first.keep(*blockers[0], *blockers[1]);
        second.keep(*blockers[2], *blockers[3]);
    }

private:
    bool sharesCoefficientsWith(const DcBlocker& other) const noexcept { return r == other.r && gain == other.gain; }

    // Two blockers with the same coefficients, their states in the lanes of one register.
    struct Lanes
    {
        __m128d r, gain, lastIn, lastOut;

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
};

} // namespace tsn
