/*
 * Draws buttons, combo boxes, labels and sliders in the glass style, on top of the framework's V4
 * look. Most drawing methods open a DrawingScope first, which fades a disabled component as one
 * picture, and then layer shapes from back to front. Both slider kinds get their cap through
 * drawCap, which takes a sprite from capSpriteFor and so renders a new one only when size,
 * quantised light or scale has changed. The accent pair is read at each drawing, so a new light
 * shows at the next repaint.
 */
#include "loomkit/glass/GlassLookAndFeel.h"

#include <algorithm>
#include <cmath>

#include "loomkit/glass/BrandFont.h"
#include "loomkit/glass/FloatTolerance.h"
#include "loomkit/glass/GlassPainting.h"
#include "loomkit/glass/GlassPalette.h"

namespace loomkit::glass
{
namespace
{

const juce::Identifier tightValueProperty { "lkTightValue" };

constexpr float disabledOpacity = 0.38f;

// Saves the graphics state for one drawing function; a disabled component
// (or one inside a disabled parent) is drawn as a whole at reduced opacity.
class DrawingScope
{
public:
    // The state is saved before the layer begins, so the destructor can undo the two in reverse
    // order.
    DrawingScope(juce::Graphics& graphics, const juce::Component& component)
        : g(graphics), faded(! component.isEnabled())
    {
        g.saveState();
        if (faded)
            g.beginTransparencyLayer(disabledOpacity);
    }

    ~DrawingScope()
    {
        // The layer has to end before the state is restored, because it was opened inside that
        // saved state.
        if (faded)
            g.endTransparencyLayer();
        g.restoreState();
    }

    DrawingScope(const DrawingScope&) = delete;
    DrawingScope& operator=(const DrawingScope&) = delete;

private:
    juce::Graphics& g;
    // Kept from construction, so that begin and end of the layer match whatever happens to the
    // component while it is drawn.
    const bool faded;
};

float pixelScaleOf(juce::Graphics& g)
{
    // At least one pixel per logical pixel, so caps are not rendered coarser than their nominal
    // size when the context is scaled down.
    return std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
}

// Angle 0 points up; angles grow clockwise.
juce::Point<float> direction(float angle)
{
    // Screen y grows downwards, hence the negated cosine: angle 0 gives (0, -1), which is up, and
    // a quarter turn gives (1, 0), which is right.
    return { std::sin(angle), -std::cos(angle) };
}

juce::Path arcPath(juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path arc;
    arc.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    return arc;
}

float roundToStep(float value, float steps)
{
    // `steps` is the number of steps per unit: 0.34 with 16 steps is 5.44, rounds to 5 and returns
    // 0.3125.
    return std::round(value * steps) / steps;
}

// Whether the pointer is over the component or one of its children, from the
// framework's record of what is under each mouse (Component::isMouseOver asks
// the window system for the pointer position on every call).
bool pointerIsOver(const juce::Component& component)
{
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        // A mouse counts while it merely hovers; another source, such as a touch, counts only
        // during a drag.
        const auto* under = source.getComponentUnderMouse();
        if (under != nullptr && (under == &component || component.isParentOf(under))
            && (source.isDragging() || source.isMouse()))
            return true;
    }
    return false;
}

const juce::Slider* sliderOwning(const juce::Label& label)
{
    // Looks at the direct parent only; the result is null for a label that sits anywhere else.
    return dynamic_cast<const juce::Slider*>(label.getParentComponent());
}

} // namespace

// These colour ids hold fixed values. Setting `accent` later does not update them, so the
// highlight and caret tones stay as they are set here.
GlassLookAndFeel::GlassLookAndFeel()
    : accent(loomkit::colours::accent), accentLight(accentLightFor(loomkit::colours::accent))
{
    setColour(juce::ResizableWindow::backgroundColourId, juce::Colour(0xff050608));
    setColour(juce::Label::textColourId, juce::Colour(0xffc4cad3));
    setColour(juce::Label::textWhenEditingColourId, juce::Colour(0xfff2f5f8));
    setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x00000000));
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00000000));
    setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xfff2f5f8));
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff1b1f26));
    setColour(juce::TextEditor::outlineColourId, juce::Colour(0x00000000));
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0x00000000));
    setColour(juce::TextEditor::textColourId, juce::Colour(0xfff2f5f8));
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff1b1f26));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(0x00000000));
    setColour(juce::ComboBox::textColourId, juce::Colour(0xffc4cad3));
    setColour(juce::ComboBox::arrowColourId, juce::Colour(0xff79818c));
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff1b1f26));
    setColour(juce::PopupMenu::textColourId, juce::Colour(0xffc4cad3));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xe6ff4a2b));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xff0b0d11));
    setColour(juce::TextEditor::highlightColourId, juce::Colour(0x59ff4a2b));
    setColour(juce::CaretComponent::caretColourId, juce::Colour(0xffff4a2b));
}

GlassLookAndFeel::~GlassLookAndFeel() = default;

juce::Colour GlassLookAndFeel::accentLightFor(juce::Colour colour)
{
    const auto towardsWhite = [](juce::uint8 channel)
    {
        // A channel of 0 becomes 66 (255 - 188.89, truncated), while 255 stays 255, so a light
        // never gets darker here.
        return static_cast<juce::uint8>(255.0f - (255.0f - static_cast<float>(channel)) * 0.74074f);
    };
    return juce::Colour(towardsWhite(colour.getRed()), towardsWhite(colour.getGreen()),
                        towardsWhite(colour.getBlue()), colour.getAlpha());
}

juce::Colour GlassLookAndFeel::quantisedLight(juce::Colour light)
{
    // Neighbouring lights share one key, which spares the caps a redraw for each small change of
    // the accent. A brightness of 0.9 is 14.4 sixteenths and becomes 14/16, or 0.875.
    return juce::Colour(roundToStep(light.getHue(), 24.0f), roundToStep(light.getSaturation(), 16.0f),
                        roundToStep(light.getBrightness(), 16.0f), static_cast<juce::uint8>(255));
}

float GlassLookAndFeel::valueTypeFor(const juce::Component& component)
{
    const bool tight = static_cast<bool>(component.getProperties().getWithDefault(tightValueProperty, false));
    return tight ? 10.5f : 13.5f;
}

// Looks for the slot of this size first and compares light and scale afterwards. A changed light
// or scale therefore redraws the sprite in its own slot instead of taking another one.
const juce::Image& GlassLookAndFeel::capSpriteFor(int size, float scale)
{
    const auto key = quantisedLight(accent);

    // Every size keeps at most one sprite.
    auto slot = std::find_if(capSlots.begin(), capSlots.end(),
                             [size](const CapSlot& candidate) { return candidate.size == size; });

    // An unused slot cannot pass for a hit: its default light is transparent, while every key is
    // opaque.
    const bool hit = slot != capSlots.end() && slot->light == key && nearlyEqual(slot->scale, scale);

    if (! hit)
    {
        // A new size takes the least recently used slot; unused slots have 0 and go first.
        if (slot == capSlots.end())
            slot = std::min_element(capSlots.begin(), capSlots.end(),
                                    [](const CapSlot& a, const CapSlot& b) { return a.lastUse < b.lastUse; });

        // The key is stored whatever the renderer returns, so a null image is cached too and is
        // not tried again until the light or scale changes or the slot is reused.
        slot->size = size;
        slot->light = key;
        slot->scale = scale;
        slot->image = renderTactileCap(size, key, scale);
    }

    // Incremented before it is stored, so a used slot holds at least 1 and stays behind the unused
    // ones in the search for a slot to replace.
    slot->lastUse = ++capUseCount;
    return slot->image;
}

void GlassLookAndFeel::drawCap(juce::Graphics& g, int size, float scale, juce::Point<float> centre)
{
    const auto& sprite = capSpriteFor(size, scale);
    // The renderer returns a null image for a scale or size it refuses; the slider is then drawn
    // without its cap.
    if (! sprite.isValid())
        return;

    // Back to logical units. The sprite includes a margin for the shadow, so this is more than
    // `size`: a cap of 12 at scale 2 has a sprite of 40 pixels, and w is 20.
    const float w = static_cast<float>(sprite.getWidth()) / scale;
    const float h = static_cast<float>(sprite.getHeight()) / scale;
    g.setOpacity(1.0f); // images take the opacity of the last colour set
    // Scaling comes first, so the translation is in logical units and puts the middle of the
    // sprite on `centre`.
    g.drawImageTransformed(sprite, juce::AffineTransform::scale(1.0f / scale)
                                       .translated(centre.x - w / 2.0f, centre.y - h / 2.0f));
}

void GlassLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool highlighted, bool down)
{
    const DrawingScope scope(g, button);

    // Two units stay free on each side for shadow, halo and focus ring. A height of 24 gives bh 20
    // and a corner of 10, which makes the ends half circles.
    const float bw = std::max(static_cast<float>(button.getWidth()) - 4.0f, 0.0f);
    const float bh = std::max(static_cast<float>(button.getHeight()) - 4.0f, 0.0f);
    const float corner = bh / 2.0f;

    // The pill sits 0.6 further in than the chip because drawWetPill paints a halo 1.8 outside its
    // bounds. The halo thus begins at 0.8 and still lies inside the component.
    if (button.getToggleState())
        drawWetPill(g, { 2.6f, 2.6f, std::max(bw - 1.2f, 0.0f), std::max(bh - 1.2f, 0.0f) },
                    accent, accentLight, corner, down);
    else
        drawGlassChip(g, { 2.0f, 2.0f, bw, bh }, corner, highlighted, down);

    if (button.hasKeyboardFocus(false))
    {
        g.setColour(accent.withAlpha(static_cast<juce::uint8>(0xa6)));
        // The line is 1.2 wide and centred 0.6 inside the component's edge, so it reaches the edge
        // exactly and is not clipped.
        g.drawRoundedRectangle(0.6f, 0.6f, bw + 2.8f, bh + 2.8f, corner + 1.4f, 1.2f);
    }
}

juce::Font GlassLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return brandFont(10.5f, true).withExtraKerningFactor(0.08f);
}

void GlassLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    // The framework draws the text in a call of its own, after the background, so it needs its own
    // fading scope.
    const DrawingScope scope(g, button);

    g.setFont(getTextButtonFont(button, button.getHeight()));
    const juce::Rectangle<int> area(4, 0, std::max(button.getWidth() - 8, 0), button.getHeight());
    const auto text = button.getButtonText();

    if (button.getToggleState())
    {
        // A dark shade of the light one pixel lower, then dark text on the lit pill.
        const auto shade = [](juce::uint8 channel)
        {
            // The product is truncated: 255 becomes 164. The three channels shrink in proportion,
            // so the hue of the light is kept.
            return static_cast<juce::uint8>(static_cast<float>(channel) * 0.64516133f);
        };
        g.setColour(juce::Colour(shade(accent.getRed()), shade(accent.getGreen()), shade(accent.getBlue()),
                                 static_cast<juce::uint8>(0x8c)));
        // The shade must go first; drawn after the text it would cover the dark letters.
        g.drawFittedText(text, area.withY(1), juce::Justification::centred, 1);
        g.setColour(juce::Colour(0xff0b0d11));
        g.drawFittedText(text, area, juce::Justification::centred, 1);
    }
    else
    {
        g.setColour(juce::Colour(highlighted ? 0xfff2f5f8u : 0xffc4cad3u));
        g.drawFittedText(text, area, juce::Justification::centred, 1);
    }
}

juce::Font GlassLookAndFeel::getPopupMenuFont()
{
    return brandFont(13.0f, false);
}

void GlassLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int,
                                    int, juce::ComboBox& box)
{
    const DrawingScope scope(g, box);

    const juce::Rectangle<float> r(0.8f, 0.8f, std::max(static_cast<float>(width) - 1.6f, 0.0f),
                                   std::max(static_cast<float>(height) - 1.6f, 0.0f));
    // The framework passes no hover flag to this method, so the pointer is looked up here.
    drawGlassChip(g, r, 8.0f, pointerIsOver(box), isButtonDown);

    if (box.hasKeyboardFocus(true))
    {
        g.setColour(accent.withAlpha(static_cast<juce::uint8>(0xa6)));
        g.drawRoundedRectangle(r, 8.0f, 1.0f);
    }

    // The arrow hangs on the right edge, whatever button rectangle the framework passes. For a box
    // of 100 by 28, c is (85.2, 14.5) and the tip lies at (85.2, 17).
    const juce::Point<float> c(static_cast<float>(width) - 14.8f, static_cast<float>(height) / 2.0f + 0.5f);
    juce::Path arrow;
    arrow.startNewSubPath(c.x - 4.0f, c.y - 2.0f);
    arrow.lineTo(c.x, c.y + 2.5f);
    arrow.lineTo(c.x + 4.0f, c.y - 2.0f);
    g.setColour(juce::Colour(0xff79818c));
    g.strokePath(arrow, juce::PathStrokeType(1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font GlassLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return brandFont(10.5f, true).withExtraKerningFactor(0.06f);
}

void GlassLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // No fading layer here: a disabled value box dims its text itself, and the
    // framework dims other labels; another layer would dim them twice.
    const auto* slider = sliderOwning(label);
    if (slider == nullptr)
    {
        juce::LookAndFeel_V4::drawLabel(g, label);
        return;
    }

    // A slider's value box; while it is edited the editor shows the text.
    if (label.isBeingEdited())
        return;

    const juce::Graphics::ScopedSaveState state(g);
    // The disabled tone has alpha 0x66, which is 40 percent, close to the opacity DrawingScope
    // uses for the rest of a disabled slider.
    g.setColour(juce::Colour(label.isEnabled() ? 0xfff2f5f8u : 0x66f2f5f8u));
    g.setFont(brandFont(valueTypeFor(*slider), true));
    g.drawFittedText(label.getText(), label.getLocalBounds(), label.getJustificationType(), 1);
}

// Must agree with the font drawLabel uses for value boxes; otherwise the text would change its
// look when the framework opens the editor.
juce::Font GlassLookAndFeel::getLabelFont(juce::Label& label)
{
    if (const auto* slider = sliderOwning(label))
        return brandFont(valueTypeFor(*slider), true);
    return label.getFont();
}

void GlassLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float minSliderPos, float maxSliderPos,
                                        juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const DrawingScope scope(g, slider);

    const bool vertical = style == juce::Slider::LinearVertical;
    if (! vertical && style != juce::Slider::LinearHorizontal)
    {
        // Range, bar and the other remaining styles go to the framework, still inside the fading
        // scope.
        juce::LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                               style, slider);
        return;
    }

    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float W = static_cast<float>(width), H = static_cast<float>(height);

    // Track.
    const float L = std::max((vertical ? H : W) - 8.0f, 8.0f);
    // The track is centred with 4 units free at each end: a width of 100 gives a length of 92. The
    // length is at least 8, which also keeps the limits of the clamp below in order.
    const auto track = vertical ? juce::Rectangle<float>(fx + (W - 5.0f) / 2.0f, fy + (H - L) / 2.0f, 5.0f, L)
                                : juce::Rectangle<float>(fx + (W - L) / 2.0f, fy + (H - 5.0f) / 2.0f, L, 5.0f);
    g.setColour(juce::Colour(0xff10141a));
    g.fillRoundedRectangle(track, 2.5f);

    // A dark line on the upper or left edge and a faint light one just past the opposite edge make
    // the track look sunk in.
    g.setColour(juce::Colour(0x73000000));
    g.fillRect(vertical ? juce::Rectangle<float>(track.getX(), track.getY() + 1.5f, 1.2f, std::max(L - 3.0f, 0.0f))
                        : juce::Rectangle<float>(track.getX() + 1.5f, track.getY(), std::max(L - 3.0f, 0.0f), 1.2f));

    g.setColour(juce::Colour(0x0fffffff));
    g.fillRect(vertical ? juce::Rectangle<float>(track.getRight() + 0.4f, track.getY() + 1.5f, 1.0f, L - 3.0f)
                        : juce::Rectangle<float>(track.getX() + 1.5f, track.getBottom() + 0.4f, L - 3.0f, 1.0f));

    // Fill from the track's start up to the thumb.
    const float p = vertical ? std::clamp(sliderPos, track.getY(), track.getBottom())
                             : std::clamp(sliderPos, track.getX(), track.getRight());
    // p is clamped to the track, so neither size can be negative. A vertical fill runs from the
    // thumb down to the bottom.
    const auto filled = vertical ? juce::Rectangle<float>(track.getX(), p, 5.0f, track.getBottom() - p)
                                 : juce::Rectangle<float>(track.getX(), track.getY(), p - track.getX(), 5.0f);

    // A fill this short would lie under the thumb, so it is left out.
    if ((vertical ? filled.getHeight() : filled.getWidth()) > 1.0f)
    {
        g.setColour(accent.withAlpha(static_cast<juce::uint8>(0x33)));
        g.fillRoundedRectangle(filled.expanded(2.0f), 4.5f);
        // Running from bottom left to top right suits both directions: the fill gets brighter
        // towards the right or towards the top, so the bright end is at the thumb.
        g.setGradientFill(juce::ColourGradient(accent, filled.getX(), filled.getBottom(), accentLight,
                                               filled.getRight(), filled.getY(), false));
        g.fillRoundedRectangle(filled, 2.5f);
    }

    // Thumb: a cap sized to the slider's cross size.
    const int crossSize = vertical ? width : height;
    // The two cases meet at 16, where both give 12. A cross size of 20 gives 16, and from 24 up
    // the cap stays at 20.
    const int capSize = crossSize < 16 ? 12 : std::min(crossSize, 24) - 4;
    const auto thumb = vertical ? juce::Point<float>(track.getX() + 2.5f, p)
                                : juce::Point<float>(p, track.getY() + 2.5f);
    drawCap(g, capSize, pixelScaleOf(g), thumb);

    if (slider.hasKeyboardFocus(true))
    {
        g.setColour(juce::Colour(0xa6f2f5f8));
        g.drawRoundedRectangle(fx + 1.0f, fy + 1.0f, std::max(W - 2.0f, 0.0f), std::max(H - 2.0f, 0.0f), 4.0f, 1.2f);
    }

    const float half = static_cast<float>(capSize) * 0.21f;
    g.setColour(juce::Colour(0xebf2f5f8));
    if (vertical)
        g.drawLine(thumb.x - half, thumb.y, thumb.x + half, thumb.y, 1.6f);
    else
        g.drawLine(thumb.x, thumb.y - half, thumb.x, thumb.y + half, 1.6f);
}

void GlassLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float pos,
                                        float startAngle, float endAngle, juce::Slider& slider)
{
    const DrawingScope scope(g, slider);

    const float s = pixelScaleOf(g);
    // The knob is the largest square that fits inside a margin of 6, centred. An area of 60 by 80
    // at the origin gives d 48, q (6, 16) and c (30, 40).
    const float bw = std::max(static_cast<float>(width) - 12.0f, 0.0f);
    const float bh = std::max(static_cast<float>(height) - 12.0f, 0.0f);
    const float d = std::min(bw, bh);
    const float R = d / 2.0f;
    const juce::Point<float> q(static_cast<float>(x) + 6.0f + (bw - d) / 2.0f,
                               static_cast<float>(y) + 6.0f + (bh - d) / 2.0f);
    const auto c = q.translated(R, R);

    // The glow along the arc is 9 wide, so its outer edge falls exactly on R. Below a diameter of
    // 9 this value is negative, which is why the arcs are guarded by A > 0.
    const float A = R - 4.5f; // arc radius
    const float K = 0.66f * A; // cap radius
    // With R 24, A is 19.5, K 12.87 and the cap 26. The minimum of 10 also catches a negative K.
    const int capSize = std::max(static_cast<int>(std::lround(2.0f * K)), 10);

    drawCap(g, capSize, s, c);

    const juce::Rectangle<float> ringArea(q.x - 1.0f, q.y - 1.0f, d + 2.0f, d + 2.0f);
    // Keyboard focus takes precedence over hover, so one ring at most is drawn.
    if (slider.hasKeyboardFocus(true))
    {
        g.setColour(juce::Colour(0xa6f2f5f8));
        g.drawEllipse(ringArea, 1.3f);
    }
    else if (slider.isMouseOverOrDragging(true))
    {
        g.setColour(juce::Colour(0x40f2f5f8));
        g.drawEllipse(ringArea, 0.8f);
    }

    // Ticks only where there is room between the cap and the arc.
    if (A - K >= 10.5f)
    {
        // Twenty equal steps give 21 ticks, both ends included; each fifth one is stronger.
        for (int i = 0; i <= 20; ++i)
        {
            const auto dir = direction(startAngle + static_cast<float>(i) * (endAngle - startAngle) / 20.0f);
            g.setColour(juce::Colour(i % 5 == 0 ? 0x8c4e555fu : 0x524e555fu));
            // The limit of A - 5 keeps ticks out of the glow, which reaches 4.5 inside the arc. It
            // takes effect only when the gap is under 10.8; at 10.5 a tick is 3.0 long instead of
            // 3.3.
            g.drawLine({ c + dir * (K + 2.5f), c + dir * std::min(A - 5.0f, K + 5.8f) }, 1.0f);
        }
    }

    const juce::PathStrokeType arcStroke(1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    if (A > 0.0f)
    {
        g.setColour(juce::Colour(0xe6272c35));
        g.strokePath(arcPath(c, A, startAngle, endAngle), arcStroke);
    }

    const float a = startAngle + pos * (endAngle - startAngle);

    // Close to zero there is no arc worth stroking; the pointer and the dot below still show the
    // position.
    if (pos > 0.004f && A > 0.0f)
    {
        const auto value = arcPath(c, A, startAngle, a);
        g.setColour(accent.withAlpha(static_cast<juce::uint8>(0x29)));
        g.strokePath(value, juce::PathStrokeType(9.0f));
        // The gradient spans the whole circle instead of the drawn part, so a given place on the
        // arc keeps its colour while the value moves.
        g.setGradientFill(juce::ColourGradient(accent, c.x - A, c.y + A, accentLight, c.x + A, c.y - A, false));
        g.strokePath(value, juce::PathStrokeType(3.0f));
    }

    const auto dir = direction(a);
    g.setColour(juce::Colour(0xebf2f5f8));
    g.drawLine({ c + dir * (0.45f * K), c + dir * (0.88f * K) }, 2.0f);

    const auto end = c + dir * A;
    g.setColour(accentLight.withAlpha(static_cast<juce::uint8>(0x59)));
    g.fillEllipse(juce::Rectangle<float>(9.0f, 9.0f).withCentre(end));
    g.setColour(accentLight);
    g.fillEllipse(juce::Rectangle<float>(4.2f, 4.2f).withCentre(end));
}

// Takes the framework's label and recolours it. The editing outline uses the accent of this
// moment, so setting a new accent later does not recolour a box that already exists.
juce::Label* GlassLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox(slider);
    label->setJustificationType(juce::Justification::centred);
    label->setColour(juce::Label::textColourId, juce::Colour(0xfff2f5f8));
    label->setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000));
    label->setColour(juce::Label::outlineColourId, juce::Colour(0x00000000));
    label->setColour(juce::Label::backgroundWhenEditingColourId, juce::Colour(0xff1b1f26));
    label->setColour(juce::Label::outlineWhenEditingColourId, accent.withAlpha(static_cast<juce::uint8>(0x99)));
    return label;
}

} // namespace loomkit::glass
