#pragma once

#include <juce_graphics/juce_graphics.h>

// The framework's resampled image draw, made faster for the one case the stage's sprites need
// every gliding frame: a premultiplied ARGB image drawn through a scale and a translation into a
// clear ARGB image at full opacity.
namespace tsn::stage
{

// Draws `source` through `transform` into `target` within `clip` (target pixels), giving the
// pixels a fresh juce::Graphics on `target`, clipped to `clip`, gives for drawImageTransformed
// at its default quality. `target` must be fully transparent inside `clip`. Cases the fast path
// does not take (other formats, a rotation or shear, a near-translation the framework copies
// without resampling) go through the framework itself. Without `wideRegisters` the sums run
// one channel at a time, as on a processor without them.
void drawResampled(juce::Image& target, juce::Rectangle<int> clip, const juce::Image& source,
                   const juce::AffineTransform& transform, bool wideRegisters = true);

} // namespace tsn::stage
