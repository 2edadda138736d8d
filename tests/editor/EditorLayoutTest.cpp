/*
 * Checks that EditorLayout::at turns a window width into the expected pixel layout, with 1240 as
 * the width where one design unit is one pixel. The first test walks a table of four widths; the
 * second pins how halves round, which differs between scaled() and the hairline. Rectangles land
 * on whole pixels, while knob centres and the corner radius stay fractional.
 */
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

namespace
{

using tsn::EditorLayout;
using R = juce::Rectangle<int>;

TEST(EditorLayout, RectanglesAtTheFourSizes)
{
    // Sizes round apart from positions: at 1000 the stage's width is 1206 x 1000 / 1240 = 972.6,
    // so 973, and its right edge falls at 14 + 973 = 987, not at the rounded 986.3.
    struct Case
    {
        int width;
        R stage, glass, tabA, tabB, column, routing;
        float menuScale;
    };
    // The routing row's natural width is 400 design units here.
    const Case cases[] = {
        { 1240, { 17, 57, 1206, 402 }, { 16, 56, 1208, 404 }, { 20, 480, 156, 24 }, { 180, 480, 180, 24 },
          { 0, 462, 880, 378 }, { 895, 480, 400, 30 }, 1.0f },
        { 1550, { 21, 71, 1508, 502 }, { 20, 70, 1510, 505 }, { 25, 600, 195, 30 }, { 225, 600, 225, 30 },
          { 0, 578, 1100, 472 }, { 1119, 600, 500, 38 }, 1.25f },
        { 1000, { 14, 46, 973, 324 }, { 13, 45, 974, 326 }, { 16, 387, 126, 19 }, { 145, 387, 145, 19 },
          { 0, 373, 710, 305 }, { 722, 387, 323, 24 }, 1.0f },
        { 1860, { 26, 86, 1809, 603 }, { 24, 84, 1812, 606 }, { 30, 720, 234, 36 }, { 270, 720, 270, 36 },
          { 0, 693, 1320, 567 }, { 1342, 720, 600, 45 }, 1.5f },
    };
    for (const auto& c : cases)
    {
        const auto l = EditorLayout::at(c.width, 400.0f);
        EXPECT_EQ(l.stage, c.stage) << c.width;
        EXPECT_EQ(l.glassTop, c.glass) << c.width;
        EXPECT_EQ(l.stageInGlass, c.stage - c.glass.getPosition()) << c.width;
        EXPECT_EQ(l.tabs[0], c.tabA) << c.width;
        EXPECT_EQ(l.tabs[1], c.tabB) << c.width;
        EXPECT_EQ(l.column, c.column) << c.width;
        EXPECT_EQ(l.routing, c.routing) << c.width;
        // Menus do not shrink with the window: at 1000 the ratio is 0.81, yet their scale stays 1.
        EXPECT_FLOAT_EQ(l.menuScale, c.menuScale) << c.width;
        EXPECT_FLOAT_EQ(l.cornerRadius, 7.0f * c.width / 1240.0f) << c.width;
        const float b = static_cast<float>(c.width) / 1240.0f;
        // Design units, scaled without rounding: knob 0 at 1550 has x = 934 x 1.25 = 1167.5.
        const float centres[8][2] = { { 934, 580 }, { 1014, 580 }, { 1094, 580 }, { 924, 758 },
                                      { 986, 758 }, { 1048, 758 }, { 1110, 758 }, { 1172, 758 } };
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_FLOAT_EQ(l.knobCentres[i].x, centres[i][0] * b) << c.width << " knob " << i;
            EXPECT_FLOAT_EQ(l.knobCentres[i].y, centres[i][1] * b) << c.width << " knob " << i;
        }
    }
}

TEST(EditorLayout, HalvesRoundToEvenButTheHairlineAwayFromZero)
{
    EXPECT_EQ(EditorLayout::scaled(1206, 1.25f), 1508); // 1507.5
    EXPECT_EQ(EditorLayout::scaled(402, 1.25f), 502);   // 502.5
    EXPECT_EQ(EditorLayout::scaled(378, 1.25f), 472);   // 472.5

    const auto at1550 = EditorLayout::at(1550, 0.0f).hairline;
    // Only the height tells the two rules apart: half to even would give 432, while 597.5 becomes
    // 598 either way.
    EXPECT_EQ(at1550, R(1095, 598, 1, 433)); // 1095, 597.5, 432.5
    EXPECT_EQ(EditorLayout::at(1240, 0.0f).hairline, R(876, 478, 1, 346));

    // The menu scale holds 1.6 above 1984 pixels.
    EXPECT_FLOAT_EQ(EditorLayout::at(2400, 0.0f).menuScale, 1.6f);
    // The tabs differ in width; B starts 4 units after A ends.
    const auto l = EditorLayout::at(1240, 0.0f);
    EXPECT_EQ(l.tabs[1].getX() - l.tabs[0].getRight(), 4);
}

} // namespace
