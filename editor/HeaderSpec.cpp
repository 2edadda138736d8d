/*
 * Describes the plug-in's header to the shared header component and paints its title. headerSpec
 * fills in the words, slots and measures and hands over paintHeaderTitle as the painter. That
 * painter asks headerTitle for the rectangles and the kerning, then draws the logo and the word.
 * headerTitle draws nothing and takes the text measurement as a function, so the layout needs no
 * graphics context.
 */
#include "editor/HeaderSpec.h"

#include "family/Logo.h"
#include "family/art/TextStamps.h"
#include "loomkit/glass/BrandFont.h"

#include <cmath>

namespace tsn
{

tamrel::family::Header::Spec headerSpec()
{
    using tamrel::family::Header;
    Header::Spec spec;
    spec.title = "BELVARINE DELAY";
    spec.words = {
        { "A", "A\nThe first of two settings to compare.", 796.0f, 28.0f, 0, false, 0.0f },
        { "B", "B\nThe second of two settings to compare.", 824.0f, 28.0f, 0, false, 0.0f },
        { "Copy", "Copy\nCopy the lit setting to the other.", 866.0f, 48.0f, 0, false, 0.0f },
    };
    spec.artSet = "beldeck";
    spec.presetBox = true;
    spec.options = true;
    spec.layout.width = 1240.0f;
    spec.layout.pitsX = 1208.0f;
    spec.layout.bayX = 1186.0f;
    spec.grouping = Header::Grouping::ruled;
    spec.undoRedo = true;
    spec.titleEnd = 298.0f;
    spec.paintTitle = paintHeaderTitle;
    spec.minScale = 11.0f / 13.0f;
    spec.squeeze = false;
    return spec;
}

HeaderTitle headerTitle(float s, bool withLogo, const std::function<float(float)>& textWidth)
{
    HeaderTitle t;
    const float x = 14.0f * s, y = 9.0f * s;
    // At scale 1 this is 46 - 18 = 28; at 1.25 the 57.5 rounds to 58, which leaves 35.5. The floor
    // keeps a tiny scale from giving a negative height.
    const float h = std::max(std::nearbyint(46.0f * s) - 18.0f * s, 0.0f); // halves to even
    float offset = 0.0f;
    if (withLogo)
    {
        const float l = std::min(h, 22.0f * s), w = 3.4375f * l;
        t.logo = { x, y + (h - l) / 2.0f, w, l };
        offset = 14.0f * s + w;
    }
    // At scale 1 with a logo, w is 75.625, so the word starts at 14 + 89.625 = 103.625 and has
    // 108.375 of room. The cap at 212 keeps the room from going negative.
    const float left = std::min(212.0f * s, x + offset);
    const float room = 212.0f * s - left;
    t.text = { left, y, room, h };
    // A word too wide for its room tightens once; it is never cut with an ellipsis.
    t.kerning = textWidth(0.24f) > room ? 0.12f : 0.24f;
    return t;
}

void paintHeaderTitle(juce::Graphics& g, float s)
{
    const juce::String word = "BELVARINE";
    const auto font = [s](float kerning) { return loomkit::brandFont(11.0f * s, true).withExtraKerningFactor(kerning); };
    const bool withLogo = tamrel::logo().isValid();
    const auto t = headerTitle(s, withLogo, [&](float kerning) { return font(kerning).getStringWidthFloat(word); });
    if (withLogo)
        tamrel::drawLogo(g, t.logo, juce::Justification::centredLeft);
    tamrel::family::art::drawTextLine(g, font(t.kerning), juce::Colour(0xff79818cu), word, t.text,
                                      juce::Justification::centredLeft);
}

} // namespace tsn
