/*
 * Draws popup menus, their section headers and the corner grip, and supplies the fonts and colours
 * of alert windows. A menu row is handled in two passes: getIdealPopupMenuItemSize reserves its
 * room, then drawPopupMenuItem places tick, text and arrow at offsets that have to fit that
 * reserve. Both passes use getPopupMenuFont, so the measured text is the drawn text. Row offsets
 * and font sizes are multiplied by scale, which must therefore be set before a menu is measured
 * and stay put while it is open.
 */
#include "face/FaceLookAndFeel.h"

#include "face/FaceArt.h"

#include <cmath>

namespace tsn::face
{
namespace
{
// Rounds x, y, width and height separately, which puts thin bars on whole units.
juce::Rectangle<int> whole(float x, float y, float w, float h)
{
    return juce::Rectangle<float>(x, y, w, h).toNearestInt();
}
} // namespace

FaceLookAndFeel::FaceLookAndFeel()
{
    // The menu drawing below fills from menuBackground and from its own constants, so changing a
    // menu colour here alone does not change the drawn rows.
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff15171c));
    setColour(juce::PopupMenu::textColourId, juce::Colour(0xffb4bbc6));
    setColour(juce::PopupMenu::headerTextColourId, juce::Colour(0xff7a828e));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0x0dffffff));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xffeef1f5));
    setColour(juce::AlertWindow::backgroundColourId, juce::Colour(0xff15171c));
    setColour(juce::AlertWindow::textColourId, juce::Colour(0xffb4bbc6));
    setColour(juce::AlertWindow::outlineColourId, juce::Colour(0x1fffffff));
}

FaceLookAndFeel::~FaceLookAndFeel()
{
    for (auto& slot : capSlots)
        slot.image = {};
}

void FaceLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(menuBackground);
    g.setColour(hair);
    g.drawRect(0, 0, width, height, 1);
}

void FaceLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                        bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                        const juce::String& text, const juce::String& shortcutKeyText,
                                        const juce::Drawable*, const juce::Colour* textColour)
{
    const float s = scale;
    const float ax = (float) area.getX(), ay = (float) area.getY(), aw = (float) area.getWidth(), ah = (float) area.getHeight();
    if (isSeparator)
    {
        g.setColour(hair);
        // The 12 unit inset at both ends takes 24 off the width: a row 220 wide at scale 1 gets a
        // line from 12 to 208. The thickness is not scaled.
        g.fillRect(whole(ax + 12.0f * s, (float) (area.getY() + area.getHeight() / 2), aw - 24.0f * s, 1.0f));
        return;
    }
    if (isActive && isHighlighted)
    {
        g.setColour(juce::Colour(0x0dffffff));
        g.fillRect(juce::Rectangle<float>(ax + 3.0f * s, ay, std::max(0.0f, aw - 6.0f * s), ah));
    }
    // Order matters: an inactive row stays grey even if the caller passes a colour, and the
    // caller's colour beats the highlight and tick shades.
    juce::Colour ink;
    if (! isActive)
        ink = juce::Colour(0xbd7a828e);
    else if (textColour != nullptr)
        ink = *textColour;
    else
        ink = isHighlighted || isTicked ? textHi : textMid;

    if (isTicked)
    {
        g.setColour(accent);
        g.fillRect(whole(ax + 12.0f * s, ay + ah / 2.0f - s, 12.0f * s, 2.0f * s));
    }
    g.setFont(getPopupMenuFont());

    const float left = ax + 34.0f * s;
    // Text starts 34 units in and stops 12 before the right edge; the clamps hold a narrow row at
    // zero. At scale 1 a row 220 wide leaves 174, or 160 once an arrow has taken its 14.
    float width = std::max(0.0f, std::max(0.0f, (float) area.getRight() - left) - 12.0f * s);
    if (hasSubMenu)
    {
        const float x = (float) area.getRight() - 14.0f * s, cy = ay + ah / 2.0f, a = 3.0f * s;
        juce::Path chevron;
        chevron.startNewSubPath(x - a / 2.0f, cy - a);
        chevron.lineTo(x + a / 2.0f, cy);
        chevron.lineTo(x - a / 2.0f, cy + a);
        g.setColour(ink);
        g.strokePath(chevron, juce::PathStrokeType(1.2f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        width -= std::min(width, 14.0f * s);
    }
    const auto textArea = whole(left, ay, width, ah);
    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour(juce::Colour(0xff7a828e));
        g.drawFittedText(shortcutKeyText, textArea, juce::Justification::centredRight, 1, 1.0f);
    }
    g.setColour(ink);
    g.drawText(text, textArea, juce::Justification::centredLeft, true);
}

void FaceLookAndFeel::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name)
{
    const float s = scale;
    g.setFont(art().font(11.0f * s, false, 0.14f));
    g.setColour(juce::Colour(0xff7a828e));
    g.drawText(name.toUpperCase(),
               whole((float) area.getX() + 34.0f * s, (float) area.getY(), std::max(0.0f, (float) area.getWidth() - 34.0f * s),
                     std::max(0.0f, (float) area.getHeight() - 2.0f * s)),
               juce::Justification::bottomLeft, true);
}

juce::Font FaceLookAndFeel::getAlertWindowTitleFont()
{
    return art().font(16.0f * scale, true, 0.0f);
}

juce::Font FaceLookAndFeel::getAlertWindowMessageFont()
{
    return art().font(14.0f * scale, false, 0.0f);
}

juce::Font FaceLookAndFeel::getAlertWindowFont()
{
    return art().font(13.0f * scale, false, 0.0f);
}

juce::Font FaceLookAndFeel::getPopupMenuFont()
{
    return art().font(13.0f * scale, false, 0.0f);
}

void FaceLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = (int) std::nearbyint(9.0f * scale);
        return;
    }
    // The caller's height can only raise the row: at scale 1.25, 32.5 rounds to the even 32, while
    // a standard height of 40 gives 40.
    idealHeight = std::max((int) std::nearbyint(26.0f * scale), standardMenuItemHeight);
    if (idealHeight <= 0)
        idealHeight = 0;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(getPopupMenuFont(), text, 0.0f, 0.0f);
    const float w = glyphs.getBoundingBox(0, -1, true).getWidth();
    // The 64 units hold the 34 before the text, the 12 after it and 14 for a submenu arrow, with 4
    // to spare. Larger offsets in drawPopupMenuItem need a larger reserve here.
    idealWidth = (int) std::nearbyint(64.0f * scale + w);
}

juce::Component* FaceLookAndFeel::getParentComponentForMenuOptions(const juce::PopupMenu::Options& options)
{
    return options.getParentComponent();
}

int FaceLookAndFeel::getPopupMenuBorderSize()
{
    return (int) std::nearbyint(6.0f * scale);
}

juce::PopupMenu::Options FaceLookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label)
{
    // The later calls replace the base class's item height and minimum width. The popup is never
    // asked to be narrower than its box: at scale 1 a 180 wide box gets 220, a 300 wide one 300.
    return LookAndFeel_V4::getOptionsForComboBoxPopupMenu(box, label)
        .withStandardItemHeight((int) std::nearbyint(26.0f * scale))
        .withMinimumWidth(std::max((int) std::nearbyint(220.0f * scale), box.getWidth()));
}

void FaceLookAndFeel::drawCornerResizer(juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    const float fw = (float) w, fh = (float) h, m = (float) std::min(w, h);
    const juce::Colour grip(isMouseDragging ? 0x4cffffffu : isMouseOver ? 0x33ffffffu : 0x17ffffffu);
    const juce::Colour shadow(0x8c000000);
    // Each pass draws one diagonal, shadow first so the grip line stays on top. In a 20 by 20
    // corner the short grip line runs from (11.6, 19) to (19, 11.6).
    for (const float k : { 0.42f, 0.72f })
    {
        g.setColour(shadow);
        g.drawLine(fw - k * m, fh - 2.0f, fw - 2.0f, fh - k * m, 1.0f);
        g.setColour(grip);
        g.drawLine(fw - k * m, fh - 1.0f, fw - 1.0f, fh - k * m, 1.0f);
    }
}

} // namespace tsn::face
