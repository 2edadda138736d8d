/*
 * Exercises the cap sprites of GlassLookAndFeel and the fixed set of slots that caches them. A
 * request to capSpriteFor is matched by cap size, scale and the quantised accent; a hit returns
 * the stored image, while a new light or scale redraws the slot of that size. Requests advance
 * capUseCount, whose value is stamped on the slot and decides which one gives way when all are
 * full. The tests tell a hit from a redraw by comparing pixel data pointers.
 */
#include <set>

#include <gtest/gtest.h>

#include "loomkit/glass/GlassLookAndFeel.h"
#include "loomkit/glass/GlassPainting.h"
#include "loomkit/glass/LightMix.h"

namespace
{

using loomkit::glass::GlassLookAndFeel;

// juce::Image shares its pixel data by reference, so an equal pointer means the same sprite and
// not just an equal picture. The raw pointer keeps nothing alive and serves for comparison alone.
const juce::ImagePixelData* pixelsOf(const juce::Image& image)
{
    return image.getPixelData();
}

int slotIndexOf(const GlassLookAndFeel& look, int size)
{
    for (int i = 0; i < GlassLookAndFeel::capSlotCount; ++i)
        if (look.capSlots[static_cast<size_t>(i)].size == size)
            return i;
    return -1;
}

TEST(CapSprite, SpriteSizeFollowsCapSizeAndScale)
{
    struct Case { int size; float scale; int pixels; };
    // The padding on a side is 0.3 of the cap size, rounded up: 52 gives 15.6 and so 16, 9 gives
    // 2.7 and so 3.
    const Case cases[] = {
        { 4, 1.0f, 14 },    // below 8: an 8 px cap (8 + 2 * 3)
        { 8, 1.0f, 14 },
        { 10, 1.0f, 16 },   // pad = ceil(3.0) = 3
        { 20, 2.0f, 64 },   // (20 + 2 * 6) * 2
        { 52, 1.5f, 126 },  // (52 + 2 * 16) * 1.5
        { 9, 1.25f, 19 },   // ceil((9 + 2 * 3) * 1.25)
    };
    for (const auto& c : cases)
    {
        // A fresh look for each case puts its sprite in slot 0.
        GlassLookAndFeel look;
        const auto& sprite = look.capSpriteFor(c.size, c.scale);
        ASSERT_TRUE(sprite.isValid()) << c.size;
        EXPECT_EQ(sprite.getWidth(), c.pixels) << c.size << " at " << c.scale;
        EXPECT_EQ(sprite.getHeight(), c.pixels) << c.size << " at " << c.scale;
        EXPECT_EQ(look.capSlots[0].size, c.size); // the requested size is what is stored
    }
}

TEST(CapSprite, CapIsOpaqueAtItsCentreAndClearInTheCorner)
{
    const auto sprite = loomkit::glass::renderTactileCap(40, juce::Colour(0xffff4a2b), 2.0f);
    const int middle = sprite.getWidth() / 2;
    EXPECT_EQ(sprite.getPixelAt(middle, middle).getAlpha(), 255);
    EXPECT_EQ(sprite.getPixelAt(0, 0).getAlpha(), 0);

    // Sizes and scales that cannot make a sprite give a null image.
    EXPECT_FALSE(loomkit::glass::renderTactileCap(40, juce::Colour(0xffff4a2b), 0.0f).isValid());
    EXPECT_FALSE(loomkit::glass::renderTactileCap(40, juce::Colour(0xffff4a2b), std::nanf("")).isValid());
    EXPECT_FALSE(loomkit::glass::renderTactileCap(1 << 30, juce::Colour(0xffff4a2b), 1.0f).isValid());
}

TEST(CapSprite, HitsReuseTheSpriteAndLightStepsKeyTheCache)
{
    GlassLookAndFeel look;
    const auto* first = pixelsOf(look.capSpriteFor(20, 2.0f));
    EXPECT_EQ(pixelsOf(look.capSpriteFor(20, 2.0f)), first);
    EXPECT_EQ(pixelsOf(look.capSpriteFor(20, std::nextafter(2.0f, 3.0f))), first); // within the float tolerance
    // Hits count as uses too: three requests so far, and the slot carries the number of the latest
    // one.
    EXPECT_EQ(look.capUseCount, 3u);
    EXPECT_EQ(look.capSlots[0].lastUse, 3u);

    // A light within the same quantisation step is the same sprite.
    look.accent = juce::Colour(0xffff4b2c);
    EXPECT_EQ(pixelsOf(look.capSpriteFor(20, 2.0f)), first);
    EXPECT_EQ(look.capSlots[0].light, GlassLookAndFeel::quantisedLight(juce::Colour(0xffff4a2b)));
    EXPECT_TRUE(look.capSlots[0].light.isOpaque());
}

TEST(CapSprite, ADifferentLightOrScaleRedrawsTheSameSlot)
{
    GlassLookAndFeel look;
    look.capSpriteFor(12, 1.0f);
    look.capSpriteFor(20, 1.0f);
    const int slot = slotIndexOf(look, 20);
    const auto* before = pixelsOf(look.capSlots[static_cast<size_t>(slot)].image);

    look.accent = juce::Colour(0xff3d9df2);
    const auto* blue = pixelsOf(look.capSpriteFor(20, 1.0f));
    EXPECT_NE(blue, before);
    EXPECT_EQ(slotIndexOf(look, 20), slot);
    EXPECT_EQ(look.capSlots[static_cast<size_t>(slot)].light, GlassLookAndFeel::quantisedLight(look.accent));

    EXPECT_NE(pixelsOf(look.capSpriteFor(20, 2.0f)), blue);
    EXPECT_EQ(slotIndexOf(look, 20), slot);
    EXPECT_FLOAT_EQ(look.capSlots[static_cast<size_t>(slot)].scale, 2.0f);

    int slotsFor20 = 0;
    for (const auto& s : look.capSlots)
        slotsFor20 += s.size == 20 ? 1 : 0;
    EXPECT_EQ(slotsFor20, 1);
}

TEST(CapSprite, A25thSizeEvictsTheLeastRecentlyUsed)
{
    GlassLookAndFeel look;
    for (int size = 10; size < 10 + GlassLookAndFeel::capSlotCount; ++size)
        look.capSpriteFor(size, 1.0f);
    for (const auto& slot : look.capSlots)
        EXPECT_TRUE(slot.image.isValid());

    const auto* size10 = pixelsOf(look.capSpriteFor(10, 1.0f)); // 10 is fresh again; 11 is now the oldest
    const int slotOf11 = slotIndexOf(look, 11);

    // Size 40 must lie outside the run of sizes filled above, or this would be a hit and evict
    // nothing.
    look.capSpriteFor(40, 1.0f);
    EXPECT_EQ(slotIndexOf(look, 11), -1);
    EXPECT_EQ(slotIndexOf(look, 40), slotOf11);
    EXPECT_EQ(pixelsOf(look.capSpriteFor(10, 1.0f)), size10);
    EXPECT_NE(slotIndexOf(look, 12), -1);
}

TEST(CapSprite, AFadeRedrawsOnlyWhenTheQuantisedLightChanges)
{
    // A fade across two machine lights, one cap drawn per millisecond frame.
    GlassLookAndFeel look;
    loomkit::glass::LightMix mix;
    mix.jumpTo(juce::Colour(0xffff4a2b));
    mix.setTarget(juce::Colour(0xff3d9df2));

    int redraws = 0, keyChanges = 0;
    const juce::ImagePixelData* last = nullptr;
    juce::Colour lastKey;
    for (int frame = 0; frame <= 280; ++frame)
    {
        look.accent = mix.current();
        const auto key = GlassLookAndFeel::quantisedLight(look.accent);
        const auto* pixels = pixelsOf(look.capSpriteFor(30, 1.0f));
        redraws += pixels != last ? 1 : 0;
        // Frame 0 counts as a change because lastKey holds no real key yet; last is still null
        // there, so the first draw counts as a redraw as well and both totals start level.
        keyChanges += (frame == 0 || key != lastKey) ? 1 : 0;
        last = pixels;
        lastKey = key;
        mix.advance(1.0f);
    }
    EXPECT_EQ(redraws, keyChanges);
    EXPECT_LT(redraws, 60); // far fewer than the 281 frames
    EXPECT_GT(redraws, 3);
}

TEST(CapSprite, QuantisationRoundsToTheLightSteps)
{
    const auto key = GlassLookAndFeel::quantisedLight(juce::Colour(0x80ff4a2b));
    EXPECT_TRUE(key.isOpaque());
    // Hue snaps to 24ths, saturation and brightness to 16ths. The 0.1 leaves room for the error
    // from storing the colour in 8-bit channels.
    EXPECT_NEAR(key.getHue() * 24.0f, std::round(key.getHue() * 24.0f), 0.1f);
    EXPECT_NEAR(key.getSaturation() * 16.0f, std::round(key.getSaturation() * 16.0f), 0.1f);
    EXPECT_NEAR(key.getBrightness() * 16.0f, std::round(key.getBrightness() * 16.0f), 0.1f);
    // A key has to map to itself, so rounding through 8-bit channels may not push it into a
    // neighbouring step.
    EXPECT_EQ(GlassLookAndFeel::quantisedLight(key), key);
}

} // namespace
