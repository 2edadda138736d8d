#pragma once

#include <juce_core/juce_core.h>

namespace tamrel::updates
{

// Orders two dotted version texts: negative when a is older than b, 0 when they are the
// same version, positive when a is newer. Parts made only of digits compare as numbers
// (of any length), other parts byte by byte; missing parts count as "0".
int compareVersions(const juce::String& a, const juce::String& b);

} // namespace tamrel::updates
