#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tsn::face
{

// A see-through overlay that paints the owner's deck in the four corners around the echo
// stage, so that the stage's window into the deck has rounded corners. Takes no clicks.
class GlassTop : public juce::Component
{
public:
    explicit GlassTop(juce::Component& owner);

    void paint(juce::Graphics& g) override;

    juce::Component& owner;
    juce::Rectangle<int> rect; // the stage, in this component's coordinates
    float radius = 0.0f;

private:
    void paintCorners(juce::Graphics& g);
};

} // namespace tsn::face
