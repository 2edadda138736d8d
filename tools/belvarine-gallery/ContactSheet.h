#pragma once

#include <vector>

#include "Shot.h"

namespace belvarine::gallery
{

// Lays every shot out on one labelled sheet: per group a header, a row of the
// scale 1 pictures and a row of the scale 2 pictures, each with its state.
class ContactSheet
{
public:
    static juce::Image compose(const std::vector<Shot>& shots, const juce::String& title);
};

} // namespace belvarine::gallery
