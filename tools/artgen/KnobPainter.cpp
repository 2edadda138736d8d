/*
 * Renders a knob as separate pictures: one still body, a strip of pointer positions and a matching
 * strip of pointer light. body draws with juce::Graphics in logical units, while cap and light
 * compute each pixel from its distance to the pointer line, in the body's master pixels. Both
 * strips take their layout from stripSize and cellOrigin and their pointer from ArtPlan, so a
 * frame has the same place in each. meanColour reads a finished body back and averages it.
 */
#include "KnobPainter.h"

#include <algorithm>
#include <cmath>

namespace artgen
{
namespace
{
// Dimming moves each channel halfway to the colour's grey and then darkens it. For (104, 110, 120)
// the grey is 111, so red becomes 107.5 * 0.62, rounded to 67, and blue becomes 72.
juce::Colour shade(int r, int g, int b, bool dim, float alpha = 1.0f)
{
    const float k = dim ? 0.62f : 1.0f;
    const int grey = (r + g + b) / 3;
    auto mix = [&](int c) { return (juce::uint8) juce::jlimit(0, 255, (int) std::lround((dim ? (c + grey) * 0.5f : (float) c) * k)); };
    return juce::Colour(mix(r), mix(g), mix(b), alpha);
}

double segmentDistance(juce::Point<double> p, juce::Line<double> line) noexcept
{
    const auto a = line.getStart(), b = line.getEnd();
    const auto ab = b - a;
    // The clamp holds the nearest point on the segment, which gives the pointer round ends. The
    // line must have some length, as its square is the divisor.
    const double t = std::clamp(((p - a).x * ab.x + (p - a).y * ab.y) / (ab.x * ab.x + ab.y * ab.y), 0.0, 1.0);
    return p.getDistanceFrom(a + ab * t);
}

// Premultiplied "over" of one straight-alpha colour onto a pixel.
void over(juce::PixelARGB& dst, float r, float g, float b, float a)
{
    if (a <= 0.0f)
        return;
    const float keep = 1.0f - a;
    auto mix = [&](juce::uint8 d, float s) { return (juce::uint8) juce::jlimit(0, 255, (int) std::lround(d * keep + s * a)); };
    dst.setARGB(mix(dst.getAlpha(), 255.0f), mix(dst.getRed(), r), mix(dst.getGreen(), g), mix(dst.getBlue(), b));
}
} // namespace

// Frames run left to right, then down. With 8 columns of 40 pixel cells, frame 13 is column 5 of
// row 1, at (200, 40).
juce::Point<int> KnobPainter::cellOrigin(const KnobSpec& knob, int tag, int frame) noexcept
{
    const auto cell = knob.cell[(size_t) tag];
    return { (frame % knob.cols) * cell.x, (frame / knob.cols) * cell.y };
}

juce::Point<int> KnobPainter::stripSize(const KnobSpec& knob, int tag) noexcept
{
    const auto cell = knob.cell[(size_t) tag];
    // Rounds up so that a part-filled last row still gets space: 65 frames in 8 columns need 9
    // rows.
    const int rows = (knob.frames + knob.cols - 1) / knob.cols;
    return { cell.x * knob.cols, cell.y * rows };
}

// Paints full discs of shrinking radius over each other: skirt at R, chamfer at 0.8 R, face at
// 0.76 R. What stays visible of the first two is a ring, so the order matters. No frame number is
// involved, so the lighting stays put while the pointer turns.
juce::Image KnobPainter::body(const KnobSpec& knob, int tag, bool dim)
{
    const int size = ArtPlan::knobMasterSize(knob, tag);
    const float frame = knob.frame();
    juce::Image image(juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale((float) size / frame));

    const float R = (float) knob.px * 0.5f;
    const juce::Point<float> c { frame * (float) knobCentreX, frame * (float) knobCentreY };
    auto disc = [&](float r) { return juce::Rectangle<float>(c.x - r, c.y - r, r * 2.0f, r * 2.0f); };

    // Contact shadow, kept inside the value ring that surrounds product knobs.
    {
        // Large knobs are held to 3.2 units of shadow beyond the rim. R = 20 gives 22.4 from the
        // first term, R = 40 gives 43.2 from the second.
        const float reach = std::min(R * 1.12f, R + 3.2f);
        juce::ColourGradient shadow(juce::Colours::black.withAlpha(0.7f), c.x, c.y + R * 0.06f, juce::Colours::black.withAlpha(0.0f),
                                    c.x + reach, c.y + R * 0.06f, true);
        shadow.addColour((double) (R * 0.9f / reach), juce::Colours::black.withAlpha(0.62f));
        g.setGradientFill(shadow);
        g.fillEllipse(disc(reach).translated(0.0f, R * 0.06f));
    }

    // Skirt: a dark knurled band, lit from above.
    g.setGradientFill(juce::ColourGradient(shade(36, 39, 45, dim), c.x, c.y - R, shade(12, 13, 16, dim), c.x, c.y + R, false));
    g.fillEllipse(disc(R));
    {
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path band;
        band.addEllipse(disc(R));
        // Even-odd filling makes the inner ellipse a hole. The clip then keeps the ridges, which
        // are wedges from the centre, on the outer band.
        band.setUsingNonZeroWinding(false);
        band.addEllipse(disc(R * 0.8f));
        g.reduceClipRegion(band);
        // Aims for one ridge every 2.1 units of circumference, so their size looks alike on all
        // knobs; R = 20 gives 60. Tiny knobs keep at least 36.
        const int ridges = std::max(36, (int) std::lround(juce::MathConstants<float>::twoPi * R / 2.1f));
        const float step = juce::MathConstants<float>::twoPi / (float) ridges;
        for (int i = 0; i < ridges; ++i)
        {
            const float a = (float) i * step;
            juce::Path wedge;
            wedge.addPieSegment(disc(R + 0.5f), a, a + step * 0.45f, 0.0f);
            // Ridges catch the light at the top and fall into shade at the bottom.
            const float facing = 0.5f + 0.5f * std::cos(a);
            g.setColour(juce::Colours::white.withAlpha((dim ? 0.035f : 0.06f) * (0.35f + facing)));
            g.fillPath(wedge);
            juce::Path groove;
            groove.addPieSegment(disc(R + 0.5f), a + step * 0.55f, a + step * 0.85f, 0.0f);
            g.setColour(juce::Colours::black.withAlpha(0.22f));
            g.fillPath(groove);
        }
    }
    g.setColour(juce::Colours::black.withAlpha(0.75f));
    g.drawEllipse(disc(R - 0.25f), 0.5f);
    {
        juce::Path rim;
        rim.addCentredArc(c.x, c.y, R - 0.6f, R - 0.6f, 0.0f, -1.1f, 1.1f, true);
        g.setColour(juce::Colours::white.withAlpha(dim ? 0.08f : 0.16f));
        g.strokePath(rim, juce::PathStrokeType(0.45f));
    }

    // Chamfer between skirt and face: bright at the top edge, dark below.
    g.setGradientFill(juce::ColourGradient(shade(104, 110, 120, dim), c.x, c.y - R * 0.8f, shade(10, 11, 13, dim), c.x, c.y + R * 0.8f,
                                           false));
    g.fillEllipse(disc(R * 0.8f));

    // Face: brushed graphite with concentric machining and a soft anisotropic sheen.
    const float face = R * 0.76f;
    g.setGradientFill(juce::ColourGradient(shade(27, 30, 35, dim), c.x, c.y - face, shade(13, 14, 18, dim), c.x, c.y + face, false));
    g.fillEllipse(disc(face));
    {
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path facePath;
        facePath.addEllipse(disc(face));
        g.reduceClipRegion(facePath);
        for (float r = face; r > 0.6f; r -= 0.55f)
        {
            // Each ring is one step smaller than the last, so k's parity alternates light and dark
            // lines.
            const int k = (int) std::lround(r / 0.55f);
            g.setColour(k % 2 ? juce::Colours::white.withAlpha(0.018f) : juce::Colours::black.withAlpha(0.03f));
            g.drawEllipse(disc(r), 0.28f);
        }
        // Brushed metal reflects in two opposite lobes; fine slices keep the sheen smooth.
        const int slices = 240;
        const float step = juce::MathConstants<float>::twoPi / (float) slices;
        for (int i = 0; i < slices; ++i)
        {
            const float a = (float) i * step;
            // Taking the absolute value gives two opposite peaks, at the upper left and lower
            // right, and the tenth power narrows them.
            const float lobe = std::pow(std::abs(std::cos(a + 0.75f)), 10.0f);
            if (lobe < 0.01f)
                continue;
            juce::Path slice;
            // Each slice runs 2 percent into the next, which hides the seams between them.
            slice.addPieSegment(disc(face), a, a + step * 1.02f, 0.0f);
            g.setColour(juce::Colours::white.withAlpha((dim ? 0.025f : 0.05f) * lobe));
            g.fillPath(slice);
        }
    }
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.drawEllipse(disc(face), 0.35f);
    return image;
}

juce::Image KnobPainter::cap(const KnobSpec& knob, int tag, bool dim)
{
    const auto strip = stripSize(knob, tag);
    const auto cell = knob.cell[(size_t) tag];
    juce::Image image(juce::Image::ARGB, strip.x, strip.y, true, juce::SoftwareImageType());
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    const double hw = ArtPlan::pointerHalfWidth(knob, tag);
    // Master pixels per logical unit, so the shadow's offset and softness scale with the
    // resolution.
    const double unit = ArtPlan::knobMasterSize(knob, tag) / (double) knob.frame();

    for (int f = 0; f < knob.frames; ++f)
    {
        const auto origin = cellOrigin(knob, tag, f);
        const auto at = ArtPlan::cellAt(knob, tag, f);
        const auto line = ArtPlan::pointer(knob, tag, f);
        // The shadow moves straight down in each frame, whatever the pointer's angle, because the
        // light stays above the knob.
        const juce::Line<double> groove(line.getStart() + juce::Point<double>(0.0, 0.35 * unit),
                                        line.getEnd() + juce::Point<double>(0.0, 0.35 * unit));
        for (int y = 0; y < cell.y; ++y)
            for (int x = 0; x < cell.x; ++x)
            {
                // Pixel centre in body master pixels.
                const juce::Point<double> p { at.x + x + 0.5, at.y + y + 0.5 };
                juce::PixelARGB px;
                px.setARGB(0, 0, 0, 0);
                // The shadow is wider than the insert and goes down first, so a dark margin shows
                // around it.
                const double dShadow = segmentDistance(p, groove) - hw * 1.55;
                over(px, 0, 0, 0, (float) (0.55 * std::clamp(0.5 - dShadow / (0.8 * unit), 0.0, 1.0)));
                // Distances here are already in pixels, so the edge blends over one pixel with no
                // scale factor.
                const double d = segmentDistance(p, line) - hw;
                const float cover = (float) std::clamp(0.5 - d, 0.0, 1.0);
                // The insert: pale enamel, a touch brighter towards its outer end.
                const double along = std::clamp((p - line.getStart()).getDistanceFromOrigin() / line.getLength(), 0.0, 1.0);
                const float lift = (float) (along * 14.0);
                if (dim)
                    over(px, 104 + lift * 0.5f, 108 + lift * 0.5f, 114 + lift * 0.5f, cover);
                else
                    over(px, 190 + lift, 196 + lift, 204 + lift, cover);
                px.premultiply();
                *reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(origin.x + x, origin.y + y)) = px;
            }
    }
    return image;
}

GreyImage KnobPainter::light(const KnobSpec& knob, int tag)
{
    const auto strip = stripSize(knob, tag);
    const auto cell = knob.cell[(size_t) tag];
    GreyImage out(strip.x, strip.y);
    const double hw = ArtPlan::pointerHalfWidth(knob, tag);
    const double sigma = ArtPlan::pointerHalo(knob, tag) * 0.5;
    for (int f = 0; f < knob.frames; ++f)
    {
        const auto origin = cellOrigin(knob, tag, f);
        const auto at = ArtPlan::cellAt(knob, tag, f);
        const auto line = ArtPlan::pointer(knob, tag, f);
        for (int y = 0; y < cell.y; ++y)
            for (int x = 0; x < cell.x; ++x)
            {
                const juce::Point<double> p { at.x + x + 0.5, at.y + y + 0.5 };
                const double d = segmentDistance(p, line) - hw;
                const double core = std::clamp(0.5 - d, 0.0, 1.0);
                const double t = std::max(d, 0.0) / sigma;
                // Fade to black before the cell's edge, so neighbouring cells never bleed.
                const double edge = std::min({ x + 0.5, cell.x - x - 0.5, y + 0.5, cell.y - y - 0.5 });
                // The outermost pixel centre is 0.5 from the edge and keeps a sixth of its halo;
                // from 3 pixels inwards the halo is whole.
                const double window = std::clamp(edge / 3.0, 0.0, 1.0);
                // Only the halo is faded. The core keeps full strength, and taking the larger
                // value avoids a seam where they meet.
                const double v = std::max(core, 0.55 * std::exp(-t * t) * window);
                out.at(origin.x + x, origin.y + y) = (uint8_t) std::clamp((int) std::lround(v * 255.0), 0, 255);
            }
    }
    return out;
}

// Averages only the pixels whose centres lie within the knob's radius, so the contact shadow and
// the clear surroundings do not darken the result. The body is square, which lets its width set
// the scale for both axes.
juce::Colour KnobPainter::meanColour(const juce::Image& body, const KnobSpec& knob)
{
    const juce::Image::BitmapData data(body, juce::Image::BitmapData::readOnly);
    const double size = body.getWidth();
    const double r = knob.px * 0.5 * size / knob.frame();
    const juce::Point<double> c { size * knobCentreX, size * knobCentreY };
    double sum[3] = {}, n = 0;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (juce::Point<double>(x + 0.5, y + 0.5).getDistanceFrom(c) < r)
            {
                const auto px = data.getPixelColour(x, y);
                sum[0] += px.getRed();
                sum[1] += px.getGreen();
                sum[2] += px.getBlue();
                n += 1;
            }
    // Dividing by at least 1 yields black instead of a division by zero when no pixel falls inside
    // the circle.
    auto avg = [&](int i) { return (juce::uint8) ArtPlan::roundEven(sum[i] / std::max(n, 1.0)); };
    return juce::Colour(avg(0), avg(1), avg(2));
}

} // namespace artgen
