/*
 * Lays out and paints a small fixed-size card about an update and forwards its two buttons to
 * callbacks. setCue is the one place where the displayed state changes; follow binds the card to a
 * watch, whose notifications arrive through updateCueChanged and end in setCue. Later and Escape
 * can both lead to onClose, which may destroy the card, so neither touches a member after calling
 * it.
 */
#include "family/UpdateNotice.h"

#include "family/Cards.h"
#include "family/art/Store.h"

namespace tamrel::family
{

namespace
{

constexpr int width = 340, height = 120, inset = 18, buttonHeight = 28;

juce::Font headingFont() { return art::Store::get().font(15.0f, true, 0.0f); }
juce::Font lineFont() { return art::Store::get().font(13.0f, false, 0.0f); }

// Room for a card button's text, its 8-pixel lead, the chevron and a little air.
int buttonWidth(const juce::TextButton& button, bool chevron)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(lineFont(), button.getButtonText(), 0.0f, 0.0f);
    const auto w = glyphs.getBoundingBox(0, -1, true).getWidth();
    const auto tail = chevron ? 4.0f + cards::xHeight(lineFont()) * 0.5f : 0.0f;
    return juce::roundToInt(std::ceil(8.0f + w + 4.0f + tail + 8.0f));
}

} // namespace

UpdateNotice::UpdateNotice(const Theme& theme) : look(theme)
{
    setLookAndFeel(&look);
    setWantsKeyboardFocus(true);
    setTitle("Update available");
    download.getProperties().set("tamrelRole", "lit");
    later.getProperties().set("tamrelRole", "plain");
    later.setButtonText("Later");
    for (auto* button : { &download, &later })
    {
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        // Added hidden: setCue decides whether the buttons show.
        addChildComponent(*button);
    }
    download.onClick = [this]
    {
        if (onDownload)
            onDownload();
    };
    later.onClick = [this]
    {
        if (shown.latest.isEmpty() || !onLater)
            return;
        // The callback may delete the card, so the pointer is tested before any member is read.
        // When a watch is followed, its notification may also have replaced the cue meanwhile,
        // which is why shown is read again.
        const SafePointer<UpdateNotice> self(this);
        onLater();
        // Once Later has hidden the cue the card has nothing left to offer.
        if (self != nullptr && watched != nullptr && !shown.shown && onClose)
        {
            // The copy keeps the function object alive while it runs, even if the card that holds
            // the original is destroyed.
            const auto close = onClose; // may delete this card
            close();
        }
    };
    setSize(width, height);
    setCue({});
}

UpdateNotice::~UpdateNotice()
{
    release();
    // Detached while look still exists; members are destroyed after this body.
    setLookAndFeel(nullptr);
}

juce::Point<int> UpdateNotice::preferredSize()
{
    return { width, height };
}

void UpdateNotice::setCue(const updates::Cue& cue)
{
    shown = cue;
    download.setButtonText("Download " + cue.latest);
    download.setVisible(cue.shown);
    later.setVisible(cue.shown);
    // The card's size stays the same, so no layout would follow by itself, yet Download's width
    // depends on the version in its text and Later is placed after it.
    resized();
    repaint();
}

void UpdateNotice::follow(updates::Watch& watch)
{
    // Leaves the previous watch first, so that the card is registered with one watch at a time.
    release();
    watched = &watch;
    watch.addListener(this);
    onDownload = [&watch] { watch.download(); };
    onLater = [&watch] { watch.later(); };
    setCue(watch.cue());
}

void UpdateNotice::release()
{
    if (watched != nullptr)
        watched->removeListener(this);
    watched = nullptr;
}

void UpdateNotice::updateCueChanged(const updates::Cue& cue)
{
    setCue(cue);
}

void UpdateNotice::paint(juce::Graphics& g)
{
    cards::slab(g, getLocalBounds().toFloat());
    const auto area = getLocalBounds().reduced(inset, 0);
    g.setColour(look.theme.updateInk(false, false));
    g.setFont(headingFont());
    g.drawText("Update available", area.withY(16).withHeight(22), juce::Justification::centredLeft, false);

    const auto line = shown.latest.isNotEmpty()
                          ? "Version " + shown.latest + " is available. You have " + shown.version + "."
                          : "You have version " + shown.version + ", the newest known.";
    g.setColour(look.theme.textSecondary);
    g.setFont(lineFont());
    g.drawFittedText(line, area.withY(42).withHeight(36), juce::Justification::topLeft, 2, 1.0f);
}

void UpdateNotice::resized()
{
    // 120 - 18 - 28 + 6 = 80, just under the text line's area, which ends at 78.
    const int y = getHeight() - inset - buttonHeight + 6;
    const int x = inset - 8; // the button's text starts 8 pixels in
    download.setBounds(x, y, buttonWidth(download, true), buttonHeight);
    later.setBounds(download.getRight() + 6, y, buttonWidth(later, false), buttonHeight);
}

bool UpdateNotice::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && onClose)
    {
        const auto close = onClose; // may delete this card
        close();
        return true;
    }
    return false;
}

} // namespace tamrel::family
