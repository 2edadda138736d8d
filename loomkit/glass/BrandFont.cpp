/*
 * Works out which regular and bold style names the platform's default sans-serif typeface really
 * has, and builds fonts from them. The first request resolves the default name to a concrete
 * family, lists its styles and picks one name for each weight. The pair then stays in a
 * function-local static, so later requests skip the font lookup.
 */
#include "loomkit/glass/BrandFont.h"

#include <initializer_list>

namespace loomkit
{
namespace
{

bool containsAnyOf(const juce::String& style, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (style.containsIgnoreCase(word))
            return true;
    return false;
}

bool isSlanted(const juce::String& style)
{
    return containsAnyOf(style, { "Italic", "Oblique" });
}

// Width and weight variants that are neither the plain regular nor the plain bold face.
bool isVariant(const juce::String& style)
{
    return containsAnyOf(style, { "Condensed", "Narrow", "Expanded", "Light", "Thin", "Black",
                                  "Heavy", "Semi", "Demi", "Extra", "Ultra" });
}

// The list order is the preference: of { "Medium", "Book" } this returns "Book". Case is ignored
// when matching, but the typeface's own spelling is returned.
juce::String pickRegular(const juce::StringArray& styles)
{
    for (const auto* name : { "Regular", "Book", "Roman", "Normal", "Plain", "Medium" })
        if (styles.contains(name, true))
            return styles[styles.indexOf(name, true)];

    for (const auto& style : styles)
        if (! style.containsIgnoreCase("Bold") && ! isSlanted(style) && ! isVariant(style))
            return style;

    return "Regular";
}

juce::String pickBold(const juce::StringArray& styles)
{
    if (styles.contains("Bold", true))
        return styles[styles.indexOf("Bold", true)];

    for (const auto& style : styles)
        if (style.containsIgnoreCase("Bold") && ! isSlanted(style) && ! isVariant(style))
            return style;

    // With no plain bold face, a variant such as "Condensed Bold" will do; slanted faces stay
    // excluded.
    for (const auto& style : styles)
        if (style.containsIgnoreCase("Bold") && ! isSlanted(style))
            return style;

    return "Bold";
}

struct BrandStyles
{
    juce::String regular;
    juce::String bold;
};

const BrandStyles& brandStyles()
{
    // Initialised once, even when threads race for it. A default typeface changed later in the
    // process is not noticed.
    static const BrandStyles styles = []
    {
        // The family that really stands behind the default sans-serif name.
        const juce::Font probe(juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain);
        juce::String family;
        if (auto typeface = probe.getTypefacePtr())
            family = typeface->getName();

        const auto available = juce::Font::findAllTypefaceStyles(family);
        return BrandStyles { pickRegular(available), pickBold(available) };
    }();
    return styles;
}

} // namespace

juce::String brandRegularStyle()
{
    return brandStyles().regular;
}

juce::String brandBoldStyle()
{
    return brandStyles().bold;
}

juce::Font brandFont(float height, bool bold)
{
    return juce::Font(juce::Font::getDefaultSansSerifFontName(),
                      bold ? brandBoldStyle() : brandRegularStyle(), height);
}

} // namespace loomkit
