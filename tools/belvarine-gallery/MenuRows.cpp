/*
 * Turns a popup menu into plain row records, measures them and paints them with a given look.
 * Heights must be filled in before the total or the drawing is asked for, since both simply add
 * them up. Rows come from a real menu through menuRows or are built by hand and passed to
 * measureMenuRows.
 */
#include "MenuRows.h"

#include <algorithm>

namespace belvarine::gallery
{
std::vector<MenuRow> menuRows(juce::LookAndFeel& look, const juce::PopupMenu& menu, int standardHeight)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        // The shortcut and the highlight are not taken from the item and keep their defaults.
        MenuRow row;
        row.text = item.text;
        row.separator = item.isSeparator;
        row.header = item.isSectionHeader;
        row.enabled = item.isEnabled;
        row.ticked = item.isTicked;
        row.submenu = item.subMenu != nullptr;
        int w = 0;
        look.getIdealPopupMenuItemSize(item.text, item.isSeparator, standardHeight, w, row.height);
        rows.push_back(row);
    }
    return rows;
}

int measureMenuRows(juce::LookAndFeel& look, std::vector<MenuRow>& rows)
{
    // Stays 0 when there are no rows.
    int widest = 0;
    for (auto& row : rows)
    {
        int w = 0;
        // As the framework measures an item: its text and its shortcut, three spaces apart.
        const auto measured = row.shortcut.isEmpty() ? row.text : row.text + "   " + row.shortcut;
        look.getIdealPopupMenuItemSize(measured, row.separator, -1, w, row.height);
        widest = std::max(widest, w);
    }
    return widest;
}

int menuRowsHeight(const std::vector<MenuRow>& rows)
{
    int height = 0;
    for (const auto& row : rows)
        height += row.height;
    return height;
}

void drawMenuRows(juce::Graphics& g, juce::LookAndFeel& look, const std::vector<MenuRow>& rows, int x, int y, int width)
{
    for (const auto& row : rows)
    {
        const juce::Rectangle<int> area { x, y, width, row.height };
        // Headers have their own drawing call, so their enabled, ticked and highlighted flags have
        // no effect.
        if (row.header)
            look.drawPopupMenuSectionHeader(g, area, row.text);
        else
            look.drawPopupMenuItem(g, area, row.separator, row.enabled, row.highlighted, row.ticked, row.submenu,
                                   row.text, row.shortcut, nullptr, nullptr);
        y += row.height;
    }
}

} // namespace belvarine::gallery
