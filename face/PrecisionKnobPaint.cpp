/*
 * Positions and paints a knob with its ring, caption and value readout. place() stores centre,
 * scale and offsets and sets the component's bounds from them, resized() turns the same stored
 * values into child bounds, and paint() draws around the centre moved into local coordinates.
 * Before the first place() the knob lays out its children in a plain arrangement and paints
 * nothing itself. The geometry functions are static and work from their arguments alone, in
 * unscaled units that they multiply by the scale. The readout has two modes as well, and setLook()
 * switches it to the scaled one.
 */
#include "face/PrecisionKnob.h"

#include "core/Palettes.h"
#include "face/FaceArt.h"
#include "face/Rounding.h"
#include "face/ValueText.h"
#include "family/art/TextStamps.h"
#include "loomkit/glass/BrandFont.h"

#include <algorithm>
#include <cmath>

namespace tsnui
{

namespace
{

float glyphWidth(const juce::Font& font, const juce::String& text)
{
    return tamrel::family::art::lineWidthOf(font, text);
}

constexpr const char* productSet = "beldeck";

} // namespace

// Side of the square sprite frame before scaling. Without an art set for the size it falls back to
// one and a half times the knob, so 40 gives 60 and the layout still has a frame to work with.
float PrecisionKnob::frameOf(int knobSize)
{
    if (auto* set = tsn::face::art().setWithKnob(productSet, knobSize))
        return set->knobs.at(knobSize).frame;
    return (float) knobSize * 1.5f;
}

// Spreads the proportion over frames 0 to frames - 1, with halves going to the even frame: with 4
// frames 0.5 gives 1.5 and so frame 2, with 6 frames it gives 2.5 and also frame 2. The inner max
// keeps the clamp range valid when there are no frames, and the result is then 0.
int PrecisionKnob::frameIndex(double proportion, int frames)
{
    return std::clamp(roundEven(proportion * (frames - 1)), 0, std::max(frames - 1, 0));
}

// Angles are in radians over a sweep of 270 degrees with zero at mid travel: proportion 0.75 gives
// about 1.178, or 67.5 degrees. A bipolar ring grows from the middle, any other from the low end.
PrecisionKnob::RingAngles PrecisionKnob::ringAngles(double proportion, bool isBipolar)
{
    RingAngles r;
    r.value = (float) (proportion * 4.712389 - 2.356194);
    r.start = isBipolar ? 0.0f : -2.356194f;
    // The rounded constants leave a bipolar knob at 0.5 about 0.0000005 away from zero, so a
    // tolerance decides whether there is an arc to draw, not a test for equality.
    r.drawn = std::abs(r.value - r.start) >= 0.0001f;
    return r;
}

tamrel::family::art::Glow PrecisionKnob::glowNow() const
{
    return { light.getARGB(), glowStrength(stateNow()), 0.0f, 1.0f };
}

// Can be called again whenever the face is laid out anew. The offsets and the readout span are
// unscaled distances from the centre, and the centre is in the parent's coordinates.
void PrecisionKnob::place(juce::Point<float> at, int knobSize, float faceScale, float captionAt, float readoutAt,
                          float readoutSpan)
{
    centre = at;
    size = knobSize;
    scale = faceScale;
    captionOffset = captionAt;
    readoutOffset = readoutAt;
    readoutWidth = readoutSpan;
    // One-time switch to placed mode. It has to come before the bounds are set, because resized()
    // chooses its layout by this flag. The component lets clicks through itself but leaves its
    // children clickable.
    if (!placed)
    {
        placed = true;
        slider.selfPaint = false;
        caption.setVisible(false);
        setInterceptsMouseClicks(false, true);
        (void) tsn::face::art();
    }

    const auto bounds = placedBounds(centre, frameOf(size), scale, captionOffset, readoutOffset, readoutWidth);
    // The look goes in before the bounds, so the readout already uses its scaled layout when
    // resized() below gives it a new size.
    readout.setLook(scale, light, 0);
    // setBounds() does not call resized() when nothing changes, yet the size, scale or offsets may
    // have changed inside equal bounds, so the children are laid out directly.
    if (bounds == getBounds())
        resized();
    else
        setBounds(bounds);
}

// Requests the sprite with the same frame index, glow and scale that paint() will use. If the
// frame calculation changes in one of the two, it must change in the other.
void PrecisionKnob::prepareSprite()
{
    if (!placed)
        return;
    auto* set = tsn::face::art().setWithKnob(productSet, size);
    if (set == nullptr)
        return;
    const int frame = frameIndex(slider.valueToProportionOfLength(slider.getValue()), set->knobs.at(size).frames);
    tamrel::family::art::KnobSprite::prepare(*this, productSet, size, frame, glowNow(), scale, false);
}

void PrecisionKnob::paint(juce::Graphics& g)
{
    if (!placed)
        return;
    // Keeps the fraction of the centre, so the drawing follows the exact position although the
    // component sits on whole pixels.
    const auto c = centre - getPosition().toFloat();
    const bool enabled = isEnabled();
    const double p = slider.valueToProportionOfLength(slider.getValue());

    if (auto* set = tsn::face::art().setWithKnob(productSet, size))
        sprite.draw(g, *this, spriteArea, productSet, size, frameIndex(p, set->knobs.at(size).frames), glowNow(), c,
                    scale, 0.0f, enabled);

    // The ring needs both a slot and an anchor; a negative slot turns it off.
    if (ringSlot >= 0 && glassAnchor != nullptr)
    {
        const auto angles = ringAngles(p, bipolar);
        if (angles.drawn)
        {
            const int state = stateNow();
            // States 1 and 2 show the ring at full strength, other states at 0.7. Being disabled
            // halves that, so a disabled ring outside those states ends at 0.35.
            const float alpha = (enabled ? 1.0f : 0.5f) * (state == 1 || state == 2 ? 1.0f : 0.7f);
            // The radius lies 5 units outside the knob: size 40 at scale 1.5 gives (20 + 5) * 1.5
            // = 37.5.
            tsn::face::drawRing(g, *this, *glassAnchor, ringSlot, c, ((float) size / 2.0f + 5.0f) * scale, scale, light,
                                alpha, angles.start, angles.value, &ringMemo);
        }
    }

    // The caption is painted here because place() hides the caption child.
    tsn::face::centred(g, tsn::face::art().font(13.0f * scale, false, 0.0f),
                       enabled ? tsn::face::textMid : tsn::face::textDim.withAlpha((juce::uint8) 0xbd), label, c.x,
                       c.y + captionOffset * scale);

    // Passing false asks for focus on the slider itself, leaving out its children. The property
    // shows the same circle without real focus. It lies 4 units outside the ring's radius.
    if (slider.hasKeyboardFocus(false) || slider.getProperties().contains("lkForceFocus"))
    {
        const float r = ((float) size / 2.0f + 9.0f) * scale;
        g.setColour(tsn::face::textDim.withAlpha((juce::uint8) 0xcc));
        g.drawEllipse(c.x - r, c.y - r, 2.0f * r, 2.0f * r, 1.0f);
    }
}

//==============================================================================
// Geometry

juce::Rectangle<int> PrecisionKnob::placedBounds(juce::Point<float> c, float frame, float s, float captionAt,
                                                 float readoutAt, float readoutSpan)
{
    const double h = std::max(frame / 2.0 + 1.0, readoutSpan / 2.0 + 2.0) * s;
    const double t = std::min(captionAt - 12.0, -frame / 2.0);
    const double b = std::max(readoutAt + 14.0, frame / 2.0);
    // Edges round outwards, so a fractional centre or scale never cuts off part of the computed
    // box.
    const int left = floorInt(c.x - h);
    const int top = floorInt(c.y + t * s);
    const int right = ceilInt(c.x + h);
    const int bottom = ceilInt(c.y + t * s + (b - t) * s);
    return juce::Rectangle<int>::leftTopRightBottom(left, top, right, bottom);
}

// Child bounds around a centre that is already local to the component. The sprite area stays empty
// when the scaled frame has no size.
PrecisionKnob::PlacedLayout PrecisionKnob::placedLayout(juce::Point<float> c, float frame, int knobSize, float s,
                                                        float readoutAt, float readoutSpan)
{
    PlacedLayout out;
    const double side = frame * (double) s;
    if (side > 0.0)
    {
        const int x = roundAway(c.x - side / 2.0), y = roundAway(c.y - side / 2.0);
        // The far edges are measured from the rounded corner, then one pixel is added on each
        // side. A centre of 31 with a side of 60 gives 1 to 61, widened to 0 to 62.
        out.spriteArea = juce::Rectangle<int>::leftTopRightBottom(x, y, ceilInt(x + side), ceilInt(y + side)).expanded(1);
    }

    // The slider's square reaches 4 units past the knob: size 40 at scale 1 gives a radius of 24
    // and a side of 48.
    const double r = (knobSize / 2.0 + 4.0) * s;
    out.slider = { roundEven(c.x - r), roundEven(c.y - r), roundEven(2.0 * r), roundEven(2.0 * r) };

    // The readout never gets smaller than 56 by 24 pixels, however small the scale. A span of 50
    // at scale 0.5 would be 25 wide and becomes 56.
    const int w = std::max(56, roundEven(readoutSpan * s));
    const int h = std::max(24, roundEven(26.0 * s));
    out.readout = { roundEven(c.x) - w / 2, roundEven(c.y + readoutAt * s) - h / 2, w, h };
    return out;
}

// Arrangement for a knob that has not been placed, in whole pixels from the component's size. Side
// by side puts the texts to the right of the knob; the other layouts put the caption on top, the
// readout at the bottom and the knob between them.
PrecisionKnob::UnplacedLayout PrecisionKnob::unplacedLayout(Layout layout, int w, int h)
{
    UnplacedLayout out;
    if (layout == Layout::sideBySide)
    {
        // Keeps 64 pixels for the texts where possible, with the knob between 32 and 58. A 150 by
        // 50 component gives a knob of 50, texts from x = 53 and a text width of 97.
        const int r = std::clamp(std::min(w - 64, h), 32, 58);
        // The gap of 3 shrinks with the room that is left, so the text width reaches zero but does
        // not go negative: a width of 20 gives x = 20 and no text.
        const int x = std::min(w, r) + std::min(w - std::min(w, r), 3);
        const int tw = w - x;
        out.captionJustification = juce::Justification::centredLeft;
        // Caption and readout form one block of 14 + 26 = 40 pixels, centred vertically.
        out.caption = { x, (h - 40) / 2, tw, 14 };
        out.readout = { x, (h - 40) / 2 + 14, tw, 26 };
        out.slider = { (std::min(w, r) - r) / 2, (h - r) / 2, r, r };
        return out;
    }

    const int limit = layout == Layout::stacked ? 64 : 38;
    // Height is shared out in order: caption first, then readout, and the knob gets the rest. A
    // stacked 80 by 80 component gives 12, 24 and a knob of 44; at a height of 20 the readout gets
    // 8 and the knob nothing.
    const int captionHeight = std::min(12, h);
    const int rh = std::min(24, h - captionHeight);
    const int q = std::min({ h - captionHeight - rh, w, limit });
    out.captionJustification = juce::Justification::centred;
    out.caption = { 0, 0, w, captionHeight };
    out.readout = { 0, h - rh, w, rh };
    const int space = h - captionHeight - rh;
    out.slider = { (w - q) / 2, captionHeight + (space - q) / 2, q, q };
    return out;
}

void PrecisionKnob::resized()
{
    if (placed)
    {
        // The same local centre as in paint(), so the slider stays under the drawn knob.
        const auto c = centre - getPosition().toFloat();
        const auto l = placedLayout(c, frameOf(size), size, scale, readoutOffset, readoutWidth);
        spriteArea = l.spriteArea;
        slider.setBounds(l.slider);
        readout.setBounds(l.readout);
    }
    else
    {
        const auto l = unplacedLayout(layout, getWidth(), getHeight());
        caption.setJustificationType(l.captionJustification);
        caption.setBounds(l.caption);
        readout.setBounds(l.readout);
        slider.setBounds(l.slider);
    }
    readout.setTooltip(slider.getTooltip());
}


void PrecisionKnob::Readout::setLook(float newScale, juce::Colour newLight, int newJustification)
{
    // Must be worked out before the new values are stored, as it compares with the previous look.
    // Colours and justification are applied on every call, the font when the scale has really
    // changed.
    const bool rebuildFont = !hasLook || std::abs(newScale - scale) > 0.0001f;
    scale = newScale;
    light = newLight;
    justification = newJustification;
    hasLook = true;

    if (boxed)
    {
        boxed = false;
        repaint();
    }

    backgroundColour = tsn::face::fieldInk;
    textColour = tsn::face::textHi;
    accentColour = light;
    auto& box = getTextEditor();
    box.setColour(juce::TextEditor::backgroundColourId, tsn::face::fieldInk);
    box.setColour(juce::TextEditor::textColourId, tsn::face::textHi);
    box.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    box.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    box.setColour(juce::TextEditor::highlightColourId, light.withAlpha((juce::uint8) 0x4c));
    box.setColour(juce::CaretComponent::caretColourId, light);
    box.setJustification(justification < 0   ? juce::Justification::centredLeft
                            : justification > 0 ? juce::Justification::centredRight
                                                : juce::Justification::centred);
    box.setBorder({});
    box.setIndents(0, 0);

    if (rebuildFont)
    {
        box.setFont(tsn::face::art().font(15.0f * scale, true, 0.0f));
        // setFont() affects text entered from now on; text already in the box needs the font
        // applied separately.
        box.applyFontToAllText(box.getFont());
    }
    // The editor's margins depend on the scale, so they are renewed even when the readout keeps
    // its size.
    resized();
    repaint();
}

void PrecisionKnob::Readout::resized()
{
    if (!hasLook)
    {
        ParameterValueEntry::resized();
        return;
    }
    // Leaves a strip at the bottom for the line paint() draws while editing. An invalid entry also
    // gives up 16 units on the right, where paint() centres the "!" 8 units from the edge. The
    // minimums keep the editor's size from going negative.
    const int u = std::max(1, roundEven(scale));
    const int e = isInvalid() ? std::min(getWidth(), roundEven(16.0f * scale)) : 0;
    getTextEditor().setBounds(0, 0, getWidth() - e, getHeight() - std::min(getHeight(), u));
}

// Splits the text into number and unit and measures each in its own font, after the minus sign is
// replaced, so that the widths match what is drawn. A negative justification starts at the left, a
// positive one ends at the right, zero centres: a total of 40 in a width of 100 starts at 0, 60 or
// 30.
PrecisionKnob::Readout::Measured PrecisionKnob::Readout::measure(const juce::String& text, float s, int justification,
                                                                 float width)
{
    Measured m;
    const auto parts = split(text);
    m.number = tsn::face::realMinus(parts.number);
    m.unit = parts.unit;
    m.numberFont = tsn::face::art().font(15.0f * s, true, 0.0f);
    m.unitFont = tsn::face::art().font(10.8f * s, false, 0.0f);
    m.numberWidth = glyphWidth(m.numberFont, m.number);
    m.unitWidth = m.unit.isEmpty() ? 0.0f : glyphWidth(m.unitFont, m.unit);
    m.gap = m.unit.isNotEmpty() ? 4.0f * s : 0.0f;
    m.total = m.numberWidth + m.gap + m.unitWidth;
    m.startX = justification < 0 ? 0.0f : justification > 0 ? width - m.total : width / 2.0f - m.total / 2.0f;
    return m;
}

void PrecisionKnob::Readout::paint(juce::Graphics& g)
{
    if (!hasLook)
    {
        // Without a look the base class paints whenever the user is interacting, the entry is
        // invalid or there is no text function. The simpler drawing below covers the idle state.
        if (isEditing() || hasKeyboardFocus(true) || isInvalid() || isMouseOver(true) || !textFunction)
        {
            ParameterValueEntry::paint(g);
            return;
        }
        const float w = (float) getWidth(), h = (float) getHeight();
        g.setFont(loomkit::brandFont(14.0f, false));
        g.setColour(juce::Colour(isEnabled() ? 0xfff2f5f8 : 0x66f2f5f8));
        g.drawText(textFunction(getShownValue()), juce::Rectangle<float>(3.0f, 0.0f, std::max(w - 6.0f, 0.0f), std::max(h, 0.0f)),
                   juce::Justification::centred, true);
        g.setColour(juce::Colour(0x1f79818c));
        // The line runs from 8 to 8 pixels before the right edge; below a width of 16 it collapses
        // to a point instead of running backwards.
        g.drawLine(8.0f, h - 1.5f, std::max(w - 16.0f, 0.0f) + 8.0f, h - 1.5f, 0.7f);
        return;
    }

    const int w = getWidth(), h = getHeight();
    const int u = std::max(1, roundAway(scale));
    // While editing, the text editor shows the text, so this draws just the background, the bottom
    // line in the light or invalid colour, and the mark.
    if (isEditing())
    {
        g.fillAll(tsn::face::fieldInk);
        g.setColour(isInvalid() ? tsn::face::invalidInk : light);
        g.fillRect(0, h - std::min(h, u), w, std::min(h, u));
        if (isInvalid())
            tsn::face::centred(g, tsn::face::art().font(13.0f * scale, true, 0.0f), tsn::face::invalidInk, "!",
                               (float) w - 8.0f * scale, (float) h / 2.0f);
        return;
    }

    const auto text = textFunction ? textFunction(getShownValue()) : juce::String(getShownValue());
    const auto m = measure(text, scale, justification, (float) w);
    const auto alpha = (juce::uint8) (isEnabled() ? 0xff : 0x66);
    const int x0 = roundAway(m.startX);
    const int y0 = roundEven(h / 2.0 - m.numberFont.getHeight() / 2.0);
    const int boxHeight = roundEven(m.numberFont.getHeight());

    namespace fa = tamrel::family::art;
    // Two spare pixels in the width leave room for rounding, so the text is not squeezed or
    // shortened.
    fa::drawTextLine(g, m.numberFont, tsn::face::textHi.withAlpha(alpha), m.number,
                     juce::Rectangle<int>(x0, y0, ceilInt(m.numberWidth) + 2, boxHeight).toFloat(),
                     juce::Justification::centredLeft);
    // The unit starts after the number and the gap and sits slightly lower to suit its smaller
    // font. With x0 = 30, a number 24.6 wide and a gap of 4, it starts at 58.
    if (m.unit.isNotEmpty())
        fa::drawTextLine(g, m.unitFont, tsn::face::textDim.withAlpha(alpha), m.unit,
                         juce::Rectangle<int>(x0 + (int) (m.numberWidth + m.gap), y0 + roundEven(1.5 * scale),
                                              ceilInt(m.unitWidth) + 2, boxHeight)
                             .toFloat(),
                         juce::Justification::centredLeft);

    if (!isEnabled())
        return;
    const auto& props = getProperties();
    std::optional<juce::Colour> underline;
    // Focus wins over hover, so a focused readout under the mouse keeps the stronger colour.
    if (hasKeyboardFocus(true) || props.contains("lkForceFocus"))
        underline = tsn::face::textMid.withAlpha((juce::uint8) 0xe6);
    else if (isMouseOver(true) || props.contains("lkForceHover"))
        underline = tsn::face::textDim.withAlpha((juce::uint8) 0xe6);
    if (underline.has_value())
    {
        g.setColour(*underline);
        // Sits one line thickness above the bottom edge: height 26 and thickness 1 fill the row at
        // 24. It spans the text, not the whole readout.
        g.fillRect(x0, h - 2 * u, roundAway(m.total), u);
    }
}

} // namespace tsnui
