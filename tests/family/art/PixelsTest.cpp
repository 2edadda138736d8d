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

// A layer baked at a device scale and phase, drawn through a context that maps the component
// to device pixels with a fraction of a pixel left over: where the framework's draw makes a
// plain blit, laying the layer over cleared pixels gives its pixels exactly.
TEST(PixelsTest, LayingOverClearedPixelsMatchesTheFrameworksBlit)
{
    struct Case
    {
        float scale;
        int phaseX, phaseY;
        float fractionX, fractionY;
        int w, h; // of the destination; the layer is 41 x 23
    };
    int laid = 0;
    for (const auto& c : { Case { 1.0f, 0, 0, 0.0f, 0.0f, 41, 23 }, Case { 2.0f, 0, 0, 0.0f, 0.0f, 50, 30 },
                           Case { 2.0f, 128, 64, 0.5f, 0.25f, 41, 23 }, Case { 1.5f, 77, 179, 0.3f, 0.7f, 40, 20 },
                           Case { 1.25f, 255, 1, 0.99f, 0.004f, 45, 27 }, Case { 2.0f, 0, 0, 0.6f, 0.4f, 39, 22 },
                           Case { 1.0f, 200, 30, 0.1f, 0.9f, 17, 11 }, Case { 1.75f, 3, 250, 0.0f, 0.0f, 44, 24 }, Case { 2.0f, 0, 0, 0.5f, 0.5f, 43, 25 },
                           Case { 1.0f, 128, 0, 0.0f, 0.0f, 41, 23 } })
        for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        {
            const auto layer = noise(juce::Image::ARGB, 41, 23, 11);
            const auto toLayer = juce::AffineTransform::scale(1.0f / c.scale)
                                     .translated(-(float) c.phaseX / 256.0f / c.scale, -(float) c.phaseY / 256.0f / c.scale);
            const auto toImage = juce::AffineTransform::scale(c.scale).translated(c.fractionX, c.fractionY);
            juce::Image expected(format, c.w, c.h, true, juce::SoftwareImageType());
            {
                juce::Graphics g(expected);
                g.addTransform(toImage);
                g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
                g.drawImageTransformed(layer, toLayer);
            }
            const auto at = wholePixelPlacement(toLayer.followedBy(toImage));
            ASSERT_TRUE(at.has_value()) << c.scale;
            juce::Image actual(format, c.w, c.h, true, juce::SoftwareImageType());
            ASSERT_TRUE(layOverCleared(layer, actual, *at));
            EXPECT_EQ(bytesOf(actual), bytesOf(expected)) << c.scale << "x, phase " << c.phaseX << ", " << c.phaseY
                                                          << ", format " << format;
            laid += at->x != 0 || at->y != 0 ? 1 : 0;
        }
    EXPECT_GT(laid, 0); // some cases land off the origin

    // Draws the framework resamples have no whole-pixel placement.
    for (const auto& t : { juce::AffineTransform::scale(1.5f), juce::AffineTransform::rotation(0.01f),
                           juce::AffineTransform::scale(1.0f, 0.99f).translated(2.0f, 3.0f) })
        EXPECT_FALSE(wholePixelPlacement(t).has_value());

    // What the layer does not reach is left alone; only ARGB layers onto ARGB or RGB are laid.
    auto target = noise(juce::Image::RGB, 30, 30, 5);
    const auto before = target.createCopy();
    ASSERT_TRUE(layOverCleared(noise(juce::Image::ARGB, 10, 10, 6), target, { 25, -5 }));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (x < 25 || y >= 5)
                ASSERT_EQ(target.getPixelAt(x, y), before.getPixelAt(x, y)) << x << ", " << y;
    EXPECT_FALSE(layOverCleared(noise(juce::Image::RGB, 4, 4, 7), target, {}));
    juce::Image single(juce::Image::SingleChannel, 4, 4, true);
    EXPECT_FALSE(layOverCleared(noise(juce::Image::ARGB, 4, 4, 7), single, {}));
}
