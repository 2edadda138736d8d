/*
 * Checks the theme's default values, its hue and saturation helpers, and the colours it derives
 * for the update ink. The ink keeps the accent's hue, loses some of its saturation, and takes a
 * brightness that updateRestValue() raises until the colour is light enough. updateInk() then
 * picks a colour for each state from the same parts.
 */
#include "family/Theme.h"

#include <gtest/gtest.h>

namespace
{

using tamrel::family::Theme;

// Everything but the accent keeps its default, so a test can change one more field and see its
// effect alone.
Theme withAccent(juce::uint32 argb)
{
    Theme theme;
    theme.accent = juce::Colour(argb);
    return theme;
}

TEST(Theme, DefaultsAreTheFamilys)
{
    const Theme theme;
    EXPECT_EQ(theme.accent.getARGB(), 0xff7ed4e6u);
    EXPECT_EQ(theme.text.getARGB(), 0xffeef1f5u);
    EXPECT_EQ(theme.textSecondary.getARGB(), 0xffb4bbc6u);
    EXPECT_EQ(theme.muted.getARGB(), 0xff7a828eu);
    EXPECT_EQ(theme.hairline.getARGB(), 0x14ffffffu);
    EXPECT_EQ(theme.shellSet, "family");
    EXPECT_FLOAT_EQ(theme.litStrength, 0.92f);
    EXPECT_FLOAT_EQ(theme.updateRest, 0.9f);
    EXPECT_FLOAT_EQ(theme.disabledAlpha, 0.74f);
    EXPECT_FLOAT_EQ(theme.seatSheen, 0.055f);
}

TEST(Theme, HueAndSaturationOfEightBitChannels)
{
    EXPECT_FLOAT_EQ(tamrel::family::hueOf(juce::Colour(0xffff0000)), 0.0f);
    EXPECT_NEAR(tamrel::family::hueOf(juce::Colour(0xff00ff00)), 1.0f / 3.0f, 1e-6);
    EXPECT_NEAR(tamrel::family::hueOf(juce::Colour(0xff0000ff)), 2.0f / 3.0f, 1e-6);
    EXPECT_NEAR(tamrel::family::hueOf(juce::Colour(0xffff00ff)), 5.0f / 6.0f, 1e-6);
    // Grey has no hue and black has no largest channel to divide by, so both cases are defined as
    // 0.
    EXPECT_FLOAT_EQ(tamrel::family::hueOf(juce::Colour(0xff808080)), 0.0f);
    EXPECT_FLOAT_EQ(tamrel::family::saturationOf(juce::Colour(0xff000000)), 0.0f);
    EXPECT_NEAR(tamrel::family::saturationOf(juce::Colour(0xff804020)), (128.0f - 32.0f) / 128.0f, 1e-6);
}

TEST(Theme, RestValueAtOrAboveOneIsReturnedUnchanged)
{
    for (float rest : { 1.0f, 1.3f, 7.0f })
    {
        // The accent is almost black, so a search for enough luminance would change the value. A
        // rest value of 1 or more skips that search and is not cut down to 1.
        Theme theme = withAccent(0xff000010);
        theme.updateRest = rest;
        EXPECT_FLOAT_EQ(theme.updateRestValue(), rest);
    }
}

TEST(Theme, RestValueIsOneWhenTheMinimumLuminanceCannotBeReached)
{
    Theme theme;
    // White has a luminance of 1, so no brightness can reach 1.5 and the result stops at 1.
    theme.updateMinLuminance = 1.5f;
    EXPECT_FLOAT_EQ(theme.updateRestValue(), 1.0f);

    // Deep blue at full brightness stays below a luminance of 0.21.
    Theme blue = withAccent(0xff0000ff);
    // Less saturation would mix red and green into the blue and raise its luminance, so it is
    // switched off here.
    blue.updateDesaturation = 0.0f;
    EXPECT_FLOAT_EQ(blue.updateRestValue(), 1.0f);
}

TEST(Theme, RestValueBrightensDarkAccentsJustEnough)
{
    struct Case { juce::uint32 accent; };
    for (auto c : { Case { 0xff7ed4e6 }, Case { 0xffe05020 }, Case { 0xff3050a0 }, Case { 0xff202020 },
                    Case { 0xffffffff }, Case { 0xffa040ff } })
    {
        const Theme theme = withAccent(c.accent);
        const float v = theme.updateRestValue();
        SCOPED_TRACE(juce::String::toHexString((int) c.accent).toStdString());
        EXPECT_GE(v, theme.updateRest - 1e-6f);
        EXPECT_LE(v, 1.0f);

        const float h = tamrel::family::hueOf(theme.accent);
        // The default desaturation takes away 12 percent, which leaves 0.88 of the accent's
        // saturation.
        const float s = 0.88f * tamrel::family::saturationOf(theme.accent);
        const float y = tamrel::family::relativeLuminance(juce::Colour(h, s, v, (juce::uint8) 255));
        // At exactly 1 the minimum may be out of reach, so the luminance is checked only below
        // that.
        if (v < 1.0f)
        {
            EXPECT_GE(y, theme.updateMinLuminance);
            // Brightness rises in steps of 0.01. A value still at updateRest took no step, so
            // there is no darker one to test.
            if (v > theme.updateRest + 0.005f) // one step darker would be too dark
            {
                const float darker = tamrel::family::relativeLuminance(juce::Colour(h, s, v - 0.01f, (juce::uint8) 255));
                EXPECT_LT(darker, theme.updateMinLuminance);
            }
        }
    }

    // The default accent is bright enough at rest already.
    EXPECT_FLOAT_EQ(Theme().updateRestValue(), 0.9f);
}

TEST(Theme, UpdateInkStates)
{
    const Theme theme;
    const float h = tamrel::family::hueOf(theme.accent), s = tamrel::family::saturationOf(theme.accent);
    const auto expectInk = [&](juce::Colour ink, float sat, float bri)
    {
        const juce::Colour want(h, sat, bri, (juce::uint8) 255);
        EXPECT_EQ(ink.getARGB(), want.getARGB());
    };
    // The second flag wins: when it is set the brightness is 0.8 whatever the first one says.
    expectInk(theme.updateInk(false, true), 0.88f * s, 0.8f);
    expectInk(theme.updateInk(true, true), 0.88f * s, 0.8f);
    expectInk(theme.updateInk(true, false), 0.88f * s, 1.0f);
    expectInk(theme.updateInk(false, false), 0.88f * s, 0.9f);

    // With the rest ink at full brightness the active ink loses twice the saturation.
    Theme bright = theme;
    // Both inks would now have brightness 1 and 0.88 of the saturation and look the same. Taking
    // 0.12 away twice leaves 0.76 and keeps them apart.
    bright.updateRest = 1.0f;
    expectInk(bright.updateInk(true, false), 0.76f * s, 1.0f);
    EXPECT_NE(bright.updateInk(true, false).getARGB(), bright.updateInk(false, false).getARGB());
    EXPECT_EQ(bright.updateInk(false, false).getAlpha(), 255);
}

} // namespace
