/*
 * Measures, places and paints a sheet of keyboard shortcuts, with rows gathered under section
 * headings in one column or two. layout picks the regular or compact grid from the area's height,
 * records that choice, and returns the card, the viewport and the position of each heading and row
 * inside the scrolled list. The paint methods then draw the backdrop, headings, rows and edge
 * covers from those rectangles. Measuring and painting share the same fonts and text clean-up, so
 * a change to one has to be made in the other.
 */
#include "family/ShortcutSheetLook.h"

#include "family/Cards.h"
#include "family/TextWidth.h"
#include "family/art/Store.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tamrel::family
{

namespace
{

juce::Font sheetFont(float height, bool bold)
{
    return art::Store::get().font(height, bold, 0.0f);
}

// Height of a run of groups: the first heading, later headings, and the rows.
int runHeight(const std::vector<ShortcutSheetLook::Group>& groups, size_t from, size_t to,
              const ShortcutSheetLook::Grid& grid)
{
    if (from >= to)
        return 0;
    // The first heading is counted up front and the loop adds only later ones. With headings of 20
    // and 30, rows of 10, and groups of 2 and 3 rows, the height is 20 + 20 + 30 + 30 = 100.
    int h = grid.firstHeadingHeight;
    for (size_t i = from; i < to; ++i)
        h += (i > from ? grid.headingHeight : 0) + grid.rowHeight * groups[i].count;
    return h;
}

// Counts a heading as one line, whatever its height in pixels; balance compares columns in this
// unit first.
int runLines(const std::vector<ShortcutSheetLook::Group>& groups, size_t from, size_t to)
{
    int lines = 0;
    for (size_t i = from; i < to; ++i)
        lines += groups[i].count + 1;
    return lines;
}

} // namespace

ShortcutSheetLook::ShortcutSheetLook(const Theme& t)
    : ShortcutSheetLook(standardRegular, standardCompact, standardThreshold, t, false)
{
}

ShortcutSheetLook::ShortcutSheetLook(const Grid& regular, const Grid& compactOne, int compactBelow, const Theme& t,
                                     bool compactNow)
    : regularGrid(regular), compactGrid(compactOne), compactThreshold(compactBelow), theme(t), compact(compactNow)
{
}

ShortcutSheetLook::~ShortcutSheetLook() = default;

int ShortcutSheetLook::scrollBarWidth() const
{
    return regularGrid.scrollBarWidth;
}

// Only neighbouring rows are joined, so row order is kept: sections A, A, B, A give three groups,
// starting at rows 0, 2 and 3. Each group holds the index of its first row and a count, which
// layout uses to refer back to the rows.
std::vector<ShortcutSheetLook::Group> ShortcutSheetLook::groups(const std::vector<Row>& rows)
{
    std::vector<Group> result;
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        if (result.empty() || rows[(size_t) i].section != result.back().title)
            result.push_back({ rows[(size_t) i].section, i, 0 });
        ++result.back().count;
    }
    return result;
}

// Tries each cut between groups and keeps the one with the smallest difference in lines, then the
// shorter taller column; on a full tie the earliest cut stays. Groups of 3, 1 and 4 rows are 4, 2
// and 5 lines: cutting after the first gives 4 against 7, after the second 6 against 5, so the
// second wins.
ShortcutSheetLook::Split ShortcutSheetLook::balance(const std::vector<Row>& rows, const Grid& grid)
{
    const auto gs = groups(rows);
    Split split;
    if (gs.empty())
        return split;
    if (gs.size() == 1)
    {
        split.leftLines = gs[0].count + 1;
        split.leftHeight = grid.firstHeadingHeight + gs[0].count * grid.rowHeight;
        return split;
    }
    bool chosen = false;
    for (size_t s = 1; s < gs.size(); ++s)
    {
        Split c { (int) s, runLines(gs, 0, s), runLines(gs, s, gs.size()), runHeight(gs, 0, s, grid),
                  runHeight(gs, s, gs.size(), grid) };
        const int difference = std::abs(c.leftLines - c.rightLines);
        const int taller = std::max(c.leftHeight, c.rightHeight);
        if (! chosen || difference < std::abs(split.leftLines - split.rightLines)
            || (difference == std::abs(split.leftLines - split.rightLines)
                && taller < std::max(split.leftHeight, split.rightHeight)))
        {
            split = c;
            chosen = true;
        }
    }
    return split;
}

// A negative end means up to the last row. The result stays within 110 to 240, so key text too
// long for that is shortened with an ellipsis by paintRow instead of widening the column.
int ShortcutSheetLook::keysColumnWidth(const std::vector<Row>& rows, int first, int end) const
{
    if (end < 0)
        end = (int) rows.size();
    if (first >= end)
        return 110;
    const auto font = sheetFont(13.0f, false);
    float widest = 0.0f;
    for (int i = std::max(0, first); i < end && i < (int) rows.size(); ++i)
        widest = std::max(widest, lineWidth(font, cards::plainKeys(rows[(size_t) i].keyText)));
    return std::clamp((int) std::ceil(widest) + regularGrid.keysPadding, 110, 240);
}

int ShortcutSheetLook::columnWidth(const std::vector<Row>& rows, int first, int end) const
{
    if (end < 0)
        end = (int) rows.size();
    const auto font = sheetFont(13.0f, false);
    float widest = 0.0f;
    for (int i = std::max(0, first); i < end && i < (int) rows.size(); ++i)
        widest = std::max(widest, lineWidth(font, cards::plainLabel(rows[(size_t) i].description)));
    // paintRow starts the label right at the keys width, so labelGap ends up as spare room after
    // the longest label.
    return keysColumnWidth(rows, first, end) + regularGrid.labelGap + (int) std::ceil(widest);
}

ShortcutSheetLook::Layout ShortcutSheetLook::layout(juce::Rectangle<int> area, const std::vector<Row>& rows) const
{
    // This has to be set before grid() is called, and it outlasts this call although the method is
    // const.
    compact = area.getHeight() < compactThreshold;
    const auto& g = grid();
    const int allowance = g.scrollBarWidth + 2;
    // The floor keeps room for one heading and one row, so in a very low area the card can be
    // taller than the area itself.
    const int available = std::max(g.firstHeadingHeight + g.rowHeight,
                                   (int) ((float) area.getHeight() * g.heightFraction) - g.titleHeight - g.footerGap
                                       - 2 * g.endPadding - g.footerHeight);

    const auto gs = groups(rows);
    const int total = (int) rows.size();

    struct Column
    {
        int x = 0, width = 0, keysWidth = 0;
        size_t firstGroup = 0, endGroup = 0;
    };
    std::vector<Column> columns;
    int contentWidth = 0;

    if (gs.size() >= 2)
    {
        const auto split = balance(rows, g);
        const auto s = (size_t) split.secondColumnGroup;
        const int secondStart = s > 0 && s < gs.size() ? gs[s].first : total;
        const int leftWidth = columnWidth(rows, 0, secondStart), rightWidth = columnWidth(rows, secondStart, -1);
        // The scroll bar's share is added only if the taller column will overflow, so that two
        // columns aren't chosen and then found too wide.
        const int width = leftWidth + rightWidth + 2 * g.sidePadding + g.columnGap
                          + (std::max(split.leftHeight, split.rightHeight) > available ? allowance : 0);
        if (s > 0 && width <= area.getWidth() - 60)
        {
            columns.push_back({ 0, leftWidth, keysColumnWidth(rows, 0, secondStart), 0, s });
            columns.push_back({ g.columnGap + leftWidth, rightWidth, keysColumnWidth(rows, secondStart, -1), s, gs.size() });
            contentWidth = leftWidth + g.columnGap + rightWidth;
        }
    }

    int contentHeight = 0;
    if (columns.empty())
    {
        contentHeight = runHeight(gs, 0, gs.size(), g);
        // The two rules meet at 340, where 340 - 60 is also 280. The allowance and side padding
        // taken off below are added back to the card's width at the end, so the card keeps this
        // width with or without a scroll bar.
        int width = area.getWidth() < 340 ? 280 : std::min(g.singleColumnWidth, area.getWidth() - 60);
        if (contentHeight > available)
            width -= allowance;
        width -= 2 * g.sidePadding;
        columns.push_back({ 0, width, keysColumnWidth(rows, 0, -1), 0, gs.size() });
        contentWidth = width;
    }
    else
        for (const auto& c : columns)
            contentHeight = std::max(contentHeight, runHeight(gs, c.firstGroup, c.endGroup, g));

    Layout result;
    for (const auto& c : columns)
    {
        int y = 0;
        for (size_t i = c.firstGroup; i < c.endGroup; ++i)
        {
            const bool first = i == c.firstGroup;
            const int h = first ? g.firstHeadingHeight : g.headingHeight;
            // Row -1 marks a heading; other entries carry an index into the rows. Positions count
            // from the top left of the list, not of the card.
            result.placed.push_back({ -1, gs[i].title, first, { c.x, y, c.width, h }, 0 });
            y += h;
            for (int r = 0; r < gs[i].count; ++r)
            {
                result.placed.push_back({ gs[i].first + r, {}, false, { c.x, y, c.width, g.rowHeight }, c.keysWidth });
                y += g.rowHeight;
            }
        }
    }

    int visible = contentHeight, used = 0;
    if (contentHeight > available)
    {
        used = allowance;
        int bottom = 0;
        // An overflowing list is cut at the last row that fits whole. With a first heading of 20,
        // rows of 24 and 100 available, row bottoms fall at 44, 68, 92 and 116, so 92 stays
        // visible. Headings are ignored, so the view doesn't end on one.
        for (const auto& p : result.placed)
            if (p.row >= 0 && p.bounds.getBottom() <= available)
                bottom = std::max(bottom, p.bounds.getBottom());
        visible = std::max(bottom, g.firstHeadingHeight + g.rowHeight);
    }

    const int width = contentWidth + used + 2 * g.sidePadding;
    const int height = g.titleHeight + visible + 2 * g.endPadding + g.footerGap + g.footerHeight;
    result.card = { area.getX() + (area.getWidth() - width) / 2, area.getY() + (area.getHeight() - height) / 2, width, height };
    result.viewport = { result.card.getX() + g.sidePadding, result.card.getY() + g.endPadding + g.titleHeight,
                        contentWidth + used, visible };
    result.listWidth = contentWidth;
    result.listHeight = contentHeight;
    return result;
}

void ShortcutSheetLook::paintSheet(juce::Graphics& g, juce::Rectangle<int> bounds, juce::Rectangle<int> sheet)
{
    // Repeats layout's test on the height, so bounds needs the same height as the area given to
    // layout or the text won't match the card's paddings.
    const auto& grid = bounds.getHeight() < compactThreshold ? compactGrid : regularGrid;
    const int alpha = (int) std::lround(grid.scrimOpacity * 255.0f);
    g.setColour(juce::Colours::black.withAlpha((juce::uint8) std::clamp(alpha, 0, 255)));
    g.fillRect(bounds);

    cards::slab(g, sheet.toFloat());

    const int innerWidth = std::max(0, sheet.getWidth() - 2 * grid.sidePadding);
    g.setColour(theme.text);
    g.setFont(sheetFont(15.0f, true));
    g.drawText("Keyboard shortcuts", sheet.getX() + grid.sidePadding, sheet.getY() + grid.endPadding, innerWidth,
               std::max(0, grid.titleHeight - 8), juce::Justification::centredLeft, true);

    // The band reaches down to the sheet's edge, but the text uses only its upper part, leaving
    // endPadding empty below.
    const int band = std::min(sheet.getHeight(), grid.endPadding + grid.footerHeight);
    g.setColour(theme.muted);
    g.setFont(sheetFont(12.0f, false));
    g.drawText("Esc or click outside to close", sheet.getX() + grid.sidePadding, sheet.getBottom() - band, innerWidth,
               std::max(0, band - grid.endPadding), juce::Justification::centredLeft, true);
}

void ShortcutSheetLook::paintSection(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, bool first)
{
    const auto& grid = this->grid();
    if (! first)
    {
        g.setColour(theme.hairline);
        g.fillRect(juce::Rectangle<float>(area.getX(), area.getY() + (float) (grid.rowHeight / 2), area.getWidth(), 1.0f));
    }
    g.setColour(theme.updateInk(false, false).withAlpha((juce::uint8) 0xff));
    g.setFont(sheetFont(13.0f, true));
    // The title sits in the lowest row's height of the heading; any extra height becomes space
    // above it. With a heading of 40 and rows of 24, the line is at 12 and the text band runs from
    // 16 to 40.
    const float band = std::min(area.getHeight(), (float) grid.rowHeight);
    const auto text = area.withTop(area.getBottom() - band).toNearestInt();
    g.drawText(cards::sentence(title), text, juce::Justification::centredLeft, true);
}

void ShortcutSheetLook::paintRow(juce::Graphics& g, juce::Rectangle<int> area, int keysWidth, const Row& row)
{
    g.setFont(sheetFont(13.0f, false));
    g.setColour(theme.muted.interpolatedWith(theme.textSecondary, theme.mutedMix));
    // Stopping 8 pixels short keeps long key text from touching the label.
    g.drawText(cards::plainKeys(row.keyText), area.getX(), area.getY(), std::max(0, keysWidth - 8), area.getHeight(),
               juce::Justification::centredLeft, true);
    g.setColour(theme.text);
    g.drawText(cards::plainLabel(row.description), area.getX() + keysWidth, area.getY(),
               std::max(0, area.getWidth() - keysWidth), area.getHeight(), juce::Justification::centredLeft, true);
}

// Hides rows that the list's top or bottom edge cuts through, by painting slab colour over the
// part still showing. It has to be drawn after the rows. Positions are reckoned as one first
// heading followed by steps of the row height.
void ShortcutSheetLook::paintOverList(juce::Graphics& g, juce::Rectangle<int> sheet, juce::Rectangle<int> list,
                                      int scrollY, int contentHeight)
{
    const auto& grid = this->grid();
    const int first = grid.firstHeadingHeight, row = grid.rowHeight;
    const float sheetHeight = sheet.getHeight() < 2 ? 1.0f : (float) sheet.getHeight();
    // The colour depends on the position within the whole sheet, so a cover continues the sheet's
    // gradient instead of starting its own.
    const auto slabAt = [&](float y)
    {
        return juce::Colour(cards::slabTop).interpolatedWith(juce::Colour(cards::slabBottom),
                                                             std::clamp((y - (float) sheet.getY()) / sheetHeight, 0.0f, 1.0f));
    };
    const auto cover = [&](int top, int height)
    {
        g.setGradientFill(juce::ColourGradient::vertical(slabAt((float) top), (float) top, slabAt((float) (top + height)),
                                                         (float) (top + height)));
        g.fillRect(list.getX(), top, list.getWidth(), height);
    };

    const int bottomEdge = scrollY + list.getHeight();
    if (bottomEdge < contentHeight)
    {
        // With a first heading of 20, rows of 24, a list 92 high and a scroll of 10, the bottom
        // edge is at 102 and (102 - 20) % 24 = 10 pixels of a cut row are covered.
        const int cut = bottomEdge > first ? (bottomEdge - first) % row : bottomEdge % first;
        if (cut > 0)
            cover(list.getBottom() - cut, cut);
    }
    if (scrollY >= 1)
    {
        // Here the remainder is the part already scrolled away, so the cover takes the rest: at a
        // scroll of 30, (30 - 20) % 24 = 10 are gone and 14 are covered. At exactly 20 the heading
        // has just left and nothing is covered.
        const int hidden = scrollY > first ? (scrollY - first) % row : scrollY % first;
        if (hidden >= 1)
        {
            const int rest = std::max(0, (scrollY >= first ? row : first) - hidden);
            cover(list.getY(), rest);
        }
    }
}

void ShortcutSheetLook::dressScrollBar(juce::ScrollBar& bar)
{
    bar.setColour(juce::ScrollBar::thumbColourId, theme.muted.withAlpha((juce::uint8) 0x80));
    // A clear track and background let the sheet show through behind the thumb.
    bar.setColour(juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    bar.setColour(juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
}

} // namespace tamrel::family
