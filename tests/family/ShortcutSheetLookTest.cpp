/*
 * Checks how the shortcut sheet turns a flat list of rows into groups, columns and a placed card,
 * and how it paints over rows cut by the list's edges. Most tests build rows with sections(), call
 * layout() for some area and compare the result with sums of the grid's own measures. The look
 * remembers its last layout: isCompact() reports on it, and paintOverList() is given no rows, so
 * layout() has to run before either.
 */
#include "family/ShortcutSheetLook.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

using tamrel::family::ShortcutSheetLook;
using Row = ShortcutSheetLook::Row;

Row row(const juce::String& keys, const juce::String& description, const juce::String& section)
{
    Row r;
    r.keyText = keys;
    r.description = description;
    r.section = section;
    return r;
}

// Makes one section for each count, with the same text in every row: { 3, 1, 3 } gives seven rows
// under SECTION 0, SECTION 1 and SECTION 2. The numbered titles keep neighbouring sections from
// merging into one group.
std::vector<Row> sections(std::initializer_list<int> counts, const juce::String& keys = "SHIFT + wheel",
                          const juce::String& description = "Fine steps")
{
    std::vector<Row> rows;
    int s = 0;
    for (int count : counts)
    {
        for (int i = 0; i < count; ++i)
            rows.push_back(row(keys, description, "SECTION " + juce::String(s)));
        ++s;
    }
    return rows;
}

// Each test gets its own look, so the layout remembered by one test cannot reach another.
class SheetLook : public ::testing::Test
{
protected:
    ShortcutSheetLook look { tamrel::family::Theme {} };
};

TEST_F(SheetLook, GroupsFollowSectionTitlesInOrder)
{
    const std::vector<Row> rows { row("A", "", "ONE"), row("B", "", "ONE"), row("C", "", "TWO"), row("D", "", "ONE") };
    const auto groups = ShortcutSheetLook::groups(rows);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title, "ONE");
    EXPECT_EQ(groups[0].count, 2);
    // first is an index into the flat row list, so the second ONE begins at row 3 and is not
    // joined to rows 0 and 1.
    EXPECT_EQ(groups[2].first, 3); // a title that comes back starts another group
    EXPECT_TRUE(ShortcutSheetLook::groups({}).empty());
}

TEST_F(SheetLook, BalanceEvensTheLineCounts)
{
    // A group takes one line for its heading and one for each row. In pixels, a row is 24 high,
    // the first heading of a column 30, and a later heading 48 because of the space above it.
    const auto& g = ShortcutSheetLook::standardRegular;
    { // 3, 1, 3 rows: lines 4, 2, 4; both splits differ by 2 with equal tallest columns: the first wins.
        const auto split = ShortcutSheetLook::balance(sections({ 3, 1, 3 }), g);
        EXPECT_EQ(split.secondColumnGroup, 1);
        EXPECT_EQ(split.leftLines, 4);
        EXPECT_EQ(split.rightLines, 6);
        EXPECT_EQ(split.leftHeight, 30 + 3 * 24);
        // The right column holds the second and third groups: 30 + 24 + 48 + 72 = 174, against 102
        // on the left.
        EXPECT_EQ(split.rightHeight, 30 + 24 + 48 + 3 * 24);
    }
    { // One group: everything on the left.
        const auto split = ShortcutSheetLook::balance(sections({ 5 }), g);
        // 0 means that there is no second column, since a real split leaves at least the first
        // group on the left.
        EXPECT_EQ(split.secondColumnGroup, 0);
        EXPECT_EQ(split.leftLines, 6);
        EXPECT_EQ(split.leftHeight, 30 + 5 * 24);
        EXPECT_EQ(split.rightLines, 0);
    }
    { // 2, 2, 9: the most even split puts the last section alone.
        // The lines are 3, 3 and 10. Splitting after the first group gives 3 against 13, and after
        // the second 6 against 10.
        const auto split = ShortcutSheetLook::balance(sections({ 2, 2, 9 }), g);
        EXPECT_EQ(split.secondColumnGroup, 2);
        EXPECT_EQ(split.leftLines, 6);
        EXPECT_EQ(split.rightLines, 10);
    }
    EXPECT_EQ(ShortcutSheetLook::balance({}, g).leftLines, 0);
}

TEST_F(SheetLook, ColumnWidthsStayWithinTheirLimits)
{
    // An end of -1 means up to the last row. With no rows the keys column keeps its minimum of
    // 110, and the whole column adds a gap of 12 to make 122.
    EXPECT_EQ(look.keysColumnWidth({}, 0, -1), 110);
    EXPECT_EQ(look.columnWidth({}, 0, -1), 122);
    EXPECT_EQ(look.keysColumnWidth(sections({ 2 }, ""), 0, -1), 110);
    // Forty repeats are far wider than the column may be, so the width stops at its maximum of
    // 240.
    EXPECT_EQ(look.keysColumnWidth(sections({ 2 }, juce::String::repeatedString("SHIFT ", 40)), 0, -1), 240);
    const auto rows = sections({ 2 }, "CTRL + click", "Reset to the default");
    const int keys = look.keysColumnWidth(rows, 0, -1);
    EXPECT_GE(keys, 110);
    EXPECT_GT(look.columnWidth(rows, 0, -1), keys + 12 + 60);
}

TEST_F(SheetLook, CompactBelow540)
{
    // The two equal sections stand side by side, so the list is only as high as one of them: 78 in
    // the regular grid and 60 in the compact one.
    const auto rows = sections({ 2, 2 });
    const auto regular = look.layout({ 0, 0, 1000, 540 }, rows);
    EXPECT_FALSE(look.isCompact());
    const auto compact = look.layout({ 0, 0, 1000, 539 }, rows);
    EXPECT_TRUE(look.isCompact());
    // The compact grid: rows of 20 under first headings of 20, headings of 40.
    EXPECT_EQ(regular.listHeight, 30 + 2 * 24);
    EXPECT_EQ(compact.listHeight, 20 + 2 * 20);
    EXPECT_EQ(compact.card.getHeight(), 26 + compact.viewport.getHeight() + 2 * 10 + 10 + 16);
}

TEST_F(SheetLook, OneOrTwoColumns)
{
    { // A single section never splits.
        const auto layout = look.layout({ 0, 0, 1400, 800 }, sections({ 12 }));
        for (const auto& p : layout.placed)
            EXPECT_EQ(p.bounds.getX(), 0);
        EXPECT_EQ(layout.card.getWidth(), 600);
    }
    { // Two short sections side by side, the right column after the gap.
        const auto rows = sections({ 3, 3 });
        const auto layout = look.layout({ 0, 0, 1400, 800 }, rows);
        const int left = look.columnWidth(rows, 0, 3), right = look.columnWidth(rows, 3, -1);
        EXPECT_EQ(layout.listWidth, left + 40 + right);
        EXPECT_EQ(layout.card.getWidth(), layout.listWidth + 2 * 26);
        // Headings are placed as entries too. Entries 0 to 3 are the left heading and its three
        // rows, so entry 4 is the right heading, marked by row -1, and entry 5 is row 3 of the
        // flat list.
        EXPECT_EQ(layout.placed[4].bounds.getX(), left + 40);
        EXPECT_TRUE(layout.placed[4].first);
        EXPECT_EQ(layout.placed[4].row, -1);
        EXPECT_EQ(layout.placed[5].row, 3);
        EXPECT_EQ(layout.placed[5].keysWidth, look.keysColumnWidth(rows, 3, -1));
        // Centred, halves rounded towards zero.
        EXPECT_EQ(layout.card.getX(), (1400 - layout.card.getWidth()) / 2);
        EXPECT_EQ(layout.card.getY(), (800 - layout.card.getHeight()) / 2);
        // The list begins below 18 of padding and 34 of header, and 26 in from the card's side.
        EXPECT_EQ(layout.viewport.getPosition(), layout.card.getPosition() + juce::Point<int>(26, 18 + 34));
    }
    { // Too wide for the area less 60: one column.
        const auto rows = sections({ 3, 3 });
        // Two columns need this full width. The area less 60 is two - 1, a single pixel short, so
        // the layout falls back to one column.
        const int two = look.columnWidth(rows, 0, 3) + look.columnWidth(rows, 3, -1) + 2 * 26 + 40;
        const auto layout = look.layout({ 0, 0, two + 59, 800 }, rows);
        EXPECT_EQ(layout.card.getWidth(), std::min(600, two + 59 - 60));
        for (const auto& p : layout.placed)
            EXPECT_EQ(p.bounds.getX(), 0);
    }
}

TEST_F(SheetLook, OneColumnWidthNeverDependsOnScrolling)
{
    struct Case
    {
        int areaWidth, areaHeight, rowCount, sheetWidth, listWidth;
    };
    // The card is the area's width less 60, held between 280 and 600: 330 gives 270, which is
    // raised to 280, and 900 gives 840, which is cut to 600. The 52 is the padding of 26 on both
    // sides.
    const Case cases[] = {
        { 330, 800, 3, 280, 280 - 52 },          // narrow area: 280
        { 330, 800, 60, 280, 280 - 52 - 8 },     // scrolling: the column is 8 narrower
        { 500, 800, 3, 440, 440 - 52 },          // width - 60
        { 900, 800, 3, 600, 600 - 52 },          // at most 600
        { 900, 800, 60, 600, 600 - 52 - 8 },
    };
    for (const auto& c : cases)
    {
        const auto layout = look.layout({ 0, 0, c.areaWidth, c.areaHeight }, sections({ c.rowCount }));
        EXPECT_EQ(layout.card.getWidth(), c.sheetWidth) << c.areaWidth << " " << c.rowCount;
        EXPECT_EQ(layout.listWidth, c.listWidth) << c.areaWidth << " " << c.rowCount;
        // The viewport keeps its width whether or not the list scrolls; only the list inside gives
        // up 8 for the bar.
        EXPECT_EQ(layout.viewport.getWidth(), c.sheetWidth - 52);
    }
}

TEST_F(SheetLook, AnOverflowingListEndsOnAWholeRow)
{
    const auto layout = look.layout({ 0, 0, 900, 600 }, sections({ 60 }));
    // Available: 600 x 0.8 = 480, less 34, 0, 36 and 22 = 388: rows end at 30 + 14 x 24 = 366.
    EXPECT_EQ(layout.viewport.getHeight(), 366);
    EXPECT_EQ(layout.listHeight, 30 + 60 * 24);
    EXPECT_EQ(layout.card.getHeight(), 34 + 366 + 36 + 0 + 22);

    // Two columns that overflow get 8 more for the scroll bar.
    const auto rows = sections({ 30, 30 });
    const auto two = look.layout({ 0, 0, 1600, 600 }, rows);
    const int columns = look.columnWidth(rows, 0, 30) + look.columnWidth(rows, 30, -1) + 40;
    // With two columns the card and viewport grow by the 8 and the list keeps its full width,
    // whereas a single column is narrowed instead.
    EXPECT_EQ(two.listWidth, columns);
    EXPECT_EQ(two.card.getWidth(), columns + 8 + 52);
    EXPECT_EQ(two.viewport.getWidth(), columns + 8);
}

TEST_F(SheetLook, RowsCutByTheListEdgesAreCovered)
{
    // The result is not needed, but the call gives the look the row positions that paintOverList()
    // works from.
    look.layout({ 0, 0, 900, 600 }, sections({ 60 }));
    const juce::Rectangle<int> sheet(0, 0, 300, 400), list(20, 50, 260, 300);
    const auto paintAt = [&](int scroll)
    {
        juce::Image image(juce::Image::ARGB, 300, 400, true);
        juce::Graphics g(image);
        look.paintOverList(g, sheet, list, scroll, 30 + 60 * 24);
        return image;
    };
    // The image starts transparent, so a fully opaque pixel in the list can only come from the
    // cover. x 100 lies well inside the list.
    const auto covered = [](const juce::Image& image, int y) { return image.getPixelAt(100, y).getAlpha() == 255; };

    { // At the top: the list ends 300 - 30 = 270 = 11 rows + 6: the last 6 pixels are covered.
        const auto image = paintAt(0);
        EXPECT_TRUE(covered(image, 349));
        EXPECT_TRUE(covered(image, 344));
        EXPECT_FALSE(covered(image, 343));
        EXPECT_FALSE(covered(image, 50));
    }
    { // Scrolled exactly to a row boundary: nothing over the top edge.
        const auto image = paintAt(30 + 24);
        EXPECT_FALSE(covered(image, 50));
    }
    { // Scrolled 10 into a row: its visible 14 pixels are covered.
        const auto image = paintAt(30 + 10);
        EXPECT_TRUE(covered(image, 50));
        EXPECT_TRUE(covered(image, 63));
        EXPECT_FALSE(covered(image, 64));
    }
    { // Scrolled to the end: no bottom cover.
        // The content is 1470 high, so the largest scroll is 1170, and the last row then ends
        // exactly on the list's lower edge.
        const auto image = paintAt(30 + 60 * 24 - 300);
        EXPECT_FALSE(covered(image, 349));
    }
}

TEST_F(SheetLook, ScrollBarIsAThumbOnly)
{
    // The bar is 6 wide and fits in the 8 that the layout sets aside for it.
    EXPECT_EQ(look.scrollBarWidth(), 6);
    juce::ScrollBar bar(true);
    look.dressScrollBar(bar);
    EXPECT_EQ(bar.findColour(juce::ScrollBar::thumbColourId), tamrel::family::Theme {}.muted.withAlpha((juce::uint8) 0x80));
    EXPECT_TRUE(bar.findColour(juce::ScrollBar::trackColourId).isTransparent());
    EXPECT_TRUE(bar.findColour(juce::ScrollBar::backgroundColourId).isTransparent());
}

} // namespace
