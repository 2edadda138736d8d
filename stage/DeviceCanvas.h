#pragma once

#include <juce_graphics/juce_graphics.h>

// Direct access to the pixels a software-rendered paint writes to, for the stage's
// per-frame images: they are prepared at device resolution once, so a frame only copies
// or blends them. Only valid for the software renderer with a scale-and-translate
// transform and a clip of whole pixels; everything else paints through juce::Graphics.
namespace tsn::stage
{

class DeviceCanvas
{
public:
    explicit DeviceCanvas(juce::Graphics& g);

    bool isValid() const noexcept { return valid; }
    // Device position of a point: point * scale + offset.
    float scale() const noexcept { return deviceScale; }
    juce::Point<float> offset() const noexcept { return deviceOffset; }
    juce::Image::PixelFormat format() const noexcept { return target.getFormat(); }

    // Copies an image of the target's format whose top-left lands on device pixel `at`.
    void copy(const juce::Image& image, juce::Point<int> at) const;

    // Blends a premultiplied ARGB image at device pixel `at`, within `limit`, with the
    // pixels the renderer's own resampled draws give at the same alpha byte.
    void blend(const juce::Image& image, juce::Point<int> at, int alpha, juce::Rectangle<int> limit) const;

private:
    juce::Image target;
    const juce::RectangleList<int>* clip = nullptr;
    float deviceScale = 1.0f;
    juce::Point<float> deviceOffset;
    bool valid = false;
};

} // namespace tsn::stage
