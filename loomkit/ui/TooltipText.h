#pragma once

#include "loomkit/ui/TooltipStyle.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// Turning a raw tooltip into the blocks of a card and laying them out.
// Pure text work; message thread only because layouts use fonts.
namespace loomkit::ui::detail
{

struct TipParts
{
    juce::String title;
    juce::String body;
    juce::String detail;
    juce::String hint;

    bool operator==(const TipParts&) const = default;
};

// Units that stay on the line of the number before them (case-sensitive).
inline const std::array<const char*, 12> glueUnits { "%", "dB", "dBFS", "dBTP", "Hz", "kHz",
                                                     "ms", "s", "LU", "LUFS", "x", "st" };

// Markers of a card text: it starts with the unit separator, its four parts
// are split by record separators.
constexpr juce::juce_wchar cardTextStart = 0x1f;
constexpr juce::juce_wchar cardTextSeparator = 0x1e;

// The width a card is first laid out at; fitTextWidth never goes wider.
constexpr float referenceCardTextWidth = 278.0f;

// "Name — sentence. More." or "First line\nmore text" into title, body, detail.
TipParts splitTip(const juce::String& raw);

// Reads a card text back; any other text goes through splitTip.
TipParts partsOf(const juce::String& text);

// The card text carrying `parts`.
juce::String cardTextOf(const TipParts& parts);

juce::String capitaliseFirst(const juce::String& text);

// Keeps numbers with their units, "a = b" together, hyphenated words whole and
// the last two words of a longer line together.
juce::String keepTogether(const juce::String& text);

juce::TextLayout makeTooltipLayout(const juce::String& text, float width, const TooltipStyle& style);

// The narrowest width that keeps the line count the text has at the reference
// width, with the lines of a multi-line text balanced.
float fitTextWidth(const juce::String& text, const TooltipStyle& style);

} // namespace loomkit::ui::detail
