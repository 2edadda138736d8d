/*
 * Renders the image parts of a glowing lamp from one light colour, in software images. The light
 * is first expanded into a small palette of related colours, then the part number selects how the
 * image is made. Parts 0 to 3 are drawn with gradients and strokes on a square and share one
 * centre and rim radius, so they line up when stacked at the same size. Parts 4 to 7 compute alpha
 * and colour pixel by pixel.
 */
#include "stage/LampSprites.h"

#include <cmath>

namespace tsn::stage
{

namespace
{

constexpr float pi = 3.14159265358979f;

struct LampColours
{
    juce::Colour L, V, Bt, F, W1, W2, D1, D2, D3;
    float hue = 0.0f, saturation = 0.0f, brightness = 0.0f, vividSaturation = 0.0f;
};

LampColours coloursFor(juce::Colour light)
{
    LampColours c;
    // The light's own alpha is dropped here; each part sets its opacity itself.
    c.L = light.withAlpha(static_cast<juce::uint8>(255));
    c.hue = c.L.getHue();
    c.saturation = c.L.getSaturation();
    c.brightness = c.L.getBrightness();
    // More saturated, capped at 1: a saturation of 0.8 would give 1.16 and becomes 1. A grey light
    // has saturation 0 and stays grey throughout the palette.
    c.V = juce::Colour::fromHSV(c.hue, std::min(1.0f, c.saturation * 1.45f), c.brightness, 1.0f);
    c.vividSaturation = c.V.getSaturation();
    // Brighter, with the same cap. For a light already at full brightness, Bt and F both come out
    // as L, apart from rounding.
    c.Bt = juce::Colour::fromHSV(c.hue, c.saturation, std::min(1.0f, c.brightness * 1.55f), 1.0f);
    c.F = juce::Colour::fromHSV(c.hue, c.saturation, 1.0f, 1.0f);
    c.W1 = juce::Colour::fromHSV(c.hue, 0.18f * c.saturation, 1.0f, 1.0f);
    c.W2 = juce::Colour::fromHSV(c.hue, 0.7f * c.saturation, 1.0f, 1.0f);
    // The three dark tones have fixed brightness, so the lens stays nearly black however bright
    // the light is.
    c.D1 = juce::Colour::fromHSV(c.hue, c.vividSaturation, 0.125f, 1.0f);
    c.D2 = juce::Colour::fromHSV(c.hue, c.vividSaturation, 0.085f, 1.0f);
    c.D3 = juce::Colour::fromHSV(c.hue, c.vividSaturation, 0.045f, 1.0f);
    return c;
}

juce::Colour at(juce::Colour c, int alpha)
{
    // Replaces the colour's alpha instead of scaling it. The value must lie in 0 to 255, as the
    // cast would wrap anything larger.
    return c.withAlpha(static_cast<juce::uint8>(alpha));
}

juce::Image blank(int w, int h)
{
    // The image must start cleared: perPixel skips fully transparent pixels, and the drawn parts
    // leave areas uncovered.
    return juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

juce::Path circle(float cx, float cy, float r)
{
    juce::Path p;
    p.addEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r);
    return p;
}

void strokeCircle(juce::Graphics& g, float cx, float cy, float r, float width)
{
    juce::Path outline;
    // The stroke is centred on r, reaching half the width to either side.
    juce::PathStrokeType(width).createStrokedPath(outline, circle(cx, cy, r));
    g.fillPath(outline);
}

// Per-pixel parts: an alpha and a colour for every pixel.
template <typename Shade>
juce::Image perPixel(int w, int h, Shade&& shade)
{
    auto image = blank(w, h);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            juce::Colour colour;
            // The shade callback returns the alpha and sets `colour` by reference; any alpha in
            // that colour is replaced below.
            const float a = juce::jlimit(0.0f, 1.0f, shade(x, y, colour));
            // Rounded to the nearest step, so an alpha under about 0.002 becomes 0 and the pixel
            // is left untouched.
            const auto alpha = static_cast<juce::uint8>(std::nearbyint(255.0f * a));
            if (alpha != 0)
                data.setPixelColour(x, y, colour.withAlpha(alpha));
        }
    return image;
}

} // namespace

// `size` is the side of the square for parts 0 to 3; parts 4 to 7 ignore it and have fixed pixel
// dimensions. An unknown part gives a null image.
juce::Image bakeLampPart(int part, juce::Colour light, int size)
{
    const auto k = coloursFor(light);
    const float S = static_cast<float>(size);
    const float c = S / 2.0f;
    const float R = 0.36f * c;
    // Stroke widths are given for a 192 pixel image and scale with it: at size 96 the unit is 0.5,
    // so a 3.4 stroke is 1.7 pixels wide.
    const float unit = S / 192.0f;

    switch (part)
    {
        case 0: // lens
        {
            auto image = blank(size, size);
            juce::Graphics g(image);
            juce::ColourGradient grad(at(k.D1, 0xe6), c, c, at(k.D3, 0xf5), c + R, c, true);
            grad.addColour(0.55, at(k.D2, 0xed));
            grad.addColour(0.85, at(k.D3, 0xf2));
            g.setGradientFill(grad);
            g.fillPath(circle(c, c, R));
            return image;
        }
        case 1: // core
        {
            auto image = blank(size, size);
            juce::Graphics g(image);
            // The gradient's radius is c, so its stops are fractions of c, not of R. The stop at
            // 0.36 therefore falls exactly on the rim, and the glow beyond it reaches zero alpha
            // at the image's edge.
            juce::ColourGradient grad(at(k.W1, 0xf7), c, c, at(k.V, 0x00), c + c, c, true);
            grad.addColour(0.026, at(k.W2, 0xf2));
            grad.addColour(0.05, at(k.L, 0xf0));
            grad.addColour(0.14, at(k.Bt, 0xd6));
            grad.addColour(0.24, at(k.L, 0x99));
            grad.addColour(0.31, at(k.V, 0x4c));
            grad.addColour(0.36, at(k.V, 0x29));
            grad.addColour(0.52, at(k.V, 0x0b));
            grad.addColour(0.72, at(k.V, 0x04));
            g.setGradientFill(grad);
            g.fillPath(circle(c, c, c));
            return image;
        }
        case 2: // top
        {
            auto image = blank(size, size);
            juce::Graphics g(image);
            // A linear gradient from the top of the rim to its bottom, lit by the lamp above and
            // dark grey below.
            juce::ColourGradient bezel(at(k.F, 0xf2), c, c - R, juce::Colour(0xeb232933), c, c + R, false);
            bezel.addColour(0.32, at(k.L, 0xc7));
            bezel.addColour(0.62, juce::Colour(0xe03a424e));
            g.setGradientFill(bezel);
            strokeCircle(g, c, c, R, 3.4f * unit);
            g.setColour(juce::Colour(0xd90d1116));
            // At unit 1 the rim covers R - 1.7 to R + 1.7 and this dark line R + 1.65 to R + 2.95,
            // so the two meet without a gap.
            g.drawEllipse(c - (R + 2.3f * unit), c - (R + 2.3f * unit), 2.0f * (R + 2.3f * unit), 2.0f * (R + 2.3f * unit),
                          1.3f * unit);
            g.setColour(juce::Colour(0x990a0e13));
            g.drawEllipse(c - (R - 2.6f * unit), c - (R - 2.6f * unit), 2.0f * (R - 2.6f * unit), 2.0f * (R - 2.6f * unit),
                          1.1f * unit);
            const juce::Point<float> glint(c - 0.42f * R, c - 0.47f * R);
            const auto ellipse = [&](float rx, float ry, float alpha)
            {
                juce::Path p;
                p.addEllipse(-rx, -ry, 2.0f * rx, 2.0f * ry);
                // The ellipse is built around the origin, so the rotation tilts it about its own
                // centre before it is moved to the glint.
                p.applyTransform(juce::AffineTransform::rotation(-0.55f).translated(glint));
                g.setColour(juce::Colour(0xfff4f8fc).withAlpha(alpha));
                g.fillPath(p);
            };
            // Each ellipse is smaller and more opaque than the one before, giving the highlight a
            // soft edge.
            ellipse(0.26f * R, 0.13f * R, 0.18f);
            ellipse(0.19f * R, 0.085f * R, 0.8f);
            ellipse(0.115f * R, 0.048f * R, 0.95f);
            g.setColour(at(juce::Colour(0xfff4f8fc), 0x33));
            g.fillEllipse(c + 0.26f * R, c + 0.34f * R, 0.11f * R, 0.09f * R);
            return image;
        }
        case 3: // ring
        {
            auto image = blank(size, size);
            juce::Graphics g(image);
            juce::ColourGradient grad(at(k.F, 0xff), c, c - R, at(k.L, 0x73), c, c + R, false);
            grad.addColour(0.35, at(k.L, 0xeb));
            g.setGradientFill(grad);
            strokeCircle(g, c, c, R, 3.6f * unit);
            // A thin second circle well outside the rim: at size 192 its radius is about 51
            // against 34.6 for R.
            const float halo = 0.533f * c;
            g.setColour(at(k.L, 0x8c));
            g.drawEllipse(c - halo, c - halo, 2.0f * halo, 2.0f * halo, 1.3f * unit);
            return image;
        }
        case 4: // flare
            return perPixel(256, 64, [&](int x, int y, juce::Colour& colour)
            {
                colour = k.V;
                const float u = (static_cast<float>(x) - 127.5f) / 127.5f;
                const float v = (static_cast<float>(y) - 31.5f) / 31.5f;
                // A long narrow streak plus a shorter, taller haze. Near the centre they add up to
                // about 1.33, so the cap leaves a small solid area there.
                return std::min(1.0f, std::exp(-3.3f * u * u) * std::exp(-19.0f * v * v)
                                          + 0.34f * std::exp(-10.0f * u * u) * std::exp(-4.2f * v * v));
            });
        case 5: // tail
            return perPixel(192, 40, [&](int x, int y, juce::Colour& colour)
            {
                colour = k.V;
                const float t = static_cast<float>(x) / 191.0f;
                const float w = std::pow(t, 0.62f);
                // Only column 0 stops here; at x = 1, w is already about 0.039.
                if (w <= 0.0001f)
                    return 0.0f;
                const float d = std::abs(static_cast<float>(y) - 19.5f) / 19.5f;
                // w is the half-height of the tail in this column, growing to the full height on
                // the right. The cosine falls to 0 at d = w, which softens the edge, while the
                // power of t fades the tail towards the left.
                return d < w ? std::cos(d / w * pi / 2.0f) * std::pow(t, 1.7f) : 0.0f;
            });
        case 6: // pool
            return perPixel(96, 40, [&](int x, int y, juce::Colour& colour)
            {
                const float u = (static_cast<float>(x) - 47.5f) / 47.5f;
                const float v = (static_cast<float>(y) - 19.5f) / 19.5f;
                const float d = std::sqrt(u * u + v * v);
                // The blend factor reaches 1 at d = 0.25, so the colour passes into plain V
                // without a step.
                colour = d < 0.25f ? k.Bt.interpolatedWith(k.V, 4.0f * d) : k.V;
                // Needed before the power below, whose base 1 - d would be negative in the corners
                // and give NaN.
                if (d >= 1.0f)
                    return 0.0f;
                // Subtracting 0.125 and dividing by 0.875 rescales the falloff to run from 1 at
                // the centre to 0 at d = 1, where the raw curve would still be 1/8.
                return ((1.0f / (1.0f + 7.0f * d * d) - 0.125f) / 0.875f) * std::pow(1.0f - d, 0.35f);
            });
        case 7: // wire
            return perPixel(128, 6, [&](int x, int y, juce::Colour& colour)
            {
                const float u = (static_cast<float>(x) - 63.5f) / 63.5f;
                const float h = 0.15f * std::exp(-6.0f * u * u);
                // Towards the middle of the wire the colour turns slightly paler and brighter: h
                // peaks near 0.15, which takes 15% off the saturation and adds up to 0.075
                // brightness.
                colour = juce::Colour::fromHSV(k.hue, (1.0f - h) * k.vividSaturation, std::min(1.0f, k.brightness + 0.5f * h), 1.0f);
                const float ry = (static_cast<float>(y) - 2.5f) / 2.5f;
                return std::exp(-4.2f * u * u) * std::exp(-1.6f * ry * ry);
            });
        default: return {};
    }
}

} // namespace tsn::stage
