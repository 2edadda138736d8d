/*
 * Paints the glass pieces: knob-cap sprites, lit pills, dark chips, a darkening of the corners and
 * a tile of noise. Pills and chips share pillBox for their limits and clip their inner bands to
 * the rounded body. The vignette is worked out once in vignetteOf and painted by either of two
 * functions, one through a graphics context and one straight into an image. The latter blends the
 * inner pixels itself and leaves the edges to the framework, so both halves have to use the same
 * arithmetic.
 */
#include "loomkit/glass/GlassPainting.h"

#include "loomkit/glass/AlphaByte.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loomkit::glass
{
namespace
{

// Larger sprites are no knob caps; refusing them keeps a bad size from
// allocating gigabytes.
constexpr float maxSpritePixels = 4096.0f;

// A pill's box: negative sizes count as empty, the corner radius is at most
// half the height.
struct PillBox
{
    float x, y, w, h, cr, cx;
};

// Bounds of 40 by 20 with radius 30 give cr 10, and a negative radius gives square corners. cx is
// the middle, where the vertical gradients are anchored.
PillBox pillBox(juce::Rectangle<float> bounds, float radius)
{
    const float w = std::max(bounds.getWidth(), 0.0f);
    const float h = std::max(bounds.getHeight(), 0.0f);
    return { bounds.getX(), bounds.getY(), w, h,
             std::max(std::min(h / 2.0f, radius), 0.0f), bounds.getX() + w / 2.0f };
}

juce::Colour withAlphaByte(juce::Colour colour, int alpha)
{
    return colour.withAlpha(static_cast<juce::uint8>(alpha));
}

juce::ColourGradient verticalGradient(float x, float y0, float y1,
                                      std::initializer_list<std::pair<double, juce::Colour>> stops)
{
    // The gradient starts without colours, so each caller has to supply the stops at 0 and 1 as
    // well as those between.
    juce::ColourGradient gradient;
    gradient.point1 = { x, y0 };
    gradient.point2 = { x, y1 };
    gradient.isRadial = false;
    for (const auto& [position, colour] : stops)
        gradient.addColour(position, colour);
    return gradient;
}

void strokeArc(juce::Graphics& g, float cx, float cy, float radius, float from, float to,
               float thickness, juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc(cx, cy, radius, radius, 0.0f, from, to, true);
    g.setColour(colour);
    g.strokePath(arc, juce::PathStrokeType(thickness, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded));
}

} // namespace

juce::Image renderTactileCap(int size, juce::Colour light, float scale)
{
    // Diameters under 8 are drawn as 8. The margin holds the shadow and is rounded up: 26 gives
    // pad 8 and side 42.
    const float d = static_cast<float>(std::max(size, 8));
    const float pad = std::ceil(0.3f * d);
    const float side = d + 2.0f * pad;

    // These cases return a null image, which drawCap tests for. The negated isfinite matters, as
    // NaN would pass both comparisons after it.
    if (! std::isfinite(scale) || scale <= 0.0f || scale * side > maxSpritePixels)
        return {};

    // Rounded up so a fractional scale does not cut off the last row and column: 42 at 1.25 is
    // 52.5 and needs 53 pixels.
    const int pixels = std::max(1, static_cast<int>(std::ceil(scale * side)));
    juce::Image sprite(juce::Image::ARGB, pixels, pixels, true);
    juce::Graphics g(sprite);
    // From here on coordinates are logical units; the transform alone takes care of the scale.
    g.addTransform(juce::AffineTransform::scale(scale));

    const float c = side / 2.0f;
    const float r = d / 2.0f;

    // Drop shadow, a little below the cap.
    {
        const float shadowY = c + 0.11f * r;
        const float shadowR = r + 0.9f * pad;
        // The stops let the shadow fade out softly. For a diameter of 26, r is 13 and shadowR
        // 20.2, so the cap hides roughly the inner 0.64 of it and the faint outer part shows.
        juce::ColourGradient shadow(juce::Colour(0x7a000000), c, shadowY,
                                    juce::Colour(0x00000000), c + shadowR, shadowY, true);
        shadow.addColour(0.6, juce::Colour(0x52000000));
        shadow.addColour(0.78, juce::Colour(0x21000000));
        shadow.addColour(0.91, juce::Colour(0x0a000000));
        g.setGradientFill(shadow);
        g.fillEllipse(c - shadowR, shadowY - shadowR, 2.0f * shadowR, 2.0f * shadowR);
    }

    // Body.
    const juce::Rectangle<float> body(c - r, c - r, d, d);
    g.setGradientFill(verticalGradient(c, c - r, c + r,
                                       { { 0.0, juce::Colour(0xff373c45) },
                                         { 0.52, juce::Colour(0xff222731) },
                                         { 1.0, juce::Colour(0xff171a20) } }));
    g.fillEllipse(body);

    // Sheen over the top of the dome.
    {
        // The clip has to end with this block, or it would also trim the rings and arcs that
        // follow. The sheen is clear at the lower edge of its rectangle, so no line shows there.
        juce::Graphics::ScopedSaveState state(g);
        juce::Path circle;
        circle.addEllipse(body);
        g.reduceClipRegion(circle);
        g.setGradientFill(verticalGradient(c, c - r, c - r + 0.42f * d,
                                           { { 0.0, juce::Colour(0x11ffffff) },
                                             { 1.0, juce::Colour(0x00ffffff) } }));
        g.fillRect(juce::Rectangle<float>(c - r, c - r, d, 0.42f * d));
    }

    // Inner ring and rim.
    g.setColour(juce::Colour(0x1a000000));
    // The inset is half the line width, so the ring's outer edge meets the edge of the cap. Only
    // where the width is raised to 1, for r under about 9, does it reach slightly past.
    g.drawEllipse(c - r + 0.055f * r, c - r + 0.055f * r, d - 0.11f * r, d - 0.11f * r,
                  std::max(0.11f * r, 1.0f));
    g.setColour(juce::Colour(0xf2272c35));
    g.drawEllipse(c - r + 0.5f, c - r + 0.5f, d - 1.0f, d - 1.0f, 1.1f);

    // Shade along the lower rim, 1.15 rad either side of six o'clock.
    strokeArc(g, c, c, r - 0.8f, 1.9915928f, 4.2915926f, 1.2f, juce::Colour(0x57000000));

    // Arcs of light along the top edge, a pale tint of the light.
    const juce::Colour ring(light.getHue(), light.getSaturation() * 0.16f,
                            std::clamp(light.getBrightness() * 0.4f + 0.55f, 0.0f, 1.0f),
                            static_cast<juce::uint8>(255));
    // The arcs are centred on twelve o'clock and overlap, from wide and faint to narrow and
    // strong, so the light builds up towards the middle. Their tint has a brightness of at least
    // 0.55, so even a black light leaves them visible. An opacity of 0.60 becomes alpha 153.
    struct LightArc { float halfSpan, thickness, opacity; };
    for (const auto& arc : { LightArc { 1.45f, 1.6f, 0.12f },
                             LightArc { 1.15f, 1.3f, 0.30f },
                             LightArc { 0.80f, 1.0f, 0.60f } })
        strokeArc(g, c, c, r - 1.0f, -arc.halfSpan, arc.halfSpan, arc.thickness,
                  ring.withAlpha(alphaByte(arc.opacity)));

    return sprite;
}

// Layers from back to front: shadow, halo, body, gloss, lower glow, dark base line, press shade,
// outline. Later layers are translucent and count on those beneath, so their order is part of the
// look.
void drawWetPill(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour base,
                 juce::Colour top, float radius, bool pressed)
{
    const auto [x, y, w, h, cr, cx] = pillBox(bounds, radius);

    // Without its shadow a pressed pill no longer seems to stand above the surface.
    if (! pressed)
    {
        g.setColour(juce::Colour(0x38000000));
        g.fillRoundedRectangle(x, y + 1.1f, w, h, cr);
    }

    g.setColour(withAlphaByte(base, 0x38));
    // The corner radius grows by the same 1.8 as the box, which keeps the halo's edge parallel to
    // the pill's.
    g.fillRoundedRectangle(x - 1.8f, y - 1.8f, w + 3.6f, h + 3.6f, cr + 1.8f);

    // Gradients need some height to run along.
    if (w <= 0.0f || h <= 0.0f)
        return;

    juce::Path body;
    body.addRoundedRectangle(x, y, w, h, cr);
    g.setGradientFill(verticalGradient(cx, y, y + h,
                                       { { 0.0, pressed ? top.darker(0.08f) : top.brighter(0.18f) },
                                         { 1.0, base.darker(pressed ? 0.25f : 0.15f) } }));
    g.fillPath(body);

    {
        // The bands below are plain rectangles; without the clip their corners would stick out
        // past the round ends. The clip is lifted again before the outline.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(body);

        // Fades to clear exactly at the lower edge of the rectangle filled with it, so the gloss
        // ends without a seam. With h 20 it covers the top 11 units.
        g.setGradientFill(verticalGradient(cx, y, y + 0.55f * h,
                                           { { 0.0, juce::Colour(pressed ? 0x2effffffu : 0x6bffffffu) },
                                             { 0.38, juce::Colour(pressed ? 0x1affffffu : 0x38ffffffu) },
                                             { 1.0, juce::Colour(0x00ffffff) } }));
        g.fillRect(juce::Rectangle<float>(x, y, w, 0.55f * h));

        // Light gathers at the bottom: with h 20 this runs from 15.2 to 20, and the dark line
        // after it covers the last 1.4 units.
        g.setGradientFill(verticalGradient(cx, y + 0.76f * h, y + h,
                                           { { 0.0, juce::Colour(0x00ffffff) },
                                             { 1.0, juce::Colour(0x2effffff) } }));
        g.fillRect(juce::Rectangle<float>(x, y + 0.76f * h, w, 0.24f * h));

        g.setColour(withAlphaByte(base.darker(0.55f), 0x73));
        g.fillRect(juce::Rectangle<float>(x, y + h - 1.4f, w, 1.4f));

        // Comes after the gloss so that it darkens it too, which makes the pill look pushed in
        // from above.
        if (pressed)
        {
            const auto shade = base.darker(0.62f);
            g.setGradientFill(verticalGradient(cx, y, y + 0.48f * h,
                                               { { 0.0, withAlphaByte(shade, 0x6b) },
                                                 { 0.45, withAlphaByte(shade, 0x29) },
                                                 { 1.0, withAlphaByte(shade, 0x00) } }));
            g.fillRect(juce::Rectangle<float>(x, y, w, 0.48f * h));
        }
    }

    g.setColour(withAlphaByte(top.brighter(0.35f), pressed ? 0x4c : 0x99));
    // Inset by 0.9 with a line of 1.1, the outline lies between 0.35 and 1.45 inside the edge and
    // does not widen the pill. The corner shrinks by the same inset to stay parallel.
    g.drawRoundedRectangle(x + 0.9f, y + 0.9f, std::max(w - 1.8f, 0.0f), std::max(h - 1.8f, 0.0f),
                           std::max(cr - 0.9f, 0.0f), 1.1f);
}

void drawGlassChip(juce::Graphics& g, juce::Rectangle<float> bounds, float radius,
                   bool highlighted, bool pressed)
{
    const auto [x, y, w, h, cr, cx] = pillBox(bounds, radius);

    if (! pressed)
    {
        // Two soft offset shapes stand in for a blurred shadow; the second is fainter and 0.6
        // wider on each side.
        g.setColour(juce::Colour(0x42000000));
        g.fillRoundedRectangle(x, y + 1.1f, w, h, cr);
        g.setColour(juce::Colour(0x1a000000));
        g.fillRoundedRectangle(x - 0.6f, y + 1.4f, w + 1.2f, h + 1.2f, cr + 0.6f);
    }

    if (w <= 0.0f || h <= 0.0f)
        return;

    // Pressed wins over highlighted, so a chip held down under the pointer shows the dark tone.
    const juce::Colour topColour(pressed ? 0xff181c22u : highlighted ? 0xff323740u : 0xff242933u);
    juce::Path body;
    body.addRoundedRectangle(x, y, w, h, cr);
    g.setGradientFill(verticalGradient(cx, y, y + h,
                                       { { 0.0, topColour },
                                         { 1.0, juce::Colour(0xff1b1f26).darker(pressed ? 0.02f : 0.1f) } }));
    g.fillPath(body);

    {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(body);

        // Pressed turns the lighting round: shade falls from the top edge and a faint light line
        // lies at the bottom, while a raised chip has its light at the top.
        if (pressed)
        {
            g.setGradientFill(verticalGradient(cx, y, y + 0.45f * h,
                                               { { 0.0, juce::Colour(0x4c000000) },
                                                 { 0.45, juce::Colour(0x1f000000) },
                                                 { 1.0, juce::Colour(0x00000000) } }));
            g.fillRect(juce::Rectangle<float>(x, y, w, 0.45f * h));
            g.setColour(juce::Colour(0x0dffffff));
            g.fillRect(juce::Rectangle<float>(x, y + h - 1.2f, w, 1.2f));
        }
        else
        {
            g.setColour(juce::Colour(highlighted ? 0x29ffffffu : 0x1cffffffu));
            // Shortened by 1 unit at each end; the width is limited to 0 for chips narrower than
            // 2.
            g.fillRect(juce::Rectangle<float>(x + 1.0f, y + 0.8f, std::max(w - 2.0f, 0.0f), 1.0f));
            g.setGradientFill(verticalGradient(cx, y, y + 0.38f * h,
                                               { { 0.0, juce::Colour(highlighted ? 0x12ffffffu : 0x0dffffffu) },
                                                 { 1.0, juce::Colour(0x00ffffff) } }));
            g.fillRect(juce::Rectangle<float>(x, y, w, 0.38f * h));
        }
    }

    g.setColour(juce::Colour(0xf2272c35));
    g.drawRoundedRectangle(x + 0.4f, y + 0.4f, std::max(w - 0.8f, 0.0f), std::max(h - 0.8f, 0.0f),
                           std::max(cr - 0.4f, 0.0f), 1.0f);
}

namespace
{
// What both vignette painters work from. Entry i of `gradients` belongs to entry i of `areas`, one
// pair for each corner, and neither array is to be used while `drawn` is false.
struct Vignette
{
    float reach = 0.0f;
    bool drawn = false;
    std::array<juce::ColourGradient, 4> gradients;
    std::array<juce::Rectangle<float>, 4> areas;
};

Vignette vignetteOf(juce::Rectangle<float> bounds, float strength)
{
    Vignette v;
    // Written as negations so that NaN draws nothing too.
    if (! (bounds.getWidth() > 0.0f) || ! (bounds.getHeight() > 0.0f) || ! (strength > 0.0f))
        return v;

    // Strength is capped at 0.2, so the darkest corner colour has alpha 51 of 255.
    const float s = std::min(strength, 0.2f);
    const float w = bounds.getWidth(), h = bounds.getHeight();
    // Two fifths of half the diagonal: bounds of 300 by 400 have a diagonal of 500 and a reach of
    // 100.
    const float reach = 0.4f * 0.5f * std::sqrt(w * w + h * h);

    const auto black = [](float alpha)
    {
        return juce::Colour(0x00000000).withAlpha(static_cast<juce::uint8>(std::lround(255.0f * alpha)));
    };

    size_t i = 0;
    for (const auto corner : { bounds.getTopLeft(), bounds.getTopRight(),
                               bounds.getBottomLeft(), bounds.getBottomRight() })
    {
        // For a radial gradient the distance between the two points is the radius, so the second
        // point may lie in any direction. At full strength the alphas are 51, 21, 6 and 0.
        juce::ColourGradient gradient(black(s), corner, juce::Colour(0x00000000),
                                      corner.translated(reach, 0.0f), true);
        gradient.addColour(0.4, black(0.42f * s));
        gradient.addColour(0.7, black(0.12f * s));
        v.gradients[i] = gradient;
        const juce::Rectangle<float> square(corner.x - reach, corner.y - reach, 2.0f * reach, 2.0f * reach);
        // Only the part of the square inside the bounds is filled. Areas of different corners may
        // overlap in narrow bounds, where they darken one after the other.
        v.areas[i] = square.getIntersection(bounds);
        ++i;
    }
    v.drawn = true;
    return v;
}

// The framework's PixelARGB::blend of a premultiplied source over the destination, at
// full coverage: each byte is min(255, s + (d * (256 - source alpha)) >> 8).
inline juce::uint32 blendFull(juce::uint32 d, juce::uint32 src) noexcept
{
    // Counting from 256 makes both ends exact: alpha 0 leaves the destination as it is, and alpha
    // 255 leaves nothing of it. Black at alpha 51 over a byte of 200 gives 200 * 205 >> 8 = 160.
    const juce::uint32 inverse = 256u - (src >> 24);
    juce::uint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const juce::uint32 c = ((src >> shift) & 0xffu) + ((((d >> shift) & 0xffu) * inverse) >> 8);
        // The limit keeps a sum over 255 from carrying into the neighbouring channel.
        out |= std::min(c, 255u) << shift;
    }
    return out;
}

// Blends a radial gradient over the device pixels of a rectangle with the framework's
// radial gradient arithmetic under the transform (its TransformedRadial pixel iterator, in
// the same double operations, two pixels per instruction): the pixels that a fill of the
// gradient covers fully come out the same.
void blendRadial(juce::Image& image, const juce::ColourGradient& source, const juce::AffineTransform& transform,
                 juce::Rectangle<int> pixels)
{
    // Expects an ARGB image, pixels that lie inside it, a transform that can be inverted and a
    // gradient whose two points differ; none of this is checked here.
    auto gradient = source;
    gradient.multiplyOpacity(1.0f);
    // The shift by half a pixel makes whole pixel numbers stand for pixel centres.
    const auto t = transform.translated(-0.5f, -0.5f);
    juce::HeapBlock<juce::PixelARGB> table;
    const int entries = gradient.createLookupTable(t, table);
    const int last = entries - 1;
    const auto inverse = t.inverted();
    const double gx1 = gradient.point1.x, gy1 = gradient.point1.y;
    const auto diff = gradient.point1 - gradient.point2;
    // The radius squared, so a pixel can be compared with the gradient's end without a square
    // root.
    const double maxDist = diff.x * diff.x + diff.y * diff.y;
    // Table entries per unit of distance. With a radius of 100 and a last index of 255 this is
    // 2.55, so a distance of 40 picks entry 102.
    const double invScale = last / std::sqrt(maxDist);
    const double tM10 = inverse.mat10, tM00 = inverse.mat00;
    // A clear colour blends to the destination unchanged: past the gradient's end nothing
    // needs doing.
    const bool clearBeyond = table[last].getNativeARGB() == 0;

    // Maps a pixel back into the gradient's own space, relative to its centre, and turns the
    // distance into a table index. Pixels at or past the end get the last entry.
    const auto indexOf = [&](double x, double lineYM01, double lineYM11)
    {
        const double dy = tM10 * x + lineYM11;
        x = tM00 * x + lineYM01;
        x *= x;
        x += dy * dy;
        return x >= maxDist ? last : std::min(last, juce::roundToInt(std::sqrt(x) * invScale));
    };

    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
    {
        const auto floatY = static_cast<float>(y);
        // The parts of the inverse transform that depend on y alone are computed once per row; the
        // centre is already subtracted in them.
        const double lineYM01 = inverse.mat01 * floatY + inverse.mat02 - gx1;
        const double lineYM11 = inverse.mat11 * floatY + inverse.mat12 - gy1;
        auto* row = reinterpret_cast<juce::uint32*>(data.getLinePointer(y));
        int px = pixels.getX();
#if defined(__SSE2__)
        const __m128d m10 = _mm_set1_pd(tM10), m00 = _mm_set1_pd(tM00), y01 = _mm_set1_pd(lineYM01),
                      y11 = _mm_set1_pd(lineYM11), far = _mm_set1_pd(maxDist), toIndex = _mm_set1_pd(invScale);
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
        // Two pixels' table indices, and whether both lie beyond the gradient's end.
        const auto pair = [&](int x0, int& i0, int& i1)
        {
            // The intrinsic takes the high lane first, so x0 lands in the low lane and its result
            // goes to i0.
            const __m128d x = _mm_set_pd(x0 + 1.0, (double) x0);
            const __m128d dy = _mm_add_pd(_mm_mul_pd(m10, x), y11);
            const __m128d dx = _mm_add_pd(_mm_mul_pd(m00, x), y01);
            const __m128d d = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
            // Bit 0 stands for the left pixel and bit 1 for the right one, so 3 means that both
            // are past the end.
            const int beyond = _mm_movemask_pd(_mm_cmpge_pd(d, far));
            // Rounds to nearest, halves to even, as the framework's roundToInt does.
            const __m128i rounded = _mm_cvtpd_epi32(_mm_mul_pd(_mm_sqrt_pd(d), toIndex));
            i0 = (beyond & 1) != 0 ? last : std::min(last, _mm_cvtsi128_si32(rounded));
            // Shifting by four bytes brings the second rounded integer down to where it can be
            // read.
            i1 = (beyond & 2) != 0 ? last : std::min(last, _mm_cvtsi128_si32(_mm_srli_si128(rounded, 4)));
            return beyond == 3;
        };
        // Whole groups of four only, so nothing is written past the right edge; the scalar loop
        // below takes the remaining one to three pixels.
        for (; px + 4 <= pixels.getRight(); px += 4)
        {
            int i0, i1, i2, i3;
            const bool farLeft = pair(px, i0, i1), farRight = pair(px + 2, i2, i3);
            // Skipping is right only because the last table entry is clear. With a coloured end
            // these pixels would still have to be blended.
            if (farLeft && farRight && clearBeyond)
                continue;
            const __m128i src = _mm_set_epi32((int) table[i3].getNativeARGB(), (int) table[i2].getNativeARGB(),
                                              (int) table[i1].getNativeARGB(), (int) table[i0].getNativeARGB());
            auto* at = reinterpret_cast<__m128i*>(row + px);
            // Loaded and stored unaligned, as the rectangle may begin at any pixel.
            const __m128i dst = _mm_loadu_si128(at);
            const auto half = [&](__m128i s8, __m128i d8)
            {
                // Copies each pixel's alpha, its fourth 16-bit lane, over all four lanes, so the
                // colours and the alpha are scaled by the same factor.
                const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s8, 0xff), 0xff);
                // The same formula as blendFull. The largest product is 255 * 256 = 65280, which
                // fits an unsigned 16-bit lane, and the logical shift treats it as unsigned.
                return _mm_add_epi16(s8, _mm_srli_epi16(_mm_mullo_epi16(d8, _mm_sub_epi16(full, alpha)), 8));
            };
            const __m128i lo = half(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
            const __m128i hi = half(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
            // Packing with unsigned saturation is the min(255, ...) of blendFull.
            _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
        }
#endif
        // Finishes the row after the groups of four, or does all of it where SSE2 is absent. Both
        // ways must give equal bytes, or the seam would show.
        for (; px < pixels.getRight(); ++px)
            row[px] = blendFull(row[px], table[indexOf(px, lineYM01, lineYM11)].getNativeARGB());
    }
}
} // namespace

void paintCornerVignette(juce::Graphics& g, juce::Rectangle<float> bounds, float strength)
{
    const auto v = vignetteOf(bounds, strength);
    if (! v.drawn)
        return;
    for (size_t i = 0; i < v.gradients.size(); ++i)
    {
        g.setGradientFill(v.gradients[i]);
        g.fillRect(v.areas[i]);
    }
}

void paintCornerVignette(juce::Image& image, const juce::AffineTransform& transform, juce::Rectangle<float> bounds,
                         float strength)
{
    const auto v = vignetteOf(bounds, strength);
    if (! v.drawn)
        return;
    // blendRadial writes premultiplied 32-bit pixels, hence ARGB in a software image. Without
    // rotation or skew, and with positive scales, an area stays an upright rectangle in device
    // pixels. A pure translation is excluded because the framework then uses a different radial
    // iterator, whose arithmetic is not the one copied here.
    const bool fast = image.getFormat() == juce::Image::ARGB && transform.mat01 == 0.0f && transform.mat10 == 0.0f
                      && ! transform.isOnlyTranslation() && transform.mat00 > 0.0f && transform.mat11 > 0.0f
                      && dynamic_cast<juce::SoftwareImageType*>(image.getPixelData()->createType().get()) != nullptr;
    for (size_t i = 0; i < v.gradients.size(); ++i)
    {
        // The pixels inside the fill by more than a pixel are certainly covered fully: they
        // are blended here, and the framework paints the rest, clipped to exclude them.
        juce::Rectangle<int> inner;
        if (fast)
        {
            const auto device = v.areas[i].transformedBy(transform);
            // An area from 10.3 to 50.6 gives x0 12 and x1 49, so pixels 12 to 48 are blended here
            // and the edge pixels are left to the framework.
            const int x0 = static_cast<int>(std::ceil(device.getX())) + 1, x1 = static_cast<int>(std::floor(device.getRight())) - 1;
            const int y0 = static_cast<int>(std::ceil(device.getY())) + 1, y1 = static_cast<int>(std::floor(device.getBottom())) - 1;
            if (x1 > x0 && y1 > y0)
                inner = juce::Rectangle<int>(x0, y0, x1 - x0, y1 - y0).getIntersection(image.getBounds());
        }
        {
            juce::Graphics g(image);
            // The exclusion must come before the transform is added, since `inner` is already in
            // device pixels.
            if (! inner.isEmpty())
                g.excludeClipRegion(inner);
            g.addTransform(transform);
            g.setGradientFill(v.gradients[i]);
            g.fillRect(v.areas[i]);
        }
        // Runs after the block above has destroyed its graphics context, so the two do not work on
        // the image at once. Each corner is finished before the next, which keeps the blending
        // order of overlapping areas.
        if (! inner.isEmpty())
            blendRadial(image, v.gradients[i], transform, inner);
    }
}

// Fills a tile with black and white specks of varying opacity. The start state is fixed, so each
// call yields the same pattern.
juce::Image grainTile()
{
    constexpr int side = 128;
    juce::Image tile(juce::Image::ARGB, side, side, true, juce::SoftwareImageType());

    // The drand48 multiplier and increment, run over the whole 64-bit state.
    std::uint64_t state = 0x4C4B4D3147524E31ull;
    const auto step = [&state]
    {
        // Unsigned overflow is intended here: it wraps, which takes the state modulo 2 to the 64.
        state = state * 25214903917ull + 11ull;
        return state;
    };
    const auto unit = [](std::uint64_t value)
    {
        const auto bits = static_cast<std::uint32_t>(value >> 16);
        // Uses bits 16 to 47 as a fraction. Converting large values to float can round up to 1.0,
        // and the limit keeps the result below that.
        return std::min(static_cast<float>(bits) * 0x1p-32f, 0.99999988f);
    };

    const juce::Image::BitmapData pixels(tile, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < side; ++y)
    {
        for (int x = 0; x < side; ++x)
        {
            // Three draws per pixel, in this order. Adding, dropping or swapping one would change
            // the pattern.
            const auto s1 = step();
            const auto s2 = step();
            const auto s3 = step();
            // The sum of two draws favours the middle: levels run from 0.25 to 0.75 and cluster
            // around 0.5, which gives alphas from 64 to 191.
            const float level = (unit(s2) + unit(s3)) * 0.25f + 0.25f;
            const auto alpha = static_cast<juce::uint8>(std::lround(level * 255.0f));
            // One bit of the first draw decides between white and black, independently of the
            // opacity taken from the other two.
            const bool white = ((s1 >> 46) & 1u) != 0;
            const juce::uint8 value = white ? alpha : 0; // premultiplied

            auto* pixel = reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, y));
            pixel->setARGB(alpha, value, value, value);
        }
    }
    return tile;
}

} // namespace loomkit::glass
