#pragma once

#include "family/Theme.h"
#include "loomkit/ui/ShortcutSheetLook.h"

#include <vector>

namespace tamrel::family
{

// The family's keyboard shortcut sheet: a slab centred over the dimmed editor, sections in
// one or two balanced columns, and a list that scrolls by whole rows. Below 540 pixels of
// height it uses a compact grid.
class ShortcutSheetLook : public loomkit::ui::ShortcutSheetLook
{
public:
    using Row = loomkit::ui::ShortcutSet::Row;

    struct Grid
    {
        int sidePadding, endPadding, titleHeight, footerHeight, rowHeight, firstHeadingHeight, headingHeight;
        int columnGap, labelGap, singleColumnWidth, scrollBarWidth, keysPadding;
        float heightFraction;
        int footerGap;
        float scrimOpacity;
    };

    struct Group
    {
        juce::String title;
        int first = 0;
        int count = 0;
    };

    struct Split
    {
        int secondColumnGroup = 0;
        int leftLines = 0, rightLines = 0;
        int leftHeight = 0, rightHeight = 0;
    };

    static constexpr Grid standardRegular { 26, 18, 34, 22, 24, 30, 48, 40, 12, 600, 6, 20, 0.8f, 0, 0.55f };
    static constexpr Grid standardCompact { 26, 10, 26, 16, 20, 20, 40, 40, 12, 600, 6, 20, 0.92f, 10, 0.55f };
    static constexpr int standardThreshold = 540;

    explicit ShortcutSheetLook(const Theme& theme);
    // The same look with grids and a threshold of the owner's (the product passes the standard ones).
    ShortcutSheetLook(const Grid& regular, const Grid& compact, int compactBelow, const Theme& theme, bool compactNow);

    // The light changed: a new theme (the standard one with the new accent).
    void setTheme(const Theme& newTheme) { theme = newTheme; }
    const Theme& getTheme() const noexcept { return theme; }
    ~ShortcutSheetLook() override;

    Layout layout(juce::Rectangle<int> area, const std::vector<Row>& rows) const override;
    int scrollBarWidth() const override;
    void paintSheet(juce::Graphics& g, juce::Rectangle<int> bounds, juce::Rectangle<int> sheet) override;
    void paintSection(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, bool first) override;
    void paintRow(juce::Graphics& g, juce::Rectangle<int> area, int keysWidth, const Row& row) override;
    void paintOverList(juce::Graphics& g, juce::Rectangle<int> sheet, juce::Rectangle<int> list, int scrollY,
                       int contentHeight) override;
    void dressScrollBar(juce::ScrollBar& bar) override;

    static std::vector<Group> groups(const std::vector<Row>& rows);
    static Split balance(const std::vector<Row>& rows, const Grid& grid);
    // Widths of a run of rows [first, end); a negative end runs to the last row.
    int columnWidth(const std::vector<Row>& rows, int first, int end) const;
    int keysColumnWidth(const std::vector<Row>& rows, int first, int end) const;

    bool isCompact() const noexcept { return compact; }

private:
    const Grid& grid() const noexcept { return compact ? compactGrid : regularGrid; }

    Grid regularGrid, compactGrid;
    int compactThreshold;
    Theme theme;
    mutable bool compact; // chosen by the last layout
};

} // namespace tamrel::family
