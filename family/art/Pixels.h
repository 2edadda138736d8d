#pragma once

#include "family/art/Curve.h"
#include "family/art/Glow.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

namespace tamrel::family::art
{

// A new ARGB image of the rectangle (at least 1 x 1), every pixel taken from the source with
// its coordinates clamped into the source: a rectangle reaching beyond it repeats its edges.
juce::Image copyRect(const juce::Image& source, juce::Rectangle<int> rectangle);

// Lays a width x height cell of the source over the destination, premultiplied; both must be
// ARGB, else nothing happens. Cells outside either image are skipped.
void overCell(const juce::Image& source, juce::Point<int> sourcePoint, juce::Image& destination,
              juce::Point<int> destinationPoint, int width, int height);

// Adds a greyscale light in a glow colour in linear light. Nothing happens (false) without a
// light, with a destination that is not ARGB, a glow without strength, or a light with colour
// in it inside the cell: the light's value is read from one channel, which is only right for
// grey lights.
bool addLight(const Curve& curve, const juce::Image& light, juce::Point<int> lightPoint, juce::Image& destination,
              juce::Point<int> destinationPoint, int width, int height, const Glow& glow);

// Scales the colour of the pixels inside a rounded area with a soft edge of width `feather`
// in linear light. Area, radius and feather are in the coordinates of a space in which the
// destination's top-left pixel sits at `origin`; pixels outside the destination are skipped.
void applyLift(const Curve& curve, juce::Image& destination, juce::Point<int> origin, juce::Rectangle<double> area,
               double radius, float gain, double feather);

// Blends a premultiplied ARGB tile, repeated from the destination's top-left pixel, over a
// premultiplied ARGB destination at the framework's opacity level alpha (0 to 255): the same
// pixels as a tiled image fill of the whole image at that opacity. False (nothing done) when
// either image is not ARGB.
bool blendTiled(juce::Image& destination, const juce::Image& tile, int alpha);

// Where the framework's draw of an image through a transform (image to device pixels) at low
// resampling quality lands on whole device pixels, the device pixel its top-left goes to; no
// value when the draw resamples.
std::optional<juce::Point<int>> wholePixelPlacement(const juce::AffineTransform& imageToDevice) noexcept;

// Lays a premultiplied ARGB source with its top-left at device pixel `at` over a cleared ARGB or
// RGB destination at full opacity: the pixels the framework's draw gives there, without its
// per-pixel blend (over cleared pixels the blend is a copy, of the colour bytes for RGB). What
// the source does not reach is left as it was. False (nothing done) for other formats.
bool layOverCleared(const juce::Image& source, juce::Image& destination, juce::Point<int> at);
// The same for the destination's pixels within `within` alone.
bool layOverCleared(const juce::Image& source, juce::Image& destination, juce::Point<int> at,
                    juce::Rectangle<int> within);

// The blue, green and red bytes of a row of `w` ARGB pixels into RGB ones; whether every
// pixel was fully opaque.
bool narrowRow(juce::uint8* out, const juce::uint8* in, int w) noexcept;

// Scales count bytes by factor / 256 (factor 0 to 256), rounding down.
void scaleBytes(juce::uint8* bytes, int count, unsigned factor) noexcept;

// Runs a painting whose columns 1 to width - 2 all come out alike (solid fills and vertical
// gradients across the whole width, each edge column maybe partly covered) on the two left
// columns and the right one only, then copies column 1 across the rest: the same pixels as
// painting all of it.
void paintAlikeColumns(juce::Image& image, const std::function<void(juce::Graphics&)>& paint);

} // namespace tamrel::family::art
