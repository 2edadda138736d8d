#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace belvarine::gallery
{

// The product deck of a window `windowWidth` wide, drawn with the window's `origin` at the
// graphics' top left, waiting for its art.
void drawDeck(juce::Graphics& g, int windowWidth, juce::Point<int> origin);

// Runs the message loop until the art store has nothing queued, in flight or waiting.
void settleArt();

} // namespace belvarine::gallery
