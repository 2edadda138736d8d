#include "family/Header.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

using tamrel::family::Header;
using tamrel::family::HeaderWord;

class HeaderLayout : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

HeaderWord painted(float x, float width, int group, float minWidth = 0.0f)
{
    return { "w", "", x, width, group, true, minWidth };
}

// An 1100-unit header without art (the class's defaults: bay at 1046), three painted words
// of fixed widths in two groups, no Undo and Redo: every number is exact.
Header::Spec plainSpec(Header::Grouping grouping)
{
    Header::Spec spec;
    spec.words = { painted(100, 40, 0), painted(150, 40, 0), painted(300, 60, 1) };
    spec.grouping = grouping;
    spec.undoRedo = false;
    return spec;
}

TEST_F(HeaderLayout, GroupsRunRightToLeftFromTheBay)
{
    struct Slot
    {
        float x, left, right;
    };
    struct Case
    {
        Header::Grouping grouping;
        Slot slots[3];
        std::vector<float> rules;
        float rowLeft;
    };
    const Case cases[] = {
        // The highest group lands its right edge on 1046 - 8; groups keep their designed spacing.
        { Header::Grouping::gapped, { { 878, 858, 898 }, { 928, 908, 948 }, { 1008, 978, 1038 } }, {}, 834 },
        { Header::Grouping::ruled, { { 884, 864, 904 }, { 934, 914, 954 }, { 1008, 978, 1038 } }, { 966, 852 }, 840 },
        // Packed: words 14 apart from 1031, slots meet halfway between texts, 7 of padding.
        { Header::Grouping::packed, { { 865, 838, 892 }, { 919, 892, 946 }, { 1001, 964, 1038 } }, {}, 813 },
    };
    for (const auto& c : cases)
    {
        Header header({}, plainSpec(c.grouping));
        const auto& g = header.getGeometry();
        SCOPED_TRACE((int) c.grouping);
        ASSERT_EQ(g.items.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(g.items[i].x, c.slots[i].x) << i;
            EXPECT_FLOAT_EQ(g.items[i].left, c.slots[i].left) << i;
            EXPECT_FLOAT_EQ(g.items[i].right, c.slots[i].right) << i;
        }
        ASSERT_EQ(g.rules.size(), c.rules.size());
        for (size_t i = 0; i < c.rules.size(); ++i)
            EXPECT_FLOAT_EQ(g.rules[i], c.rules[i]);
        EXPECT_FLOAT_EQ(g.rowLeft, c.rowLeft);
        // No art set: the layout's own height, pits and bay.
        EXPECT_FLOAT_EQ(g.height, 48.0f);
        EXPECT_EQ(g.bay, juce::Rectangle<float>(1046, 8, 44, 32));
        EXPECT_FLOAT_EQ(g.presetX, 322.0f);
        EXPECT_FLOAT_EQ(g.presetRoom, 300.0f);
        EXPECT_TRUE(g.fits);
        // Painted words get no cap.
        EXPECT_EQ(header.wordCap(0), nullptr);
    }
}

TEST_F(HeaderLayout, WithoutOptionsOrGroupsTheRowEndsTenFromTheEdge)
{
    auto spec = plainSpec(Header::Grouping::gapped);
    spec.options = false;
    spec.words.clear();
    spec.presetBox = false;
    Header header({}, spec);
    const auto& g = header.getGeometry();
    EXPECT_FLOAT_EQ(g.rowLeft, 1100.0f - 10.0f - 8.0f);
    EXPECT_TRUE(g.fits);
    EXPECT_EQ(header.options(), nullptr);
    EXPECT_EQ(header.presets(), nullptr);

    spec.grouping = Header::Grouping::ruled;
    Header ruled({}, spec);
    EXPECT_FLOAT_EQ(ruled.getGeometry().rowLeft, 1082.0f - 24.0f);
}

// One painted word 300 wide that may shrink to 100, in a header whose bay sits at 700:
// at full width the name room is 346 - 300 - 36 = 10.
Header::Spec tightSpec(bool squeeze, bool presetBox)
{
    Header::Spec spec;
    spec.words = { painted(500, 300, 0, 100) };
    spec.undoRedo = false;
    spec.squeeze = squeeze;
    spec.presetBox = presetBox;
    spec.layout.bayX = presetBox ? 700.0f : 400.0f;
    return spec;
}

TEST_F(HeaderLayout, SqueezeHidesArrowsThenShrinksPaintedWordsJustEnough)
{
    { // Squeeze off: the arrows stay and the row reports that it does not fit.
        Header header({}, tightSpec(false, true));
        const auto& g = header.getGeometry();
        EXPECT_FALSE(g.fits);
        EXPECT_EQ(g.level, 0);
        EXPECT_FALSE(g.arrowsHidden);
        EXPECT_FLOAT_EQ(g.arrowsWidth, 36.0f);
        EXPECT_FLOAT_EQ(g.presetRoom, 10.0f);
    }
    { // Level 2 frees 36 (room 46, still short); level 5 shrinks the word by 18 to reach 64.
        Header header({}, tightSpec(true, true));
        const auto& g = header.getGeometry();
        EXPECT_TRUE(g.fits);
        EXPECT_EQ(g.level, 5);
        EXPECT_TRUE(g.arrowsHidden);
        EXPECT_FLOAT_EQ(g.arrowsWidth, 0.0f);
        EXPECT_NEAR(g.wordShrink, 18.0f, 1e-3f);
        EXPECT_NEAR(g.items[0].textWidth, 282.0f, 1e-3f);
        EXPECT_NEAR(g.presetRoom, 64.0f, 1e-3f);
        // The hidden arrows' caps are hidden too, and the name box starts at the arrows' place.
        header.setBounds(0, 0, 1100, 48);
        EXPECT_FALSE(header.previous()->isVisible());
        EXPECT_FALSE(header.next()->isVisible());
        EXPECT_EQ(header.presets()->getX(), 322 - 7);
    }
    { // Without a preset box level 2 is skipped: the title's end must reach the row.
        Header header({}, tightSpec(true, false));
        const auto& g = header.getGeometry();
        EXPECT_TRUE(g.fits);
        EXPECT_EQ(g.level, 5);
        EXPECT_FALSE(g.arrowsHidden);
        EXPECT_NEAR(g.wordShrink, 76.0f, 1e-3f);
    }
    { // Nothing can shrink: level 2 stays the result, not fitting.
        auto spec = tightSpec(true, true);
        spec.words[0].minWidth = 0.0f;
        Header header({}, spec);
        EXPECT_FALSE(header.getGeometry().fits);
        EXPECT_EQ(header.getGeometry().level, 2);
    }
}

TEST_F(HeaderLayout, SubtitleShowsOnlyWithComfortableRoom)
{
    auto spec = plainSpec(Header::Grouping::gapped);
    spec.title = "T";
    spec.subtitle = "Subtitle";
    {
        Header header({}, spec);
        const auto& g = header.getGeometry();
        EXPECT_TRUE(g.showSubtitle);
        EXPECT_GE(g.presetX, 322.0f);
        EXPECT_GT(g.subtitleX, 144.0f);
    }
    spec.layout.bayX = 600.0f; // rowLeft 388: no 160 of room beside a shown subtitle
    {
        Header header({}, spec);
        const auto& g = header.getGeometry();
        EXPECT_FALSE(g.showSubtitle);
        EXPECT_LE(g.presetX, 322.0f);
    }
    spec.titleEnd = 250.0f; // a painted title never shows the subtitle
    spec.layout.bayX = 1046.0f;
    {
        Header header({}, spec);
        EXPECT_FALSE(header.getGeometry().showSubtitle);
        EXPECT_FLOAT_EQ(header.getGeometry().presetX, 274.0f);
    }
}

TEST_F(HeaderLayout, PresetNameBoxWidthFollowsTheNameWithinItsRoom)
{
    Header::Spec spec;
    spec.undoRedo = false;
    spec.titleEnd = 298.0f;
    Header header({}, spec);
    header.setBounds(0, 0, 1100, 48); // scale 1
    EXPECT_EQ(header.presets()->getWidth(), 60);

    header.setPresetName(juce::String::repeatedString("Very long preset name ", 20));
    EXPECT_EQ(header.presets()->getWidth(), 300 + 14);
    EXPECT_EQ(header.presets()->getButtonText(), "Presets");
    EXPECT_EQ(header.presets()->getDescription(), header.getPresetName());

    header.setPresetName("Dub");
    EXPECT_GT(header.presets()->getWidth(), 14);
    EXPECT_LE(header.presets()->getWidth(), 60);
}

TEST_F(HeaderLayout, LightingAWordLightsOnlyItInItsGroup)
{
    auto spec = plainSpec(Header::Grouping::ruled);
    for (auto& w : spec.words)
        w.painted = false;
    spec.words[2].group = 0;
    spec.words.push_back({ "X", "", 50, 20, 3, false, 0 });
    Header header({}, spec);
    header.lightWord(3);
    header.lightWord(1);
    EXPECT_FALSE(header.isLit(0));
    EXPECT_TRUE(header.isLit(1));
    EXPECT_FALSE(header.isLit(2));
    EXPECT_TRUE(header.isLit(3)); // another group keeps its light
    EXPECT_TRUE(header.wordCap(1)->getToggleState());
    header.lightWord(0);
    EXPECT_TRUE(header.isLit(0));
    EXPECT_FALSE(header.isLit(1));
    EXPECT_FALSE(header.wordCap(1)->getToggleState());
}

TEST_F(HeaderLayout, UndoAndRedoFollowAvailability)
{
    Header::Spec spec;
    spec.titleEnd = 298.0f;
    Header header({}, spec);
    int undos = 0, redos = 0;
    header.onUndo = [&] { ++undos; };
    header.onRedo = [&] { ++redos; };
    EXPECT_FALSE(header.undo()->isEnabled());
    EXPECT_FALSE(header.redo()->isEnabled());

    // A click arriving while unavailable does nothing.
    header.undo()->onClick();
    EXPECT_EQ(undos, 0);

    header.setUndoAvailable(true, false);
    EXPECT_TRUE(header.undo()->isEnabled());
    EXPECT_FALSE(header.redo()->isEnabled());
    header.undo()->onClick();
    header.redo()->onClick();
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(redos, 0);
}

TEST_F(HeaderLayout, ItemAreaCoversTheWordAndItsBar)
{
    auto spec = plainSpec(Header::Grouping::gapped);
    Header header({}, spec);
    header.setBounds(0, 0, 1100, 48);
    const auto area = header.itemArea(2); // x 1008, width 60 painted "w"
    // At least the bar's half width (10) plus 2 each side of the centre, grown by 2 more.
    EXPECT_LE(area.getX(), 1008 - 14);
    EXPECT_GE(area.getRight(), 1008 + 14);
    EXPECT_LE(area.getY(), 24 - 13);
    EXPECT_GE(area.getBottom(), 24 + 13 + 2);
    EXPECT_TRUE(header.itemArea(7).isEmpty());
}

} // namespace
