#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tamrel::family
{

// The family's accent colour, inks and light amounts. Every shell widget keeps its own copy;
// owners build it from the defaults, set only the accent, and replace it when the light changes.
struct Theme
{
    juce::Colour accent { 0xff7ed4e6 };
    juce::Colour text { 0xffeef1f5 };
    juce::Colour textSecondary { 0xffb4bbc6 };
    juce::Colour muted { 0xff7a828e };
    juce::Colour hairline { 0x14ffffff };
    juce::String shellSet { "family" };
    float litStrength = 0.92f;
    float lampDim = 0.6f;
    float lampLit = 2.2f;
    float lampWarmKeep = 0.12f;
    float updateDesaturation = 0.12f;
    float updateRest = 0.9f;
    float updatePressed = 0.8f;
    float updateMinLuminance = 0.21f;
    float mutedMix = 0.2f;
    float disabledAlpha = 0.74f;
    float hoverGain = 1.85f;
    float pressGain = 0.35f;
    float pitHoverGain = 1.7f;
    float pitPressGain = 0.6f;
    float seatGain = 2.0f;
    float seatSheen = 0.055f;

    // The ink of the update cue and of lit accented words.
    juce::Colour updateInk(bool active, bool down) const;

    // Brightness of the rest update ink: as dark as updateRest allows, never below the
    // minimum luminance, at most 1.
    float updateRestValue() const;
};

// Hue (hexcone, 0 to 1) and saturation ((hi - lo) / hi) of a colour's 8-bit channels.
float hueOf(juce::Colour colour);
float saturationOf(juce::Colour colour);

// Relative luminance of a colour's 8-bit channels in linear light.
float relativeLuminance(juce::Colour colour);

} // namespace tamrel::family
