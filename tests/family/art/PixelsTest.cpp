// Pixel helpers that stand in for the framework's own fills must give its pixels exactly.
#include "family/art/Pixels.h"

#include "tests/family/art/PixelTestImages.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

using namespace tamrel::family::art;
using namespace tamrel::family::art::testing;

TEST(PixelsTest, TiledBlendMatchesTheFrameworksTiledFill)
{
    struct Case
    {
        int w, h, tw, th;
        float opacity;
    };
    // Tiles narrower and wider than the image, widths off the four-pixel step, opacities
    // on both sides of the level where the framework stops scaling the tile.
    for (const auto& c : { Case { 37, 21, 5, 3, 0.008f }, Case { 19, 9, 64, 16, 0.5f }, Case { 9, 4, 7, 7, 0.99f },
                           Case { 23, 5, 6, 2, 0.995f }, Case { 8, 8, 3, 5, 1.0f } })
    {
        const auto tile = noise(juce::Image::ARGB, c.tw, c.th, 3);
        auto expected = noise(juce::Image::ARGB, c.w, c.h, 4);
        auto actual = expected.createCopy();
        {
            juce::Graphics g(expected);
            g.setTiledImageFill(tile, 0, 0, c.opacity);
            g.fillAll();
        }
        ASSERT_TRUE(blendTiled(actual, tile, juce::Colours::black.withAlpha(c.opacity).getAlpha()));
        EXPECT_EQ(bytesOf(actual), bytesOf(expected)) << c.w << "x" << c.h << " at " << c.opacity;
    }

    juce::Image rgb(juce::Image::RGB, 4, 4, true);
    EXPECT_FALSE(blendTiled(rgb, noise(juce::Image::ARGB, 2, 2, 5), 2));
}

TEST(PixelsTest, ScaledBytesRoundDown)
{
    for (const unsigned factor : { 0u, 1u, 77u, 255u, 256u })
    {
        std::vector<juce::uint8> bytes(37);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (juce::uint8) (i * 7 + 250);
        auto expected = bytes;
        for (auto& b : expected)
            b = (juce::uint8) ((b * factor) >> 8);
        scaleBytes(bytes.data(), (int) bytes.size(), factor);
        EXPECT_EQ(bytes, expected) << factor;
    }
}

TEST(PixelsTest, AlikeColumnsGiveThePixelsOfTheWholePainting)
{
    // Device phases and scales that leave both edge columns partly covered, and widths down
    // to those painted whole.
    for (const auto& [w, rowScale, rowPhase] : { std::tuple { 37, 1.7f, 0.3f }, std::tuple { 4, 2.0f, 0.6f },
                                                 std::tuple { 3, 1.0f, 0.5f }, std::tuple { 120, 1.0f, 0.0f } })
    {
        const float scale = rowScale, phase = rowPhase; // lambdas cannot capture structured bindings before C++20
        const float logicalWidth = ((float) w - phase - 0.4f) / scale;
        const auto paint = [&](juce::Graphics& g)
        {
            g.fillAll(juce::Colour(0xff101418));
            g.addTransform(juce::AffineTransform::scale(scale).translated(phase, phase));
            juce::ColourGradient wash(juce::Colour(0x80406080), 0.0f, 1.0f, juce::Colour(0x10ffffff), 0.0f, 9.0f, false);
            wash.addColour(0.4, juce::Colour(0xc0204020));
            g.setGradientFill(wash);
            g.fillRect(juce::Rectangle<float>(0.0f, 0.5f, logicalWidth, 8.2f));
        };
        juce::Image expected(juce::Image::ARGB, w, 19, true, juce::SoftwareImageType());
        auto actual = expected.createCopy();
        {
            juce::Graphics g(expected);
            paint(g);
        }
        paintAlikeColumns(actual, paint);
        EXPECT_EQ(bytesOf(actual), bytesOf(expected)) << w;
    }
}
