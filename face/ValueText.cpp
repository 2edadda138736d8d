/*
 * Shortens value texts for display and reads typed values back into a parameter's unit.
 * parseValue() picks the unit by the parameter id, and the frequency and time readers strip a
 * suffix and scale the number before handing it to the shared number parser. Text that cannot be
 * read gives an empty result, not zero.
 */
#include "face/ValueText.h"

#include "loomkit/ui/ParseNumberWithSuffix.h"

#include <cmath>
#include <limits>

namespace tsnui
{
namespace
{
// The number times a unit's factor, refused when the product leaves the float range.
std::optional<float> scaled(const juce::String& number, float factor)
{
    const auto n = loomkit::ui::parseNumberWithSuffix(number, {});
    if (! n.has_value())
        return std::nullopt;
    const float v = *n * factor;
    if (! std::isfinite(v))
        return std::nullopt;
    return v;
}

// "2.5kHz" and "2.5k" both give 2500. The longer suffix is tested first, because "kHz" also ends
// in "Hz" and would leave a stray "k".
std::optional<float> frequency(juce::String t)
{
    float factor = 1.0f;
    if (t.endsWithIgnoreCase("kHz"))
    {
        t = t.dropLastCharacters(3);
        factor = 1000.0f;
    }
    else if (t.endsWithIgnoreCase("k"))
    {
        t = t.dropLastCharacters(1);
        factor = 1000.0f;
    }
    else if (t.endsWithIgnoreCase("Hz"))
        t = t.dropLastCharacters(2);
    return scaled(t, factor);
}

// "ms" is tested before "s", or "20ms" would lose one letter and be scaled as seconds. "1.5s"
// gives 1500, and a bare number counts as milliseconds.
std::optional<float> milliseconds(juce::String t)
{
    float factor = 1.0f;
    if (t.endsWithIgnoreCase("ms"))
        t = t.dropLastCharacters(2);
    else if (t.endsWithIgnoreCase("s"))
    {
        t = t.dropLastCharacters(1);
        factor = 1000.0f;
    }
    return scaled(t, factor);
}

bool isTimeId(const juce::String& id)
{
    return id.endsWith("time") || id == "nudge" || id == "duckAttack" || id == "duckRelease";
}
} // namespace

juce::String compactText(const juce::String& text)
{
    const int i = text.initialSectionContainingOnly("+-0123456789.").length();
    auto number = text.substring(0, i);
    const auto rest = text.substring(i);
    // Zeros go only after a decimal point, so "100" stays whole while "12.50 dB" becomes "12.5 dB"
    // and "3.00%" becomes "3%".
    if (number.containsChar('.'))
    {
        while (number.endsWithChar('0'))
            number = number.dropLastCharacters(1);
        if (number.endsWithChar('.'))
            number = number.dropLastCharacters(1);
    }
    // Comes after the trimming, so "-0.00" is caught too.
    if (number == "-0")
        number = "0";
    return number + rest;
}

// The first matching id decides, with case respected in the id, and an id that matches nothing is
// read as a percentage.
std::optional<float> parseValue(const juce::String& id, const juce::String& typed)
{
    const auto t = typed.trim();
    if (id.endsWith("filterFreq"))
        return frequency(t);
    if (isTimeId(id))
        return milliseconds(t);
    if (id.endsWith("pitch"))
    {
        if (t.equalsIgnoreCase("off"))
            return 0.0f;
        return loomkit::ui::parseNumberWithSuffix(t, "st");
    }
    if (id.endsWith("pan"))
    {
        if (t.equalsIgnoreCase("c"))
            return 0.0f;
        const auto side = t.substring(0, 1);
        // A side letter sets the sign: "L30" gives -30 and "R30" gives 30. "L-30" is refused
        // because it names the side twice. Text without a letter goes on to the percentage reading
        // below, so "-30" works as well.
        if (side.equalsIgnoreCase("L") || side.equalsIgnoreCase("R"))
        {
            const auto n = loomkit::ui::parseNumberWithSuffix(t.substring(1), "%");
            if (! n.has_value() || *n < 0.0f)
                return std::nullopt;
            return side.equalsIgnoreCase("L") ? -*n : *n;
        }
    }
    if (id.endsWith("level") || id == "outTrim")
        return loomkit::ui::parseNumberWithSuffix(t, "dB");
    return loomkit::ui::parseNumberWithSuffix(t, "%");
}

} // namespace tsnui

namespace tsn::face
{

juce::String realMinus(const juce::String& text)
{
    static const juce::String minus = juce::String::fromUTF8("\xe2\x88\x92");
    // Just the first character is looked at; hyphens further on stay as they are, and empty text
    // comes back unchanged.
    if (text.isNotEmpty() && text[0] == '-')
        return minus + text.substring(1);
    return text;
}

} // namespace tsn::face
