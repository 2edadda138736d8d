#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tamrel
{

// The family logo, decoded from the embedded PNG on first use and kept until the process
// ends. A null image when it could not be decoded; callers then draw nothing.
const juce::Image& logo();

// Draws the logo fitted into the rectangle, left-aligned and vertically centred (the only
// placement callers use). On the software renderer a pre-halved level just large enough for
// the device height is drawn, so small logos stay crisp without aliasing.
void drawLogo(juce::Graphics& g, juce::Rectangle<float> area, juce::Justification justification);

namespace detail
{

// The logo and its chain of halvings by 2 x 2 box averages.
struct LogoLevels
{
    std::array<juce::Image, 8> levels;
    int count = 0;
};

// Built on first use from the decoded logo.
const LogoLevels& logoLevels();

// Halves an image: each pixel is the rounded mean of a 2 x 2 block of premultiplied pixels,
// pixels beyond the edge counting as transparent black.
juce::Image halveLogoLevel(const juce::Image& source);

// The level drawn for a logo drawn `deviceHeight` device pixels high (0: the logo itself),
// given the logo's height and the number of levels.
int logoLevelFor(float deviceHeight, int logoHeight, int count);

} // namespace detail

} // namespace tamrel
