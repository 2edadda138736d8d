/*
 * Pins the product's header in three stages: the values in headerSpec(), the geometry the shared
 * Header class derives from them, and the title placement computed by headerTitle(). The geometry
 * tests build a Header from the spec, call fitWidth with a window width and scale, and then read
 * back design-unit geometry and the pixel bounds of the child controls. The title test needs
 * neither a component nor the art, since the word's width comes from a callback.
 */
#include "editor/HeaderSpec.h"

#include "tests/family/art/ProductDeck.h"
#include "family/art/Store.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

using tamrel::family::Header;

// The JUCE initialiser is a member so that it is built before SetUp attaches the art and outlives
// the Header that each test body creates.
class ProductHeader : public ::testing::Test
{
protected:
    void SetUp() override { arttest::attachProductDeck(); }

    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(ProductHeader, SpecHoldsTheProductsValues)
{
    const auto spec = tsn::headerSpec();
    EXPECT_EQ(spec.title, "BELVARINE DELAY");
    EXPECT_TRUE(spec.subtitle.isEmpty());
    EXPECT_EQ(spec.artSet, "beldeck");
    EXPECT_TRUE(spec.presetBox);
    EXPECT_TRUE(spec.options);
    EXPECT_EQ(spec.grouping, Header::Grouping::ruled);
    EXPECT_TRUE(spec.undoRedo);
    EXPECT_FLOAT_EQ(spec.titleEnd, 298.0f);
    // Checks only that a title painter is set; where the title goes is tested through headerTitle
    // below.
    EXPECT_TRUE((bool) spec.paintTitle);
    // This is 11/13, the scale at which the drawing is held in the 1000-pixel test.
    EXPECT_FLOAT_EQ(spec.minScale, 0.84615386f);
    EXPECT_FALSE(spec.squeeze);

    struct Word
    {
        const char* word;
        const char* tip;
        float x, width;
    };
    // x and width are design units at 1240. A ends where B starts, 796 + 28 = 824, while Copy
    // stands 14 units after B's end at 852.
    const Word words[] = { { "A", "A\nThe first of two settings to compare.", 796, 28 },
                           { "B", "B\nThe second of two settings to compare.", 824, 28 },
                           { "Copy", "Copy\nCopy the lit setting to the other.", 866, 48 } };
    // Stops the test here on a wrong count, since the loop below indexes three words.
    ASSERT_EQ(spec.words.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(spec.words[i].word, words[i].word);
        EXPECT_EQ(spec.words[i].tip, words[i].tip);
        EXPECT_FLOAT_EQ(spec.words[i].x, words[i].x);
        EXPECT_FLOAT_EQ(spec.words[i].width, words[i].width);
        // All three words share one group, so no rule divides them; the geometry test finds rules
        // only before A and between Copy and undo.
        EXPECT_EQ(spec.words[i].group, 0);
        EXPECT_FALSE(spec.words[i].painted);
        EXPECT_FLOAT_EQ(spec.words[i].minWidth, 0.0f);
    }

    // The product's layout is the class's own but for its 1240-unit width.
    const auto& l = spec.layout;
    // Some of these numbers depend on each other and must change together. The pits sit at the
    // bay's centre, 1186 + 44 / 2 = 1208 and 8 + 32 / 2 = 24, and presetMinX is titleEnd plus
    // presetGap, 298 + 24 = 322.
    const std::pair<float, float> numbers[] = {
        { l.width, 1240 }, { l.height, 48 }, { l.centreY, 24 }, { l.logoX, 16 }, { l.logoY, 12 },
        { l.logoWidth, 110 }, { l.logoHeight, 24 }, { l.ruleX, 128 }, { l.ruleY, 14 }, { l.ruleHeight, 20 },
        { l.titleY, 12 }, { l.titleHeight, 24 }, { l.titleX, 144 }, { l.titleSize, 12 }, { l.titleTracking, 0.16f },
        { l.subtitleX, 0 }, { l.subtitleGap, 9.5f }, { l.subtitleSize, 11 }, { l.subtitleTracking, 0.14f },
        { l.presetMinX, 322 }, { l.presetGap, 24 }, { l.arrowSize, 3.5f }, { l.arrowStroke, 1.2f },
        { l.presetNameSize, 14 }, { l.presetMaxRoom, 300 }, { l.seatMargin, 8 }, { l.seatRadius, 5 },
        { l.seatFeather, 3 }, { l.presetComfortRoom, 160 }, { l.presetMinRoom, 64 }, { l.wordSize, 13 },
        { l.capTop, 10 }, { l.capHeight, 28 }, { l.barOffset, 11 }, { l.barWidth, 20 }, { l.barHeight, 2 },
        { l.groupGap, 30 }, { l.ruleGap, 12 }, { l.packedGap, 14 }, { l.packedGroupGap, 32 }, { l.packedPad, 7 },
        { l.undoPad, 9 }, { l.undoGap, 4 }, { l.bayGap, 8 }, { l.lampRadius, 3.6f }, { l.pitsX, 1208 },
        { l.pitsY, 24 }, { l.dotSpacing, 8 }, { l.dotRadius, 1.7f }, { l.bayX, 1186 }, { l.bayY, 8 },
        { l.bayWidth, 44 }, { l.bayHeight, 32 }, { l.arrowSpacing, 16 }, { l.arrowsWidth, 36 },
    };
    // The index in the message is the position in the table above, counted from 0: number 0 is the
    // width.
    for (size_t i = 0; i < std::size(numbers); ++i)
        EXPECT_FLOAT_EQ(numbers[i].first, numbers[i].second) << "layout number " << i;
}

TEST_F(ProductHeader, At1240TheRowEndsAtTheBayAndThePresetBoxHas300)
{
    Header header({}, tsn::headerSpec());
    // The second argument is the window's own scale, width / 1240. It may differ from the scale
    // the header draws at, as the 1000-pixel test shows.
    header.fitWidth(1240, 1.0f);
    const auto& g = header.getGeometry();

    EXPECT_FLOAT_EQ(header.getScale(), 1.0f);
    EXPECT_EQ(header.getBounds(), juce::Rectangle<int>(0, 0, 1240, 48));
    EXPECT_EQ(header.getRowOffset(), 0);
    EXPECT_FLOAT_EQ(g.height, 48.0f);
    EXPECT_FLOAT_EQ(g.rowShift, 0.0f);
    EXPECT_FLOAT_EQ(g.pitsX, 1208.0f);
    EXPECT_FLOAT_EQ(g.pitsY, 24.0f);
    EXPECT_EQ(g.bay, juce::Rectangle<float>(1186.0f, 8.0f, 44.0f, 32.0f));

    // Items run left to right: A, B, Copy, undo, redo.
    ASSERT_EQ(g.items.size(), 5u);
    const auto &a = g.items[0], &copy = g.items[2], &undo = g.items[3], &redo = g.items[4];
    // The row is anchored at its right end: the bay starts at 1186 and bayGap is 8, so redo ends
    // at 1178.
    EXPECT_FLOAT_EQ(redo.right, 1178.0f);
    EXPECT_FLOAT_EQ(redo.left - undo.right, 4.0f);
    ASSERT_EQ(g.rules.size(), 2u);
    // Rules are listed from right to left. Each has ruleGap, 12 units, on both sides, which puts
    // Copy's end 24 units before undo and the row's left end 24 units before A.
    EXPECT_FLOAT_EQ(g.rules[0], undo.left - 12.0f);
    EXPECT_FLOAT_EQ(copy.right, undo.left - 24.0f);
    EXPECT_FLOAT_EQ(g.rules[1], a.left - 12.0f);
    EXPECT_FLOAT_EQ(g.rowLeft, a.left - 24.0f);
    // The group keeps its designed spacing: A, B and Copy 28 apart as designed.
    EXPECT_FLOAT_EQ(g.items[1].x - a.x, 28.0f);
    // The slots' own distance: 866 - 796 = 70.
    EXPECT_FLOAT_EQ(copy.x - a.x, 70.0f);

    EXPECT_FLOAT_EQ(g.presetX, 322.0f);
    // The room stops at presetMaxRoom even if the row leaves more space.
    EXPECT_FLOAT_EQ(g.presetRoom, 300.0f);
    EXPECT_FLOAT_EQ(header.presetNameRoom(), 300.0f);
    EXPECT_TRUE(g.fits);
    EXPECT_FALSE(g.showSubtitle);
    EXPECT_EQ(g.level, 0);

    // Caps sit on the row: words at their slots, the options button on the bay.
    EXPECT_EQ(header.wordCap(0)->getBounds(), juce::Rectangle<int>((int) std::lround(a.left), 10,
                                                                   (int) std::lround(a.right - a.left), 28));
    EXPECT_EQ(header.options()->getBounds(), juce::Rectangle<int>(1186, 8, 44, 32));
    // The two arrow caps meet without a gap or overlap: 313 + 17 = 330.
    EXPECT_EQ(header.previous()->getBounds(), juce::Rectangle<int>(313, 10, 17, 28));
    EXPECT_EQ(header.next()->getBounds(), juce::Rectangle<int>(330, 10, 17, 28));
    EXPECT_EQ(header.presets()->getBounds(), juce::Rectangle<int>(351, 8, 60, 32)); // empty name: 60 wide
}

TEST_F(ProductHeader, At1000TheDrawingIsHeldAtElevenThirteenths)
{
    Header header({}, tsn::headerSpec());
    header.fitWidth(1000, 1000.0f / 1240.0f);
    const auto& g = header.getGeometry();

    // The window's scale is 1000 / 1240 = 0.806, below minScale, so the header draws at minScale
    // instead.
    EXPECT_FLOAT_EQ(header.getScale(), 11.0f / 13.0f);
    // The held scale leaves fewer design units across the window: 1000 / (11/13) = 1181.8.
    EXPECT_NEAR(header.workingLayout().width, 1181.818f, 0.01f);
    // The pits keep their place in the window: 1208 x 1000 / 1240 is pixel 974.2, and dividing by
    // 11/13 gives 1151.3 units.
    EXPECT_NEAR(g.pitsX, 1151.3f, 0.05f);
    EXPECT_NEAR(g.bay.getX(), 1129.7f, 0.05f);
    // The height follows the window's scale, not the held one: 48 x 0.806 = 38.7, so 39. The
    // drawing itself is 48 x 11/13 = 40.6 pixels high, and the row offset of -1 moves it up to
    // stay centred.
    EXPECT_EQ(header.getHeight(), 39);
    EXPECT_EQ(header.getRowOffset(), -1);
    // The row still ends 8 units before the bay, the preset box keeps its 300.
    EXPECT_NEAR(g.items.back().right, g.bay.getX() - 8.0f, 0.001f);
    EXPECT_FLOAT_EQ(g.presetRoom, 300.0f);
    EXPECT_TRUE(g.fits);

    // Back to full width: the design width returns to 1240.
    header.fitWidth(1240, 1.0f);
    // The same Header is fitted again, so nothing from the narrow layout may linger.
    EXPECT_FLOAT_EQ(header.workingLayout().width, 1240.0f);
    EXPECT_FLOAT_EQ(header.getGeometry().bay.getX(), 1186.0f);
    EXPECT_EQ(header.getRowOffset(), 0);

    // Wider windows scale the whole drawing.
    header.fitWidth(1860, 1.5f);
    EXPECT_FLOAT_EQ(header.getScale(), 1.5f);
    EXPECT_EQ(header.getHeight(), 72);
    // The bay of 1186, 8, 44, 32 times 1.5.
    EXPECT_EQ(header.options()->getBounds(), juce::Rectangle<int>(1779, 12, 66, 48));
}

} // namespace

namespace
{

TEST(ProductHeaderTitle, LogoThenTheProductWordWithinItsRoom)
{
    using R = juce::Rectangle<float>;
    struct Case
    {
        float s;
        bool logo;
        float width; // of the word at kerning 0.24
        R logoArea, text;
        float kerning;
    };
    // The word's room ends at 212 s with or without a logo: 103.625 + 108.375 = 212 and 14 + 198 =
    // 212. The height is round(46 s) - 18 s, so 28 at scale 1 and 69 - 27 = 42 at 1.5. The logo is
    // centred in that height: 9 + (28 - 22) / 2 = 12.
    const Case cases[] = {
        // 46 -> H 28, logo 22 high and 75.625 wide, the word 14 further right.
        { 1.0f, true, 90.0f, { 14, 12, 75.625f, 22 }, { 103.625f, 9, 108.375f, 28 }, 0.24f },
        { 1.0f, true, 120.0f, { 14, 12, 75.625f, 22 }, { 103.625f, 9, 108.375f, 28 }, 0.12f },
        // No logo: the word starts at 14 s.
        { 1.0f, false, 90.0f, {}, { 14, 9, 198, 28 }, 0.24f },
        // 46 x 1.5 = 69; 11/13: 38.92 rounds to 39.
        { 1.5f, true, 90.0f, { 21, 13.5f + 4.5f, 113.4375f, 33 }, { 21 + 21 + 113.4375f, 13.5f, 318 - 155.4375f, 42 }, 0.24f },
        { 11.0f / 13.0f, false, 90.0f, {}, { 14 * 11 / 13.0f, 9 * 11 / 13.0f, 198 * 11 / 13.0f, 39 - 18 * 11 / 13.0f },
          0.24f },
    };
    for (const auto& c : cases)
    {
        // The callback stands in for measuring text: the full width at kerning 0.24 and 0.8 of it
        // at any other. In the second case 120 exceeds the room of 108.375, so the kerning drops
        // to 0.12, where the word is 96 wide and fits.
        const auto t = tsn::headerTitle(c.s, c.logo, [&](float k) { return k == 0.24f ? c.width : c.width * 0.8f; });
        // The tolerance allows for float rounding, as the expected values are worked out in a
        // different order.
        EXPECT_NEAR(t.logo.getX(), c.logoArea.getX(), 1e-4) << c.s;
        EXPECT_NEAR(t.logo.getY(), c.logoArea.getY(), 1e-4) << c.s;
        EXPECT_NEAR(t.logo.getWidth(), c.logoArea.getWidth(), 1e-4) << c.s;
        EXPECT_NEAR(t.logo.getHeight(), c.logoArea.getHeight(), 1e-4) << c.s;
        EXPECT_NEAR(t.text.getX(), c.text.getX(), 1e-4) << c.s;
        EXPECT_NEAR(t.text.getY(), c.text.getY(), 1e-4) << c.s;
        EXPECT_NEAR(t.text.getWidth(), c.text.getWidth(), 1e-4) << c.s;
        EXPECT_NEAR(t.text.getHeight(), c.text.getHeight(), 1e-4) << c.s;
        EXPECT_FLOAT_EQ(t.kerning, c.kerning) << c.s;
    }
}

} // namespace
