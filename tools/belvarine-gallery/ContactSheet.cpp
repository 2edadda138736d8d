/*
 * Builds the sheet in two passes. The first only measures: it collects each picture's position and
 * each header's y while the sheet's width and height grow. The second creates an image of exactly
 * that size and draws the title, headers, pictures and captions into it. A group is a run of
 * neighbouring shots with equal names, so shots of one group must be adjacent to share a header.
 */
#include "ContactSheet.h"

#include <algorithm>

#include "loomkit/glass/BrandFont.h"
#include "loomkit/glass/GlassPalette.h"

namespace belvarine::gallery
{
namespace
{

constexpr int padding = 24;
constexpr int gap = 18;
constexpr int captionHeight = 18;
constexpr int headerHeight = 26;
constexpr int maxRowWidth = 2400;

struct Placed
{
    juce::Image image;
    juce::String caption;
    juce::Point<int> at;
};

struct Header
{
    juce::String text;
    int y = 0;
};

} // namespace

juce::Image ContactSheet::compose(const std::vector<Shot>& shots, const juce::String& title)
{
    const auto captionFont = loomkit::brandFont(11.0f, false);
    const auto headerFont = loomkit::brandFont(13.0f, true).withExtraKerningFactor(0.08f);
    const auto titleFont = loomkit::brandFont(18.0f, true).withExtraKerningFactor(0.1f);

    std::vector<Placed> placed;
    std::vector<Header> headers;
    // The title box takes y 24 to 50, so the first header starts at 58 with 8 pixels clear.
    int y = padding + 34;
    int sheetWidth = 0;

    // One row of pictures, wrapped at maxRowWidth; returns the y below it.
    const auto layRow = [&](const std::vector<std::pair<juce::Image, juce::String>>& cells, int top)
    {
        int x = padding;
        int rowHeight = 0;
        for (const auto& [image, caption] : cells)
        {
            const int cellWidth = std::max(image.getWidth(), captionFont.getStringWidth(caption) + 4);
            // The test on x keeps a picture wider than the limit in an empty row instead of
            // leaving a blank row above it.
            if (x > padding && x + cellWidth > maxRowWidth)
            {
                top += rowHeight + captionHeight + gap;
                x = padding;
                rowHeight = 0;
            }
            placed.push_back({ image, caption, { x, top } });
            x += cellWidth + gap;
            rowHeight = std::max(rowHeight, image.getHeight());
            // x already includes the gap after this cell, which gives way to the right margin: one
            // cell of 104 leaves x at 146 and needs a sheet of 152.
            sheetWidth = std::max(sheetWidth, x - gap + padding);
        }
        return top + rowHeight + captionHeight + gap;
    };

    for (size_t first = 0; first < shots.size();)
    {
        size_t last = first;
        while (last < shots.size() && shots[last].group == shots[first].group)
            ++last;

        headers.push_back({ shots[first].group.toUpperCase(), y });
        y += headerHeight;

        std::vector<std::pair<juce::Image, juce::String>> normal, doubled;
        for (size_t i = first; i < last; ++i)
        {
            normal.emplace_back(shots[i].normal, shots[i].state);
            doubled.emplace_back(shots[i].doubled, shots[i].state + " @2x");
        }
        y = layRow(normal, y);
        y = layRow(doubled, y);
        y += 10;
        first = last;
    }

    // The minimum of 640 also gives an empty list of shots a sheet with its title.
    juce::Image sheet(juce::Image::ARGB, std::max(sheetWidth, 640), y + padding, true);
    juce::Graphics g(sheet);
    g.fillAll(loomkit::glass::field);

    g.setColour(loomkit::glass::textHi);
    g.setFont(titleFont);
    g.drawText(title, padding, padding, sheet.getWidth() - 2 * padding, 26, juce::Justification::centredLeft);

    for (const auto& header : headers)
    {
        g.setColour(loomkit::glass::lineSoft);
        g.fillRect(padding, header.y, sheet.getWidth() - 2 * padding, 1);
        g.setColour(loomkit::colours::accent);
        g.setFont(headerFont);
        g.drawText(header.text, padding, header.y + 4, sheet.getWidth() - 2 * padding, headerHeight - 8,
                   juce::Justification::centredLeft);
    }

    g.setFont(captionFont);
    for (const auto& item : placed)
    {
        g.drawImageAt(item.image, item.at.x, item.at.y);
        g.setColour(loomkit::glass::textMid);
        // The width repeats the layout's formula so that a caption stays inside its cell, and its
        // 14 pixels of height fit the 18 reserved below the picture.
        g.drawText(item.caption, item.at.x, item.at.y + item.image.getHeight() + 2,
                   std::max(item.image.getWidth(), captionFont.getStringWidth(item.caption) + 4), captionHeight - 4,
                   juce::Justification::centredLeft);
    }

    return sheet;
}

} // namespace belvarine::gallery
