/*
 * Computes light pictures pixel by pixel from the distance to a shape's edge. crop and lamp turn
 * each pixel centre into logical units and pass it to value, which takes the brighter of a sharp
 * core and a blurred halo; toByte then rounds the result to 0 to 255. Distances are negative
 * inside a shape and positive outside.
 */
#include "GlowField.h"

#include <algorithm>
#include <cmath>

namespace artgen
{
namespace
{
// Multiplying by scale turns logical units into pixels, so the edge is one pixel wide at any
// resolution: 0.5 on the outline, 1 from half a pixel inside.
double coverage(double distance, double scale) noexcept
{
    return std::clamp(0.5 - distance * scale, 0.0, 1.0);
}

double halo(double distance, double sigma) noexcept
{
    const double d = std::max(distance, 0.0) / sigma;
    return std::exp(-d * d);
}

// Fades the halo out over the last logical units inside a rectangle, so crops end in black.
double window(juce::Point<double> p, juce::Rectangle<float> rect, double fade) noexcept
{
    const double edge = std::min({ p.x - rect.getX(), rect.getRight() - p.x, p.y - rect.getY(), rect.getBottom() - p.y });
    const double t = std::clamp(edge / fade, 0.0, 1.0);
    // Smoothstep has no slope at either end, so the fade leaves no visible line. A quarter of the
    // way in, it gives about 0.16.
    return t * t * (3.0 - 2.0 * t);
}

uint8_t toByte(double v) noexcept
{
    return (uint8_t) std::clamp((int) std::lround(v * 255.0), 0, 255);
}
} // namespace

juce::Rectangle<float> GlowField::slotGlass(juce::Rectangle<float> rect) noexcept
{
    // DeckPainter draws its dark glass from this same rectangle, which keeps light and glass
    // aligned.
    return rect.withSizeKeepingCentre(12.0f, 3.2f);
}

double GlowField::slotDistance(juce::Point<double> p, juce::Rectangle<float> rect) noexcept
{
    const auto glass = slotGlass(rect);
    const double radius = glass.getHeight() * 0.5;
    // The glass is a line of half length hx with round ends. With hx = 4.4 and radius 1.6, a point
    // 7 units right of the centre has dx = 2.6 and a distance of 1.0.
    const double hx = glass.getWidth() * 0.5 - radius, hy = glass.getHeight() * 0.5 - radius;
    const double dx = std::abs(p.x - glass.getCentreX()) - hx;
    const double dy = std::abs(p.y - glass.getCentreY()) - hy;
    return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(std::max(dx, dy), 0.0) - radius;
}

double GlowField::value(const LightSpec& light, juce::Point<double> p, double scale) noexcept
{
    switch (light.shape)
    {
        case GlowShape::slot:
        {
            const double d = slotDistance(p, light.rect);
            return std::max(coverage(d, scale), 0.62 * halo(d, 2.4) * window(p, light.rect, 2.0));
        }
        case GlowShape::ring:
        {
            const juce::Point<double> c { light.rect.getCentreX(), light.rect.getCentreY() };
            // A band 2.1 units wide, centred on the radius.
            const double d = std::abs(p.getDistanceFrom(c) - light.radius) - 1.05;
            return std::max(coverage(d, scale), 0.8 * halo(d, 1.1) * window(p, light.rect, 1.5));
        }
        case GlowShape::lamp:
        {
            const juce::Point<double> c { light.rect.getCentreX(), light.rect.getCentreY() };
            const double rho = p.getDistanceFrom(c);
            // Dims the core smoothly from 1 in the middle to 0.82 at the rim. The radius must not
            // be zero.
            const double dome = 1.0 - 0.18 * std::pow(std::min(rho / light.radius, 1.0), 2.0);
            const double d = rho - light.radius;
            return std::max(coverage(d, scale) * dome, 0.5 * halo(d, 2.6) * window(p, light.rect, 2.5));
        }
    }
    return 0.0;
}

GreyImage GlowField::crop(const LightSpec& light, juce::Rectangle<int> px, double scale)
{
    GreyImage out(px.getWidth(), px.getHeight());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            const juce::Point<double> p { (px.getX() + x + 0.5) / scale, (px.getY() + y + 0.5) / scale };
            out.at(x, y) = toByte(value(light, p, scale));
        }
    return out;
}

GreyImage GlowField::lamp(juce::Point<int> size, juce::Point<float> centre, float radius, double scale)
{
    LightSpec spec;
    spec.shape = GlowShape::lamp;
    spec.radius = radius;
    const auto logicalW = (float) (size.x / scale), logicalH = (float) (size.y / scale);
    // Gives window a rectangle as large as the master, centred on the lamp.
    spec.rect = { centre.x - logicalW * 0.5f, centre.y - logicalH * 0.5f, logicalW, logicalH };
    GreyImage out(size.x, size.y);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.at(x, y) = toByte(value(spec, { (x + 0.5) / scale, (y + 0.5) / scale }, scale));
    return out;
}

} // namespace artgen
