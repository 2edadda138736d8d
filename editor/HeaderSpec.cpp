#include "editor/HeaderSpec.h"

#include "family/Logo.h"
#include "family/art/Store.h"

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

void paintHeaderTitle(juce::Graphics& g, float s)
{
    const tamrel::family::HeaderLayout layout; // the positions match the header's own title
    const tamrel::family::Theme theme;
    tamrel::drawLogo(g, juce::Rectangle<float>(layout.logoX, layout.logoY, layout.logoWidth, layout.logoHeight) * s,
                     juce::Justification::centredLeft);
    g.setColour(theme.hairline.withAlpha((juce::uint8) 0x24));
    g.fillRect(juce::Rectangle<float>(std::round(layout.ruleX * s), layout.ruleY * s, 1.0f, layout.ruleHeight * s));
    auto& store = tamrel::family::art::Store::get();
    g.setFont(store.font(layout.titleSize * s, true, layout.titleTracking));
    g.setColour(theme.text);
    const int x = (int) std::lround(layout.titleX * s);
    g.drawText("BELVARINE DELAY", x, (int) std::lround(layout.titleY * s), (int) std::lround(298.0f * s) - x + 8,
               (int) std::lround(layout.titleHeight * s), juce::Justification::centredLeft, false);
}

} // namespace tsn
