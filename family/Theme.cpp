/*
 * Turns a theme's accent into the update cue's ink: the accent's hue is kept, its saturation
 * reduced, and a brightness chosen for the state. The pressed state takes its brightness straight
 * from the theme; the others go through updateRestValue, which brightens the rest ink until
 * relativeLuminance reaches the theme's minimum. Nothing is cached, so a new accent counts from
 * the next call.
 */
#include "family/Theme.h"

#include <algorithm>
#include <cmath>

namespace tamrel::family
{

float hueOf(juce::Colour colour)
{
    const int r = colour.getRed(), g = colour.getGreen(), b = colour.getBlue();
    const int hi = std::max({ r, g, b }), lo = std::min({ r, g, b });
    if (hi == 0 || hi == lo)
        return 0.0f;

    const float inv = 1.0f / (float) (hi - lo);
    const float rd = (float) (hi - r) * inv, gd = (float) (hi - g) * inv, bd = (float) (hi - b) * inv;
    // For the default accent (126, 212, 230) blue is highest: 4 + 18/104 - 1 = 3.173, and a sixth
    // of that is 0.529. A red hue leaning to blue comes out negative and is wrapped by adding 1.
    float hue = r == hi ? bd - gd : g == hi ? 2.0f + rd - bd : 4.0f + gd - rd;
    hue /= 6.0f;
    return hue < 0.0f ? hue + 1.0f : hue;
}

float saturationOf(juce::Colour colour)
{
    const int r = colour.getRed(), g = colour.getGreen(), b = colour.getBlue();
    const int hi = std::max({ r, g, b }), lo = std::min({ r, g, b });
    return hi > 0 ? (float) (hi - lo) / (float) hi : 0.0f;
}

float relativeLuminance(juce::Colour colour)
{
    const auto linear = [](juce::uint8 c)
    {
        const double u = c / 255.0;
        return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
    };
    return (float) (0.2126 * linear(colour.getRed()) + 0.7152 * linear(colour.getGreen())
                    + 0.0722 * linear(colour.getBlue()));
}

float Theme::updateRestValue() const
{
    float v = updateRest;
    if (! (v < 1.0f))
        return v;

    const float h = hueOf(accent);
    const float s = (1.0f - updateDesaturation) * saturationOf(accent);
    for (;;)
    {
        const juce::Colour c(h, s, std::clamp(v, 0.0f, 1.0f), (juce::uint8) 255);
        if (! (updateMinLuminance > relativeLuminance(c)))
            return v;
        v += 0.01f;
        if (! (v < 1.0f))
            return 1.0f;
    }
}

juce::Colour Theme::updateInk(bool active, bool down) const
{
    const float h = hueOf(accent), s = saturationOf(accent);
    if (down)
        return { h, (1.0f - updateDesaturation) * s, std::clamp(updatePressed, 0.0f, 1.0f), (juce::uint8) 255 };

    const float v = updateRestValue();
    if (active)
    {
        // When the rest ink is already at full brightness, only a paler colour can set the active
        // one apart, so the desaturation doubles: 0.12 becomes 0.24.
        const float d = v < 1.0f ? updateDesaturation : 2.0f * updateDesaturation;
        return { h, (1.0f - d) * s, 1.0f, (juce::uint8) 255 };
    }
    return { h, (1.0f - updateDesaturation) * s, std::clamp(v, 0.0f, 1.0f), (juce::uint8) 255 };
}

} // namespace tamrel::family
