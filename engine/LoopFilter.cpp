#include "engine/LoopFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tsn
{
namespace
{
constexpr double pi = 3.141592653589793;
}

LoopFilter::LoopFilter()
{
    prepare(48000.0);
}

void LoopFilter::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    coefSmooth = 1.0 - std::exp(-1.0 / (0.015 * sampleRate));
    typeFadeStep = 1.0 / (0.015 * sampleRate);
    reset();
}

void LoopFilter::reset() noexcept
{
    s1 = s2 = 0.0;
    coefG = coefK = -1.0;
    typeFade = 1.0;
    typeSet = false;
}

LoopFilter::Weights LoopFilter::oneHot(int t) noexcept
{
    Weights w {};
    w[static_cast<std::size_t>(std::clamp(t, 0, 3))] = 1.0;
    return w;
}

void LoopFilter::update(int newType, float frequency, float resonance) noexcept
{
    const int t = std::clamp(newType, 0, 3);

    // A missing (non-finite) frequency reads as the lowest one.
    const double fc = frequency >= 20.0f ? std::min({ 0.45 * sampleRate, 20000.0, static_cast<double>(frequency) })
                                         : 20.0;
    gTarget = std::tan(pi * fc / sampleRate);

    // Damping 2 (Q 0.5) at resonance 0 down to 0.125 (Q 8) at resonance 1.
    const double res = resonance > 0.0f ? std::min(static_cast<double>(resonance), 1.0) : 0.0;
    kTarget = 1.0 / (7.5 * res + 0.5);

    if (!typeSet)
    {
        // First update after a reset: no crossfade and no glide from stale coefficients.
        type = t;
        oldWeights = newWeights = oneHot(t);
        typeFade = 1.0;
        typeSet = true;
        g = gTarget;
        k = kTarget;
    }
    else if (t != type)
    {
        // Start the new fade from the mix reached so far.
        for (std::size_t i = 0; i < oldWeights.size(); ++i)
            oldWeights[i] += (newWeights[i] - oldWeights[i]) * typeFade;
        newWeights = oneHot(t);
        type = t;
        typeFade = 0.0;
    }
}

float LoopFilter::process(float in) noexcept
{
    const double x = std::isfinite(in) ? static_cast<double>(in) : 0.0;

    g += (gTarget - g) * coefSmooth;
    k += (kTarget - k) * coefSmooth;

    // Settled glides leave g and k unchanged: then so are the coefficients.
    if (g != coefG || k != coefK)
    {
        c1 = 1.0 / ((g + k) * g + 1.0);
        c2 = g * c1;
        c3 = g * c2;
        coefG = g;
        coefK = k;
    }

    const double t = x - s2;
    const double band = c1 * s1 + c2 * t;
    const double low = s2 + c2 * s1 + c3 * t;
    s1 = 2.0 * band - s1;
    s2 = 2.0 * low - s2;
    const double high = x - k * band - low;

    if (!std::isfinite(s1) || !std::isfinite(s2))
    {
        s1 = s2 = 0.0;
        return 0.0f;
    }

    double y;
    if (typeFade < 1.0)
    {
        typeFade = std::min(1.0, typeFade + typeFadeStep);
        const double outputs[4] = { x, low, high, band };
        y = 0.0;
        for (std::size_t i = 0; i < 4; ++i)
            y += (oldWeights[i] + (newWeights[i] - oldWeights[i]) * typeFade) * outputs[i];
    }
    else
    {
        switch (type)
        {
            case 1: y = low; break;
            case 2: y = high; break;
            case 3: y = band; break;
            default: y = x; break;
        }
    }

    // Beyond float range there is nothing sensible to pass on.
    return std::abs(y) <= static_cast<double>(std::numeric_limits<float>::max()) ? static_cast<float>(y) : 0.0f;
}

} // namespace tsn
