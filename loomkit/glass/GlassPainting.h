#pragma once

#include <juce_graphics/juce_graphics.h>

// The recurring glass elements: knob caps, lit pills, unlit chips, corner
// vignettes and the film-grain tile. Free functions without state.
namespace loomkit::glass
{

// One knob-cap sprite: a dark dome of diameter max(size, 8) logical pixels with
// a drop shadow, a sheen and arcs of `light` along its top edge, drawn at
// `scale` pixels per logical pixel. The image is square: the cap plus a margin
// for its shadow. A null image when the scale is not a positive finite number
// or the sprite would be unreasonably large.
juce::Image renderTactileCap(int size, juce::Colour light, float scale);

// The lit "wet" pill of a button that is on.
void drawWetPill(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour base,
                 juce::Colour top, float radius, bool pressed);

// The unlit glass chip of a button that is off and of combo boxes.
void drawGlassChip(juce::Graphics& g, juce::Rectangle<float> bounds, float radius,
                   bool highlighted, bool pressed);

// Darkens the four corners of `bounds`; strengths above 0.2 count as 0.2.
void paintCornerVignette(juce::Graphics& g, juce::Rectangle<float> bounds, float strength);
// The same pixels as painting the vignette through a juce::Graphics on the image with
// `transform` added; the pixels it covers fully are blended without the framework's
// per-pixel loop when the transform only scales and moves.
void paintCornerVignette(juce::Image& image, const juce::AffineTransform& transform,
                         juce::Rectangle<float> bounds, float strength);

// A 128 by 128 tile of black and white grain at alpha 0.25 to 0.75, the same
// on every call.
juce::Image grainTile();

} // namespace loomkit::glass
