/*
 * Draws the editor's background panel back to front in logical units and renders it to pixel
 * images. deck and stateCrop both create an image, set a scale and call paint, then add grain to
 * the finished pixels; stateCrop also shifts the origin and names one key to draw pressed.
 * Geometry comes from the ArtPlan, which is held by reference and must outlive the painter. Later
 * layers cover earlier ones, so the order inside paint is part of the picture.
 */
#include "DeckPainter.h"

#include "GlowField.h"

#include <cmath>

namespace artgen
{
namespace
{
juce::Colour rgb(int r, int g, int b, float alpha = 1.0f)
{
    return juce::Colour((juce::uint8) r, (juce::uint8) g, (juce::uint8) b, alpha);
}

// Turns a pixel position into well-mixed bits. Unsigned arithmetic wraps by definition, so the
// same x and y give the same value in a crop as in the full deck.
uint32_t hash(uint32_t x, uint32_t y) noexcept
{
    uint32_t h = x * 374761393u + y * 668265263u + 0x9e3779b9u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
} // namespace

// Builds a soft inner edge from six strokes of the outline, the widest and faintest first. The
// clip drops whatever falls outside the shape, and the saved state restores the old clip on
// return. Each stroke is also moved down, so the shade reaches about 1.45 depths in from the top
// edge but only 0.55 from the bottom, as if lit from above.
void DeckPainter::innerShadow(juce::Graphics& g, const juce::Path& shape, float depth, float alpha)
{
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(shape);
    const int steps = 6;
    for (int i = steps; i >= 1; --i)
    {
        const float t = (float) i / (float) steps;
        g.setColour(juce::Colours::black.withAlpha(alpha * (1.0f - t) * 0.5f + alpha * 0.08f));
        g.strokePath(shape, juce::PathStrokeType(depth * t * 2.0f), juce::AffineTransform::translation(0.0f, depth * t * 0.45f));
    }
}

// A pressed key reverses the raised key's gradient, swaps the drop shadow for an inner one and
// moves the highlight to the bottom edge. The raised shadow falls outside face, so the two states
// differ beyond the key's own rectangle.
void DeckPainter::keyFace(juce::Graphics& g, juce::Rectangle<float> face, bool pressed) const
{
    const float corner = 3.5f;
    juce::Path shape;
    shape.addRoundedRectangle(face, corner);

    if (! pressed)
    {
        // Contact shadow: the key stands a little proud of its tray.
        for (int i = 3; i >= 1; --i)
        {
            // The copies overlap, so the shadow is densest near the key: one layer hides 16
            // percent, three about 41. The largest grows by 1.05 units and drops by 1.65, which
            // shows 2.7 units below the face and nothing above it.
            g.setColour(juce::Colours::black.withAlpha(0.16f));
            g.fillRoundedRectangle(face.expanded(0.35f * (float) i).translated(0.0f, 0.55f * (float) i), corner + (float) i * 0.4f);
        }
        g.setGradientFill(juce::ColourGradient(rgb(40, 43, 50), face.getX(), face.getY(), rgb(27, 29, 34), face.getX(),
                                               face.getBottom(), false));
        g.fillPath(shape);
        // Satin sheen across the top half.
        g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.045f), face.getX(), face.getY(),
                                               juce::Colours::white.withAlpha(0.0f), face.getX(), face.getCentreY(), false));
        g.fillPath(shape);
        g.setColour(juce::Colours::white.withAlpha(0.11f));
        g.drawLine(face.getX() + corner, face.getY() + 0.6f, face.getRight() - corner, face.getY() + 0.6f, 0.7f);
        g.setColour(juce::Colours::black.withAlpha(0.55f));
        g.strokePath(shape, juce::PathStrokeType(0.6f));
    }
    else
    {
        g.setGradientFill(juce::ColourGradient(rgb(19, 21, 25), face.getX(), face.getY(), rgb(28, 30, 35), face.getX(),
                                               face.getBottom(), false));
        g.fillPath(shape);
        innerShadow(g, shape, 2.2f, 0.7f);
        g.setColour(juce::Colours::white.withAlpha(0.05f));
        g.drawLine(face.getX() + corner, face.getBottom() - 0.5f, face.getRight() - corner, face.getBottom() - 0.5f, 0.6f);
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        g.strokePath(shape, juce::PathStrokeType(0.6f));
    }
}

void DeckPainter::seat(juce::Graphics& g, const SeatSpec& s) const
{
    const float r = s.ringRadius();
    const auto c = s.centre;
    // The longest scale marks below end at r + 6.0, so 6.5 keeps them half a unit inside the dish.
    const float well = r + 6.5f;

    // The machined seat: a shallow dish with a bright lower lip.
    juce::Path dish;
    dish.addEllipse(c.x - well, c.y - well, well * 2.0f, well * 2.0f);
    g.setGradientFill(juce::ColourGradient(rgb(9, 10, 13), c.x, c.y - well, rgb(15, 17, 21), c.x, c.y + well, false));
    g.fillPath(dish);
    innerShadow(g, dish, 2.6f, 0.55f);
    // The gradient stays clear from the top down to the centre, so this stroke lights only the
    // lower half of the rim.
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.0f), c.x, c.y, juce::Colours::white.withAlpha(0.07f),
                                           c.x, c.y + well, false));
    g.strokePath(dish, juce::PathStrokeType(0.7f));

    // The value ring's groove: dark glass over the 270 degree sweep.
    const float sweep = juce::degreesToRadians(135.0f);
    juce::Path groove;
    groove.addCentredArc(c.x, c.y, r, r, 0.0f, -sweep, sweep, true);
    g.setColour(rgb(3, 4, 6));
    g.strokePath(groove, juce::PathStrokeType(3.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(juce::Colours::white.withAlpha(0.035f));
    juce::Path lip;
    lip.addCentredArc(c.x, c.y, r + 1.9f, r + 1.9f, 0.0f, -sweep, sweep, true);
    g.strokePath(lip, juce::PathStrokeType(0.45f));

    // Scale marks outside the ring: eleven steps, the ends a little longer.
    for (int i = 0; i <= 10; ++i)
    {
        // Marks are 27 degrees apart: i = 0 gives -135 degrees at the lower left, i = 5 gives 0 at
        // the top, i = 10 gives 135 at the lower right.
        const float a = -sweep + 2.0f * sweep * (float) i / 10.0f;
        const bool end = i == 0 || i == 10;
        const float r0 = r + 3.6f, r1 = r + (end ? 6.0f : 5.0f);
        const juce::Point<float> dir { std::sin(a), -std::cos(a) };
        g.setColour(rgb(120, 127, 138, end ? 0.45f : 0.22f));
        g.drawLine(juce::Line<float>(c + dir * r0, c + dir * r1), end ? 0.8f : 0.6f);
    }
}

void DeckPainter::paint(juce::Graphics& g, const juce::Rectangle<float>* pressedFace) const
{
    const float w = (float) plan.frame.x, h = (float) plan.frame.y;

    g.setGradientFill(juce::ColourGradient(rgb(22, 25, 31), 0.0f, 0.0f, rgb(17, 19, 24), 0.0f, h, false));
    g.fillRect(0.0f, 0.0f, w, h);

    // Header strip.
    g.setGradientFill(juce::ColourGradient(rgb(25, 27, 33), 0.0f, 0.0f, rgb(19, 21, 26), 0.0f, plan.headerHeight, false));
    g.fillRect(0.0f, 0.0f, w, plan.headerHeight);
    g.setColour(rgb(5, 6, 8));
    g.fillRect(0.0f, plan.headerHeight - 1.0f, w, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.035f));
    g.fillRect(0.0f, plan.headerHeight, w, 0.6f);
    for (auto p : plan.pits)
    {
        g.setColour(juce::Colours::white.withAlpha(0.06f));
        // The pale ellipse is centred 0.4 below the pit and the dark one 0.2 above it, which
        // leaves a lit crescent at the lower edge.
        g.fillEllipse(p.x - 2.9f, p.y - 2.5f, 5.8f, 5.8f);
        g.setColour(rgb(4, 5, 7));
        g.fillEllipse(p.x - 2.6f, p.y - 2.8f, 5.2f, 5.2f);
    }

    // The window the echo stage looks through.
    {
        juce::Path well;
        well.addRoundedRectangle(plan.stageWell, plan.stageRadius);
        g.setColour(juce::Colours::white.withAlpha(0.05f));
        // Stroked before the fill, which hides the part inside the well. Along the bottom 1.3
        // units stay visible, along the top none.
        g.strokePath(well, juce::PathStrokeType(1.0f), juce::AffineTransform::translation(0.0f, 0.8f));
        g.setGradientFill(juce::ColourGradient(rgb(8, 9, 12), 0.0f, plan.stageWell.getY(), rgb(12, 13, 17), 0.0f,
                                               plan.stageWell.getBottom(), false));
        g.fillPath(well);
        innerShadow(g, well, 5.0f, 0.8f);
    }

    // Engine tab seats, each with its lamp's glass.
    for (auto tab : plan.tabSeats)
    {
        juce::Path seatPath;
        seatPath.addRoundedRectangle(tab, 5.0f);
        g.setColour(rgb(11, 12, 15));
        g.fillPath(seatPath);
        innerShadow(g, seatPath, 2.0f, 0.6f);
        g.setColour(juce::Colours::white.withAlpha(0.04f));
        g.drawLine(tab.getX() + 5.0f, tab.getBottom() + 0.4f, tab.getRight() - 5.0f, tab.getBottom() + 0.4f, 0.6f);
    }
    for (auto& region : plan.regions)
        if (region.type == "lamps")
            for (auto& l : region.lights)
            {
                const auto c = l.rect.getCentre();
                const float r = l.radius;
                g.setColour(juce::Colours::black.withAlpha(0.8f));
                g.fillEllipse(c.x - r - 0.8f, c.y - r - 0.8f, (r + 0.8f) * 2.0f, (r + 0.8f) * 2.0f);
                g.setGradientFill(juce::ColourGradient(rgb(30, 33, 39), c.x - r * 0.4f, c.y - r * 0.5f, rgb(8, 9, 11), c.x, c.y + r,
                                                       true));
                g.fillEllipse(c.x - r, c.y - r, r * 2.0f, r * 2.0f);
                g.setColour(juce::Colours::white.withAlpha(0.22f));
                g.fillEllipse(c.x - r * 0.55f, c.y - r * 0.7f, r * 0.6f, r * 0.4f);
            }

    // Two machined plates: the engine controls and the global controls.
    for (auto plate : plan.plates)
    {
        juce::Path platePath;
        platePath.addRoundedRectangle(plate, 9.0f);
        g.setColour(juce::Colours::black.withAlpha(0.45f));
        // Also drawn ahead of its fill: moved down by half its width, the stroke vanishes under
        // the plate's top edge and shows as a 2.4 unit shadow below the bottom one.
        g.strokePath(platePath, juce::PathStrokeType(2.4f), juce::AffineTransform::translation(0.0f, 1.2f));
        g.setGradientFill(juce::ColourGradient(rgb(25, 28, 34), 0.0f, plate.getY(), rgb(19, 21, 26), 0.0f, plate.getBottom(), false));
        g.fillPath(platePath);
        g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.03f), plate.getX(), plate.getY(),
                                               juce::Colours::white.withAlpha(0.0f), plate.getX() + plate.getWidth() * 0.6f,
                                               plate.getBottom(), false));
        g.fillPath(platePath);
        g.setColour(juce::Colours::white.withAlpha(0.075f));
        g.drawLine(plate.getX() + 9.0f, plate.getY() + 0.5f, plate.getRight() - 9.0f, plate.getY() + 0.5f, 0.7f);
        g.setColour(juce::Colours::black.withAlpha(0.7f));
        g.strokePath(platePath, juce::PathStrokeType(0.7f));
        // Corner screws.
        for (auto corner : { plate.getTopLeft().translated(9.0f, 9.0f), plate.getTopRight().translated(-9.0f, 9.0f),
                             plate.getBottomLeft().translated(9.0f, -9.0f), plate.getBottomRight().translated(-9.0f, -9.0f) })
        {
            // The screw is 9 units in from both sides, which equals the plate's corner radius, so
            // it shares its centre with the rounded corner.
            g.setColour(juce::Colours::black.withAlpha(0.6f));
            g.fillEllipse(corner.x - 2.6f, corner.y - 2.3f, 5.2f, 5.2f);
            g.setGradientFill(juce::ColourGradient(rgb(58, 62, 70), corner.x - 1.5f, corner.y - 1.8f, rgb(22, 24, 28), corner.x + 1.5f,
                                                   corner.y + 2.0f, false));
            g.fillEllipse(corner.x - 2.2f, corner.y - 2.2f, 4.4f, 4.4f);
            g.setColour(juce::Colours::black.withAlpha(0.55f));
            g.drawLine(corner.x - 1.5f, corner.y + 1.0f, corner.x + 1.5f, corner.y - 1.0f, 0.5f);
        }
    }

    // Trays under the key bays.
    for (auto& region : plan.regions)
        if (region.type == "bay")
        {
            juce::Path tray;
            tray.addRoundedRectangle(region.rect.toFloat().reduced(2.0f), 6.0f);
            g.setColour(rgb(10, 11, 14));
            g.fillPath(tray);
            innerShadow(g, tray, 2.4f, 0.65f);
            g.setColour(juce::Colours::white.withAlpha(0.045f));
            g.strokePath(tray, juce::PathStrokeType(0.6f), juce::AffineTransform::translation(0.0f, 0.7f));
        }

    for (auto& s : plan.seats)
        seat(g, s);

    for (auto& region : plan.regions)
    {
        // Lamps already have their round glass from the loop above and must not get a slot as
        // well.
        if (region.type != "bay" && region.type != "key")
            continue;
        // The pressed key is found by exact comparison of float rectangles, so pressedFace must
        // hold the very values stored in the plan. A recomputed rectangle with a rounding error
        // would match no key.
        for (auto face : region.keys)
            keyFace(g, face, pressedFace != nullptr && *pressedFace == face);
        for (auto& l : region.lights)
        {
            // The light's glass, dark until a patch adds light to it.
            const auto glass = GlowField::slotGlass(l.rect);
            g.setColour(juce::Colours::black.withAlpha(0.55f));
            g.fillRoundedRectangle(glass.expanded(0.6f), glass.getHeight() * 0.5f + 0.6f);
            g.setGradientFill(juce::ColourGradient(rgb(16, 18, 22), glass.getX(), glass.getY(), rgb(7, 8, 10), glass.getX(),
                                                   glass.getBottom(), false));
            g.fillRoundedRectangle(glass, glass.getHeight() * 0.5f);
            g.setColour(juce::Colours::white.withAlpha(0.06f));
            g.drawLine(glass.getX() + 1.6f, glass.getY() + 0.5f, glass.getRight() - 1.6f, glass.getY() + 0.5f, 0.4f);
        }
    }

    // A soft vignette pulls the eye to the middle.
    juce::ColourGradient vignette(juce::Colours::black.withAlpha(0.0f), w * 0.5f, h * 0.45f, juce::Colours::black.withAlpha(0.22f), 0.0f,
                                  0.0f, true);
    // The gradient's radius runs from the centre to the top left corner. This stop keeps the first
    // 60 percent of it clear, then alpha climbs to 0.22. The bottom corners lie slightly beyond
    // the radius and stay at 0.22.
    vignette.addColour(0.6, juce::Colours::black.withAlpha(0.0f));
    g.setGradientFill(vignette);
    g.fillRect(0.0f, 0.0f, w, h);
}

// Runs after all drawing, on the final pixels. The origin is the image's corner within the deck: a
// crop cut at (200, 100) hashes its first pixel as (200, 100), just as the full deck does there,
// so no seam appears.
void DeckPainter::grain(juce::Image& image, int originX, int originY)
{
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        auto* row = data.getLinePointer(y);
        for (int x = 0; x < data.width; ++x)
        {
            auto* p = row + (size_t) x * (size_t) data.pixelStride;
            const auto hx = (uint32_t) (x + originX), hy = (uint32_t) (y + originY);
            // Of the five results only -2 and 2 pass the test below, and n / 2 makes them -1 and
            // 1. About two pixels in five thus move by one level, up as often as down.
            const int n = (int) (hash(hx, hy) % 5u) - 2; // -2 .. 2, mean 0
            if (n == 0 || (n & 1))
                continue; // keep the grain sparse: -2, 0 or 2 on a third of the pixels
            // All three colour bytes take the same step, so the grain adds no tint, and an ARGB
            // pixel's fourth byte is left alone. The clamp stops 0 from wrapping round to 255.
            for (int c = 0; c < 3; ++c)
                p[c] = (juce::uint8) juce::jlimit(0, 255, (int) p[c] + n / 2);
        }
    }
}

juce::Image DeckPainter::deck(int tag) const
{
    const double s = masterScales[(size_t) tag];
    const auto size = ArtPlan::masterSize(plan.frame.toFloat(), tag);
    juce::Image image(juce::Image::RGB, size.x, size.y, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale((float) s));
        paint(g, nullptr);
    }
    grain(image, 0, 0);
    return image;
}

juce::Image DeckPainter::stateCrop(const CropSpec& crop, int tag) const
{
    const double s = masterScales[(size_t) tag];
    const auto px = crop.px[(size_t) tag];
    juce::Image image(juce::Image::ARGB, px.getWidth(), px.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        // The shift is in device pixels, so it has to precede the scale; afterwards it would count
        // in logical units. With px at (200, 100) and s = 2, the logical point (110, 60) scales to
        // (220, 120) and lands at (20, 20) in the crop.
        g.setOrigin(-px.getX(), -px.getY());
        g.addTransform(juce::AffineTransform::scale((float) s));
        paint(g, &crop.pressedFace);
    }
    grain(image, px.getX(), px.getY());
    return image;
}

} // namespace artgen
