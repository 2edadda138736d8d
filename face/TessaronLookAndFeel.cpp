/*
 * Draws labels and rotary sliders over the glass look and passes the cases it does not change to
 * the base class. A label's parent decides how it is drawn, and a property on the slider selects
 * the precision drawing. That drawing builds up from the cap through ticks and track to the value
 * arc and pointer, all sharing one centre and one angle convention.
 */
#include "face/TessaronLookAndFeel.h"

#include "loomkit/glass/BrandFont.h"

#include <cmath>

namespace tsn
{
namespace
{
// Angle zero points up and angles grow clockwise, as in JUCE's arcs: a quarter turn at radius 10
// around (50, 50) gives (60, 50).
juce::Point<float> along(juce::Point<float> centre, float angle, float radius)
{
    return { centre.x + std::sin(angle) * radius, centre.y - std::cos(angle) * radius };
}

juce::Path arc(juce::Point<float> c, float r, float from, float to)
{
    juce::Path p;
    p.addCentredArc(c.x, c.y, r, r, 0.0f, from, to, true);
    return p;
}
} // namespace

void TessaronLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    auto* parent = label.getParentComponent();
    if (auto* slider = dynamic_cast<juce::Slider*>(parent))
    {
        // Passing true also counts a press on the slider's children, so the value lights up while
        // its text box is pressed.
        if (! label.isBeingEdited() && slider->isEnabled() && slider->isMouseButtonDown(true))
        {
            g.setColour(accentLight);
            g.setFont(loomkit::brandFont(13.5f, true));
            g.drawFittedText(label.getText(), label.getLocalBounds(), label.getJustificationType(), 1);
            return;
        }
        GlassLookAndFeel::drawLabel(g, label);
        return;
    }
    // Combo box labels and labels being edited keep the base drawing.
    if (dynamic_cast<juce::ComboBox*>(parent) != nullptr || label.isBeingEdited())
    {
        GlassLookAndFeel::drawLabel(g, label);
        return;
    }
    auto colour = label.findColour(juce::Label::textColourId);
    if (! label.isEnabled())
        colour = colour.withAlpha((juce::uint8) std::min(255, juce::roundToInt(colour.getAlpha() * 0.5f)));
    g.setColour(colour);
    g.setFont(label.getFont());
    g.drawFittedText(label.getText(), label.getLocalBounds(), label.getJustificationType(), 1);
}

void TessaronLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position,
                                           float startAngle, float endAngle, juce::Slider& slider)
{
    // A slider without the property counts as false and gets the glass drawing.
    if ((bool) slider.getProperties().getWithDefault(precisionProperty, false))
    {
        drawPrecision(g, x, y, width, height, position, startAngle, endAngle, slider);
        return;
    }
    // The hover halo is drawn before the base class, so it lies beneath the knob.
    if (slider.isEnabled() && slider.isMouseOverOrDragging())
    {
        const float ew = (float) std::max(0, width - 12), eh = (float) std::max(0, height - 12);
        // A 60 by 60 area gives (24 - 4.5) * 0.66 * 2 = 25.74. Very small areas make this
        // negative, which is why the ellipse sizes below are held at zero or more.
        const float side = (std::min(ew, eh) / 2.0f - 4.5f) * 0.66f * 2.0f;
        const juce::Point<float> c { (float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f };
        const auto q = juce::Rectangle<float>(side, side).withCentre(c);
        g.setColour(accent.withAlpha((juce::uint8) 0x0a));
        g.drawEllipse(q.expanded(3.5f).withSizeKeepingCentre(std::max(0.0f, side + 7.0f), std::max(0.0f, side + 7.0f)), 7.0f);
        g.setColour(accentLight.withAlpha((juce::uint8) 0x1a));
        g.drawEllipse(q.withSizeKeepingCentre(std::max(0.0f, side + 1.6f), std::max(0.0f, side + 1.6f)), 1.2f);
    }
    GlassLookAndFeel::drawRotarySlider(g, x, y, width, height, position, startAngle, endAngle, slider);
}

void TessaronLookAndFeel::drawPrecision(juce::Graphics& g, int x, int y, int width, int height, float position,
                                        float startAngle, float endAngle, juce::Slider& slider)
{
    const juce::Graphics::ScopedSaveState saved(g);
    const bool disabled = ! slider.isEnabled();
    // One layer fades the finished drawing as a whole, so overlapping strokes do not show through
    // each other. It must be closed at the end under the same condition.
    if (disabled)
        g.beginTransparencyLayer(0.38f);

    const juce::Point<float> c { (float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f };
    const float r = (float) std::min(width, height) / 2.0f - 1.5f;
    // A 60 by 60 area gives a radius of 28.5 and a cap radius of 25; the cap radius never falls
    // below 8.
    const float capR = std::max(r - 3.5f, 8.0f);

    const float scale = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (const auto& cap = capSpriteFor(juce::roundToInt(2.0f * capR), scale); cap.isValid())
    {
        // The sprite is measured in physical pixels, so dividing by the scale gives its drawn
        // size: 100 pixels at scale 2 cover 50 units.
        const float w = (float) cap.getWidth() / scale, h = (float) cap.getHeight() / scale;
        // Image drawing uses the current opacity, so it is reset first.
        g.setOpacity(1.0f);
        g.drawImageTransformed(cap, juce::AffineTransform::scale(1.0f / scale).translated(c.x - w / 2.0f, c.y - h / 2.0f));
    }

    // Sixteen steps need seventeen ticks to include both ends; every fourth is longer and
    // stronger.
    for (int i = 0; i <= 16; ++i)
    {
        const float a = startAngle + (float) i * (endAngle - startAngle) / 16.0f;
        const bool major = i % 4 == 0;
        g.setColour(juce::Colour(major ? 0x8c79818cu : 0x3d79818cu));
        g.drawLine({ along(c, a, r - (major ? 3.1f : 1.7f)), along(c, a, r) }, 0.8f);
    }

    g.setColour(juce::Colour(0xcc272c35));
    g.strokePath(arc(c, r, startAngle, endAngle), juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const float valueAngle = startAngle + position * (endAngle - startAngle);
    const auto value = arc(c, r, startAngle, valueAngle);
    g.setColour(accent.withAlpha((juce::uint8) 0x26));
    // The wide, faint stroke goes first and forms a glow around the bright one.
    g.strokePath(value, juce::PathStrokeType(5.0f));
    g.setColour(accentLight);
    g.strokePath(value, juce::PathStrokeType(2.0f));

    g.setColour(juce::Colour(0xf2f2f5f8));
    // The pointer stays within the cap: a cap radius of 25 puts it between 11.5 and 21.75.
    g.drawLine({ along(c, valueAngle, 0.46f * capR), along(c, valueAngle, 0.87f * capR) }, 1.8f);

    if (slider.hasKeyboardFocus(true) || slider.isMouseOverOrDragging())
    {
        g.setColour(accent.withAlpha((juce::uint8) 0x80));
        g.drawEllipse(c.x - capR, c.y - capR, 2.0f * capR, 2.0f * capR, 1.0f);
    }
    if (disabled)
        g.endTransparencyLayer();
}

} // namespace tsn
