// Pixel work on images the caller owns: copying, laying caps over bodies, adding light and
// lifting areas, all in integers and table lookups.
#include "family/art/Pixels.h"

#include "family/art/Blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tamrel::family::art
{
namespace
{
constexpr int iR = juce::PixelARGB::indexR, iG = juce::PixelARGB::indexG, iB = juce::PixelARGB::indexB,
              iA = juce::PixelARGB::indexA;

// Turns linear light into an index from 0 to 16383: 0.5 gives 8192. The negated test sends NaN to
// 0 along with negative light, and the limit is applied before the cast, so very bright sums
// cannot overflow the int.
int encodeIndex(double linear) noexcept
{
    const double v = std::trunc(linear * 16383.0 + 0.5);
    if (! (v >= 1.0))
        return 0;
    return (int) std::min(v, 16383.0);
}

// Alpha must not be 0, as it is the divisor; callers skip such pixels first. 100 at alpha 200
// gives 127, and the limit catches a colour byte larger than its alpha.
int unpremultiplied(int c, int a) noexcept
{
    return a >= 255 ? c : std::min(255, c * 255 / a);
}

#if defined(__SSE2__)
// Blue, green and red of sixteen pixels at once: four loads of 64 bytes gathered to three
// stores of 48, their alpha bytes and-ed into `alphas`. Returns how many pixels were done.
__attribute__((target("ssse3"))) int narrowRowWide(juce::uint8* out, const juce::uint8* in, int w,
                                                   juce::uint32& alphas) noexcept
{
    static_assert(juce::PixelRGB::indexB == 0 && juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexA == 3);
    // Packs the colour bytes of four pixels into the low 12 bytes. The -1 entries write zeros,
    // which lets the shifted groups below be joined with a plain or.
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    __m128i all = _mm_set1_epi8(-1);
    int x = 0;
    // Stops short of a partial block; the up to 15 pixels left over are the caller's to finish
    // from the returned x.
    for (; x + 16 <= w; x += 16)
    {
        const auto* from = reinterpret_cast<const __m128i*>(in + 4 * x);
        const __m128i p0 = _mm_loadu_si128(from), p1 = _mm_loadu_si128(from + 1), p2 = _mm_loadu_si128(from + 2),
                      p3 = _mm_loadu_si128(from + 3);
        all = _mm_and_si128(all, _mm_and_si128(_mm_and_si128(p0, p1), _mm_and_si128(p2, p3)));
        const __m128i a = _mm_shuffle_epi8(p0, gather); // 12 bytes
        const __m128i b = _mm_shuffle_epi8(p1, gather);
        const __m128i c = _mm_shuffle_epi8(p2, gather);
        const __m128i d = _mm_shuffle_epi8(p3, gather);
        auto* to = reinterpret_cast<__m128i*>(out + 3 * x);
        // Four groups of 12 bytes fill three stores of 16: all of a with 4 bytes of b, then 8 of b
        // with 8 of c, then 4 of c with 12 of d.
        _mm_storeu_si128(to, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(to + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(to + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xff000000u));
    // Clearing alphas is enough here, since the caller just compares the final value with 0xff.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alphaBytes), alphaBytes)) != 0xffff)
        alphas = 0;
    return x;
}

bool hasByteShuffle() noexcept
{
    static const bool shuffle = __builtin_cpu_supports("ssse3") != 0;
    return shuffle;
}
#endif
} // namespace

juce::Image copyRect(const juce::Image& source, juce::Rectangle<int> r)
{
    auto out = softwareImage(juce::Image::ARGB, r.getWidth(), r.getHeight());
    if (! out.isValid() || ! source.isValid())
        return out;
    const juce::Image::BitmapData src(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(out, juce::Image::BitmapData::writeOnly);
    // The stride stands for the format: 4 bytes carry alpha, 3 are opaque colour, 1 is a single
    // channel spread over all three colours.
    const bool hasAlpha = src.pixelStride == 4;
    const bool grey = src.pixelStride == 1;
    for (int j = 0; j < dst.height; ++j)
    {
        // With a rectangle starting at -2, output rows 0, 1 and 2 all read source row 0.
        const int sy = std::clamp(r.getY() + j, 0, src.height - 1);
        auto* d = dst.getLinePointer(j);
        for (int i = 0; i < dst.width; ++i, d += 4)
        {
            const int sx = std::clamp(r.getX() + i, 0, src.width - 1);
            const auto* s = src.getPixelPointer(sx, sy);
            if (grey)
            {
                d[iR] = d[iG] = d[iB] = s[0];
                d[iA] = 255;
                continue;
            }
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = hasAlpha ? s[3] : 255;
        }
    }
    return out;
}

void overCell(const juce::Image& source, juce::Point<int> sp, juce::Image& destination, juce::Point<int> dp, int width,
              int height)
{
    if (! source.isValid() || ! destination.isValid() || source.getFormat() != juce::Image::ARGB
        || destination.getFormat() != juce::Image::ARGB)
        return;
    const juce::Image::BitmapData src(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(destination, juce::Image::BitmapData::readWrite);
    for (int j = 0; j < height; ++j)
    {
        const int sy = sp.y + j, dy = dp.y + j;
        if (sy < 0 || dy < 0 || sy >= src.height || dy >= dst.height)
            continue;
        for (int i = 0; i < width; ++i)
        {
            const int sx = sp.x + i, dx = dp.x + i;
            if (sx < 0 || dx < 0 || sx >= src.width || dx >= dst.width)
                continue;
            const auto* s = src.getPixelPointer(sx, sy);
            const int a = s[iA];
            if (a == 0)
                continue;
            auto* d = dst.getPixelPointer(dx, dy);
            // Premultiplied over, rounded to nearest: 200 under a source byte of 100 at alpha 128
            // keeps 100 and becomes 200. Alpha goes through the same sum as the colours.
            for (int c = 0; c < 4; ++c)
                d[c] = (juce::uint8) std::min(255, (d[c] * (255 - a) + 127) / 255 + s[c]);
        }
    }
}

bool addLight(const Curve& curve, const juce::Image& light, juce::Point<int> lp, juce::Image& destination,
              juce::Point<int> dp, int width, int height, const Glow& glow)
{
    // Written as a negated comparison so that a NaN strength is refused as well.
    if (! (glow.strength > 0.0f) || ! glow.isFinite() || ! light.isValid() || ! destination.isValid()
        || destination.getFormat() != juce::Image::ARGB)
        return false;
    const juce::Image::BitmapData lit(light, juce::Image::BitmapData::readOnly);
    if (lit.pixelStride < 3)
        return false;
    juce::Image::BitmapData dst(destination, juce::Image::BitmapData::readWrite);

    // The cells both images share.
    const int i0 = std::max({ 0, -lp.x, -dp.x }), j0 = std::max({ 0, -lp.y, -dp.y });
    // Offsets may be negative: a light point of -3 makes the shared cells start at i = 3, which
    // reads light column 0.
    const int i1 = std::min({ width, lit.width - lp.x, dst.width - dp.x });
    const int j1 = std::min({ height, lit.height - lp.y, dst.height - dp.y });
    if (i1 <= i0 || j1 <= j0)
        return false;

    // Lights are grey: their value is read from the first byte (blue, in the framework's
    // layout). A light with colour in it would be read wrongly, so it is refused.
    for (int j = j0; j < j1; ++j)
        for (int i = i0; i < i1; ++i)
        {
            // Every shared pixel is checked before the first one is written, so a refused light
            // leaves the destination untouched.
            const auto* m = lit.getPixelPointer(lp.x + i, lp.y + j);
            if (m[0] != m[1] || m[1] != m[2])
                return false;
        }

    const juce::Colour colour(glow.colour);
    const int glowRgb[3] = { colour.getRed(), colour.getGreen(), colour.getBlue() };
    const float w = std::clamp(glow.white, 0.0f, 1.0f);
    // Each gain runs from the glow's own linear colour to white as w goes from 0 to 1: a channel
    // of 0.4 with w 0.25 and strength 1 gives 0.55.
    float gain[3];
    for (int c = 0; c < 3; ++c)
        gain[c] = ((1.0f - w) * curve.toLinear[(size_t) glowRgb[c]] + w) * glow.strength;

    const int big = std::max({ glowRgb[0], glowRgb[1], glowRgb[2] });
    // Scales the glow so its largest channel is 1: 200, 100, 50 becomes 1, 0.5, 0.25 with a
    // saturation of 0.75. Black divides by 1 instead of 0.
    const float M = big > 0 ? (float) big : 1.0f;
    const float n[3] = { (float) glowRgb[0] / M, (float) glowRgb[1] / M, (float) glowRgb[2] / M };
    const float sat = 1.0f - std::min({ n[0], n[1], n[2] });
    // The least saturation a lit pixel is pulled towards: sat 0.75 with keep 0.4 gives 0.45, and a
    // negative keep counts as 0.
    const float S = sat * (glow.keep < 0.0f ? 1.0f : 1.0f - std::min(glow.keep, 1.0f));
    // A grey glow has no hue to pull towards, and its sat of 0 would be a divisor below.
    const bool hue = glow.keep < 1.0f && sat > 0.0f;

    const int index[3] = { iR, iG, iB };
    for (int j = j0; j < j1; ++j)
        for (int i = i0; i < i1; ++i)
        {
            const int m = lit.getPixelPointer(lp.x + i, lp.y + j)[0];
            if (m == 0)
                continue;
            auto* d = dst.getPixelPointer(dp.x + i, dp.y + j);
            // Fully transparent pixels take no light, which also keeps the alpha division below
            // away from 0.
            const int A = d[iA];
            if (A == 0)
                continue;
            const float L = curve.toLinear[(size_t) m];
            int before[3], after[3];
            float b = 0.0f;
            for (int c = 0; c < 3; ++c)
            {
                before[c] = unpremultiplied(d[index[c]], A);
                const float linear = curve.toLinear[(size_t) before[c]];
                b = std::max(b, linear);
                // Light is added in linear values and then encoded; a sum above 1 ends at the last
                // table entry.
                after[c] = curve.toSrgb[(size_t) encodeIndex((double) (L * gain[c] + linear))];
            }
            if (hue)
            {
                const float ls = L * glow.strength;
                // The pull grows with the light's share: light 0.1 on a pixel of 0.3 gives 0.5,
                // and light at least as strong as the pixel gives practically 1. The tiny term
                // prevents a division by zero.
                const float t = std::clamp(2.0f * ls / (ls + b + 1e-6f), 0.0f, 1.0f);
                const int Q = std::max({ after[0], after[1], after[2] });
                if (t > 0.0f && Q > 0)
                {
                    const float p = 1.0f - (float) std::min({ after[0], after[1], after[2] }) / (float) Q;
                    // p is the saturation the lit pixel already has. It is raised to at least S,
                    // capped at sat and taken as a share of sat: p 0.6 with S 0.45 and sat 0.75
                    // gives 0.8.
                    const float k = std::min(sat, std::max(S, p)) / sat;
                    for (int c = 0; c < 3; ++c)
                    {
                        // The brightest value Q stays the peak and the other channels are lowered
                        // towards the glow's ratios: Q 200, k 0.8 and n 0.5 give 120.
                        const float target = (float) Q * (1.0f - k * (1.0f - n[c]));
                        const float v = std::nearbyint((float) after[c] + t * (target - (float) after[c]));
                        after[c] = (int) std::clamp(v, 0.0f, 255.0f);
                    }
                }
            }
            // Premultiplied again on the way back. Rounding down keeps each colour at or below its
            // alpha.
            for (int c = 0; c < 3; ++c)
                d[index[c]] = (juce::uint8) (A >= 255 ? after[c] : after[c] * A / 255);
        }
    return true;
}

void applyLift(const Curve& curve, juce::Image& destination, juce::Point<int> origin, juce::Rectangle<double> area,
               double radius, float gain, double F)
{
    // F is a divisor below and must be positive; the negated comparisons also turn NaN away.
    if (! destination.isValid() || destination.getFormat() != juce::Image::ARGB || ! (area.getWidth() > 0.0)
        || ! (area.getHeight() > 0.0) || ! std::isfinite(gain) || ! std::isfinite(radius) || ! (F > 0.0))
        return;
    juce::Image::BitmapData dst(destination, juce::Image::BitmapData::readWrite);
    const double w = area.getWidth(), h = area.getHeight();
    // A radius of at most half the shorter side keeps ex and ey from going negative.
    const double r = radius < 0.0 ? 0.0 : std::min(radius, std::min(w, h) / 2.0);
    const double cx = area.getX() + w / 2.0, cy = area.getY() + h / 2.0;
    const double ex = w / 2.0 - r, ey = h / 2.0 - r;
    // The edge fades out F / 2 beyond the area, so the box is padded by that and a half pixel
    // more: F 4 gives 2.5.
    const double p = std::max(F / 2.0 + 0.5, 1.0);

    // The padded box, in the destination's pixels.
    const auto clampInt = [](double v) { return (int) std::clamp(v, -1.0e9, 1.0e9); };
    // The doubles are limited before the cast to int, then moved by the origin and cut to the
    // image, so the loops need no bounds checks.
    const int x0 = std::max(clampInt(std::floor(area.getX() - p)) - origin.x, 0);
    const int y0 = std::max(clampInt(std::floor(area.getY() - p)) - origin.y, 0);
    const int x1 = std::min(clampInt(std::ceil(area.getRight() + p)) - origin.x, dst.width);
    const int y1 = std::min(clampInt(std::ceil(area.getBottom() + p)) - origin.y, dst.height);
    const int index[3] = { iR, iG, iB };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            // Distances are taken from the pixel's centre, and the absolute values fold all four
            // corners onto one.
            const double dx = std::abs(x + origin.x + 0.5 - cx) - ex, dy = std::abs(y + origin.y + 0.5 - cy) - ey;
            // Signed distance to the rounded outline, negative inside. For a 100 x 60 area with
            // radius 10, a point 45 across and 24 down from the centre has dx 5 and dy 4, so d is
            // about 6.4 - 10 = -3.6.
            const double d = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(std::max(dx, dy), 0.0) - r;
            // Coverage is 0.5 on the outline, 1 from F / 2 inside and 0 from F / 2 outside: F 4
            // and d 1 give 0.25.
            const double a = std::clamp(0.5 - d / F, 0.0, 1.0);
            if (a <= 0.0)
                continue;
            auto* px = dst.getPixelPointer(x, y);
            const int A = px[iA];
            if (A == 0)
                continue;
            // The gain fades with coverage: 1.2 at half coverage scales by 1.1, and a gain of 1
            // changes nothing in linear light.
            const double k = 1.0 + a * (gain - 1.0);
            for (int c : index)
            {
                const int v = unpremultiplied(px[c], A);
                const int out = curve.toSrgb[(size_t) encodeIndex(curve.toLinear[(size_t) v] * k)];
                px[c] = (juce::uint8) (A >= 255 ? out : out * A / 255);
            }
        }
}

} // namespace tamrel::family::art

namespace tamrel::family::art
{
namespace
{
// One pixel of the framework's blend of a source scaled by extra / 256: each channel
// s' = extra * s >> 8, then d' = min(255, s' + (d * (256 - s'a) >> 8)).
inline void blendPixel(juce::uint8* d, const juce::uint8* s, unsigned extra) noexcept
{
    // With extra 128, a source byte and alpha of 200 both scale to 100, so keep is 156; a
    // destination of 240 keeps 146 and ends at 246.
    const unsigned sa = (extra * s[3]) >> 8;
    const unsigned keep = 256 - sa;
    for (int c = 0; c < 4; ++c)
        d[c] = (juce::uint8) std::min(255u, ((extra * s[c]) >> 8) + ((d[c] * keep) >> 8));
}

void blendRun(juce::uint8* d, const juce::uint8* s, int pixels, unsigned extra) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // The largest product, 255 * 256 = 65280, still fits an unsigned 16-bit lane, so the low half
    // of the multiply and the logical shift lose nothing.
    const __m128i e = _mm_set1_epi16((short) extra);
    const __m128i full = _mm_set1_epi16(256);
    const __m128i top = _mm_set1_epi16(255);
    for (; i + 4 <= pixels; i += 4)
    {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
        auto half = [&](__m128i s16, __m128i d16)
        {
            const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(s16, e), 8);
            // Copies each pixel's alpha, its fourth lane, over all four of its lanes, so every
            // channel is weighted alike.
            const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(scaled, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            const __m128i kept = _mm_srli_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(full, alpha)), 8);
            // Both terms are at most 255, so the sum stays far below the signed limit and a signed
            // minimum works.
            return _mm_min_epi16(_mm_add_epi16(scaled, kept), top);
        };
        const __m128i lo = half(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(lo, hi));
    }
#endif
    // Takes the last pixels short of a group of four, or the whole run without SSE2, with the same
    // arithmetic.
    for (; i < pixels; ++i)
        blendPixel(d + 4 * i, s + 4 * i, extra);
}
} // namespace

bool blendTiled(juce::Image& destination, const juce::Image& tile, int alpha)
{
    if (! destination.isValid() || ! tile.isValid() || destination.getFormat() != juce::Image::ARGB
        || tile.getFormat() != juce::Image::ARGB)
        return false;
    // Near full opacity the framework blends the tile as it is.
    const unsigned level = (unsigned) std::clamp(alpha, 0, 255) + 1;
    // Alpha 127 gives 128 and alpha 252 gives 253, but from 253 up the factor is 256, which leaves
    // the tile's bytes unchanged.
    const unsigned extra = level < 0xfe ? level : 256;
    const juce::Image::BitmapData src(tile, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(destination, juce::Image::BitmapData::readWrite);
    if (src.pixelStride != 4 || dst.pixelStride != 4)
        return false;
    for (int y = 0; y < dst.height; ++y)
    {
        auto* out = dst.getLinePointer(y);
        const auto* in = src.getLinePointer(y % src.height);
        for (int x = 0; x < dst.width;)
        {
            const int from = x % src.width;
            // Each run ends at the tile's right edge or the row's end: a tile 100 wide over 250
            // pixels goes in runs of 100, 100 and 50.
            const int run = std::min(src.width - from, dst.width - x);
            blendRun(out + 4 * x, in + 4 * from, run, extra);
            x += run;
        }
    }
    return true;
}

std::optional<juce::Point<int>> wholePixelPlacement(const juce::AffineTransform& t) noexcept
{
    // The renderer's own test and rounding for a draw it makes as a plain blit.
    constexpr float tolerance = 0.002f;
    if (! (std::abs(t.mat01) < tolerance && std::abs(t.mat10) < tolerance && std::abs(t.mat00 - 1.0f) < tolerance
           && std::abs(t.mat11 - 1.0f) < tolerance))
        return std::nullopt;
    const float x = t.getTranslationX() * 256.0f, y = t.getTranslationY() * 256.0f;
    // Keeps the casts and the + 128 below within int range, and refuses NaN.
    if (! (std::abs(x) < 2.0e9f && std::abs(y) < 2.0e9f))
        return std::nullopt;
    // Rounds to the nearest pixel in 1/256 steps: 10.6 becomes 2713, plus 128 is 2841, and the
    // shift gives 11.
    return juce::Point<int>(((int) x + 128) >> 8, ((int) y + 128) >> 8);
}

bool layOverCleared(const juce::Image& source, juce::Image& destination, juce::Point<int> at)
{
    return layOverCleared(source, destination, at, destination.getBounds());
}

bool layOverCleared(const juce::Image& source, juce::Image& destination, juce::Point<int> at,
                    juce::Rectangle<int> within)
{
    if (! source.isValid() || ! destination.isValid() || source.getFormat() != juce::Image::ARGB
        || (destination.getFormat() != juce::Image::ARGB && destination.getFormat() != juce::Image::RGB))
        return false;
    const auto area = (source.getBounds() + at).getIntersection(destination.getBounds()).getIntersection(within);
    // Nothing to lay counts as done, so callers can tell it from images that cannot be handled.
    if (area.isEmpty())
        return true;
    // Both views start at the shared area, so row y and column 0 mean the same device pixel in
    // each: with at.x -5 the source starts at its column 5.
    const juce::Image::BitmapData src(source, area.getX() - at.x, area.getY() - at.y, area.getWidth(), area.getHeight());
    juce::Image::BitmapData dst(destination, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                juce::Image::BitmapData::writeOnly);
    const int w = area.getWidth();
    for (int y = 0; y < area.getHeight(); ++y)
    {
        const auto* in = src.getLinePointer(y);
        auto* out = dst.getLinePointer(y);
        if (dst.pixelStride == 4)
        {
            // Overwrites colour and alpha instead of blending, which is why the destination has to
            // be cleared beforehand.
            std::memcpy(out, in, (size_t) w * 4);
            continue;
        }
        narrowRow(out, in, w);
    }
    return true;
}

bool narrowRow(juce::uint8* out, const juce::uint8* in, int w) noexcept
{
    static_assert(juce::PixelARGB::indexA == 3);
    // And-ing every alpha into this leaves 0xff only if all were 0xff; an empty row therefore
    // counts as opaque.
    juce::uint32 alphas = 0xff;
    int x = 0;
#if defined(__SSE2__)
    // The wide loop uses SSSE3 instructions, so the processor is asked first. The loops below
    // carry on from the x it returns.
    if (hasByteShuffle())
        x = narrowRowWide(out, in, w, alphas);
#endif
    // Four pixels make three words.
    for (; x + 4 <= w; x += 4)
    {
        uint32_t p[4];
        std::memcpy(p, in + 4 * x, sizeof p);
        alphas &= (p[0] & p[1] & p[2] & p[3]) >> 24;
        // Each word takes the 24 colour bits left from one pixel and fills up from the next: the
        // first holds pixel 0 and the blue of pixel 1, the last holds the red of pixel 2 and all
        // of pixel 3.
        const uint32_t words[3] { (p[0] & 0xffffffu) | (p[1] << 24), ((p[1] >> 8) & 0xffffu) | (p[2] << 16),
                                  ((p[2] >> 16) & 0xffu) | (p[3] << 8) };
        std::memcpy(out + 3 * x, words, sizeof words);
    }
    for (; x < w; ++x)
    {
        alphas &= in[4 * x + 3];
        std::memcpy(out + 3 * x, in + 4 * x, 3);
    }
    return alphas == 0xff;
}

void scaleBytes(juce::uint8* bytes, int count, unsigned factor) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // As the factor is at most 256, products stay within 65280 and fit 16 bits; a byte of 200 at
    // factor 128 becomes 100.
    const __m128i f = _mm_set1_epi16((short) factor);
    for (; i + 16 <= count; i += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), f), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), f), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < count; ++i)
        bytes[i] = (juce::uint8) ((bytes[i] * factor) >> 8);
}

} // namespace tamrel::family::art

namespace tamrel::family::art
{

void paintAlikeColumns(juce::Image& image, const std::function<void(juce::Graphics&)>& paint)
{
    const int w = image.getWidth(), h = image.getHeight();
    // Three columns are painted and at least one is copied, so a narrower image is simply painted
    // whole.
    if (w < 4 || h < 1)
    {
        juce::Graphics g(image);
        paint(g);
        return;
    }
    {
        juce::RectangleList<int> edges;
        edges.add({ 0, 0, 2, h });
        edges.add({ w - 1, 0, 1, h });
        juce::Graphics g(image);
        g.reduceClipRegion(edges);
        paint(g);
    }
    // Opened after the graphics context above has gone out of scope, so the painted columns are in
    // the image before column 1 is read.
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    const int stride = data.pixelStride;
    for (int y = 0; y < h; ++y)
    {
        auto* row = data.getLinePointer(y);
        if (stride == 4)
        {
            juce::uint32 pixel;
            std::memcpy(&pixel, row + 4, 4);
            // Fills columns 2 to w - 2 and leaves the painted right edge alone: a width of 10
            // fills 7 columns, 2 to 8.
            std::fill_n(reinterpret_cast<juce::uint32*>(row) + 2, w - 3, pixel); // lines of 4-byte pixels are aligned
        }
        else
            for (int x = 2; x < w - 1; ++x)
                std::memcpy(row + x * stride, row + stride, (size_t) stride);
    }
}

} // namespace tamrel::family::art
