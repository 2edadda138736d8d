/*
 * Tests a timed colour fade against a separately solved easing curve and against the hue path it
 * should take. fadeFrom() builds a fade that has just started; the tests then either write
 * elapsedMs directly to look at one moment or call advance() to check how time is limited. Writing
 * the time directly works because current() derives the colour from the fields whenever it is
 * asked. The tests read fields such as hueStep, fromHue and durationMs as well as the resulting
 * colours.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "loomkit/glass/LightMix.h"

namespace
{

using loomkit::glass::LightMix;

// The fade's curve, solved independently: bisection on the Bezier's x.
double referenceEase(double t)
{
    // The Bezier's x with control points at 0.16 and 0.30. Both lie in order between 0 and 1, so x
    // only rises with u, which the bisection relies on.
    const auto x = [](double u) { return 3 * (1 - u) * (1 - u) * u * 0.16 + 3 * (1 - u) * u * u * 0.30 + u * u * u; };
    double lo = 0.0, hi = 1.0;
    // Each round halves the interval by moving whichever end keeps t between them; 60 rounds use
    // up the precision of a double.
    for (int i = 0; i < 60; ++i)
        (x((lo + hi) / 2) < t ? lo : hi) = (lo + hi) / 2;
    const double u = (lo + hi) / 2;
    // Both control points have y = 1, which reduces the Bezier's y to this form. For t = 0.5, u is
    // about 0.695 and the result about 0.97.
    return 1 - (1 - u) * (1 - u) * (1 - u);
}

// The jump comes first because setTarget() fades from whatever is shown; without it the fade would
// begin at the default transparent colour.
LightMix fadeFrom(juce::Colour from, juce::Colour to)
{
    LightMix mix;
    mix.jumpTo(from);
    mix.setTarget(to);
    return mix;
}

TEST(LightMix, BrightnessFollowsTheEasedCurve)
{
    // Black to white: both grey, so only the brightness moves and it shows the curve directly.
    struct Case { float elapsedMs; double expected; };
    const Case cases[] = { { 0.0f, 0.0 }, { 70.0f, referenceEase(0.25) }, { 140.0f, referenceEase(0.5) },
                           { 210.0f, referenceEase(0.75) }, { 280.0f, 1.0 } };

    for (const auto& c : cases)
    {
        auto mix = fadeFrom(juce::Colour(0xff000000), juce::Colour(0xffffffff));
        // Times are fractions of the 280 ms fade, so 70 ms stands for t = 0.25.
        mix.elapsedMs = c.elapsedMs;
        const auto colour = mix.current();
        EXPECT_NEAR(colour.getRed(), c.expected * 255.0, 1.0) << c.elapsedMs << " ms";
        EXPECT_EQ(colour.getRed(), colour.getBlue());
    }
    // The curve rises fast and settles: more than 80 % done at half time.
    EXPECT_GT(referenceEase(0.5), 0.8);
    EXPECT_NEAR(LightMix::ease(0.5f), referenceEase(0.5), 1.0e-3);
}

TEST(LightMix, SetTargetStartsFromTheShownColourAndKeepsARunningFade)
{
    auto mix = fadeFrom(juce::Colour(0xffff0000), juce::Colour(0xff0000ff));
    EXPECT_FLOAT_EQ(mix.durationMs, 280.0f);
    EXPECT_EQ(mix.current(), juce::Colour(0xffff0000));

    mix.advance(100.0f);
    const auto shown = mix.current();
    mix.setTarget(juce::Colour(0xff0000ff)); // same target: the fade runs on
    EXPECT_FLOAT_EQ(mix.elapsedMs, 100.0f);

    mix.setTarget(juce::Colour(0xff00ff00)); // a new target starts from what is shown now
    EXPECT_FLOAT_EQ(mix.elapsedMs, 0.0f);
    // The interrupted fade hands over its mixed hue, not the hue of either old end, so the light
    // does not jump.
    EXPECT_NEAR(mix.fromHue, shown.getHue(), 1.0e-6);
    EXPECT_NEAR(mix.current().getHue(), shown.getHue(), 0.01);

    // Time is held within the fade: a negative step cannot go below 0, and a long one stops at 280
    // ms, where the target is shown exactly.
    mix.advance(-5.0f);
    EXPECT_FLOAT_EQ(mix.elapsedMs, 0.0f);
    mix.advance(1000.0f);
    EXPECT_FLOAT_EQ(mix.elapsedMs, 280.0f);
    EXPECT_EQ(mix.current(), juce::Colour(0xff00ff00));
}

TEST(LightMix, HueTakesTheShortWayRound)
{
    struct Case { juce::uint32 from, to; float lowestHue, highestHue; bool crossesZero; };
    // Red has hue 0 and this magenta about 0.86, so the short way is a step of -0.14 through the
    // wrap, not +0.86 through yellow, green and blue.
    const Case cases[] = {
        { 0xffff0000, 0xffff00d4, 0.83f, 1.0f, true },  // red to magenta: backwards through 0.9, not via green
        { 0xffff00d4, 0xffff0000, 0.83f, 1.0f, true },
        { 0xffff0000, 0xffffff00, 0.0f, 0.17f, false }, // red to yellow: forwards
    };

    for (const auto& c : cases)
    {
        auto mix = fadeFrom(juce::Colour(c.from), juce::Colour(c.to));
        EXPECT_LE(std::abs(mix.hueStep), 0.5f);
        bool sawNearZero = false;
        for (float ms = 0.0f; ms <= 280.0f; ms += 10.0f)
        {
            mix.elapsedMs = ms;
            const float hue = mix.current().getHue();
            // Red may read as just under 1 or as 0, so a path that crosses the wrap accepts both
            // sides.
            const bool onPath = (hue >= c.lowestHue - 0.01f && hue <= c.highestHue + 0.01f)
                             || (c.crossesZero && hue < 0.01f);
            EXPECT_TRUE(onPath) << "hue " << hue << " at " << ms << " ms";
            sawNearZero = sawNearZero || hue < 0.01f || hue > 0.99f;
        }
        // Each case has red at one end, so the sampled path must touch the wrap point.
        EXPECT_TRUE(sawNearZero);
    }
}

TEST(LightMix, AGreyEndKeepsTheOtherEndsHue)
{
    const juce::Colour blue(0xff2060ff), grey(0xff808080);
    // Grey has no hue of its own and JUCE reports 0, which is red. Using that as an end would tint
    // the blue on its way, so the hue must stand still in both directions.
    for (const auto& [from, to] : { std::pair { blue, grey }, std::pair { grey, blue } })
    {
        auto mix = fadeFrom(from, to);
        EXPECT_FLOAT_EQ(mix.hueStep, 0.0f);
        for (float ms = 0.0f; ms <= 280.0f; ms += 20.0f)
        {
            mix.elapsedMs = ms;
            const auto colour = mix.current();
            // Close to grey, rounding to 8-bit channels makes the hue read back unreliable, so
            // those samples are passed over.
            if (colour.getSaturation() > 0.05f)
            {
                EXPECT_NEAR(colour.getHue(), blue.getHue(), 0.01) << ms << " ms";
            }
        }
    }
}

TEST(LightMix, AlphaFadesAndAJumpShowsTheColourAtOnce)
{
    auto mix = fadeFrom(juce::Colour(0xffff4a2b), juce::Colour(0x00ff4a2b));
    mix.elapsedMs = 140.0f;
    // At half time about 97 % of the fade is done, leaving an alpha near 7.
    EXPECT_NEAR(mix.current().getAlpha(), (1.0 - referenceEase(0.5)) * 255.0, 1.0);

    // The jump lands in the middle of a running fade and must drop it. It leaves a duration of 0,
    // for which current() has to give the target.
    mix.jumpTo(juce::Colour(0xff3d9df2));
    EXPECT_EQ(mix.current(), juce::Colour(0xff3d9df2));
    EXPECT_FLOAT_EQ(mix.durationMs, 0.0f);
    EXPECT_FLOAT_EQ(mix.hueStep, 0.0f);

    // A default light shows its (transparent) target.
    EXPECT_EQ(LightMix {}.current(), juce::Colour());
}

} // namespace
