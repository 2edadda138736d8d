/*
 * Shows shortcut rows on a card laid over a parent component, with a scrolling list inside. show
 * creates or reuses the sheet, copies the rows and sizes it; resized places the card, viewport and
 * list, and painting and hit testing read that geometry. When a look is set, layout and drawing go
 * to it. Otherwise walkRows gives the same row positions to the height calculation and to the
 * list's painting. Escape and clicks outside the card both end in close.
 */
#include "loomkit/ui/ShortcutSheet.h"

#include "loomkit/glass/BrandFont.h"
#include "loomkit/glass/GlassPalette.h"

#include <cmath>
#include <optional>

namespace loomkit::ui
{
namespace
{

constexpr int firstHeaderHeight = 24;
constexpr int laterHeaderHeight = 34; // 10 px of space, then the header
constexpr int rowHeight = 25;
constexpr int scrollBarThickness = 8;

const juce::Colour backdrop { 0x8c000000 };
const juce::Colour cardShadow { 0x80000000 };
const juce::Colour cardTop { 0xfb1f2126 };
const juce::Colour cardBottom { 0xfb0b0d11 };
const juce::Colour cardHighlight { 0x0ef2f5f8 };

juce::Font titleFont() { return loomkit::brandFont(11.0f, true).withExtraKerningFactor(0.22f); }
juce::Font footerFont() { return loomkit::brandFont(9.5f, true).withExtraKerningFactor(0.1f); }
juce::Font sectionFont() { return loomkit::brandFont(9.5f, true).withExtraKerningFactor(0.18f); }
juce::Font plainKeyFont() { return loomkit::brandFont(11.5f, false); }
juce::Font capFont() { return loomkit::brandFont(9.5f, true).withExtraKerningFactor(0.08f); }
juce::Font descriptionFont() { return loomkit::brandFont(13.0f, false); }

// Words such as "wheel" or "+" are written out; everything else is a key cap.
bool isPlainToken(const juce::String& token)
{
    // One lower-case letter is enough, so the case of the key text decides its drawing: "CTRL"
    // gets a cap, "Ctrl" would be written out.
    return token.isEmpty() || token == "+" || token.containsAnyOf("abcdefghijklmnopqrstuvwxyz");
}

juce::StringArray tokensOf(const juce::String& keyText)
{
    juce::StringArray tokens;
    // No quote characters are given, so a shortcut on a quote key remains an ordinary token.
    tokens.addTokens(keyText, " ", "");
    return tokens;
}

float capWidthFor(const juce::String& token)
{
    // Leaves 6 px on each side of the centred label.
    return capFont().getStringWidthFloat(token) + 12.0f;
}

float keysTextWidth(const juce::String& keyText)
{
    float x = 0.0f;
    // Has to advance exactly as the list's paint does, or descriptions would no longer clear the
    // keys. A cap with a 20 px label counts 20 + 12 + 4 = 36.
    for (const auto& token : tokensOf(keyText))
        x += (isPlainToken(token) ? plainKeyFont().getStringWidthFloat(token) : capWidthFor(token)) + 4.0f;
    return x;
}

// Walks the rows as the list lays them out: calls `header` for each new
// section and `row` for each row, with the y where each starts.
template <typename Header, typename RowFn>
int walkRows(const std::vector<ShortcutSet::Row>& rows, Header&& header, RowFn&& row)
{
    int y = 0;
    // Empty at first, so the first row opens a header even when its section is an empty string.
    std::optional<juce::String> previous;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Compares with the row just before, so a section that comes back later gets a second
        // header.
        if (!previous || *previous != rows[i].section)
        {
            // The first header sits at 0 and takes no gap. Two sections of one row each put
            // headers at 0 and 59 and rows at 24 and 83, for a height of 108.
            if (y > 0)
                y += laterHeaderHeight - firstHeaderHeight;
            header(rows[i].section, y);
            y += firstHeaderHeight;
        }
        previous = rows[i].section;
        row(rows[i], y);
        y += rowHeight;
    }
    return y;
}

} // namespace

ShortcutSheet::ShortcutSheet()
{
    setTitle("Keyboard shortcuts");
    setDescription("The plugin's shortcut and gesture guide");
    // Lets show give the sheet the keyboard focus, which is how Escape reaches keyPressed.
    setWantsKeyboardFocus(true);
    setTooltip(juce::String::fromUTF8(
        "KEYBOARD SHORTCUTS \xe2\x80\x94 gesture and key guide; Esc or click outside closes"));

    // The list is a member, so the viewport is told not to delete it.
    viewport.setViewedComponent(&list, false);
    viewport.setScrollBarsShown(true, false, false, false);
    viewport.setScrollBarThickness(scrollBarThickness);
    auto& bar = viewport.getVerticalScrollBar();
    bar.setColour(juce::ScrollBar::thumbColourId, loomkit::glass::textFaint);
    bar.setColour(juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    bar.setColour(juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(viewport);
}

ShortcutSheet::~ShortcutSheet()
{
    // Detaches the list first, so the viewport holds no pointer to it while the members are
    // destroyed.
    viewport.setViewedComponent(nullptr, false);
}

void ShortcutSheet::show(juce::Component& parent, std::unique_ptr<ShortcutSheet>& holder, const ShortcutSet& set,
                         std::shared_ptr<ShortcutSheetLook> look)
{
    // The caller owns the sheet through holder. It is added hidden and reused by later calls until
    // the caller resets holder.
    if (holder == nullptr)
    {
        holder = std::make_unique<ShortcutSheet>();
        parent.addChildComponent(*holder);
    }
    auto& sheet = *holder;

    // A null look keeps the one set earlier.
    if (look != nullptr && look != sheet.look)
    {
        // This may destroy the previous look, so the list's raw pointer must be moved to the new
        // one straight after.
        sheet.look = std::move(look);
        sheet.list.look = sheet.look.get();
        sheet.look->dressScrollBar(sheet.viewport.getVerticalScrollBar());
        const auto width = sheet.look->scrollBarWidth();
        sheet.viewport.setScrollBarThickness(width >= 1 ? width : 0); // 0: the look-and-feel's default
        if (sheet.getWidth() > 0)
            sheet.resized();
        sheet.repaint();
    }

    sheet.setBounds(0, 0, parent.getWidth(), parent.getHeight());

    if (&sheet.list.rows != &set.rows)
        sheet.list.rows = set.rows;
    // setBounds calls resized only when the size changes; reopening at the same size with other
    // rows needs this explicit pass.
    if (sheet.getWidth() > 0)
        sheet.resized();

    sheet.setVisible(true);
    sheet.toFront(false);
    if (sheet.isShowing())
        sheet.grabKeyboardFocus();
}

int ShortcutSheet::contentHeight(const std::vector<ShortcutSet::Row>& rows)
{
    // Empty callbacks leave just the walk, so the height always agrees with the positions used for
    // painting.
    return walkRows(rows, [](const juce::String&, int) {}, [](const ShortcutSet::Row&, int) {});
}

int ShortcutSheet::keysWidthFor(const std::vector<ShortcutSet::Row>& rows)
{
    float widest = 0.0f;
    for (const auto& row : rows)
        widest = std::max(widest, keysTextWidth(row.keyText));
    // Rounded up, then held between 110 and 240: a widest text of 87.3 px gives 110, one of 150.2
    // gives 151.
    return juce::jlimit(110, 240, static_cast<int>(std::ceil(widest)));
}

void ShortcutSheet::resized()
{
    if (look != nullptr)
    {
        auto laidOut = look->layout(getLocalBounds(), list.rows);
        card = laidOut.card;
        // The placed items hold indices into the rows passed to layout, so new rows need a new
        // layout before the next paint.
        list.placed = std::move(laidOut.placed);
        viewport.setBounds(laidOut.viewport);
        list.setSize(laidOut.listWidth, laidOut.listHeight);
        return;
    }

    const auto w = getWidth();
    const auto h = getHeight();
    const auto content = contentHeight(list.rows);
    // The card is 280 to 620 px wide; a 500 px sheet gives 500 - 60 = 440.
    const auto cardWidth = std::min(std::max(w, 340), 680) - 60;
    // The 76 px are 40 above the viewport, 32 below it and the list's 4 extra. With content 108 in
    // a 600 px sheet the card is 184 high, and viewport and list are both 112, so nothing scrolls.
    // Content of 1000 is capped at 480, which leaves a 408 px viewport that scrolls. The minimum
    // of 97 keeps one 25 px row visible.
    const auto cardHeight = std::max(std::min(content + 76, static_cast<int>(0.8 * h)), 97);
    card = { (w - cardWidth) / 2, (h - cardHeight) / 2, cardWidth, cardHeight };

    viewport.setBounds(card.getX() + 22, card.getY() + 40, card.getWidth() - 44, card.getHeight() - 72);
    list.keysWidth = keysWidthFor(list.rows);
    // Room for the scroll bar is taken off whether or not it shows, so the row width does not
    // depend on the number of rows. A 440 px card gives 396 - 8 - 2 = 386.
    list.setSize(std::max(viewport.getWidth() - viewport.getScrollBarThickness(), 52) - 2, content + 4);
}

void ShortcutSheet::parentSizeChanged()
{
    // Keeps the backdrop covering the whole parent; a changed size leads on to resized.
    if (auto* parent = getParentComponent())
        setBounds(0, 0, parent->getWidth(), parent->getHeight());
}

void ShortcutSheet::paint(juce::Graphics& g)
{
    if (look != nullptr)
    {
        look->paintSheet(g, getLocalBounds(), card);
        return;
    }

    g.fillAll(backdrop);

    const auto c = card.toFloat();
    juce::Path path;
    path.addRoundedRectangle(c, 10.0f);
    // Drawn before the card, whose nearly opaque fill then hides the part of the shadow beneath
    // it.
    juce::DropShadow(cardShadow, 22, { 0, 8 }).drawForPath(g, path);

    g.setGradientFill(juce::ColourGradient::vertical(cardTop, c.getY(), cardBottom, c.getBottom()));
    g.fillPath(path);
    g.setColour(cardHighlight);
    g.fillRect(juce::Rectangle<float>(c.getX() + 6.0f, c.getY() + 0.8f, c.getWidth() - 12.0f, 1.0f));
    g.setColour(loomkit::glass::line);
    g.strokePath(path, juce::PathStrokeType(1.0f));

    g.setColour(loomkit::glass::textDim);
    g.setFont(titleFont());
    // The title box ends 40 px below the card's top, where the viewport begins: 40 - 14 = 26 px
    // high.
    g.drawText("KEYBOARD SHORTCUTS",
               juce::Rectangle<int>(card.getX() + 22, card.getY() + 14, std::max(card.getWidth() - 44, 0),
                                    std::min(std::max(card.getHeight(), 14), 40) - 14),
               juce::Justification::centredLeft, true);

    // The viewport ends 32 px above the card's bottom. The text gets the upper 18 of these,
    // leaving a 14 px margin.
    const auto footerSpace = std::min(card.getHeight(), 32);
    g.setColour(loomkit::glass::textFaint);
    g.setFont(footerFont());
    g.drawText("ESC OR CLICK OUTSIDE TO CLOSE",
               juce::Rectangle<int>(card.getX() + 22, card.getY() + card.getHeight() - footerSpace,
                                    std::max(card.getWidth() - 44, 0), std::max(footerSpace - 14, 0)),
               juce::Justification::centredLeft, true);
}

void ShortcutSheet::paintOverChildren(juce::Graphics& g)
{
    if (look == nullptr)
        return;
    // Runs after the list has been painted, so the look can draw on top of it. The area uses the
    // list's width, not the viewport's, and the scroll offset tells the look which part is in
    // view.
    const auto v = viewport.getBounds();
    look->paintOverList(g, card, { v.getX(), v.getY(), std::max(list.getWidth(), 0), v.getHeight() },
                        viewport.getViewPositionY(), list.getHeight());
}

void ShortcutSheet::close()
{
    // Hidden before the callback, since the sheet may be gone afterwards.
    setVisible(false);
    if (onClose)
        onClose(); // may delete the sheet: nothing may follow
}

void ShortcutSheet::mouseDown(const juce::MouseEvent& e)
{
    // Both the position and the card are in the sheet's coordinates; a click on the bare card does
    // nothing.
    if (!card.contains(e.getPosition()))
        close();
}

bool ShortcutSheet::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false; // the parent's key handling decides
    // Only a constant is returned after this, as the callback may have deleted the sheet.
    close();
    return true;
}

void ShortcutSheet::ListComponent::paint(juce::Graphics& g)
{
    if (look != nullptr)
    {
        const auto clip = g.getClipBounds();
        for (const auto& item : placed)
        {
            if (item.bounds.isEmpty() || !item.bounds.intersects(clip))
                continue;
            // A negative row marks a section header. Other values index the rows and are checked
            // against the current count, because the items come from an earlier layout.
            if (item.row < 0)
                look->paintSection(g, item.bounds.toFloat(), item.title, item.first);
            else if (static_cast<size_t>(item.row) < rows.size())
                look->paintRow(g, item.bounds, item.keysWidth, rows[static_cast<size_t>(item.row)]);
        }
        return;
    }

    const auto width = getWidth();
    walkRows(
        rows,
        [&](const juce::String& section, int y) {
            const auto title = section.toUpperCase();
            const auto font = sectionFont();
            const auto listWidth = static_cast<float>(width);
            const auto box = std::min(font.getStringWidthFloat(title) + 2.0f, listWidth);
            g.setFont(font);
            g.setColour(loomkit::glass::textDim);
            g.drawText(title, juce::Rectangle<float>(0.0f, static_cast<float>(y), box, firstHeaderHeight),
                       juce::Justification::centredLeft, true);
            // Whatever the title leaves free, less an 8 px gap, becomes a rule. In a 386 px list a
            // 60 px title has a box of 62, and the rule runs from 70 to 386.
            const auto rest = listWidth - box;
            const auto gap = std::min(rest, 8.0f);
            if (rest - gap > 1.0f)
            {
                g.setColour(loomkit::glass::lineSoft);
                // The offset of 11.5 centres a 1 px rule in the 24 px header.
                g.fillRect(juce::Rectangle<float>(box + gap, static_cast<float>(y) + 11.5f, rest - gap, 1.0f));
            }
        },
        [&](const ShortcutSet::Row& row, int y) {
            const auto top = static_cast<float>(y);
            float x = 0.0f;
            for (const auto& token : tokensOf(row.keyText))
            {
                if (isPlainToken(token))
                {
                    const auto font = plainKeyFont();
                    const auto w = font.getStringWidthFloat(token);
                    g.setFont(font);
                    g.setColour(loomkit::glass::textDim);
                    g.drawText(token, juce::Rectangle<float>(x, top, w + 2.0f, static_cast<float>(rowHeight)),
                               juce::Justification::centredLeft, false);
                    x += w + 4.0f;
                }
                else
                {
                    const auto capWidth = capWidthFor(token);
                    const juce::Rectangle<float> cap(x, top + 3.5f, capWidth, 17.0f);
                    g.setColour(loomkit::glass::chip);
                    g.fillRoundedRectangle(cap, 4.0f);
                    g.setColour(loomkit::glass::line);
                    // Inset by half a pixel, so the 1 px stroke falls inside the cap's edge and
                    // not across it.
                    g.drawRoundedRectangle(juce::Rectangle<float>(x + 0.5f, top + 4.0f, std::max(capWidth - 1.0f, 0.0f),
                                                                  16.0f),
                                           4.0f, 1.0f);
                    g.setFont(capFont());
                    g.setColour(loomkit::glass::textMid);
                    g.drawText(token, cap, juce::Justification::centred, false);
                    x += capWidth + 4.0f;
                }
            }

            g.setFont(descriptionFont());
            g.setColour(loomkit::glass::textMid);
            // Descriptions share one left edge, 14 px past the key column. With keysWidth 151 in a
            // 386 px list they start at 165 and have 221 px.
            g.drawText(row.description,
                       juce::Rectangle<int>(keysWidth + 14, y, std::max(width - keysWidth - 14, 0), rowHeight),
                       juce::Justification::centredLeft, true);
        });
}

} // namespace loomkit::ui
