#pragma once

#include "family/Theme.h"
#include "family/art/Region.h"
#include "family/art/Store.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tamrel::family
{

// How a word on a deck part is drawn.
struct KeyWord
{
    float size = 12.0f;          // frame units; never drawn below 11
    bool semibold = false;
    bool accentWhenLit = false;  // a lit part's word takes the update ink
};

namespace detail
{

// A component that is one region of a deck: it sits over its region, draws the region's patch
// for a state and draws a label word with the family font and inks. Drawn only where its state
// differs from the deck's rest face.
class DeckPart
{
public:
    DeckPart(Theme theme, juce::String set, juce::String region);
    virtual ~DeckPart() = default;

    // The bounds (parent coordinates) the part takes over a deck shown at `deck`; stores the
    // deck rectangle and its scale.
    juce::Rectangle<int> placeOn(juce::Rectangle<int> deck);

    void patch(juce::Graphics& g, const juce::Component& component, const juce::String& state,
               const std::vector<art::Store::Lit>& lits, const std::vector<art::Lift>& lifts) const;
    void word(juce::Graphics& g, const juce::Component& component, const juce::String& text,
              juce::Point<float> centre, juce::Colour colour, bool down, const KeyWord& k) const;
    juce::Colour wordInk(bool lit, bool active, bool down, const KeyWord& k, juce::Colour accent) const;

    // The region of the part in its set's contract, or null.
    const art::Region* regionInfo() const;

    // The focus ring of a face (frame units) for a component whose top left is `at` in the
    // deck's parent coordinates.
    void focusRing(juce::Graphics& g, juce::Point<int> at, juce::Rectangle<float> face) const;

    // The ink of a disabled word: muted, its alpha scaled by disabledAlpha.
    juce::Colour disabledInk() const;

    // How far a pressed word sinks, in logical pixels, at a scale and a physical pixel scale.
    static float sink(float scale, float physical);

    // A face reduced by `by` on every side, its sizes not below 0.
    static juce::Rectangle<float> reducedFace(juce::Rectangle<float> face, float by);

    Theme theme;
    juce::String set;
    juce::String region;
    juce::Rectangle<int> deck;
    float scale = 1.0f;
};

} // namespace detail
} // namespace tamrel::family
