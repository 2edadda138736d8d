/*
 * Draws small control pieces with software rendering and computes the grey light images that
 * belong to two of them. A piece starts as a cleared image of the master size for its tag, and one
 * transform lets the drawing code work in the plan's logical units at either scale. Layers go down
 * from back to front, shadow first. A body and its light share size and geometry, so the light can
 * be laid over the body without an offset. The logo differs: it has one fixed pixel size and takes
 * its measures from its height.
 */
#include "PartPainter.h"

#include "GlowField.h"

#include <cmath>

namespace artgen
{
namespace
{
// Channels must lie in 0 to 255, as the cast keeps only the low eight bits: 256 would turn into 0.
juce::Colour rgb(int r, int g, int b, float alpha = 1.0f)
{
    return juce::Colour((juce::uint8) r, (juce::uint8) g, (juce::uint8) b, alpha);
}

juce::Image blank(juce::Point<int> size)
{
    return juce::Image(juce::Image::ARGB, size.x, size.y, true, juce::SoftwareImageType());
}

void scaleTo(juce::Graphics& g, juce::Point<int> px, juce::Point<float> logical)
{
    // Each axis has its own factor, so the logical area fills the image exactly even when rounding
    // to whole pixels changes the aspect slightly.
    g.addTransform(juce::AffineTransform::scale((float) px.x / logical.x, (float) px.y / logical.y));
}

juce::Rectangle<float> faderBody(const ArtPlan& plan)
{
    // Cap and light both take this rectangle, which keeps the glow on the drawn line. The margin
    // of 6 by 5 leaves room for the shadow, which reaches 2.5 + 2 = 4.5 units below the body.
    return juce::Rectangle<float>(0.0f, 0.0f, plan.faderSize.x, plan.faderSize.y).reduced(6.0f, 5.0f);
}
} // namespace

juce::Image PartPainter::lampBody(const ArtPlan& plan, int tag)
{
    const auto size = ArtPlan::masterSize(plan.lampSize, tag);
    auto image = blank(size);
    juce::Graphics g(image);
    scaleTo(g, size, plan.lampSize);
    const auto c = plan.lampCentre;
    const float r = plan.lampRadius;
    // The pit, the bezel and the dark glass dome with its reflection.
    g.setColour(juce::Colours::black.withAlpha(0.55f));
    // The top is offset by 1.8 but the radius grows by 2.2, so the pit's centre sits 0.4 below the
    // lamp's and shows more at the bottom.
    g.fillEllipse(c.x - r - 2.2f, c.y - r - 1.8f, (r + 2.2f) * 2.0f, (r + 2.2f) * 2.0f);
    g.setGradientFill(juce::ColourGradient(rgb(70, 75, 84), c.x, c.y - r - 1.2f, rgb(16, 17, 20), c.x, c.y + r + 1.2f, false));
    g.fillEllipse(c.x - r - 1.1f, c.y - r - 1.1f, (r + 1.1f) * 2.0f, (r + 1.1f) * 2.0f);
    // A radial gradient centred up and to the left. Its radius is about 1.98 r while the farthest
    // rim point is about 1.57 r away, so the rim stops near 79% of the way to the dark colour.
    g.setGradientFill(juce::ColourGradient(rgb(34, 37, 43), c.x - r * 0.35f, c.y - r * 0.45f, rgb(9, 10, 12), c.x + r, c.y + r, true));
    g.fillEllipse(c.x - r, c.y - r, r * 2.0f, r * 2.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.42f), c.x - r * 0.3f, c.y - r * 0.62f,
                                           juce::Colours::white.withAlpha(0.0f), c.x - r * 0.3f, c.y - r * 0.05f, false));
    g.fillEllipse(c.x - r * 0.72f, c.y - r * 0.85f, r * 1.1f, r * 0.75f);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.drawEllipse(c.x - r + 0.3f, c.y - r + 0.3f, r * 2.0f - 0.6f, r * 2.0f - 0.6f, 0.35f);
    return image;
}

GreyImage PartPainter::lampLight(const ArtPlan& plan, int tag)
{
    return GlowField::lamp(ArtPlan::masterSize(plan.lampSize, tag), plan.lampCentre, plan.lampRadius, masterScales[(size_t) tag]);
}

juce::Image PartPainter::headKey(const ArtPlan& plan, int tag, bool hover)
{
    const auto size = ArtPlan::masterSize(plan.headKeySize, tag);
    auto image = blank(size);
    juce::Graphics g(image);
    scaleTo(g, size, plan.headKeySize);
    const auto cell = plan.headKeyCell;
    // Half the height as corner radius gives fully round ends. Hover changes colours only, so the
    // two pictures can be swapped without the key moving.
    const float radius = cell.getHeight() * 0.5f;
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.fillRoundedRectangle(cell.expanded(0.9f).translated(0.0f, 0.7f), radius + 0.9f);
    g.setGradientFill(juce::ColourGradient(hover ? rgb(46, 50, 58) : rgb(33, 36, 42), 0.0f, cell.getY(),
                                           hover ? rgb(31, 34, 40) : rgb(22, 24, 29), 0.0f, cell.getBottom(), false));
    g.fillRoundedRectangle(cell, radius);
    g.setColour(juce::Colours::white.withAlpha(hover ? 0.16f : 0.09f));
    // The highlight covers just the straight part between the round ends; a longer line would
    // stick out past the corners.
    g.drawLine(cell.getX() + radius, cell.getY() + 0.6f, cell.getRight() - radius, cell.getY() + 0.6f, 0.6f);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.drawRoundedRectangle(cell.reduced(0.25f), radius - 0.25f, plan.headKeyEdge * 0.5f);
    return image;
}

juce::Image PartPainter::faderCap(const ArtPlan& plan, int tag)
{
    const auto size = ArtPlan::masterSize(plan.faderSize, tag);
    auto image = blank(size);
    juce::Graphics g(image);
    scaleTo(g, size, plan.faderSize);
    const auto body = faderBody(plan);
    // Shadow, machined aluminium-dark body, grip ridges and the indicator line's channel.
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    g.fillRoundedRectangle(body.expanded(2.5f).translated(0.0f, 2.0f), 6.0f);
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.fillRoundedRectangle(body.expanded(1.2f).translated(0.0f, 1.0f), 5.0f);
    g.setGradientFill(juce::ColourGradient(rgb(62, 66, 74), 0.0f, body.getY(), rgb(24, 26, 31), 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle(body, 4.0f);
    g.setGradientFill(juce::ColourGradient(rgb(44, 47, 54), 0.0f, body.getY() + 2.0f, rgb(28, 30, 35), 0.0f, body.getBottom() - 2.0f,
                                           false));
    g.fillRoundedRectangle(body.reduced(1.6f), 3.0f);
    for (int i = -3; i <= 3; ++i)
    {
        // The middle ridge would lie under the indicator channel. The others sit at 4.2, 8.4 and
        // 12.6 units above and below the centre.
        if (i == 0)
            continue;
        const float y = body.getCentreY() + (float) i * 4.2f;
        g.setColour(juce::Colours::black.withAlpha(0.5f));
        g.drawLine(body.getX() + 4.0f, y + 0.5f, body.getRight() - 4.0f, y + 0.5f, 0.8f);
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        g.drawLine(body.getX() + 4.0f, y - 0.3f, body.getRight() - 4.0f, y - 0.3f, 0.5f);
    }
    g.setColour(rgb(6, 7, 9));
    g.fillRoundedRectangle(body.getX() + 3.0f, body.getCentreY() - 1.3f, body.getWidth() - 6.0f, 2.6f, 1.3f);
    g.setColour(rgb(150, 156, 166));
    g.fillRoundedRectangle(body.getX() + 3.6f, body.getCentreY() - 0.55f, body.getWidth() - 7.2f, 1.1f, 0.55f);
    g.setColour(juce::Colours::white.withAlpha(0.2f));
    g.drawLine(body.getX() + 4.0f, body.getY() + 0.6f, body.getRight() - 4.0f, body.getY() + 0.6f, 0.6f);
    return image;
}

GreyImage PartPainter::faderLight(const ArtPlan& plan, int tag)
{
    const auto size = ArtPlan::masterSize(plan.faderSize, tag);
    const double sx = size.x / (double) plan.faderSize.x, sy = size.y / (double) plan.faderSize.y;
    const auto body = faderBody(plan);
    // The ends of the light's spine use the same 3.6 inset as the indicator line in faderCap;
    // change both together.
    const double x0 = body.getX() + 3.6, x1 = body.getRight() - 3.6, cy = body.getCentreY();
    GreyImage out(size.x, size.y);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
        {
            // Samples at the pixel's centre, converted back to logical units.
            const double px = (x + 0.5) / sx, py = (y + 0.5) / sy;
            const double dx = std::max({ x0 - px, px - x1, 0.0 });
            // Signed distance to a capsule of half height 0.55, that of the drawn line: negative
            // inside, zero on its edge.
            const double d = std::hypot(dx, py - cy) - 0.55;
            // Times sx the distance is in pixels, so the edge fades over one pixel: full half a
            // pixel inside, 0.5 on the edge, zero half a pixel outside.
            const double core = std::clamp(0.5 - d * sx, 0.0, 1.0);
            const double t = std::max(d, 0.0) / 1.6;
            // Core and halo are both 0.5 on the edge, so the larger of them joins without a step
            // and stays within 1. At d = 1.6 the halo is 0.5 / e = 0.184, stored as 47.
            const double v = std::max(core, 0.5 * std::exp(-t * t));
            out.at(x, y) = (uint8_t) std::clamp((int) std::lround(v * 255.0), 0, 255);
        }
    return out;
}

juce::Image PartPainter::logo(const ArtPlan& plan, juce::Typeface::Ptr semibold)
{
    const auto size = plan.logoSize;
    auto image = blank(size);
    juce::Graphics g(image);
    const float h = (float) size.y;
    // The mark: a solid disc trailed by two echoes that fade, as a delay's repeats do.
    const float r = h * 0.3f;
    const float cy = h * 0.5f;
    // With r = 0.3 h this is 1.02 h, which puts the farthest echo's centre at 0.45 h and its
    // outline clear of the left border.
    const float cx = h * 0.36f + r * 2.2f;
    // The farther echo comes first, at alpha 0.16, then the nearer at 0.30; the solid disc goes
    // last and covers what overlaps it.
    for (int i = 2; i >= 1; --i)
    {
        const float x = cx - (float) i * r * 0.95f;
        g.setColour(rgb(238, 241, 245, 0.16f + 0.14f * (float) (2 - i)));
        g.drawEllipse(x - r, cy - r, r * 2.0f, r * 2.0f, h * 0.05f);
    }
    g.setColour(rgb(238, 241, 245));
    g.fillEllipse(cx - r, cy - r, r * 2.0f, r * 2.0f);
    g.setColour(rgb(11, 13, 17));
    g.fillRect(cx - r * 0.55f, cy - r * 0.12f, r * 1.1f, r * 0.24f);

    // Without a typeface the text falls back to the default font, so the logo is still drawn.
    juce::Font font = semibold != nullptr ? juce::Font(semibold) : juce::Font();
    font = font.withHeight(h * 0.56f);
    font.setExtraKerningFactor(0.12f);
    g.setFont(font);
    g.setColour(rgb(238, 241, 245));
    const float textX = cx + r + h * 0.22f;
    g.drawText("TAMREL", juce::Rectangle<float>(textX, 0.0f, (float) size.x - textX, h), juce::Justification::centredLeft, false);
    return image;
}

} // namespace artgen
