/*
 * Draws with the glass painters into in-memory images and judges the pixels read back. The grain
 * tile is pinned by a checksum over its pixels, the vignette by its corner alphas and by comparing
 * its two overloads, and the pill and chip by comparing one state with another. The checksum and
 * the overload comparison read premultiplied values through rawPixel(), while the alpha and
 * brightness checks use getPixelAt(), which undoes the premultiplication. Pictures to be compared
 * are drawn on separate images, so no paint carries over from one state to the next.
 */
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "GlassTestSupport.h"
#include "loomkit/glass/GlassPainting.h"

namespace
{

using glass_test::Canvas;
using glass_test::rawPixel;

// FNV-1a over the channels in a fixed order, row by row. Reading channels by name instead of
// hashing raw memory keeps the result free of byte order and row padding. A changed loop or
// channel order would change the checksum even for the same picture.
std::uint64_t fnv1a(const juce::Image& image)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = rawPixel(image, x, y);
            for (const auto byte : { p.getAlpha(), p.getRed(), p.getGreen(), p.getBlue() })
            {
                // The XOR comes before the multiplication, which is what makes it FNV-1a and not
                // FNV-1. The unsigned 64-bit product wraps by definition.
                hash ^= byte;
                hash *= 0x100000001b3ull;
            }
        }
    return hash;
}

TEST(GrainTile, MatchesItsGoldenChecksumOnEveryCall)
{
    const auto tile = loomkit::glass::grainTile();
    ASSERT_EQ(tile.getWidth(), 128);
    ASSERT_EQ(tile.getHeight(), 128);
    EXPECT_EQ(tile.getFormat(), juce::Image::ARGB);

    // Worked out independently from the generator's recipe.
    EXPECT_EQ(fnv1a(tile), 0xb523c7dd4e21a68full);
    EXPECT_EQ(fnv1a(loomkit::glass::grainTile()), fnv1a(tile));

    // Two single pixels show the kind of fault when the checksum fails: red equal to alpha (170)
    // is premultiplied white, red 0 under alpha 159 is black.
    const auto first = rawPixel(tile, 0, 0);
    EXPECT_EQ(first.getAlpha(), 170);
    EXPECT_EQ(first.getRed(), 170);
    const auto fourth = rawPixel(tile, 3, 0);
    EXPECT_EQ(fourth.getAlpha(), 159);
    EXPECT_EQ(fourth.getRed(), 0);
}

TEST(GrainTile, PixelsArePremultipliedBlackOrWhiteAtMiddlingAlpha)
{
    const auto tile = loomkit::glass::grainTile();
    int white = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const auto p = rawPixel(tile, x, y);
            ASSERT_GE(p.getAlpha(), 64);
            ASSERT_LE(p.getAlpha(), 191);
            // Premultiplied white has each colour channel equal to alpha and black has 0, so any
            // other value would be a grey or an unpremultiplied pixel.
            ASSERT_TRUE(p.getRed() == 0 || p.getRed() == p.getAlpha());
            ASSERT_EQ(p.getRed(), p.getGreen());
            ASSERT_EQ(p.getRed(), p.getBlue());
            white += p.getRed() != 0 ? 1 : 0;
        }
    // Of the 16384 pixels, between 7373 and 9011 may be white.
    EXPECT_NEAR(white / (128.0 * 128.0), 0.5, 0.05);
}

TEST(CornerVignette, DarkensTheCornersOnlyAndCapsItsStrength)
{
    const juce::Rectangle<float> area(0.0f, 0.0f, 200.0f, 120.0f);

    // Strengths 0.2 and 1.0 must give the same picture, and the corner alpha of 51 below then
    // places the cap at 0.2.
    Canvas capped(200, 120), full(200, 120);
    loomkit::glass::paintCornerVignette(capped.g, area, 0.2f);
    loomkit::glass::paintCornerVignette(full.g, area, 1.0f);
    EXPECT_TRUE(glass_test::imagesEqual(capped.image, full.image));

    for (const auto corner : { juce::Point<int>(0, 0), { 199, 0 }, { 0, 119 }, { 199, 119 } })
    {
        const auto p = capped.image.getPixelAt(corner.x, corner.y);
        EXPECT_NEAR(p.getAlpha(), 51, 2) << corner.toString(); // round(255 * 0.2)
        EXPECT_EQ(p.getRed(), 0);
    }
    // The centre lies out of reach of all four corners; the next point, in the middle of the top
    // edge, shows that edges away from the corners stay clear too.
    EXPECT_EQ(capped.image.getPixelAt(100, 60).getAlpha(), 0);
    EXPECT_EQ(capped.image.getPixelAt(100, 2).getAlpha(), 0); // 40 % of the way to the centre only

    // Below the cap the strength counts in proportion: 255 * 0.1 = 25.5, about half of the 51
    // above.
    Canvas half(200, 120);
    loomkit::glass::paintCornerVignette(half.g, area, 0.1f);
    EXPECT_NEAR(half.image.getPixelAt(0, 0).getAlpha(), 26, 2);
}

TEST(CornerVignette, DrawsNothingForEmptyAreasOrNoStrength)
{
    struct Case { juce::Rectangle<float> area; float strength; };
    // The NaN case matters because each ordered comparison with NaN is false, so a plain "strength
    // <= 0" test would let it through. The last two areas are empty in one direction only.
    const Case cases[] = {
        { { 0.0f, 0.0f, 50.0f, 50.0f }, 0.0f },
        { { 0.0f, 0.0f, 50.0f, 50.0f }, -1.0f },
        { { 0.0f, 0.0f, 50.0f, 50.0f }, std::nanf("") },
        { { 0.0f, 0.0f, 0.0f, 50.0f }, 0.2f },
        { { 0.0f, 0.0f, 50.0f, 0.0f }, 0.2f },
    };
    for (const auto& c : cases)
    {
        Canvas canvas(50, 50);
        loomkit::glass::paintCornerVignette(canvas.g, c.area, c.strength);
        // The corner pixel is where the shade would be strongest, so one reading is enough.
        EXPECT_EQ(canvas.image.getPixelAt(0, 0).getAlpha(), 0) << c.strength;
    }
}

TEST(CornerVignette, PaintedIntoAnImageGivesTheSamePixelsAsThroughGraphics)
{
    // Scales and sub-pixel offsets of the stage's layers, areas wider and narrower than the
    // corners' reach, over a destination of varied premultiplied pixels.
    struct Case
    {
        float scale, px, py, w, h, strength;
    };
    const Case cases[] = {
        { 2.0f, 0.0f, 0.0f, 300.0f, 90.0f, 0.14f },
        { 2.0f, 0.5f, 0.25f, 121.5f, 200.0f, 0.14f },
        { 1.5f, 0.37f, 0.81f, 257.3f, 111.1f, 0.2f },
        { 1.25f, 0.0f, 0.5f, 64.0f, 64.0f, 0.05f },
        { 1.0f, 0.0f, 0.0f, 100.0f, 60.0f, 0.14f },
        { 1.0f, 0.5f, 0.5f, 100.0f, 60.0f, 0.14f },
        { 2.0f, 0.0f, 0.0f, 3.0f, 2.0f, 0.14f },
    };
    for (const auto& c : cases)
    {
        // The scale is applied first, so the offset is in device pixels and is not scaled.
        const auto transform = juce::AffineTransform::scale(c.scale).translated(c.px, c.py);
        // Rounded up so that a partly covered last column or row is inside the image: 121.5 * 2 +
        // 0.5 = 243.5 gives 244 columns.
        const int iw = (int) std::ceil(c.w * c.scale + c.px), ih = (int) std::ceil(c.h * c.scale + c.py);
        juce::Image expected(juce::Image::ARGB, iw, ih, true, juce::NativeImageType());
        {
            // A fixed seed gives the same background on each run. The block ends the pixel access
            // before anything else touches the image.
            juce::Random random(42);
            juce::Image::BitmapData data(expected, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < ih; ++y)
                for (int x = 0; x < iw; ++x)
                {
                    const auto a = (juce::uint8) random.nextInt(256);
                    // The order in which these three calls run is unspecified, so the background
                    // may differ between compilers. That does no harm, since both images start
                    // from the same one.
                    auto colour = juce::PixelARGB(a, (juce::uint8) random.nextInt(256), (juce::uint8) random.nextInt(256),
                                                  (juce::uint8) random.nextInt(256));
                    // Without this a colour channel could exceed its alpha, which is not a valid
                    // premultiplied pixel.
                    colour.premultiply();
                    *reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y)) = colour;
                }
        }
        // A real copy, taken before any painting: a plain juce::Image assignment would share the
        // pixels, and both painters would then draw on one image.
        auto image = expected.createCopy();
        {
            // The Graphics goes out of scope before the pixels are read, so its drawing is
            // complete by then.
            juce::Graphics g(expected);
            g.addTransform(transform);
            loomkit::glass::paintCornerVignette(g, { 0.0f, 0.0f, c.w, c.h }, c.strength);
        }
        loomkit::glass::paintCornerVignette(image, transform, { 0.0f, 0.0f, c.w, c.h }, c.strength);

        // Mismatches are counted, so a bad case reports one number instead of thousands of
        // failures. The comparison covers all four channels and allows no rounding difference.
        int wrong = 0;
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x)
                wrong += rawPixel(image, x, y).getNativeARGB() != rawPixel(expected, x, y).getNativeARGB() ? 1 : 0;
        EXPECT_EQ(wrong, 0) << "scale " << c.scale << " at " << c.px << ", " << c.py << ", " << c.w << " x " << c.h;
    }
}

TEST(WetPill, AShadowFallsBelowOnlyWhenNotPressed)
{
    // The halo and the shadow both reach below the pill; pressed, the shadow is gone.
    const juce::Rectangle<float> pill(10.0f, 10.0f, 80.0f, 20.0f);
    Canvas up(100, 40), down(100, 40);
    loomkit::glass::drawWetPill(up.g, pill, juce::Colour(0xffff4a2b), juce::Colour(0xffff7861), 10.0f, false);
    loomkit::glass::drawWetPill(down.g, pill, juce::Colour(0xffff4a2b), juce::Colour(0xffff7861), 10.0f, true);

    // The pill spans rows 10 to 29, so row 30 is the first one below it.
    EXPECT_GT(up.image.getPixelAt(50, 30).getAlpha(), down.image.getPixelAt(50, 30).getAlpha());
    EXPECT_TRUE(glass_test::isLit(up.image.getPixelAt(50, 20)));
    EXPECT_TRUE(glass_test::isLit(down.image.getPixelAt(50, 20)));
    // The gloss makes the top half of a raised pill brighter than a pressed one.
    EXPECT_GT(up.image.getPixelAt(50, 13).getBrightness(), down.image.getPixelAt(50, 13).getBrightness());
}

TEST(GlassChip, BodyShadesFollowHighlightAndPress)
{
    const juce::Rectangle<float> chip(10.0f, 10.0f, 80.0f, 20.0f);
    // Paints one chip on a fresh canvas and samples its upper part, 4 pixels below the top edge
    // and halfway across, so that the states are compared at the same spot.
    const auto bodyTop = [&](bool highlighted, bool pressed)
    {
        Canvas canvas(100, 40);
        loomkit::glass::drawGlassChip(canvas.g, chip, 10.0f, highlighted, pressed);
        return canvas.image.getPixelAt(50, 14);
    };
    const auto rest = bodyTop(false, false), hover = bodyTop(true, false), pressed = bodyTop(false, true);
    // Full alpha at rest means the brightness comparisons below are between body shades, not
    // between different degrees of transparency.
    EXPECT_EQ(rest.getAlpha(), 255);
    EXPECT_GT(hover.getBrightness(), rest.getBrightness());
    EXPECT_LT(pressed.getBrightness(), rest.getBrightness());
}

} // namespace
