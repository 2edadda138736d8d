// Test images for the pixel helpers: random premultiplied pixels, and an image's bytes
// row by row for exact comparisons.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <random>
#include <vector>

namespace tamrel::family::art::testing
{
// Sparse images have runs of empty pixels, as around a knob or between glyphs.
inline juce::Image noise(juce::Image::PixelFormat format, int w, int h, unsigned seed, bool sparse = false)
{
    juce::Image img(format, w, h, true, juce::SoftwareImageType());
    juce::Image::BitmapData d(img, juce::Image::BitmapData::writeOnly);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (sparse && (rng() % 3) == 0)
                continue;
            auto* p = d.getPixelPointer(x, y);
            const auto a = format == juce::Image::ARGB ? (juce::uint8) rng() : (juce::uint8) 255;
            for (int c = 0; c < 3; ++c)
                p[c] = (juce::uint8) (rng() % (a + 1u));
            if (format == juce::Image::ARGB)
                p[3] = a;
        }
    return img;
}

inline std::vector<juce::uint8> bytesOf(const juce::Image& img)
{
    const juce::Image::BitmapData d(img, juce::Image::BitmapData::readOnly);
    std::vector<juce::uint8> out;
    for (int y = 0; y < d.height; ++y)
        out.insert(out.end(), d.getLinePointer(y), d.getLinePointer(y) + d.width * d.pixelStride);
    return out;
}
} // namespace tamrel::family::art::testing
