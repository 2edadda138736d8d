// A blit of device pixels must give the framework's own pixels, however it gets them there.
#include "family/art/Blit.h"

#include "tests/family/art/PixelTestImages.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace tamrel::family::art;
using namespace tamrel::family::art::testing;

TEST(BlitTest, GivesTheFrameworksPixelsOnEveryTargetScaleClipAndOpacity)
{
    struct Case
    {
        juce::Image::PixelFormat target;
        float scale;
        juce::Point<int> origin; // logical
        DevicePosition at;
        float opacity;
    };
    // Targets with and without alpha, device scales 1 and 2, images reaching past the target
    // and the clip, and opacities at which the renderer scales the image's pixels (one just
    // under full, one all but transparent).
    for (const auto& c : { Case { juce::Image::ARGB, 1.0f, { 0, 0 }, { 3, 2 }, 1.0f },
                           Case { juce::Image::ARGB, 2.0f, { 3, 2 }, { -5, 7 }, 1.0f },
                           Case { juce::Image::RGB, 2.0f, { 1, 4 }, { 9, -3 }, 1.0f },
                           Case { juce::Image::ARGB, 2.0f, { 2, 1 }, { 4, 4 }, 0.45f },
                           Case { juce::Image::RGB, 1.0f, { 5, 0 }, { 10, 2 }, 0.7f },
                           Case { juce::Image::ARGB, 1.0f, { 0, 0 }, { 3, 2 }, 0.995f },
                           Case { juce::Image::ARGB, 1.0f, { 0, 0 }, { 3, 2 }, 0.002f } })
    {
        const auto sprite = noise(juce::Image::ARGB, 37, 23, 11, true);
        const auto background = noise(c.target, 64, 48, 12, false);
        auto expected = background.createCopy();
        auto actual = background.createCopy();
        const auto paint = [&](juce::Image& into, bool framework)
        {
            juce::Graphics g(into);
            g.addTransform(juce::AffineTransform::scale(c.scale));
            g.setOrigin(c.origin);
            juce::RectangleList<int> clip({ 1, 1, 12, 9 });
            clip.add({ 14, 2, 8, 15 });
            clip.add({ 22, 4, 5, 3 }); // rows that go on from the last one's
            clip.add({ 26, 9, 3, 2 }); // and one that starts a run of its own
            g.reduceClipRegion(clip);
            g.setOpacity(c.opacity);
            if (! framework)
            {
                blit(g, sprite, c.scale, c.at);
                return;
            }
            g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
            g.addTransform(juce::AffineTransform::scale(1.0f / c.scale));
            g.drawImageAt(sprite, c.at.x, c.at.y);
        };
        paint(expected, true);
        paint(actual, false);
        EXPECT_EQ(bytesOf(actual), bytesOf(expected))
            << "scale " << c.scale << " at " << c.at.x << "," << c.at.y << " opacity " << c.opacity;
        EXPECT_NE(bytesOf(actual), bytesOf(background)) << "nothing drawn at scale " << c.scale;
    }
}
