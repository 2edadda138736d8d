#pragma once

#include "ArtPlan.h"

#include <map>

namespace artgen
{

// Writes the two art contracts and the product's fader geometry from the plan, with the
// mean colours measured on the finished images.
class ContractWriter
{
public:
    using Means = std::map<int, juce::Colour>; // knob px to mean colour of its face

    static juce::String family(const ArtPlan& plan, const Means& knobMeans);
    static juce::String beldeck(const ArtPlan& plan, const Means& knobMeans, juce::Colour deckMean);
    static juce::String faderGeometry(const ArtPlan& plan);

private:
    static juce::String knobs(const std::vector<KnobSpec>& knobs, const Means& means, int indent);
    static juce::String colour(juce::Colour c);
    static juce::String masters(juce::Point<float> logical);
};

} // namespace artgen
