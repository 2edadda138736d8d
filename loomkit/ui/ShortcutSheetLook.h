#pragma once

#include "loomkit/ui/ShortcutSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace loomkit::ui
{

// Lays out and paints a shortcut sheet in a product family's style.
class ShortcutSheetLook
{
public:
    // One section header (row < 0) or one row, in list coordinates.
    struct Placed
    {
        int row = -1;
        juce::String title;
        bool first = false;
        juce::Rectangle<int> bounds;
        int keysWidth = 0;
    };

    struct Layout
    {
        juce::Rectangle<int> card;
        juce::Rectangle<int> viewport; // in the sheet
        int listWidth = 0;
        int listHeight = 0;
        std::vector<Placed> placed;
    };

    virtual ~ShortcutSheetLook() = default;

    virtual Layout layout(juce::Rectangle<int> sheetArea, const std::vector<ShortcutSet::Row>& rows) const = 0;
    // 0 or less: the look-and-feel's default.
    virtual int scrollBarWidth() const = 0;
    virtual void paintSheet(juce::Graphics& g, juce::Rectangle<int> sheetBounds, juce::Rectangle<int> card) = 0;
    virtual void paintSection(juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& title,
                              bool first) = 0;
    virtual void paintRow(juce::Graphics& g, juce::Rectangle<int> bounds, int keysWidth,
                          const ShortcutSet::Row& row) = 0;
    virtual void paintOverList(juce::Graphics& g, juce::Rectangle<int> card, juce::Rectangle<int> visibleList,
                               int scrollY, int listHeight) = 0;
    virtual void dressScrollBar(juce::ScrollBar& bar) = 0;
};

} // namespace loomkit::ui
