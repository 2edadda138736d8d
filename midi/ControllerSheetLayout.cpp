// The controller sheet's layout: a table (list left, devices, sizes and edit block right)
// when the body has room, else one scrolling column. Everything follows the editor's
// scale, clamped to the theme's limits.
#include "midi/ControllerSheet.h"

#include "loomkit/ui/EditorSize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamrel::midi
{
namespace
{
// Places every part of the sheet from the editor's size. resized() derives the scale first, then
// the panel, the body viewport and the row height, and from the room left picks the table or the
// compact column. Both arrangements use the same block methods for list, devices, sizes and edit
// fields; the last three return their bottom edge, which the caller uses to place the next block.
// The rectangles stored along the way are in body coordinates, apart from panelArea and titleArea.
// Keyboard focus feeds back here too, scrolling the focused control into view.
bool sameScale(float a, float b)
{
    const float difference = std::abs(a - b);
    // The tolerance grows with the values, so scales one rounding step apart, such as 1.0 and the
    // next float above it, count as equal and cause no refont. The fixed minimum covers values at
    // or next to zero.
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

void scrollToShow(juce::Viewport& viewport, juce::Rectangle<int> bounds)
{
    const auto view = viewport.getViewArea();
    // Scrolls only as far as needed. With a view from 100 to 300, bounds from 280 to 320 move it
    // to 120; bounds starting at 60 move it to 60. The top edge is tested first.
    if (bounds.getY() < view.getY())
        viewport.setViewPosition(view.getX(), bounds.getY());
    else if (bounds.getBottom() > view.getBottom())
        viewport.setViewPosition(view.getX(), std::max(0, bounds.getBottom() - view.getHeight()));
}
} // namespace

void ControllerSheet::Body::focusOfChildComponentChanged(FocusChangeType)
{
    // Focus changes arrive even while the sheet is being destroyed, when its layout must no longer
    // be used.
    if (sheet.tearingDown)
        return;
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf(focused))
        sheet.revealControl(*focused);
}

void ControllerSheet::resized()
{
    // Turns design units into pixels. It reads look.scale at each call, so it must not be used for
    // this layout before the new scale is stored below.
    const auto r = [this](float v) { return look.r(v); };

    // 1. Scale.
    const auto base = editorSize.baseSize;
    // The tighter of the two directions decides, so the content fits both ways: base 1000 by 600
    // in an editor of 1500 by 750 gives 1.25, not 1.5. A base of zero is raised to 1 to avoid
    // dividing by it.
    const double ratio = std::min(editor.getWidth() / static_cast<double>(std::max(base.x, 1)),
                                  editor.getHeight() / static_cast<double>(std::max(base.y, 1)));
    // Kept so that styleFields() can be told whether the fonts need renewing.
    const float previousScale = look.scale;
    look.scale = juce::jlimit(look.theme.minScale, look.theme.maxScale, static_cast<float>(ratio));

    // 2. Panel.
    const int W = getWidth(), H = getHeight();
    // A sixteenth of the side, at least 8 pixels and then at most 32 units. At scale 1, a width of
    // 960 gives a margin of 32, a panel of min(896, 880) = 880 and a left edge of 40, since the
    // panel is centred in what remains.
    const int marginX = std::min(std::max(W / 16, 8), r(32));
    const int marginY = std::min(std::max(H / 16, 8), r(32));
    const int panelW = std::min(std::max(W - 2 * marginX, 1), r(880));
    const int panelH = std::min(std::max(H - 2 * marginY, 1), r(560));
    panelArea = { (W - panelW) / 2, (H - panelH) / 2, panelW, panelH };

    // 3. Inner columns.
    const int inset = std::min(std::max(panelW / 20, 10), r(24));
    const int innerW = std::max(panelW - 2 * inset, 0);
    const int innerLeft = panelArea.getX() + inset;

    // 4. Title row.
    const int titleH = std::min(std::min(std::max(panelH / 8, 30), r(52)), panelH);
    // Close gets its width first, up to the whole row, and the title takes what is left, possibly
    // nothing.
    const int closeW = std::min(closeWord.idealWidth() + r(8), innerW);
    closeWord.setBounds(innerLeft + innerW - closeW, panelArea.getY(), closeW, titleH);
    titleArea = { innerLeft, panelArea.getY(), innerW - closeW, titleH };

    // 5. Body viewport.
    const int rest = panelH - titleH;
    const int gap = std::min(r(8), rest);
    // The gap below the body is capped by the height left under the title, so the viewport's
    // height cannot become negative.
    bodyViewport.setBounds(innerLeft, panelArea.getY() + titleH, innerW, rest - gap);

    // 6. Scrollbars.
    const int thickness = r(6) < 5 ? 4 : r(6);
    // The thickness follows the scale but stops at 4 pixels: any r(6) below 5 is taken as 4.
    bodyViewport.setScrollBarThickness(thickness);
    deviceViewport.setScrollBarThickness(thickness);
    if (auto* listViewport = list.getViewport())
        listViewport->setScrollBarThickness(thickness);

    // 7. List rows.
    const int rowH = std::max(r(32), 1);
    // Must be settled before either layout runs, because both read the list's row height as their
    // pitch.
    if (list.getRowHeight() != rowH)
        list.setRowHeight(rowH);

    // 8, 9. Text fields.
    styleFields(!sameScale(previousScale, look.scale) || !fieldFontsCurrent);

    // 10. Which layout.
    const int bodyW = innerW;
    const int bodyH = bodyViewport.getHeight();
    // Both limits must hold, and both scale, so a larger editor does not by itself lead to the
    // table. filterRows() and selectParameter() read the flag later to know which viewport
    // scrolls.
    tableMode = bodyW >= r(640) && bodyH >= r(400);

    if (tableMode)
    {
        // The body is exactly as large as its viewport, so the table layout as a whole does not
        // scroll; the list and the devices scroll inside it.
        body->setSize(bodyW, bodyH);
        const int rightW = std::min(r(232), bodyW);
        const int leftW = bodyW - rightW;
        const int columnGap = std::min(r(24), leftW);
        dividerX = leftW - columnGap - 1;
        // Leaves 24 units on either side of the one-pixel divider. At scale 1 a body of 832 gives
        // rightW 232, leftW 600, the divider at 575 and a list of 551. The inner minimum keeps the
        // width from going negative.
        const int listW = leftW - columnGap - std::min(r(24) + 1, leftW - columnGap);

        const int top = std::min(r(20), bodyH);
        layoutTable({ 0, top, listW, bodyH - top }, true, true);

        int sum = 0;
        for (const auto& entry : sizeWords)
            sum += entry.second->idealWidth();
        const int n = static_cast<int>(sizeWords.size());
        // The same test as in layoutSizes(). The two must agree, or the height reserved for the
        // sizes would differ from the height they take.
        const bool twoRows = n >= 2 && r(18) + sum + (n - 1) * r(8) > rightW;
        const int sizesH = r(28) * (twoRows ? 2 : 1);
        const int noteH = sizeNote.isNotEmpty() ? r(20) : 0;
        // The 32 units between the two heights are the Follow/Toggle row. The larger one is the
        // sum in layoutEdit(): 36 + 30 + 96 + 32 + 32 + 32 = 258, with the help line counted in.
        const int editH = (toggleWord.isEnabled() || toggleWord.getToggleState()) ? r(258) : r(226);
        const int fixed = r(20) + sizesH + noteH + editH + 2 * (r(22) + r(36));
        // Devices get the height the other blocks do not need. At scale 1, bodyH 476, one row of
        // sizes, no note and an edit block of 226 make fixed 390; the other 86 pixels hold 3 rows.
        // Below 2 or above 6 the count is clamped, and further devices scroll.
        const int deviceRows = juce::jlimit(2, 6, (bodyH - fixed) / std::max(r(28), 1));

        int y = layoutInput(leftW, r(20), rightW, deviceRows) + r(22);
        y = layoutSizes(leftW, y, rightW) + r(22);
        layoutEdit(leftW, y, rightW);
    }
    else
    {
        int width = bodyW;
        int h = layoutCompact(width);
        if (h > bodyViewport.getHeight())
        {
            // The scrollbar will show: leave it room.
            width = std::max(bodyW - (r(6) + thickness), 1);
            // Narrowing can wrap blocks and so change the height, which is why the whole column is
            // laid out again. layoutCompact() must therefore give the same result however often it
            // runs.
            h = layoutCompact(width);
        }
        // Never shorter than the viewport, so the body covers the visible area even when the
        // content is small.
        body->setSize(width, std::max(h, bodyViewport.getHeight()));
    }

    // 13. Device strip.
    const int stripW = std::max(deviceViewport.getWidth() - (r(4) + thickness), 1);
    int y = 0;
    for (auto& word : deviceWords)
    {
        // Done after the blocks, as layoutInput() sets the viewport width used here. Room for the
        // scrollbar is kept free even when it is not showing, so the words do not shift when
        // devices come and go.
        word->setBounds(0, y, stripW, r(28));
        y += r(28);
    }
    deviceStrip.setSize(stripW, std::max(y, 1));

    // 14. Disabled fields fade.
    for (auto* field : { &ccField, &channelField, &fromField, &toField })
        field->setAlpha(field->isEnabled() ? 1.0f : 0.35f);

    body->repaint();
    repaint();
}

// Colours are applied on every layout, fonts only when refont is set, since that means restyling
// all the text in five fields.
void ControllerSheet::styleFields(bool refont)
{
    const auto& t = look.theme;
    for (auto* field : { &searchField, &ccField, &channelField, &fromField, &toField })
    {
        field->setColour(juce::TextEditor::textColourId, t.ink);
        field->setColour(juce::TextEditor::backgroundColourId, t.well);
        field->setColour(juce::TextEditor::outlineColourId, t.rule);
        field->setColour(juce::TextEditor::focusedOutlineColourId, t.muted);
        field->setColour(juce::TextEditor::highlightColourId, t.faint.withAlpha(static_cast<juce::uint8>(0x73)));
        field->setColour(juce::TextEditor::highlightedTextColourId, t.ink);
        field->setColour(juce::CaretComponent::caretColourId, t.ink);
        if (field->getBorder() != juce::BorderSize<int>(1))
            field->setBorder(juce::BorderSize<int>(1));
        const int left = look.r(field == &searchField ? 12.0f : 8.0f);
        // The indent is compared first so that an unchanged field is left alone; after a change,
        // resized() makes the editor lay out its text with the new indent.
        if (field->getLeftIndent() != left || field->getTopIndent() != 0)
        {
            field->setIndents(left, 0);
            field->resized();
            field->repaint();
        }
        if (refont)
        {
            const auto font = look.font(field == &searchField ? Role::primary : Role::field);
            field->setFont(font);
            // setFont() and the text colour serve text inserted later; text already in the field
            // keeps its old style until it is restyled as a whole.
            field->applyFontToAllText(font);
            field->applyColourToAllText(t.ink);
        }
    }
    // Counts all listed parameters, not the rows that pass the filter.
    searchField.setTextToShowWhenEmpty("Search " + juce::String(parameters.size()) + " controls", t.muted);
    fieldFontsCurrent = true;
}

// Stacks the blocks from the top and returns the full height needed, so that the caller can size
// the body and decide about the scrollbar.
int ControllerSheet::layoutCompact(int width)
{
    const auto r = [this](float v) { return look.r(v); };
    // No columns here, so the negative value marks the divider as absent.
    dividerX = -1;

    int sizesW = r(18);
    for (const auto& entry : sizeWords)
        sizesW += entry.second->idealWidth() + r(12);
    // Sizes and devices share a line only if the devices still get 150 units. At scale 1, five
    // words of 40 make sizesW 18 + 5 * 52 = 278 and needed 452, so a width of 400 stacks them.
    const int needed = r(150) + r(24) + sizesW;

    int y = 0;
    if (needed > width)
    {
        y = layoutSizes(0, r(12), width);
        y = layoutInput(0, y + r(14), width, 3);
    }
    else
    {
        const int a = layoutSizes(0, r(12), sizesW);
        const int b = layoutInput(r(24) + sizesW, r(12), width - (r(24) + sizesW), 3);
        y = std::max(a, b);
    }

    y += r(14);
    const bool withSearch = parameters.size() > 8;
    // Tall enough for every row, so the list itself has nothing to scroll. At scale 1 the extra
    // height is header 24 plus footer 40, and with search another 32 plus a skip of 14. An empty
    // list keeps the room of one row.
    const int tableH = (withSearch ? r(110) : r(64))
                       + std::max(list.getRowHeight(), 1) * std::max(static_cast<int>(rows.size()), 1);
    layoutTable({ 0, y, width, tableH }, false, withSearch);

    y = tableFooterArea.getBottom() + r(12);
    y = layoutEdit(0, y, width);
    return y + r(12);
}

void ControllerSheet::layoutTable(juce::Rectangle<int> area, bool inset, bool withSearch)
{
    const auto r = [this](float v) { return look.r(v); };
    const int x = area.getX(), w = area.getWidth(), h = area.getHeight();
    const int rightInset = inset ? r(12) : 0;
    const int searchW = std::max(w - rightInset, 0);

    int y = area.getY();
    // Counts down the height still free. Each part takes no more than that, so in a short area the
    // list, which comes last, shrinks to nothing first.
    int remaining = h;
    if (withSearch)
    {
        const int searchH = std::min(r(32), h);
        searchField.setBounds(x, y, searchW, searchH);
        searchField.setVisible(true);
        y += searchH;
        remaining -= searchH;
        const int skip = std::min(r(14), remaining);
        y += skip;
        remaining -= skip;
    }
    else
    {
        // Zero height but full width: the columns further down are computed from the search
        // field's width even while it is hidden.
        searchField.setBounds(x, y, searchW, 0);
        searchField.setVisible(false);
    }

    const int headH = std::max(std::min(r(24), remaining), 0);
    tableHeaderArea = { x, y, searchW, headH };
    y += headH;
    remaining -= headH;
    const int footH = std::max(std::min(r(40), remaining), 0);
    // Fixed to the bottom of the area, not to the end of the list, so it stays in place when the
    // list is cut to whole rows.
    tableFooterArea = { x, area.getBottom() - footH, searchW, footH };
    remaining -= footH;

    const int pitch = std::max(list.getRowHeight(), 1);
    // Rounded down to whole rows so that the last one is not sliced: 340 pixels at a pitch of 32
    // give 320, and the other 20 stay empty above the footer.
    list.setBounds(x, y, w, std::max(remaining / pitch * pitch, 0));

    columns = SheetColumns::forWidth(searchField.getWidth() - r(12), look);
    // Rows position their parts by the shared columns, which may change while a row's own size
    // does not, so they are laid out explicitly. Rows without a component yield null and are
    // skipped.
    for (int i = 0; i < getNumRows(); ++i)
        if (auto* row = dynamic_cast<Row*>(list.getComponentForRowNumber(i)))
            row->resized();

    // Footer words, right to left.
    auto words = juce::Rectangle<int>(tableFooterArea.getX(), tableFooterArea.getY() + 1,
                                      std::max(tableFooterArea.getWidth() - r(12), 0),
                                      std::max(tableFooterArea.getHeight() - 1, 0));
    clearDefaultWord.setVisible(defaultStored);
    if (defaultStored)
    {
        // removeFromRight() shrinks words with each call, so the order decides the places: Clear
        // default at the far right, then Save, and the status line gets the remaining width.
        clearDefaultWord.setBounds(words.removeFromRight(std::min(clearDefaultWord.idealWidth() + r(2), words.getWidth())));
        words.removeFromRight(std::min(r(20), words.getWidth()));
    }
    saveDefaultWord.setEnabled(!mappingCache.empty());
    if (saveDefaultWord.isEnabled())
    {
        saveDefaultWord.setBounds(words.removeFromRight(std::min(saveDefaultWord.idealWidth() + r(2), words.getWidth())));
        words.removeFromRight(std::min(r(16), words.getWidth()));
    }
    else
    {
        // With no mappings there is nothing to save, so the word gives its room to the status
        // line.
        saveDefaultWord.setBounds({});
    }
    statusArea = { tableFooterArea.getX(), tableFooterArea.getY() + 1, words.getWidth(),
                   std::max(tableFooterArea.getHeight() - 1, 0) };
}

int ControllerSheet::layoutInput(int x, int y, int width, int maxRows)
{
    const auto r = [this](float v) { return look.r(v); };
    inputHeaderArea = { x, y, width, r(36) };
    rescanWord.setVisible(true);
    deviceViewport.setVisible(true);
    const int rescanW = std::min(rescanWord.idealWidth() + r(2), width);
    rescanWord.setBounds(x + width - rescanW, y, rescanW, r(18));

    const int words = std::max(static_cast<int>(deviceWords.size()), 1);
    // Shows at most maxRows rows and scrolls the rest. deviceWords includes "Off", so with no
    // devices the viewport is one row high and the note area below opens up.
    deviceViewport.setBounds(x, y + r(36), width, r(28) * std::min(maxRows, words));
    deviceNoteArea = { x, deviceViewport.getBottom(), width, deviceList.isEmpty() ? r(24) : 0 };
    return deviceNoteArea.getBottom();
}

int ControllerSheet::layoutSizes(int x, int y, int width)
{
    const auto r = [this](float v) { return look.r(v); };
    sizesHeaderArea = { x, y, width, r(36) };
    const int rowsTop = y + r(36);

    const int n = static_cast<int>(sizeWords.size());
    int sum = 0;
    for (const auto& entry : sizeWords)
        sum += entry.second->idealWidth();
    const int rowCount = (n >= 2 && r(18) + sum + (n - 1) * r(8) > width) ? 2 : 1;
    // Rounds up, so the first row gets the extra word: 5 words in 2 rows split into 3 and 2.
    const int perRow = std::max(1, (n + rowCount - 1) / rowCount);

    int firstRowRight = x;
    for (int k = 0; k < rowCount; ++k)
    {
        const int first = k * perRow, last = std::min(n, first + perRow);
        // Also covers an empty list of sizes: the loop ends before last - 1 could be used as an
        // index.
        if (first >= last)
            break;
        int rowWidth = 0;
        for (int i = first; i < last; ++i)
            rowWidth += sizeWords[static_cast<size_t>(i)].second->idealWidth();
        const int count = last - first;
        // Spare width is shared between the words, within 6 to 16 units. At scale 1, three words
        // of 40 in 232 leave (232 - 120 - 18) / 2 = 47, which is cut to 16. A lone word skips the
        // division by zero.
        const int spacing = count > 1 ? juce::jlimit(r(6), r(16), (width - rowWidth - r(18)) / (count - 1)) : 0;
        int wx = x;
        for (int i = first; i < last; ++i)
        {
            auto& word = *sizeWords[static_cast<size_t>(i)].second;
            word.setBounds(wx, rowsTop + k * r(28), word.idealWidth(), r(28));
            wx = word.getRight() + spacing;
        }
        if (k == 0)
            firstRowRight = sizeWords[static_cast<size_t>(last - 1)].second->getRight();
    }

    // Always beside the first row, even when the sizes take two rows.
    sizeMarkArea = n > 0 ? juce::Rectangle<int>(firstRowRight + r(6), rowsTop, r(16), r(28)) : juce::Rectangle<int>();
    sizeNoteArea = { x, rowsTop + rowCount * r(28), width, sizeNote.isNotEmpty() ? r(20) : 0 };
    return sizeNoteArea.getBottom();
}

int ControllerSheet::layoutEdit(int x, int y, int width)
{
    const auto r = [this](float v) { return look.r(v); };
    // With editing off, or while a parameter is being learned, the block takes no height. Its
    // controls and areas are emptied so that nothing from the last layout stays on screen, and y
    // is returned unchanged.
    if (!applyWord.isEnabled() || lastArmed.isNotEmpty())
    {
        for (juce::Component* c : { static_cast<juce::Component*>(&ccField),
                                    static_cast<juce::Component*>(&channelField),
                                    static_cast<juce::Component*>(&fromField), static_cast<juce::Component*>(&toField),
                                    static_cast<juce::Component*>(&fourteenBitWord),
                                    static_cast<juce::Component*>(&toggleWord),
                                    static_cast<juce::Component*>(&sevenBitWord),
                                    static_cast<juce::Component*>(&followWord),
                                    static_cast<juce::Component*>(&applyWord) })
            c->setBounds({});
        fieldsArea = editHeaderArea = editNameArea = resolutionLabelArea = modeLabelArea = {};
        helpArea = { x, y, width, 0 };
        return y;
    }

    editHeaderArea = { x, y, width, r(36) };
    editNameArea = { x, y + r(36), width, r(28) };
    const int top = y + r(36) + r(30);
    fieldsArea = { x, top, width, 3 * r(32) };

    const int fieldX = x + r(76), fieldW = r(56), fieldH = r(26);
    // Centres a field of 26 units in a row of 32, which leaves 3 above it at scale 1.
    const int offset = (r(32) - r(26)) / 2;
    ccField.setBounds(fieldX, top + offset, fieldW, fieldH);
    channelField.setBounds(fieldX, top + r(32) + offset, fieldW, fieldH);
    fromField.setBounds(fieldX, top + 2 * r(32) + offset, fieldW, fieldH);
    toField.setBounds(fieldX + fieldW + r(20), top + 2 * r(32) + offset, fieldW, fieldH);

    syncChoicePairs();

    const int resolutionY = top + 3 * r(32);
    resolutionLabelArea = { x, resolutionY, r(76), r(32) };
    sevenBitWord.setBounds(x + r(76), resolutionY, sevenBitWord.idealWidth(), r(32));
    fourteenBitWord.setBounds(sevenBitWord.getRight() + r(16), resolutionY, fourteenBitWord.idealWidth(), r(32));

    int lastRowY = resolutionY;
    // The row also stays for a mapping that is already in toggle mode while the word is disabled,
    // so that the mode remains visible. resized() uses the same condition for its height estimate.
    if (toggleWord.isEnabled() || toggleWord.getToggleState())
    {
        const int modeY = resolutionY + r(32);
        modeLabelArea = { x, modeY, r(76), r(32) };
        followWord.setBounds(x + r(76), modeY, followWord.idealWidth(), r(32));
        toggleWord.setBounds(followWord.getRight() + r(16), modeY, toggleWord.idealWidth(), r(32));
        lastRowY = modeY;
    }
    else
    {
        modeLabelArea = {};
        followWord.setBounds({});
        toggleWord.setBounds({});
    }

    const int applyW = applyWord.idealWidth() + r(2);
    // Apply sits at the right end of whichever choice row is last, so it needs no row of its own.
    applyWord.setBounds(x + width - applyW, lastRowY, applyW, r(32));

    helpArea = { x, lastRowY + r(32), width, mappingHelpText().isNotEmpty() ? r(32) : 0 };
    return helpArea.getBottom();
}

void ControllerSheet::revealControl(juce::Component& control)
{
    if (tearingDown || !body->isParentOf(&control))
        return;

    // A device word sits inside two viewports. The inner one is scrolled first, because that moves
    // the word within the body; the bounds for the outer scroll are taken only afterwards.
    if (deviceStrip.isParentOf(&control))
        scrollToShow(deviceViewport, deviceStrip.getLocalArea(&control, control.getLocalBounds()));

    auto bounds = body->getLocalArea(&control, control.getLocalBounds());
    for (const auto& entry : sizeWords)
        if (entry.second.get() == &control && !sizeNoteArea.isEmpty())
            bounds = bounds.getUnion(sizeNoteArea);
    scrollToShow(bodyViewport, bounds);
}

} // namespace tamrel::midi
