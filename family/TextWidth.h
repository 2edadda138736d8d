#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tamrel::family
{

// The width of a text laid out on one unbounded line in a font, its spaces included.
inline float lineWidth(const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

} // namespace tamrel::family
