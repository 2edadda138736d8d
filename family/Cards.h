#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tamrel::family::cards
{

// The colours of the family's dialog cards.
inline const juce::Colour slabTop { 0xff1b1e24 };
inline const juce::Colour slabBottom { 0xff15171c };
inline const juce::Colour slabEdge { 0x1cffffff };
inline const juce::Colour well { 0xff0f1115 };
inline const juce::Colour wellEdge { 0x17ffffff };

// Distance from the baseline to the top of "x" (xHeight) or "H" (capHeight) in the font,
// at least 1 pixel.
float xHeight(const juce::Font& font);
float capHeight(const juce::Font& font);

// The panel every card is painted on: a rounded vertical gradient with a hairline edge.
void slab(juce::Graphics& g, juce::Rectangle<float> area);

// The word for a capitalised key name of the toolkit's shortcut rows ("CMD" gives "Cmd"),
// or the empty string for anything else.
juce::String keyWord(const juce::String& name);

// A text without lower-case letters in sentence case ("TAP" gives "Tap"); others unchanged.
juce::String sentence(const juce::String& text);

// Key names inside a running label become words ("SHIFT = 1 %" gives "Shift = 1 %").
juce::String plainLabel(const juce::String& text);

// A key description in plain words ("CMD + click" gives "Cmd+click").
juce::String plainKeys(const juce::String& text);

} // namespace tamrel::family::cards
