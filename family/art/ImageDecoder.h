#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tamrel::family::art
{

// Decodes the PNG and JPEG masters into software images: RGB without alpha, premultiplied
// ARGB with it, greyscale as RGB (as the framework's own loaders give them).
//
// Written on libpng and libjpeg directly because the framework's loaders do not survive bad
// data (a corrupt PNG or JPEG crashes them). Here any error, and any warning about the data
// (a truncated JPEG among them), gives an empty image; so does an image beyond the size cap,
// refused before its pixels are allocated.
class ImageDecoder
{
public:
    static constexpr int maxSide = 16384;
    static constexpr juce::int64 maxPixels = juce::int64 { 1 } << 25; // 128 MiB as ARGB

    static juce::Image decode(const void* data, size_t size);

    static bool isPng(const void* data, size_t size) noexcept;
    static bool isJpeg(const void* data, size_t size) noexcept;
    static bool withinCap(juce::int64 width, juce::int64 height) noexcept;

private:
    static juce::Image png(const void* data, size_t size);
    static juce::Image jpeg(const void* data, size_t size);
};

} // namespace tamrel::family::art
