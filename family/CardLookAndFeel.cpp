/*
 * Paints the scroll bars, buttons and text fields of a card from a theme copied at construction,
 * so later changes to the caller's theme do not show. A button is drawn in two passes: the
 * background pass adds just a focus ring, and the text pass asks buttonInk() for the colour and
 * may add a chevron. Both passes share showsFocus(), so ring and ink agree about focus. Text
 * fields likewise split into a fill and an outline that use the same corner radius.
 */
#include "family/CardLookAndFeel.h"

#include "family/Cards.h"
#include "family/art/Store.h"

namespace tamrel::family
{

namespace
{

bool showsFocus(const juce::Component& c)
{
    return c.hasKeyboardFocus(true) || c.getProperties().contains("lkForceFocus");
}

// Scales the ink's own alpha: 200 with a factor of 0.5 gives 100. The cap at 255 matters because a
// larger number would wrap in the 8-bit cast, 300 becoming 44.
juce::Colour dimmed(juce::Colour ink, float factor)
{
    return ink.withAlpha(static_cast<juce::uint8>(std::min(255, juce::roundToInt(ink.getAlpha() * factor))));
}

} // namespace

CardLookAndFeel::CardLookAndFeel(const Theme& t) : theme(t) {}

CardLookAndFeel::~CardLookAndFeel() = default;

void CardLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                    bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                    bool isMouseDown)
{
    // Start and size run along the bar's direction, and the other axis takes the full thickness.
    // No track is painted.
    auto thumb = isScrollbarVertical ? juce::Rectangle<int>(x, thumbStartPosition, width, thumbSize)
                                     : juce::Rectangle<int>(thumbStartPosition, y, thumbSize, height);
    // One pixel comes off each side, so a bar 6 wide shows a thumb 4 wide, whose corner radius of
    // 2 rounds its ends fully. The clamps cover thumbs smaller than 2 pixels.
    thumb = { thumb.getX() + 1, thumb.getY() + 1, std::max(0, thumb.getWidth() - 2), std::max(0, thumb.getHeight() - 2) };
    g.setColour(theme.muted.withAlpha(static_cast<juce::uint8>(isMouseOver || isMouseDown ? 0xb2 : 0x73)));
    g.fillRoundedRectangle(thumb.toFloat(), 2.0f);
}

void CardLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    if (!showsFocus(button))
        return;
    // The half-pixel offset centres the 1-pixel line on whole pixels at scale 1. A button 80 wide
    // gets a ring from 2.5 to 77.5.
    g.setColour(theme.muted.withAlpha(static_cast<juce::uint8>(0xd9)));
    g.drawRoundedRectangle(2.5f, 2.5f, std::max(0.0f, button.getWidth() - 5.0f), std::max(0.0f, button.getHeight() - 5.0f),
                           3.0f, 1.0f);
}

// Disabled is decided before any role. Hover, press and focus all count as the same active state.
// A button without the property reads as an empty role and takes the last line.
juce::Colour CardLookAndFeel::buttonInk(const juce::Button& button, bool highlighted, bool down) const
{
    const auto role = button.getProperties()["tamrelRole"].toString();
    const bool active = highlighted || down || showsFocus(button);
    if (!button.isEnabled()) // the button or a parent
        return dimmed(theme.muted, theme.disabledAlpha);
    if (role == "lit")
        return theme.updateInk(active, false);
    if (role == "plain")
        return active ? theme.text : theme.muted.interpolatedWith(theme.textSecondary, theme.mutedMix);
    return active ? theme.text : theme.textSecondary;
}

void CardLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto ink = buttonInk(button, highlighted, down);
    const auto font = art::Store::get().font(13.0f, false, 0.0f);
    const auto text = button.getButtonText();

    juce::GlyphArrangement line;
    line.addLineOfText(font, text, 0.0f, 0.0f);
    // The last argument includes white space, so trailing spaces push the chevron along as well.
    const auto w = line.getBoundingBox(0, -1, true).getWidth();

    g.setColour(ink);
    g.setFont(font);
    // The extra 4 pixels, rounded up, keep the last letter from being cut off by a tight box.
    g.drawText(text, juce::Rectangle<float>(8.0f, 0.0f, std::ceil(w + 4.0f), static_cast<float>(button.getHeight())),
               juce::Justification::centredLeft, false);

    if (button.getProperties()["tamrelRole"].toString() == "plain")
        return;
    // The chevron stands on the text's baseline and is as tall as an "x". With button height 27,
    // font height 15 and ascent 12, b is 6 + 12 = 18; an x-height of 7 then puts its top at 11 and
    // its tip at 14.5, 3.5 to the right.
    const auto x = cards::xHeight(font);
    const auto b = static_cast<float>(juce::roundToInt((button.getHeight() - font.getHeight()) / 2.0f + font.getAscent()));
    const auto x0 = static_cast<float>(juce::roundToInt(8.0f + w + 4.0f));
    juce::Path chevron;
    chevron.startNewSubPath(x0, b - x);
    chevron.lineTo(x0 + x / 2.0f, b - x / 2.0f);
    chevron.lineTo(x0, b);
    g.strokePath(chevron, juce::PathStrokeType(1.25f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void CardLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour(cards::well);
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 4.0f);
}

void CardLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A read-only or disabled field keeps the quiet edge even when it holds the focus.
    const bool focused = editor.hasKeyboardFocus(true) && !editor.isReadOnly() && editor.isEnabled();
    // withAlpha replaces the ink's alpha rather than scaling it.
    g.setColour(focused ? theme.updateInk(false, false).withAlpha(static_cast<juce::uint8>(0x99)) : cards::wellEdge);
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(0.0f, width - 1.0f), std::max(0.0f, height - 1.0f), 4.0f, 1.0f);
}

} // namespace tamrel::family
