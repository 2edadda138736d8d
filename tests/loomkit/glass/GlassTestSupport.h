#pragma once

#include <algorithm>
#include <cstdlib>

#include <juce_gui_basics/juce_gui_basics.h>

namespace glass_test
{

// A transparent canvas of `width` by `height` logical pixels at `scale`.
struct Canvas
{
    Canvas(int width, int height, float scale = 1.0f)
        : image(juce::Image::ARGB, static_cast<int>(std::ceil(static_cast<float>(width) * scale)),
                static_cast<int>(std::ceil(static_cast<float>(height) * scale)), true, juce::SoftwareImageType()),
          g(image)
    {
        g.addTransform(juce::AffineTransform::scale(scale));
    }

    juce::Image image;
    juce::Graphics g;
};

// Premultiplied pixel, as stored.
inline juce::PixelARGB rawPixel(const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(x, y));
}

// Clearly the accent's orange-red rather than a grey or a dark glass colour.
inline bool isLit(juce::Colour colour)
{
    return colour.getAlpha() > 40 && colour.getRed() > 120 && colour.getRed() > colour.getBlue() + 60;
}

inline bool imagesEqual(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// Rows [first, last] that hold any pixel with alpha above `threshold`; {-1, -1} when none.
inline std::pair<int, int> inkRows(const juce::Image& image, int threshold = 60)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > threshold)
            {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return { first, last };
}

} // namespace glass_test
