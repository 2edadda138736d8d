/*
 * Checks where a tooltip card lands, to the pixel, in an area of 1240 x 840. makePlacement turns
 * the anchor, the pointer and the obstacles into a Placement, and placeCard turns that into the
 * card's rectangle. The place helper chains the two with a 6 px margin, while some tests stop in
 * between to look at the target, container and avoid list. The expected numbers follow from an 8
 * px gap to the target and from that margin.
 */
#include "loomkit/ui/TooltipPlacement.h"

#include <gtest/gtest.h>

using namespace loomkit::ui::detail;
using R = juce::Rectangle<int>;

namespace
{

const R face(0, 0, 1240, 840);
constexpr CardSize card { 120, 40 };

CardAnchor control(R bounds, float band = 0.0f)
{
    return { bounds, true, band };
}

R place(std::optional<CardAnchor> anchor, juce::Point<int> pointer = { 620, 420 }, R area = face,
        std::vector<Avoid> avoid = {})
{
    return placeCard(makePlacement(card, pointer, area, 6.0f, anchor, std::move(avoid)));
}

} // namespace

TEST(TooltipPlacement, CardsSitBesideTheirAnchorInTheExpectedOrder)
{
    struct Case
    {
        const char* name;
        std::optional<CardAnchor> anchor;
        R expected;
    };
    // The free button shows the arithmetic: x = 600 + 20 - 60 = 560 and y = 400 - 8 - 40 = 352. In
    // the corner case the centred card would span 1150 to 1270, so it is held at 1240 - 6 - 120 =
    // 1114.
    const Case cases[] = {
        { "free button: centred above, 8 px away", control({ 600, 400, 40, 20 }), { 560, 352, 120, 40 } },
        { "button near the top: centred below", control({ 600, 10, 40, 20 }), { 560, 38, 120, 40 } },
        { "top-right corner: below, centred as far as the area allows", control({ 1190, 8, 40, 20 }),
          { 1114, 36, 120, 40 } },
        { "slider: its value bands stay free, so the card goes right", control({ 600, 400, 40, 100 }, 20.0f),
          { 648, 430, 120, 40 } },
        // Left (0.06) ties with the copy pushed above the band (0.02 + 20 / 500): the earlier option wins.
        { "slider at the right edge: equal scores, the earlier option", control({ 1188, 400, 40, 100 }, 20.0f),
          { 1060, 430, 120, 40 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(place(c.anchor), c.expected) << c.name;
}

// The square reaches 26 px from the pointer, and the 8 px gap comes on top: 200 + 26 + 8 = 234
// below, 700 - 26 - 8 - 40 = 626 above.
TEST(TooltipPlacement, WithoutAnchorTheCardAvoidsThePointerPreferringTheRoomierHalf)
{
    // Upper half: below the 52 px pointer square.
    EXPECT_EQ(place(std::nullopt, { 300, 200 }), R(240, 234, 120, 40));
    // Lower half: above it.
    EXPECT_EQ(place(std::nullopt, { 300, 700 }), R(240, 626, 120, 40));
}

TEST(TooltipPlacement, LargePanelPutsTheCardBeyondTheSquareAroundThePointer)
{
    // With false as its second field the anchor becomes a container instead of the target, and the
    // area around the pointer is what the card must clear.
    const CardAnchor panel { { 0, 100, 1240, 600 }, false, 0.0f };
    const auto p = makePlacement(card, { 300, 200 }, face, 6.0f, panel, {});
    EXPECT_TRUE(p.preferBelow) << "pointer in the panel's upper half";
    ASSERT_TRUE(p.container.has_value());
    ASSERT_EQ(p.avoid.size(), 1u);
    EXPECT_EQ(p.avoid[0].area, juce::Rectangle<float>(230, 130, 140, 140));
    EXPECT_FLOAT_EQ(p.avoid[0].weight, 2.5f);

    EXPECT_EQ(placeCard(p), R(240, 278, 120, 40)) << "8 px below the 140 px square";

    // A large control is still its own target.
    const auto big = makePlacement(card, { 300, 200 }, face, 6.0f, control({ 0, 100, 1240, 600 }), {});
    EXPECT_FALSE(big.container.has_value());
    EXPECT_EQ(big.target, juce::Rectangle<float>(0, 100, 1240, 600));
}

TEST(TooltipPlacement, PanelFilledAroundThePointerUsesAnInnerCorner)
{
    // Hard obstacles everywhere around the pointer and beyond the panel; only its inner corners are free.
    const CardAnchor panel { { 100, 100, 600, 400 }, false, 0.0f };
    // The 140 px wide gap at the panel's left holds the 120 px card in the corner, 8 px in from
    // both edges: 100 + 8 = 108.
    std::vector<Avoid> avoid { { { 0, 0, 1240, 100 }, 3.0f },    { { 0, 500, 1240, 340 }, 3.0f },
                               { { 700, 0, 540, 840 }, 3.0f },   { { 0, 0, 100, 840 }, 3.0f },
                               { { 240, 100, 330, 400 }, 3.0f }, { { 575, 200, 125, 200 }, 3.0f },
                               { { 105, 200, 130, 200 }, 3.0f } };
    EXPECT_EQ(place(panel, { 400, 300 }, face, avoid), R(108, 108, 120, 40))
        << "four equally distant corners: the first, top-left";
}

// The weight decides: at 2 the card moves beyond the upper obstacle, to 330 - 8 - 40 = 282, and at
// 1 it stays at 352, overlapping that obstacle's 330 to 390.
TEST(TooltipPlacement, HardObstaclesPushTheCardClear)
{
    // Obstacles above, below and on both sides of the button: the card is pushed above them.
    std::vector<Avoid> avoid { { { 560, 330, 120, 60 }, 2.0f }, { { 560, 420, 120, 60 }, 2.0f },
                               { { 648, 380, 200, 60 }, 2.0f }, { { 392, 380, 200, 60 }, 2.0f } };
    EXPECT_EQ(place(control({ 600, 400, 40, 20 }), { 620, 410 }, face, avoid), R(560, 282, 120, 40));

    // Soft obstacles are not pushed clear of: covering them costs their weight.
    for (auto& a : avoid)
        a.weight = 1.0f;
    EXPECT_EQ(place(control({ 600, 400, 40, 20 }), { 620, 410 }, face, avoid).getY(), 352)
        << "right above the button, over the obstacle";
}

// The card cannot fit, so its left and top edges keep the 6 px margin and it runs out at the right
// and bottom, without shrinking.
TEST(TooltipPlacement, AnAreaSmallerThanTheCardClampsToTheInnerTopLeft)
{
    EXPECT_EQ(place(control({ 40, 10, 20, 10 }), { 50, 15 }, R(0, 0, 100, 30)), R(6, 6, 120, 40));
}

TEST(TooltipPlacement, FractionalPositionsRoundOutwards)
{
    Placement p;
    p.cardSize = { 121, 41 };
    p.area = face;
    p.target = { 600.5f, 400.25f, 40.0f, 20.0f };
    // The exact bottom edge is 351.25 + 41 = 392.25. Rounding the top down and the bottom up gives
    // 351 to 393, so the card is 42 px high, one more than asked.
    const auto r = placeCard(p);
    // Centred above: x = 620.5 - 60.5, y = 400.25 - 8 - 41.
    EXPECT_EQ(r, R::leftTopRightBottom(560, 351, 681, 393));
}
