// Popup menus drawn row by row as the framework lays them out: a popup cannot be shown
// without a display, so the gallery paints its rows with the look that would draw it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace belvarine::gallery
{
struct MenuRow
{
    juce::String text, shortcut;
    bool separator = false, header = false, enabled = true, highlighted = false, ticked = false, submenu = false;
    int height = 0;
};

// The rows of a real menu, each measured by the look (standardHeight as the menu's option).
std::vector<MenuRow> menuRows(juce::LookAndFeel& look, const juce::PopupMenu& menu, int standardHeight = -1);

// Measures rows made by hand; returns the widest row's width.
int measureMenuRows(juce::LookAndFeel& look, std::vector<MenuRow>& rows);

int menuRowsHeight(const std::vector<MenuRow>& rows);

// The rows one under another from (x, y), each `width` wide.
void drawMenuRows(juce::Graphics& g, juce::LookAndFeel& look, const std::vector<MenuRow>& rows, int x, int y, int width);

} // namespace belvarine::gallery
