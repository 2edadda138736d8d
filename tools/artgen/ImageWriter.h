#pragma once

#include "GreyImage.h"

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

// Encodes the generated pictures: RGBA PNGs and JPEGs through JUCE's image formats,
// greyscale PNGs (which JUCE cannot write) through a small encoder of our own.
class ImageWriter
{
public:
    static juce::MemoryBlock png(const juce::Image& image);
    static juce::MemoryBlock jpeg(const juce::Image& image, float quality);
    static juce::MemoryBlock greyPng(const GreyImage& image);
    // Grows a PNG to exactly the given size with a text chunk before its end; false when it is already larger.
    static bool padPng(juce::MemoryBlock& png, size_t size, const juce::String& keyword);

private:
    static void chunk(juce::MemoryOutputStream& out, const char* type, const void* data, size_t size);
    static uint32_t crc(const uint8_t* data, size_t size, uint32_t start = 0xffffffffu);
};

} // namespace artgen
