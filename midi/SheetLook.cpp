/*
 * Turns design units and text roles into pixels, fonts and drawn text, letting the theme override
 * fonts and capitals. Measuring and drawing both take their font from the same lookup.
 */
#include "midi/SheetLook.h"

#include "loomkit/glass/BrandFont.h"

#include <cmath>

namespace tamrel::midi
{

// At scale 1.25, 10 units make 12.5 and give 12, while 14 make 17.5 and give 18.
int SheetLook::r(float v) const noexcept
{
    // The default rounding mode sends halves to even.
    return static_cast<int>(std::nearbyint(static_cast<double>(v) * static_cast<double>(scale)));
}

juce::Font SheetLook::font(Role role) const
{
    // The theme's font is used as returned, so the callback has to apply the scale it receives.
    if (theme.font)
        return theme.font(role, scale);

    struct Spec
    {
        float size;
        float kerning;
    };
    // Indexed by the role's numeric value: rows must keep the enum's order, and a new role needs
    // its own row.
    static constexpr Spec specs[] = { { 12.0f, 0.2f }, { 13.0f, 0.0f }, { 13.0f, 0.0f },
                                      { 13.0f, 0.0f }, { 10.0f, 0.12f }, { 11.0f, 0.0f } };
    const auto& spec = specs[static_cast<int>(role)];
    auto f = loomkit::brandFont(spec.size * scale, false);
    if (spec.kerning != 0.0f)
        f.setExtraKerningFactor(spec.kerning);
    return f;
}

juce::String SheetLook::shown(Role role, const juce::String& text) const
{
    if ((role == Role::title && theme.upperTitle) || (role == Role::label && theme.upperLabels))
        return text.toUpperCase();
    return text;
}

float SheetLook::width(Role role, const juce::String& text) const
{
    const auto f = font(role);
    // Only labels are measured in capitals; the title is measured as written.
    return f.getStringWidthFloat(role == Role::label ? shown(role, text) : text);
}

void SheetLook::draw(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, Role role,
                     juce::Colour colour, juce::Justification justification) const
{
    g.setColour(colour);
    g.setFont(font(role));
    // The last argument ends text too wide for the area with an ellipsis.
    g.drawText(shown(role, text), area, justification, true);
}

const SheetLook& SheetLook::fallback()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const SheetLook look;
    return look;
}

} // namespace tamrel::midi
