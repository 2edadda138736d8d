/*
 * Checks that the bold and regular brand fonts come from two distinct typefaces, first through the
 * style, name and identity of the resolved faces and then by drawing one text with both and
 * comparing the ink.
 */
#include <gtest/gtest.h>

#include "GlassTestSupport.h"
#include "loomkit/glass/BrandFont.h"

namespace
{

double inkOf(const juce::Font& font)
{
    glass_test::Canvas canvas(200, 40);
    canvas.g.setColour(juce::Colours::white);
    canvas.g.setFont(font);
    canvas.g.drawText("BELVARINE echo", 0, 0, 200, 40, juce::Justification::centredLeft, false);
    // Alpha is summed instead of counting lit pixels, so a half-covered edge pixel adds about 127
    // and small differences in stroke width still show.
    double ink = 0.0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            ink += canvas.image.getPixelAt(x, y).getAlpha();
    return ink;
}

TEST(BrandFont, BoldAndRegularResolveToRealDifferentFaces)
{
    const auto bold = loomkit::brandFont(20.0f, true);
    const auto regular = loomkit::brandFont(20.0f, false);

    EXPECT_FLOAT_EQ(bold.getHeight(), 20.0f);
    EXPECT_FLOAT_EQ(regular.getHeight(), 20.0f);
    EXPECT_TRUE(bold.isBold());
    EXPECT_FALSE(regular.isBold());
    EXPECT_TRUE(loomkit::brandBoldStyle().containsIgnoreCase("Bold"));
    EXPECT_NE(loomkit::brandBoldStyle(), loomkit::brandRegularStyle());

    // The faces the fonts really draw with carry the styles asked for, not a fallback.
    ASSERT_NE(bold.getTypefacePtr(), nullptr);
    ASSERT_NE(regular.getTypefacePtr(), nullptr);
    EXPECT_EQ(bold.getTypefacePtr()->getStyle(), loomkit::brandBoldStyle());
    EXPECT_EQ(regular.getTypefacePtr()->getStyle(), loomkit::brandRegularStyle());
    // One family name with two typeface objects means that the weight comes from a second face.
    EXPECT_EQ(bold.getTypefacePtr()->getName(), regular.getTypefacePtr()->getName());
    EXPECT_NE(bold.getTypefacePtr().get(), regular.getTypefacePtr().get());

    // Bold strokes are heavier: clearly more ink for the same text.
    EXPECT_GT(inkOf(bold), inkOf(regular) * 1.15);
}

} // namespace
