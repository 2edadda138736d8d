#pragma once

#include "ArtPlan.h"
#include "GreyImage.h"

namespace artgen
{

// The small family and product pieces: the glass lamp, the header key, the depth fader's
// cap and light, and the family logo.
class PartPainter
{
public:
    static juce::Image lampBody(const ArtPlan& plan, int tag);
    static GreyImage lampLight(const ArtPlan& plan, int tag);
    static juce::Image headKey(const ArtPlan& plan, int tag, bool hover);
    static juce::Image faderCap(const ArtPlan& plan, int tag);
    static GreyImage faderLight(const ArtPlan& plan, int tag);
    static juce::Image logo(const ArtPlan& plan, juce::Typeface::Ptr semibold);
};

} // namespace artgen
