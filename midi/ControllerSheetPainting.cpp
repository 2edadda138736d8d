// The controller sheet's painting: flat fills, one-pixel rules and text, all at the scale.
#include "midi/ControllerSheet.h"

#include "midi/MidiLearn.h"

#include <algorithm>

namespace tamrel::midi
{
namespace
{
// Fills a strip one pixel high with its top at y, so callers pass an area's bottom minus one to
// keep the rule inside that area. A negative width becomes zero and draws nothing, which covers a
// panel narrower than the two pixels paint takes off. The colour stays set on g afterwards.
void hairline(juce::Graphics& g, juce::Colour colour, int x, int y, int width)
{
    g.setColour(colour);
    g.fillRect(x, y, std::max(width, 0), 1);
}
} // namespace

// Paints back to front: scrim, panel, outline, title, then the rule under it. Each step covers
// what came before, so the order matters.
void ControllerSheet::paint(juce::Graphics& g)
{
    const auto& t = look.theme;
    g.fillAll(t.scrim);

    const float radius = t.cornerRadius * look.scale;
    g.setColour(t.panel);
    g.fillRoundedRectangle(panelArea.toFloat(), radius);
    g.setColour(t.edge);
    // The half-pixel offset puts the one-pixel stroke on pixel centres and keeps it sharp. A panel
    // at x 10 with width 200 gets a path from 10.5 to 209.5, so the stroke covers exactly 10 to
    // 210. The clamp keeps the size from going negative on an empty panel.
    g.drawRoundedRectangle(static_cast<float>(panelArea.getX()) + 0.5f, static_cast<float>(panelArea.getY()) + 0.5f,
                           static_cast<float>(std::max(panelArea.getWidth() - 1, 0)),
                           static_cast<float>(std::max(panelArea.getHeight() - 1, 0)), radius, 1.0f);

    look.draw(g, "Controller", titleArea, Role::title, t.heading, juce::Justification::centredLeft);
    // Starts one pixel in and is two pixels shorter than the panel, so the rule meets the outline
    // on both sides without painting over it.
    hairline(g, t.rule, panelArea.getX() + 1, titleArea.getBottom() - 1, panelArea.getWidth() - 2);
}

// Gathers the inputs and leaves the choice of text and mark to SheetStatusLine::decide. It reads
// the sheet's own members and does not ask learn, so the line is as current as those members are.
SheetStatusLine ControllerSheet::statusLine() const
{
    SheetStatusLine::Inputs in;
    in.notice = notice;
    in.shownDevice = shownDevice;
    in.lastStatus = lastStatus;
    in.armed = lastArmed.isNotEmpty();
    in.devicesListed = !deviceList.isEmpty();
    in.mapped = !mappingCache.empty();
    return SheetStatusLine::decide(in);
}

// Names the second CC of a 14-bit pair, 32 above the coarse one: "7" in the field gives "fine: CC
// 39". The result is empty while 14-bit is off or the field holds anything but digits, and
// paintBody then draws no note.
juce::String ControllerSheet::fineNoteText() const
{
    const auto cc = ccField.getText();
    if (!fourteenBitWord.getToggleState() || cc.isEmpty() || !cc.containsOnly("0123456789"))
        return {};
    return "fine: CC " + juce::String(cc.getIntValue() + 32);
}

void ControllerSheet::paintBody(juce::Graphics& g)
{
    const auto& t = look.theme;
    const auto r = [this](float v) { return look.r(v); };
    const auto head = [&](const juce::String& text, juce::Rectangle<int> area, juce::Colour colour)
    { look.draw(g, text, area, Role::label, colour, juce::Justification::centredLeft); };

    // 1. List heads.
    const int listX = list.getX();
    // The column positions count from the list's left edge, as the rows use them, so the heads add
    // listX to stand above the row text.
    const auto& h = tableHeaderArea;
    head("Control", { listX + columns.nameX, h.getY(), columns.nameWidth, h.getHeight() }, t.muted);
    if (!mappingCache.empty() || lastArmed.isNotEmpty())
    {
        // A column's width is the distance to the next column's start: ccX 200 and channelX 260
        // give 60.
        head("CC", { listX + columns.ccX, h.getY(), columns.channelX - columns.ccX, h.getHeight() }, t.muted);
        head("Ch", { listX + columns.channelX, h.getY(), columns.rangeX - columns.channelX, h.getHeight() }, t.muted);
        if (columns.rangeWidth > 0)
            head("Range", { listX + columns.rangeX, h.getY(), columns.rangeWidth, h.getHeight() }, t.muted);
    }
    if (!h.isEmpty())
        hairline(g, t.rule, h.getX(), h.getBottom() - 1, h.getWidth());

    // 2. Empty list, footer rule and status line.
    if (rows.empty())
        look.draw(g, searchField.getText().isNotEmpty() ? "No control has that name." : "No controls.",
                  { listX + columns.nameX, list.getY(), std::max(list.getWidth() - columns.nameX, 0),
                    list.getRowHeight() },
                  Role::primary, t.muted, juce::Justification::centredLeft);
    hairline(g, t.rule, tableFooterArea.getX(), tableFooterArea.getY(), tableFooterArea.getWidth());

    // 3. Status line.
    if (const auto line = statusLine(); line.text.isNotEmpty())
    {
        const auto& s = statusArea;
        // The text is indented to the name column even when there is no mark, so it does not shift
        // sideways when the dot appears.
        const juce::Rectangle<int> textArea { s.getX() + columns.nameX, s.getY(),
                                              std::max(s.getWidth() - columns.nameX, 0), s.getHeight() };
        if (line.mark == SheetStatusLine::Mark::none)
        {
            look.draw(g, line.text, textArea, Role::note, t.muted, juce::Justification::centredLeft);
        }
        else
        {
            const bool live = line.mark == SheetStatusLine::Mark::live;
            // The dot follows the scale but does not go below 4 pixels: r(6) of 6 or 5 is kept, 4
            // or less gives 4. Row::paint uses the same rule, so both dots match.
            const int d = r(6) < 5 ? 4 : r(6);
            g.setColour(live ? t.signal : t.faint);
            g.fillEllipse(static_cast<float>(s.getX() + r(2)), static_cast<float>(s.getY() + s.getHeight() / 2 - d / 2),
                          static_cast<float>(d), static_cast<float>(d));
            look.draw(g, line.text, textArea, Role::note, live ? t.text : t.muted, juce::Justification::centredLeft);
        }
    }

    // 4. Divider.
    if (dividerX >= 0)
    {
        g.setColour(t.rule);
        // With r(20) at 20 and r(32) at 32, a body 400 high gets a line from 20 to 388. A body
        // shorter than r(32) gets none.
        g.fillRect(dividerX, r(20), 1, std::max(body->getHeight() - r(32), 0));
    }

    // 5. Section heads.
    const auto section = [&](const juce::String& text, juce::Rectangle<int> area)
    {
        // An empty area means the layout left this section out, so neither head nor rule is drawn.
        if (area.isEmpty())
            return;
        head(text, { area.getX(), area.getY(), area.getWidth(), r(18) }, t.muted);
        hairline(g, t.rule, area.getX(), area.getY() + r(25), area.getWidth());
    };
    section("Input", inputHeaderArea);
    section("Window size", sizesHeaderArea);
    section("Mapping", editHeaderArea);

    // 6. Device note.
    if (!deviceNoteArea.isEmpty())
        look.draw(g, "No MIDI device connected.", deviceNoteArea, Role::note, t.muted,
                  juce::Justification::centredLeft);

    // 7. Window sizes.
    if (!sizeWords.empty())
        look.draw(g, "%", sizeMarkArea, Role::note, t.muted, juce::Justification::centredLeft);
    if (!sizeNoteArea.isEmpty())
        look.draw(g, sizeNote, sizeNoteArea, Role::note, t.muted, juce::Justification::centredLeft);

    // 8. Edit block.
    if (editHeaderArea.isEmpty())
        return;

    // The name comes from the rows now in the list. If the selected parameter is not among them,
    // it stays empty.
    juce::String name;
    for (const auto& row : rows)
        if (row.id == selectedId)
            name = row.name;
    look.draw(g, name, editNameArea, Role::primary, t.ink, juce::Justification::centredLeft);

    const bool toggle = toggleWord.getToggleState();
    // Whole-number division: a height of 91 gives three labels of 30 and leaves one pixel over.
    const int labelH = fieldsArea.getHeight() / 3;
    const char* labels[] = { "CC", "Channel", "Range" };
    for (int i = 0; i < 3; ++i)
        head(labels[i], { fieldsArea.getX(), fieldsArea.getY() + i * labelH, r(76), labelH },
             i == 2 && toggle ? t.faint : t.muted);

    // Brings the paired words into line before the block is drawn. JUCE ignores a state that is
    // already set, so calling this while painting does not cause endless repaints.
    syncChoicePairs();
    if (!resolutionLabelArea.isEmpty())
        head("Bits", resolutionLabelArea, t.muted);
    if (!modeLabelArea.isEmpty())
        head("Button", modeLabelArea, t.muted);

    if (const auto fine = fineNoteText(); fine.isNotEmpty())
        look.draw(g, fine, { ccField.getRight() + r(10), ccField.getY(), r(100), ccField.getHeight() }, Role::note,
                  t.muted, juce::Justification::centredLeft);
    look.draw(g, "0 = any", { channelField.getRight() + r(10), channelField.getY(), r(80), channelField.getHeight() },
              Role::note, t.muted, juce::Justification::centredLeft);

    const auto rangeColour = toggle ? t.faint : t.muted;
    look.draw(g, juce::String::fromUTF8("\xe2\x80\x93"),
              { fromField.getRight(), fromField.getY(), toField.getX() - fromField.getRight(), fromField.getHeight() },
              Role::field, rangeColour, juce::Justification::centred);
    look.draw(g, "%", { toField.getRight() + r(6), toField.getY(), r(16), toField.getHeight() }, Role::note,
              rangeColour, juce::Justification::centredLeft);

    if (!helpArea.isEmpty())
    {
        // Compares with the exact text that applyEdit sets on success. If the wording changes in
        // one place only, the success note loses its muted colour.
        g.setColour(editNote == "Mapping updated." ? t.muted : t.text);
        g.setFont(look.font(Role::note));
        // At most two lines, and the scale of 1.0 forbids squeezing the letters, so a new note has
        // to fit in that space.
        g.drawFittedText(mappingHelpText(), helpArea, juce::Justification::centredLeft, 2, 1.0f);
    }
}

} // namespace tamrel::midi
