#include "loomkit/glass/LightMix.h"

#include "loomkit/glass/AlphaByte.h"

#include <algorithm>
#include <cmath>

namespace loomkit::glass
{
namespace
{

constexpr float greySaturation = 0.001f;

} // namespace

float LightMix::ease(float t)
{
    // The cubic Bezier with control points (0.16, 1) and (0.30, 1): solve
    // x(u) = t with four Newton steps, then take y(u).
    float u = t;
    for (int i = 0; i < 4; ++i)
        u -= (0.58f * u * u * u - 0.06f * u * u + 0.48f * u - t) / (1.74f * u * u - 0.12f * u + 0.48f);

    u = std::clamp(u, 0.0f, 1.0f);
    const float rest = 1.0f - u;
    return 1.0f - rest * rest * rest;
}

void LightMix::setTarget(juce::Colour colour, float durationInMs)
{
    if (colour == target)
        return;

    const auto now = current();
    fromHue = now.getHue();
    fromSaturation = now.getSaturation();
    fromBrightness = now.getBrightness();
    fromAlpha = now.getFloatAlpha();

    target = colour;
    toHue = colour.getHue();
    toSaturation = colour.getSaturation();
    toBrightness = colour.getBrightness();
    toAlpha = colour.getFloatAlpha();

    // A grey end has no hue of its own: it takes the other end's, so no foreign
    // hue shows on the way.
    if (toSaturation < greySaturation && fromSaturation >= greySaturation)
        toHue = fromHue;
    else if (fromSaturation < greySaturation && toSaturation >= greySaturation)
        fromHue = toHue;

    hueStep = toHue - fromHue;
    if (hueStep > 0.5f)
        hueStep -= 1.0f;
    else if (hueStep < -0.5f)
        hueStep += 1.0f;

    durationMs = durationInMs;
    elapsedMs = 0.0f;
}

juce::Colour LightMix::current() const
{
    if (durationMs <= 0.0f || elapsedMs >= durationMs)
        return target;

    // A time that is not a number counts as the end of the fade.
    const float ratio = elapsedMs / durationMs;
    const float e = ease(std::isnan(ratio) ? 1.0f : std::clamp(ratio, 0.0f, 1.0f));

    float hue = fromHue + hueStep * e;
    if (hue < 0.0f)
        hue += 1.0f;
    else if (hue >= 1.0f)
        hue -= 1.0f;

    const float saturation = fromSaturation + (toSaturation - fromSaturation) * e;
    const float brightness = fromBrightness + (toBrightness - fromBrightness) * e;
    const float alpha = fromAlpha + (toAlpha - fromAlpha) * e;
    return juce::Colour(hue, saturation, brightness, alphaByte(alpha));
}

void LightMix::advance(float frameMs)
{
    if (durationMs > elapsedMs)
        elapsedMs = std::min(durationMs, elapsedMs + std::max(frameMs, 0.0f));
}

void LightMix::jumpTo(juce::Colour colour)
{
    target = colour;
    fromHue = toHue = colour.getHue();
    fromSaturation = toSaturation = colour.getSaturation();
    fromBrightness = toBrightness = colour.getBrightness();
    fromAlpha = toAlpha = colour.getFloatAlpha();
    hueStep = 0.0f;
    durationMs = 0.0f;
    elapsedMs = 0.0f;
}

} // namespace loomkit::glass
