#pragma once

#include "family/Header.h"

namespace tsn
{

// The product's header: title painted by the editor's painter, the preset box, A, B and
// Copy in one ruled group, Undo and Redo, and the lamp bay of the "beldeck" art.
tamrel::family::Header::Spec headerSpec();

// The product's title painter: the family logo, a rule and "BELVARINE DELAY", ending at the
// spec's title end (298 design units).
void paintHeaderTitle(juce::Graphics& g, float scale);

} // namespace tsn
