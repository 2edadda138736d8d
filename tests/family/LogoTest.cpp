/*
 * Checks the logo's chain of halved images, the choice of a level for a given device height, and
 * the way drawLogo fits, resamples and reuses pixels. Everything is drawn into off-screen software
 * images, and the tests then read single pixels or the box around the ink. Small tests pin the
 * halving arithmetic and the level choice, and later ones compare finished drawings. The last test
 * relies on the order of its draws, because drawLogo can keep pixels from one call to the next.
 */
#include "family/Logo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

using tamrel::detail::halveLogoLevel;
using tamrel::detail::logoLevelFor;

// The image starts cleared to transparent, so a pixel with alpha in it was put there by the test's
// own drawing.
juce::Image canvas(int w, int h)
{
    return juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// The box of pixels with any alpha.
juce::Rectangle<int> inkBounds(const juce::Image& image)
{
    // The box starts inside out, so the first inked pixel sets all four edges. If none is found,
    // x1 stays at -1 and the result is an empty rectangle.
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
            {
                x0 = juce::jmin(x0, x);
                y0 = juce::jmin(y0, y);
                x1 = juce::jmax(x1, x);
                y1 = juce::jmax(y1, y);
            }
    // x1 and y1 are the last inked pixels themselves, hence the + 1: ink from x 3 to x 5 is 3
    // wide.
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

TEST(Logo, DecodesOnceAndHalvesDownToThreePixels)
{
    const auto& logo = tamrel::logo();
    ASSERT_TRUE(logo.isValid());
    EXPECT_EQ(&logo, &tamrel::logo());
    EXPECT_EQ(logo.getBounds(), juce::Rectangle<int>(0, 0, 394, 96));

    const auto& chain = tamrel::detail::logoLevels();
    ASSERT_EQ(chain.count, 6);
    // Odd sizes round up when halved: 197 gives 99 and 25 gives 13, while the height goes 96, 48,
    // 24, 12, 6, 3.
    const int sizes[][2] = { { 394, 96 }, { 197, 48 }, { 99, 24 }, { 50, 12 }, { 25, 6 }, { 13, 3 } };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(chain.levels[(size_t) i].getWidth(), sizes[i][0]) << i;
        EXPECT_EQ(chain.levels[(size_t) i].getHeight(), sizes[i][1]) << i;
    }
    // The array has room beyond count, and the slot after the last level holds a null image.
    EXPECT_FALSE(chain.levels[6].isValid());
}

TEST(Logo, HalvingIsARoundedBoxAverageWithTransparentEdges)
{
    // An odd width and a height of one make both result pixels reach past the source. Pixels
    // outside it count as transparent but still belong to the four being averaged.
    auto src = canvas(3, 1);
    src.setPixelAt(0, 0, juce::Colour(0xff0000ffu)); // opaque blue
    src.setPixelAt(1, 0, juce::Colour(0xff000001u));
    src.setPixelAt(2, 0, juce::Colour(0xff00ff00u));
    const auto half = halveLogoLevel(src);
    ASSERT_EQ(half.getWidth(), 2);
    ASSERT_EQ(half.getHeight(), 1);

    // The raw pixels are read because they hold premultiplied channels, which is what the average
    // works on. getPixelAt would divide the colour by the alpha again.
    const juce::Image::BitmapData data(half, juce::Image::BitmapData::readOnly);
    const auto* p0 = reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(0, 0));
    const auto* p1 = reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(1, 0));
    // (255 + 255 + 0 + 0 + 2) / 4 = 128 alpha; blue (255 + 1 + 2) / 4 = 64.
    EXPECT_EQ(p0->getAlpha(), 128);
    EXPECT_EQ(p0->getBlue(), 64);
    EXPECT_EQ(p0->getGreen(), 0);
    // One opaque pixel of four: (255 + 2) / 4 = 64.
    EXPECT_EQ(p1->getAlpha(), 64);
    EXPECT_EQ(p1->getGreen(), 64);
}

TEST(Logo, TheLevelIsTheSmallestAtLeastAsTallAsTheDevice)
{
    struct Case
    {
        float deviceHeight;
        int level;
    };
    // For a 96 pixel logo the levels are 96, 48, 24, 12, 6 and 3 high. 48 fits level 1 exactly,
    // but 48.5 needs level 0. Heights above 96 stay at level 0, and heights below 3 stay at the
    // last level.
    const Case cases[] = { { 40.0f, 1 }, { 12.0f, 3 }, { 2.0f, 5 }, { 48.0f, 1 }, { 48.5f, 0 },
                           { 96.0f, 0 }, { 200.0f, 0 }, { 3.0f, 5 }, { 6.0f, 4 } };
    for (const auto& c : cases)
        EXPECT_EQ(logoLevelFor(c.deviceHeight, 96, 6), c.level) << c.deviceHeight;
    EXPECT_EQ(logoLevelFor(2.0f, 96, 1), 0); // a chain of one level draws the logo itself
}

TEST(Logo, FitsLeftAlignedAndVerticallyCentred)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto justification = juce::Justification::centredLeft;

    { // Wider than the logo's aspect: full height, from the left edge.
        auto image = canvas(400, 60);
        juce::Graphics g(image);
        tamrel::drawLogo(g, { 10.0f, 10.0f, 380.0f, 48.0f }, justification);
        const auto ink = inkBounds(image);
        ASSERT_FALSE(ink.isEmpty());
        // Half size: the logo's own ink, halved, from x 10.
        const auto own = inkBounds(tamrel::logo());
        // The tolerance of 2 pixels leaves room for resampling to spread or lose faint edge
        // pixels.
        EXPECT_NEAR(ink.getX(), 10 + own.getX() / 2, 2);
        EXPECT_NEAR(ink.getY(), 10 + own.getY() / 2, 2);
        EXPECT_NEAR(ink.getRight(), 10 + own.getRight() / 2, 2);
        EXPECT_NEAR(ink.getBottom(), 10 + own.getBottom() / 2, 2);
    }
    { // Narrower: full width, centred vertically.
        auto image = canvas(120, 200);
        juce::Graphics g(image);
        tamrel::drawLogo(g, { 0.0f, 0.0f, 99.0f, 200.0f }, justification);
        const auto ink = inkBounds(image);
        ASSERT_FALSE(ink.isEmpty());
        // The width limits the size here: k is about 0.251, so the logo is about 24.1 high and
        // starts near y 87.9.
        const float k = 99.0f / 394.0f;
        const float top = (200.0f - 96.0f * k) / 2.0f;
        const auto own = inkBounds(tamrel::logo());
        EXPECT_NEAR(ink.getY(), top + own.getY() * k, 2);
        EXPECT_NEAR(ink.getBottom(), top + own.getBottom() * k, 2);
        EXPECT_NEAR(ink.getRight(), own.getRight() * k, 2);
    }
    // An area with no width, no height or a negative width must leave the image untouched.
    for (auto area : { juce::Rectangle<float>(0, 0, 0, 20), juce::Rectangle<float>(0, 0, 50, 0),
                       juce::Rectangle<float>(0, 0, -5, 20) })
    {
        auto image = canvas(60, 30);
        juce::Graphics g(image);
        tamrel::drawLogo(g, area, justification);
        EXPECT_TRUE(inkBounds(image).isEmpty());
    }
}

TEST(Logo, SmallDrawsComeFromTheChosenLevel)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // Drawn 12 device pixels high (6 logical at 2x): level 3, 50 x 12, pixel for pixel.
    const auto& level = tamrel::detail::logoLevels().levels[3];
    auto viaLogo = canvas(100, 24), direct = canvas(100, 24);
    {
        juce::Graphics g(viaLogo);
        g.addTransform(juce::AffineTransform::scale(2.0f));
        tamrel::drawLogo(g, { 0.0f, 0.0f, 100.0f, 6.0f }, juce::Justification::centredLeft);
    }
    {
        juce::Graphics g(direct);
        g.drawImageAt(level, 0, 0);
    }
    // Counts pixels whose alpha differs by more than 8. Fewer than 20 of the 2400 may do so, which
    // a drawing made from another level should exceed.
    int differing = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 100; ++x)
            differing += std::abs((int) viaLogo.getPixelAt(x, y).getAlpha() - (int) direct.getPixelAt(x, y).getAlpha()) > 8;
    EXPECT_LT(differing, 20);
}

} // namespace

namespace
{
// The logo drawn onto a dark ground, kept as device pixels or, through a clip the pixels
// cannot be reached under, resampled afresh.
juce::Image logoOn(juce::Rectangle<float> area, float scale, juce::Point<int> origin, bool afresh)
{
    // The canvas is always 300 x 80 logical units, so scale 1.5 gives 450 x 120 pixels.
    auto image = canvas((int) (300 * scale), (int) (80 * scale));
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff15171b));
    g.addTransform(juce::AffineTransform::scale(scale));
    // The origin is set after the scale and is therefore in logical units: { 3, 1 } at scale 2
    // moves the logo by 6 and 2 device pixels.
    g.setOrigin(origin);
    if (afresh)
    {
        juce::Path whole;
        // Shifted back by the origin, the rectangle covers the whole canvas. The clip cuts nothing
        // away, so both ways of drawing should give the same picture.
        whole.addRectangle(-origin.x, -origin.y, 300, 80);
        g.reduceClipRegion(whole);
    }
    tamrel::drawLogo(g, area, juce::Justification::centredLeft);
    return image;
}
} // namespace

// Each draw is compared with a fresh one of the same place and scale. A kept image reused wrongly
// would show: moving the area from x 14 to 14.5 at scale 2 shifts the logo by one device pixel.
// The last draw returns to the first after all the changes between.
TEST(Logo, KeptPixelsAreShownOnlyWhereAndAsTheyWereDrawn)
{
    struct Draw
    {
        juce::Rectangle<float> area;
        float scale;
        juce::Point<int> origin;
    };
    // Repeats come from a kept image; every change of place, size, scale or device origin
    // must not.
    const Draw draws[] = { { { 14.0f, 12.0f, 76.0f, 22.0f }, 2.0f, { 0, 0 } }, { { 14.0f, 12.0f, 76.0f, 22.0f }, 2.0f, { 0, 0 } },
                           { { 14.5f, 12.0f, 76.0f, 22.0f }, 2.0f, { 0, 0 } }, { { 14.0f, 12.0f, 60.0f, 17.0f }, 2.0f, { 0, 0 } },
                           { { 14.0f, 12.0f, 76.0f, 22.0f }, 1.0f, { 0, 0 } }, { { 14.0f, 12.0f, 76.0f, 22.0f }, 2.0f, { 3, 1 } },
                           { { 14.0f, 12.0f, 76.0f, 22.0f }, 1.5f, { 2, 2 } }, { { 14.0f, 12.0f, 76.0f, 22.0f }, 2.0f, { 0, 0 } } };
    for (const auto& d : draws)
    {
        const auto kept = logoOn(d.area, d.scale, d.origin, false);
        const auto fresh = logoOn(d.area, d.scale, d.origin, true);
        int most = 0;
        for (int y = 0; y < kept.getHeight(); ++y)
            for (int x = 0; x < kept.getWidth(); ++x)
            {
                const auto a = kept.getPixelAt(x, y), b = fresh.getPixelAt(x, y);
                // Alpha is left out because the ground is opaque. One step per channel is allowed
                // for rounding when kept pixels are blended back.
                most = std::max({ most, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                  std::abs(a.getBlue() - b.getBlue()) });
            }
        EXPECT_LE(most, 1) << d.area.toString() << " at " << d.scale << " from " << d.origin.toString();
    }
}
