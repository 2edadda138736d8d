#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace tamrel::family::art
{

// A light: its colour and how it is added. Knobs use white 0 and keep 1.
struct Glow
{
    juce::uint32 colour = 0xffffffff; // ARGB
    float strength = 0.0f;            // gain of the light; 0 or less: no light
    float white = 0.0f;               // 0..1: how far the light's colour moves towards white
    float keep = 1.0f;                // 1 or more: purely added; below 1 lit pixels take the glow's hue

    bool isFinite() const noexcept
    {
        return std::isfinite(strength) && std::isfinite(white) && std::isfinite(keep);
    }
};

// An area of a patch whose brightness is scaled, in the set's logical deck units.
struct Lift
{
    juce::Rectangle<float> area;
    float radius = 0.0f;  // corner radius
    float gain = 1.0f;    // linear-light multiplier
    float feather = 0.0f; // soft edge; 0 or less: one master pixel
};

} // namespace tamrel::family::art
