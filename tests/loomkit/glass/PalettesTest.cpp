/*
 * Pins the palette constants to literal ARGB values and checks how the palettes relate to each
 * other. The first two tests send lists of name, address and expected value through
 * expectEntries(). The third compares the theme with the glass palette entry by entry, then checks
 * opacity and the colours that are meant to be equal. A deliberate colour change therefore needs
 * its literal updated here, and often the same change in a second palette.
 */
#include <gtest/gtest.h>

#include "core/Palettes.h"
#include "loomkit/glass/GlassPalette.h"

namespace
{

// One expected colour. The name serves the failure message only, and the pointer refers to the
// palette's own constant, so nothing is copied into the list.
struct Entry
{
    const char* name;
    const juce::Colour* colour;
    juce::uint32 argb;
};

// Uses EXPECT, so one run reports each wrong entry by name instead of stopping at the first.
void expectEntries(std::initializer_list<Entry> entries)
{
    for (const auto& entry : entries)
        EXPECT_EQ(entry.colour->getARGB(), entry.argb) << entry.name;
}

TEST(Palettes, GlassPaletteAndAccentHaveTheirValues)
{
    using namespace loomkit::glass;
    // Values are written as 0xAARRGGBB. The accent is spelled out in full because it lives in
    // another namespace than the glass colours.
    expectEntries({ { "field", &field, 0xff050608 }, { "glassBg", &glassBg, 0xff0b0d11 },
                    { "bar", &bar, 0xff14161c }, { "chip", &chip, 0xff1b1f26 },
                    { "chipHi", &chipHi, 0xff242933 }, { "line", &line, 0xff272c35 },
                    { "lineSoft", &lineSoft, 0xff1a1e25 }, { "textHi", &textHi, 0xfff2f5f8 },
                    { "textMid", &textMid, 0xffc4cad3 }, { "textDim", &textDim, 0xff79818c },
                    { "textFaint", &textFaint, 0xff4e555f }, { "textOnLight", &textOnLight, 0xff0b0d11 },
                    { "meterTrack", &meterTrack, 0xff10141a },
                    { "accent", &loomkit::colours::accent, 0xffff4a2b } });
}

TEST(Palettes, ProductPalettesHaveTheirValues)
{
    // The face has its own text shades, slightly different from the theme's: textHi is 0xffeef1f5
    // here against 0xfff2f5f8 there. They are separate values, so one must not be replaced by the
    // other.
    expectEntries({ { "theme::field", &tsn::theme::field, 0xff050608 },
                    { "theme::glass", &tsn::theme::glass, 0xff0b0d11 },
                    { "theme::bar", &tsn::theme::bar, 0xff14161c },
                    { "theme::chip", &tsn::theme::chip, 0xff1b1f26 },
                    { "theme::chipHi", &tsn::theme::chipHi, 0xff242933 },
                    { "theme::line", &tsn::theme::line, 0xff272c35 },
                    { "theme::lineSoft", &tsn::theme::lineSoft, 0xff1a1e25 },
                    { "theme::textHi", &tsn::theme::textHi, 0xfff2f5f8 },
                    { "theme::textMid", &tsn::theme::textMid, 0xffc4cad3 },
                    { "theme::textDim", &tsn::theme::textDim, 0xff79818c },
                    { "theme::textFaint", &tsn::theme::textFaint, 0xff4e555f },
                    { "theme::textOnLight", &tsn::theme::textOnLight, 0xff0b0d11 },
                    { "theme::dryLight", &tsn::theme::dryLight, 0xffe8eef4 },
                    { "stage::floorLine", &tsn::theme::stage::floorLine, 0xff232a36 },
                    { "stage::gridBeat", &tsn::theme::stage::gridBeat, 0xff2c3542 },
                    { "stage::gridSwing", &tsn::theme::stage::gridSwing, 0xff364050 },
                    { "stage::horizon", &tsn::theme::stage::horizon, 0xff0d1015 },
                    { "stage::washTop", &tsn::theme::stage::washTop, 0xff08090c },
                    { "stage::washHorizon", &tsn::theme::stage::washHorizon, 0xff151b26 },
                    { "face::textHi", &tsn::face::textHi, 0xffeef1f5 },
                    { "face::textMid", &tsn::face::textMid, 0xffb4bbc6 },
                    { "face::textDim", &tsn::face::textDim, 0xff7a828e },
                    { "face::hair", &tsn::face::hair, 0x14ffffff },
                    { "face::fieldInk", &tsn::face::fieldInk, 0xff0b0d11 },
                    { "face::invalidInk", &tsn::face::invalidInk, 0xffff8677 } });
}

TEST(Palettes, ThemeRepeatsTheGlassPaletteAndOnlyHairIsTranslucent)
{
    // Paired by position with the array below. A new entry must go into both at the same index,
    // since the loop takes its length from this one and would otherwise read past the end of the
    // other.
    const juce::Colour* theme[] = { &tsn::theme::field, &tsn::theme::glass, &tsn::theme::bar, &tsn::theme::chip,
                                    &tsn::theme::chipHi, &tsn::theme::line, &tsn::theme::lineSoft,
                                    &tsn::theme::textHi, &tsn::theme::textMid, &tsn::theme::textDim,
                                    &tsn::theme::textFaint, &tsn::theme::textOnLight };
    // The names differ in one place: theme::glass is matched with glassBg. The glass palette's
    // meterTrack has no counterpart in the theme array and is pinned by value only.
    const juce::Colour* glass[] = { &loomkit::glass::field, &loomkit::glass::glassBg, &loomkit::glass::bar,
                                    &loomkit::glass::chip, &loomkit::glass::chipHi, &loomkit::glass::line,
                                    &loomkit::glass::lineSoft, &loomkit::glass::textHi, &loomkit::glass::textMid,
                                    &loomkit::glass::textDim, &loomkit::glass::textFaint,
                                    &loomkit::glass::textOnLight };
    for (size_t i = 0; i < std::size(theme); ++i)
        EXPECT_EQ(*theme[i], *glass[i]) << "entry " << i;

    // The product colours outside the repeated set. Together with the theme array and hair they
    // make up the 25 entries of the test above, so a new product colour belongs in one of these
    // groups.
    const juce::Colour* opaque[] = { &tsn::theme::dryLight, &tsn::theme::stage::floorLine,
                                     &tsn::theme::stage::gridBeat, &tsn::theme::stage::gridSwing,
                                     &tsn::theme::stage::horizon, &tsn::theme::stage::washTop,
                                     &tsn::theme::stage::washHorizon, &tsn::face::textHi, &tsn::face::textMid,
                                     &tsn::face::textDim, &tsn::face::fieldInk, &tsn::face::invalidInk };
    // Comparing with the glass palette says nothing about opacity, so the repeated colours are
    // checked for it here as well.
    for (const auto* colour : theme)
        EXPECT_TRUE(colour->isOpaque());
    for (const auto* colour : opaque)
        EXPECT_TRUE(colour->isOpaque());
    // 0x14 is 20 of 255, about 8 % white, so hair takes on the shade of what lies under it.
    EXPECT_EQ(tsn::face::hair.getAlpha(), 0x14);

    // Dark ink on a light surface uses the glass background's colour. These two checks tie the
    // three constants together, so changing one means changing the others.
    EXPECT_EQ(tsn::theme::textOnLight, tsn::theme::glass);
    EXPECT_EQ(tsn::face::fieldInk, tsn::theme::glass);
}

} // namespace
