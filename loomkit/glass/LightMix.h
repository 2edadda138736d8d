#pragma once

#include <juce_graphics/juce_graphics.h>

namespace loomkit::glass
{

// A light colour that fades from one colour to the next in hue, saturation,
// brightness and alpha, along an eased curve, the short way round the colour
// wheel. A plain value: its owner advances `elapsedMs` every frame.
struct LightMix
{
    static constexpr float fadeMs = 280.0f;

    juce::Colour target;
    float fromHue = 0.0f, fromSaturation = 0.0f, fromBrightness = 0.0f, fromAlpha = 0.0f;
    float toHue = 0.0f, toSaturation = 0.0f, toBrightness = 0.0f, toAlpha = 0.0f;
    float hueStep = 0.0f;   // signed hue distance, -0.5 to 0.5
    float durationMs = 0.0f; // 0: no fade
    float elapsedMs = 0.0f;

    // Starts a fade from the colour shown now to `colour`; asking for the
    // current target again leaves a running fade alone.
    void setTarget(juce::Colour colour, float durationInMs = fadeMs);

    // The colour at `elapsedMs`.
    juce::Colour current() const;

    // One frame of the fade: `frameMs` further, never past its end.
    void advance(float frameMs);

    // Shows `colour` at once, without a fade.
    void jumpTo(juce::Colour colour);

    // The fade's eased progress (0 to 1) at the linear fraction `t`.
    static float ease(float t);
};

} // namespace loomkit::glass
