#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Direct access to the pixels a software-rendered paint writes to, for images prepared at
// device resolution once, so that a paint only copies or blends them. Only valid for the
// software renderer with a scale-and-translate transform and a clip of whole pixels;
// everything else paints through juce::Graphics.
namespace tamrel::family::art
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
    // The image painted into and the clip's rectangles, in its pixels.
    const juce::Image& image() const noexcept { return target; }
    const juce::RectangleList<int>& clipRegion() const noexcept { return *clip; }
    // The alpha byte of the context's fill colour, which image draws are made at.
    int opacity() const noexcept { return fillAlpha; }

    // Copies an image of the target's format whose top-left lands on device pixel `at`; an
    // RGB image goes into an ARGB target at full alpha, as the renderer draws it.
    void copy(const juce::Image& image, juce::Point<int> at) const;

    // Where a row of an image holds pixels that are not fully transparent: [from, to).
    struct Span
    {
        int from = 0, to = 0;
    };

    // Blends a premultiplied ARGB image at device pixel `at`, within `limit`, with the
    // pixels the renderer's own resampled draws give at the same alpha byte. Given one span
    // per image row, only those parts of the rows are read.
    void blend(const juce::Image& image, juce::Point<int> at, int alpha, juce::Rectangle<int> limit,
               const Span* rows = nullptr) const;

    // Blends a premultiplied ARGB image at device pixel `at` at the context's fill alpha, with
    // the pixels the renderer's own untransformed image draw gives: it starts each run of the
    // clip in a row at one level above the rest of the run. False, drawing nothing, for an
    // image of another format.
    bool draw(const juce::Image& image, juce::Point<int> at) const;

    // Where the rectangles that span the rows [top, bottom) cover them, left to right, joined
    // where they touch.
    static void runsOfBand(const std::vector<juce::Rectangle<int>>& areas, int top, int bottom,
                           std::vector<juce::Range<int>>& runs);

    // One span per row of an ARGB image, from its first to past its last non-zero pixel.
    static void visibleRows(const juce::Image& image, std::vector<Span>& rows);
    // Clears an ARGB image whose rows hold pixels only within the spans visibleRows gave it;
    // spans of another count than its rows clear it all.
    static void clearRows(juce::Image& image, const std::vector<Span>& rows);

private:
    juce::Image target;
    const juce::RectangleList<int>* clip = nullptr;
    float deviceScale = 1.0f;
    juce::Point<float> deviceOffset;
    int fillAlpha = 255;
    bool valid = false;
};

} // namespace tamrel::family::art
