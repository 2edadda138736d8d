#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tamrel::family::art
{

// A new zero-filled software image, at least 1 x 1. Sizes beyond the decoder's cap give an
// empty image instead of an allocation that could take the whole machine.
juce::Image softwareImage(juce::Image::PixelFormat format, int width, int height);

// The image type a context draws fastest. JUCE 7.0.5 cannot say (later versions ask the
// context); its software renderer draws software images, any other context native ones.
std::unique_ptr<juce::ImageType> preferredImageType(juce::LowLevelGraphicsContext& context);

// A top-left corner in device pixels. A type of its own so that neither coordinate can be
// passed where the scale belongs, nor the scale where a coordinate does.
struct DevicePosition
{
    int x = 0;
    int y = 0;
};

// Draws an image of device pixels at its logical size (pixel size / scale), its top-left
// corner device pixels from the context's origin: pixel for pixel on the software renderer
// when the scales match, else through the context's native image type.
void blit(juce::Graphics& g, const juce::Image& image, float scale, DevicePosition topLeft);

// Makes the image, placed as blit places it, the context's fill, so that shapes filled next
// show it through them: one pass over the shape's pixels, where a clip to the shape and a blit
// would make two. Outside the image the fill repeats it, so fill only shapes within it. Changes
// the context's state: save it around the fills.
void fillFrom(juce::Graphics& g, const juce::Image& image, float scale, DevicePosition topLeft);

} // namespace tamrel::family::art
