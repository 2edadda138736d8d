/*
 * Puts images straight into the pixels behind a software-rendered JUCE context, row by row. The
 * constructor reads the target image, clip, transform and opacity from the renderer's current
 * state and sets valid only if it can handle them; copy, blend and draw write nothing otherwise.
 * copy replaces pixels, while blend and draw composite premultiplied ARGB through blendRows, which
 * picks a row routine by pixel format and processor. visibleRows finds the spans that let blend
 * and clearRows skip the clear ends of rows. Positions are whole device pixels.
 */
#include "family/art/DeviceCanvas.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tamrel::family::art
{
namespace
{

// 4194304 bytes. The comparison in copy is strict: 1024 by 1024 ARGB pixels come to exactly this
// size and still go through the caches.
constexpr size_t streamingBytes = 4u << 20;

using State = juce::RenderingHelpers::SoftwareRendererSavedState;
using Stack = juce::RenderingHelpers::SavedStateStack<State>;
using StackOwner = juce::RenderingHelpers::StackBasedLowLevelGraphicsContext<State>;
using RectangleRegion = juce::RenderingHelpers::ClipRegions<State>::RectangleListRegion;

// The renderer keeps its state stack to itself; a member pointer formed through a derived
// class reaches it without touching the object's layout.
struct StateAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    // The type names the base that declares the member, so the pointer can be applied to a plain
    // renderer without casting it to StateAccess.
    static Stack StackOwner::*stackMember() noexcept { return &StateAccess::stack; }
};

// The reference blend, one pixel at a time, which also finishes the rows of the vector routines.
// Levels of 0xfe and above count as full. A zero source pixel would leave the destination as it
// is, so it is skipped. The stride is in bytes, so Dest may sit in wider steps than its own size.
template <class Dest>
void blendPixels(const juce::PixelARGB* s, juce::uint8* d, int count, int stride, juce::uint32 level)
{
    if (level < 0xfe)
    {
        for (int x = 0; x < count; ++x, ++s, d += stride)
            if (s->getNativeARGB() != 0)
                reinterpret_cast<Dest*>(d)->blend(*s, level);
    }
    else
    {
        for (int x = 0; x < count; ++x, ++s, d += stride)
            if (s->getNativeARGB() != 0)
                reinterpret_cast<Dest*>(d)->blend(*s);
    }
}

#if defined(__SSE2__)
// Rows of an image much larger than the caches are written past them.
void streamRow(juce::uint8* d, const juce::uint8* s, size_t bytes)
{
    // Streaming stores need a destination on a 16-byte boundary, so single bytes go first: an
    // address ending in 5 takes 11 of them. The source may lie anywhere. The caller has to issue
    // the fence once its rows are done.
    size_t i = 0;
    for (; i < bytes && (reinterpret_cast<std::uintptr_t>(d + i) & 15) != 0; ++i)
        d[i] = s[i];
    for (; i + 64 <= bytes; i += 64)
    {
        const auto* from = reinterpret_cast<const __m128i*>(s + i);
        auto* to = reinterpret_cast<__m128i*>(d + i);
        const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1), c = _mm_loadu_si128(from + 2),
                      e = _mm_loadu_si128(from + 3);
        _mm_stream_si128(to, a);
        _mm_stream_si128(to + 1, b);
        _mm_stream_si128(to + 2, c);
        _mm_stream_si128(to + 3, e);
    }
    std::memcpy(d + i, s + i, bytes - i);
}
#endif

// RGB pixels widened to ARGB at full alpha, as the renderer sets them when it draws an RGB
// image into an ARGB one.
void widenRowPlain(juce::uint8* d, const juce::uint8* s, int count)
{
    for (int x = 0; x < count; ++x, d += 4, s += 3)
        reinterpret_cast<juce::PixelARGB*>(d)->set(*reinterpret_cast<const juce::PixelRGB*>(s));
}

#if defined(__SSE2__)
// Sixteen pixels at once: three loads of 48 bytes spread to four stores of 64. Rows of an
// image much larger than the caches are written past them.
__attribute__((target("ssse3"))) void widenRow(juce::uint8* d, const juce::uint8* s, int count, bool stream)
{
    // The shuffle moves colour bytes without reordering them and leaves byte 3 for alpha, which
    // holds only for this channel layout.
    static_assert(juce::PixelRGB::indexB == 0 && juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexA == 3);
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    // If the row does not start on a 4-byte boundary, no pixel of it reaches a 16-byte one, and
    // this loop then widens the whole row.
    int x = 0;
    // The stores are aligned when the row is, which a window image's rows are.
    for (; x < count && (reinterpret_cast<std::uintptr_t>(d + x * 4) & 15) != 0; ++x)
        reinterpret_cast<juce::PixelARGB*>(d + x * 4)->set(*reinterpret_cast<const juce::PixelRGB*>(s + x * 3));
    for (; x + 16 <= count; x += 16)
    {
        const auto* from = reinterpret_cast<const __m128i*>(s + x * 3);
        const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1), c = _mm_loadu_si128(from + 2);
        // Each result needs the next 12 source bytes at the bottom of a register: bytes 0 to 11
        // are there in a, 12 to 23 straddle a and b, 24 to 35 straddle b and c, and 36 to 47 are
        // the top of c. The shuffle leaves zero in every fourth byte, where the opaque alpha is
        // then set.
        const __m128i p0 = _mm_or_si128(_mm_shuffle_epi8(a, spread), opaque);
        const __m128i p1 = _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), opaque);
        const __m128i p2 = _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), opaque);
        const __m128i p3 = _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), opaque);
        auto* to = reinterpret_cast<__m128i*>(d + x * 4);
        if (stream)
        {
            _mm_stream_si128(to, p0);
            _mm_stream_si128(to + 1, p1);
            _mm_stream_si128(to + 2, p2);
            _mm_stream_si128(to + 3, p3);
        }
        else
        {
            _mm_store_si128(to, p0);
            _mm_store_si128(to + 1, p1);
            _mm_store_si128(to + 2, p2);
            _mm_store_si128(to + 3, p3);
        }
    }
    widenRowPlain(d + x * 4, s + x * 3, count - x);
}

bool hasByteShuffle() noexcept
{
    // The processor is asked once. widenRow and blendRgbRow use instructions beyond SSE2 and may
    // run only after a yes.
    static const bool shuffle = __builtin_cpu_supports("ssse3") != 0;
    return shuffle;
}
#endif

#if defined(__SSE2__)
// Two pixels' channels widened to 16 bits: the source scaled by the level, the destination by
// 256 minus the scaled source alpha, summed.
inline __m128i blendHalf(__m128i sh, __m128i dh, __m128i scale, __m128i full)
{
    // The largest product, 255 * 256 = 65280, still fits 16 unsigned bits, so the low half of the
    // multiplication and a logical shift are enough. At scale 256, a source channel of 50 with
    // alpha 200 over 100 gives 50 + (100 * 56 >> 8) = 71.
    sh = _mm_srli_epi16(_mm_mullo_epi16(sh, scale), 8);
    __m128i a = sh;
    // Copies each pixel's scaled alpha into all four of its channels, so that one subtraction
    // yields the destination's factor for the whole pixel.
    if (juce::PixelARGB::indexA == 3)
        a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    else
        a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
    dh = _mm_srli_epi16(_mm_mullo_epi16(dh, _mm_sub_epi16(full, a)), 8);
    return _mm_add_epi16(sh, dh);
}

// Four premultiplied pixels at once, channel by channel as PixelARGB::blend computes them:
// source scaled by the level, destination by 256 minus the scaled source alpha, summed and
// held at 255. A level of 256 is the plain blend.
void blendArgbRow(const juce::PixelARGB* s, juce::uint8* d, int count, juce::uint32 level)
{
    const __m128i zero = _mm_setzero_si128();
    // The same threshold as in blendPixels, so the pixels left over at the end of a row match
    // those blended here.
    const __m128i scale = _mm_set1_epi16(static_cast<short>(level >= 0xfe ? 256 : level));
    const __m128i full = _mm_set1_epi16(256);
    int x = 0;
    for (; x + 4 <= count; x += 4)
    {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(src, zero)) == 0xffff)
            continue;
        auto* out = reinterpret_cast<__m128i*>(d + x * 4);
        const __m128i dst = _mm_loadu_si128(out);
        const __m128i lo = blendHalf(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero), scale, full);
        const __m128i hi = blendHalf(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero), scale, full);
        // Packing saturates, which is what holds a sum above 255 at 255.
        _mm_storeu_si128(out, _mm_packus_epi16(lo, hi));
    }
    blendPixels<juce::PixelARGB>(s + x, d + x * 4, count - x, 4, level);
}

// blendHalf for four pixels. The shuffles act within each 128-bit half, so a pixel is still
// weighted by its own alpha.
__attribute__((target("avx2"))) inline __m256i blendWideHalf(__m256i sh, __m256i dh, __m256i scale, __m256i full)
{
    sh = _mm256_srli_epi16(_mm256_mullo_epi16(sh, scale), 8);
    __m256i a = sh;
    if (juce::PixelARGB::indexA == 3)
        a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    else
        a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
    dh = _mm256_srli_epi16(_mm256_mullo_epi16(dh, _mm256_sub_epi16(full, a)), 8);
    return _mm256_add_epi16(sh, dh);
}

// The same sum eight pixels at a time; unpacking and packing stay within each 128-bit half,
// so the pixels come back in their order.
__attribute__((target("avx2"))) void blendArgbRowWide(const juce::PixelARGB* s, juce::uint8* d, int count,
                                                      juce::uint32 level)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i scale = _mm256_set1_epi16(static_cast<short>(level >= 0xfe ? 256 : level));
    const __m256i full = _mm256_set1_epi16(256);
    int x = 0;
    for (; x + 8 <= count; x += 8)
    {
        const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        if (_mm256_testz_si256(src, src) != 0)
            continue;
        auto* out = reinterpret_cast<__m256i*>(d + x * 4);
        const __m256i dst = _mm256_loadu_si256(out);
        const __m256i lo = blendWideHalf(_mm256_unpacklo_epi8(src, zero), _mm256_unpacklo_epi8(dst, zero), scale, full);
        const __m256i hi = blendWideHalf(_mm256_unpackhi_epi8(src, zero), _mm256_unpackhi_epi8(dst, zero), scale, full);
        _mm256_storeu_si256(out, _mm256_packus_epi16(lo, hi));
    }
    // Up to seven pixels remain. A row of 15 is blended as 8 here, then 4 and 3 single ones in
    // blendArgbRow.
    blendArgbRow(s + x, d + x * 4, count - x, level);
}

// Four premultiplied pixels at once over RGB ones: the RGB pixels spread to ARGB for the same
// sums as blendArgbRow (a destination's alpha takes no part in its colour's sum), then packed
// back. The last pixels of a row go one at a time, since a turn reads sixteen bytes.
__attribute__((target("ssse3"))) void blendRgbRow(const juce::PixelARGB* s, juce::uint8* d, int count, juce::uint32 level)
{
    static_assert(juce::PixelRGB::indexB == 0 && juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexA == 3);
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // Drops the alpha bytes and closes the gaps, leaving 12 bytes of RGB and 4 of zero.
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i scale = _mm_set1_epi16(static_cast<short>(level >= 0xfe ? 256 : level));
    const __m128i full = _mm_set1_epi16(256);
    int x = 0;
    // A turn blends 4 pixels but loads 16 bytes, which reach into a sixth, so 6 must remain. With
    // a count of 9 the first turn runs, the second would need 10, and 5 pixels are left for
    // blendPixels.
    for (; x + 6 <= count; x += 4)
    {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(src, zero)) == 0xffff)
            continue;
        auto* out = d + x * 3;
        const __m128i dst = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)), spread);
        const __m128i lo = blendHalf(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero), scale, full);
        const __m128i hi = blendHalf(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero), scale, full);
        const __m128i packed = _mm_shuffle_epi8(_mm_packus_epi16(lo, hi), gather);
        // Stores exactly 12 bytes, as 8 and 4. A full 16-byte store would put zeros over the
        // pixels that follow.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
        const int rest = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
        std::memcpy(out + 8, &rest, 4);
    }
    blendPixels<juce::PixelRGB>(s + x, d + x * 3, count - x, 3, level);
}

// The same eight pixels a turn: each half of the registers spreads, blends and packs back
// the four RGB pixels of its own twelve bytes.
__attribute__((target("avx2"))) void blendRgbRowWide(const juce::PixelARGB* s, juce::uint8* d, int count,
                                                     juce::uint32 level)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i gather = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i scale = _mm256_set1_epi16(static_cast<short>(level >= 0xfe ? 256 : level));
    const __m256i full = _mm256_set1_epi16(256);
    int x = 0;
    // The second load starts at byte 12 and ends at byte 28, inside the tenth pixel, so 10 must
    // remain although a turn blends 8. With a count of 20, turns start at 0 and 8 and the last 4
    // pixels go to blendRgbRow.
    for (; x + 10 <= count; x += 8)
    {
        const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        if (_mm256_testz_si256(src, src) != 0)
            continue;
        auto* out = d + x * 3;
        // Two overlapping loads rather than one of 32 bytes, so that each half begins with a whole
        // pixel and the same shuffle fits both.
        const __m256i rgb = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 12)), 1);
        const __m256i dst = _mm256_shuffle_epi8(rgb, spread);
        const __m256i lo = blendWideHalf(_mm256_unpacklo_epi8(src, zero), _mm256_unpacklo_epi8(dst, zero), scale, full);
        const __m256i hi = blendWideHalf(_mm256_unpackhi_epi8(src, zero), _mm256_unpackhi_epi8(dst, zero), scale, full);
        const __m256i packed = _mm256_shuffle_epi8(_mm256_packus_epi16(lo, hi), gather);
        const __m128i first = _mm256_castsi256_si128(packed), second = _mm256_extracti128_si256(packed, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), first);
        const int firstRest = _mm_cvtsi128_si32(_mm_srli_si128(first, 8));
        std::memcpy(out + 8, &firstRest, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), second);
        const int secondRest = _mm_cvtsi128_si32(_mm_srli_si128(second, 8));
        std::memcpy(out + 20, &secondRest, 4);
    }
    blendRgbRow(s + x, d + x * 3, count - x, level);
}

bool hasWideBlend() noexcept
{
    // Guards the routines built for AVX2, which must not be called on a processor without it.
    static const bool wide = __builtin_cpu_supports("avx2") != 0;
    return wide;
}
#endif

// Asks for the lines of a row's pixels ahead of their reads.
void prefetchBytes(const juce::uint8* p, int bytes) noexcept
{
    // Steps by 64 bytes from p, which may lie inside a cache line: 64 bytes starting 32 into a
    // line touch two lines, but the loop asks only for the first. The request for the last byte
    // covers the second.
    for (int b = 0; b < bytes; b += 64)
        __builtin_prefetch(p + b);
    if (bytes > 0)
        __builtin_prefetch(p + bytes - 1);
}

// Blends the part of src inside area, with src's top-left corner at the point at. The area must
// lie within both the destination and the placed image, since the line pointers are formed without
// further checks; blend and draw intersect it beforehand. rows, if given, is indexed by image row.
template <class Dest>
void blendRows(const juce::Image::BitmapData& dest, const juce::Image::BitmapData& src, juce::Rectangle<int> area,
               juce::Point<int> at, juce::uint32 level, const DeviceCanvas::Span* rows)
{
    // The part of a row that is blended: [left, right), empty when right <= left.
    const auto extent = [&](int y)
    {
        int left = area.getX(), right = area.getRight();
        if (rows != nullptr)
        {
            // Spans count from the image's left edge: with at.x = 100, a span of 3 to 10 allows
            // destination columns 103 up to 110, exclusive.
            const auto& span = rows[y - at.y];
            left = std::max(left, at.x + span.from);
            right = std::min(right, at.x + span.to);
        }
        return std::pair<int, int>(left, right);
    };
    // A sprite's rows lie far apart in both images and are short, which the hardware does not
    // foresee; the next row is asked for while this one blends.
    auto next = extent(area.getY());
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        // Takes its own copy of the extent, because next is overwritten for the following row
        // before this one is blended.
        const auto [left, right] = next;
        if (y + 1 < area.getBottom())
        {
            next = extent(y + 1);
            if (next.second > next.first)
            {
                prefetchBytes(src.getLinePointer(y + 1 - at.y) + (next.first - at.x) * 4, (next.second - next.first) * 4);
                prefetchBytes(dest.getLinePointer(y + 1) + next.first * dest.pixelStride,
                              (next.second - next.first) * dest.pixelStride);
            }
        }
        if (right <= left)
            continue;
        const auto* s = reinterpret_cast<const juce::PixelARGB*>(src.getLinePointer(y - at.y)) + (left - at.x);
        auto* d = dest.getLinePointer(y) + left * dest.pixelStride;
        const int count = right - left;
#if defined(__SSE2__)
        // The vector routines assume tightly packed pixels, so the stride is checked as well as
        // the type; other layouts fall through to blendPixels.
        if (std::is_same_v<Dest, juce::PixelARGB> && dest.pixelStride == 4)
        {
            if (hasWideBlend())
                blendArgbRowWide(s, d, count, level);
            else
                blendArgbRow(s, d, count, level);
            continue;
        }
        if (std::is_same_v<Dest, juce::PixelRGB> && dest.pixelStride == 3 && hasByteShuffle())
        {
            if (hasWideBlend())
                blendRgbRowWide(s, d, count, level);
            else
                blendRgbRow(s, d, count, level);
            continue;
        }
#endif
        blendPixels<Dest>(s, d, count, dest.pixelStride, level);
    }
}

} // namespace

DeviceCanvas::DeviceCanvas(juce::Graphics& g)
{
    // Each early return leaves the canvas unusable, and the caller has to draw through the context
    // instead. That happens for another kind of renderer, a clip that is not a list of rectangles,
    // or a target that is neither ARGB nor RGB.
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&g.getInternalContext());
    if (renderer == nullptr)
        return;
    const auto& state = *(renderer->*StateAccess::stackMember());
    const auto* region = dynamic_cast<const RectangleRegion*>(state.clip.get());
    if (region == nullptr || !state.image.isValid())
        return;
    const auto format = state.image.getFormat();
    if (format != juce::Image::ARGB && format != juce::Image::RGB)
        return;
    const auto& t = state.transform;
    if (t.isOnlyTranslated)
    {
        deviceScale = 1.0f;
        deviceOffset = t.offset.toFloat();
    }
    else
    {
        const auto& m = t.complexTransform;
        // Accepts only one positive scale for both axes: 1.5 by 1.5 passes, while 1.5 by 1.25,
        // rotation, skew and mirroring do not. Writing the test as a negation turns away NaN too.
        if (m.mat01 != 0.0f || m.mat10 != 0.0f || m.mat00 != m.mat11 || !(m.mat00 > 0.0f))
            return;
        deviceScale = m.mat00;
        deviceOffset = { m.mat02, m.mat12 };
    }
    target = state.image;
    // Points into the renderer's current clip region without keeping it alive, so the canvas must
    // be used before the context's clip or saved state changes.
    clip = &region->clip;
    fillAlpha = state.fillType.colour.getAlpha();
    valid = true;
}

void DeviceCanvas::runsOfBand(const std::vector<juce::Rectangle<int>>& areas, int top, int bottom,
                              std::vector<juce::Range<int>>& runs)
{
    // Expects a band in which no area begins or ends, so an area either spans it fully or is left
    // out. The sort lets the merge look only at the last joined run: 10 to 20, 20 to 35 and 50 to
    // 60 become 10 to 35 and 50 to 60.
    runs.clear();
    for (const auto& area : areas)
        if (area.getY() <= top && area.getBottom() >= bottom)
            runs.push_back({ area.getX(), area.getRight() });
    std::sort(runs.begin(), runs.end(), [](auto a, auto b) { return a.getStart() < b.getStart(); });
    size_t joined = 0;
    for (size_t i = 1; i < runs.size(); ++i)
    {
        if (runs[i].getStart() <= runs[joined].getEnd())
            runs[joined] = runs[joined].getUnionWith(runs[i]);
        else
            runs[++joined] = runs[i];
    }
    // joined is the index of the last kept run. Without the check, an empty list would grow to one
    // empty run.
    if (!runs.empty())
        runs.resize(joined + 1);
}

// Overwrites pixels without blending, alpha included, and ignores the context's opacity. Equal
// formats are copied and RGB is widened into ARGB; for other pairs nothing is drawn.
void DeviceCanvas::copy(const juce::Image& image, juce::Point<int> at) const
{
    if (!valid || !image.isValid())
        return;
    const bool widen = image.getFormat() == juce::Image::RGB && target.getFormat() == juce::Image::ARGB;
    if (image.getFormat() != target.getFormat() && !widen)
        return;
    const juce::Image::BitmapData dest(target, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src(image, juce::Image::BitmapData::readOnly);
    const auto placed = (image.getBounds() + at).getIntersection(target.getBounds());

    // A clip cut into narrow rectangles would be copied strip by strip, with short rows that
    // each start and end inside a cache line; each row is copied in runs from left to right
    // instead, the parts of neighbouring rectangles joined.
    thread_local std::vector<juce::Rectangle<int>> areas;
    thread_local std::vector<int> edges;
    thread_local std::vector<juce::Range<int>> runs;
    // The vectors keep their capacity from one call to the next on a thread, so their old contents
    // must go first.
    areas.clear();
    edges.clear();
    size_t total = 0;
    for (const auto& r : *clip)
    {
        const auto area = r.getIntersection(placed);
        if (area.isEmpty())
            continue;
        areas.push_back(area);
        edges.push_back(area.getY());
        edges.push_back(area.getBottom());
        total += static_cast<size_t>(area.getWidth()) * static_cast<size_t>(area.getHeight());
    }
    // Past the caches' size the written rows would only push out what the paint reads next.
    const bool stream = total * static_cast<size_t>(dest.pixelStride) > streamingBytes;
    juce::ignoreUnused(stream);
    // Sorted unique edges cut the area into bands that share one list of runs. Areas covering rows
    // 0 to 10 and 4 to 12 give the edges 0, 4, 10, 12 and so three bands.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    for (size_t band = 0; band + 1 < edges.size(); ++band)
    {
        const int top = edges[band], bottom = edges[band + 1];
        runsOfBand(areas, top, bottom, runs);

        for (int y = top; y < bottom; ++y)
            for (const auto& run : runs)
            {
                const int x = run.getStart(), width = run.getLength();
                auto* to = dest.getLinePointer(y) + x * dest.pixelStride;
                const auto* from = src.getLinePointer(y - at.y) + (x - at.x) * src.pixelStride;
                if (widen)
                {
#if defined(__SSE2__)
                    if (hasByteShuffle())
                    {
                        widenRow(to, from, width, stream);
                        continue;
                    }
#endif
                    widenRowPlain(to, from, width);
                    continue;
                }
                const auto rowBytes = static_cast<size_t>(width * dest.pixelStride);
#if defined(__SSE2__)
                if (stream)
                {
                    streamRow(to, from, rowBytes);
                    continue;
                }
#endif
                std::memcpy(to, from, rowBytes);
            }
    }
#if defined(__SSE2__)
    // Streamed stores are weakly ordered. One fence after all rows puts them before any later
    // store, for instance one that tells another thread the image is ready.
    if (stream)
        _mm_sfence();
#endif
}

// The opacity comes from alpha alone, not from the context. Alpha 128 gives level 255 * 129 >> 8 =
// 128; 254 and 255 give 254 and 255, which both blend as full. If rows is given, it needs an entry
// for each image row that gets drawn.
void DeviceCanvas::blend(const juce::Image& image, juce::Point<int> at, int alpha, juce::Rectangle<int> limit,
                         const Span* rows) const
{
    if (!valid || !image.isValid() || image.getFormat() != juce::Image::ARGB || alpha <= 0)
        return;
    // The renderer's level for a fully covered pixel of a resampled draw.
    const auto level = static_cast<juce::uint32>((255 * (juce::jmin(alpha, 255) + 1)) >> 8);
    const juce::Image::BitmapData dest(target, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src(image, juce::Image::BitmapData::readOnly);
    const auto placed = (image.getBounds() + at).getIntersection(limit).getIntersection(target.getBounds());
    for (const auto& r : *clip)
    {
        const auto area = r.getIntersection(placed);
        if (area.isEmpty())
            continue;
        if (target.getFormat() == juce::Image::ARGB)
            blendRows<juce::PixelARGB>(dest, src, area, at, level, rows);
        else
            blendRows<juce::PixelRGB>(dest, src, area, at, level, rows);
    }
}

// False means that nothing was drawn and the caller must use another way. An opacity of zero
// returns true, because then there is nothing to draw.
bool DeviceCanvas::draw(const juce::Image& image, juce::Point<int> at) const
{
    if (!valid || !image.isValid() || image.getFormat() != juce::Image::ARGB)
        return false;
    if (fillAlpha <= 0)
        return true;
    // A run's first pixel and the rest of it get slightly different levels: opacity 127 gives 128
    // for the first and 255 * 128 >> 8 = 127 for the others.
    const auto first = static_cast<juce::uint32>(fillAlpha + 1);
    const auto rest = (255u * first) >> 8;
    const juce::Image::BitmapData dest(target, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src(image, juce::Image::BitmapData::readOnly);
    const auto placed = (image.getBounds() + at).getIntersection(target.getBounds());
    const auto row = [&](int x, int y, int width, juce::uint32 level)
    {
        if (target.getFormat() == juce::Image::ARGB)
            blendRows<juce::PixelARGB>(dest, src, { x, y, width, 1 }, at, level, nullptr);
        else
            blendRows<juce::PixelRGB>(dest, src, { x, y, width, 1 }, at, level, nullptr);
    };
    // A run's first pixel is blended at its level as it stands, where a row's blend takes the
    // two levels under full for full.
    const auto firstPixel = [&](int x, int y)
    {
        const auto& p = *reinterpret_cast<const juce::PixelARGB*>(src.getPixelPointer(x - at.x, y - at.y));
        auto* d = dest.getPixelPointer(x, y);
        if (target.getFormat() == juce::Image::ARGB)
            reinterpret_cast<juce::PixelARGB*>(d)->blend(p, first);
        else
            reinterpret_cast<juce::PixelRGB*>(d)->blend(p, first);
    };
    // The clip's rectangles do not overlap; one whose row continues another's is no new run.
    for (const auto& r : *clip)
    {
        const auto area = r.getIntersection(placed);
        if (area.isEmpty())
            continue;
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const int left = area.getX();
            // Keeps the result independent of how the clip is cut up. With the image at 5 to 15
            // and clip rectangles 0 to 10 and 10 to 20, the second part starts at 10, but pixel 9
            // is in the clip, so 10 is blended as the inside of a run. The image's own left edge
            // starts a run even if the clip reaches further left.
            const bool continues = left > placed.getX()
                                && std::any_of(clip->begin(), clip->end(),
                                               [left, y](const juce::Rectangle<int>& o) { return o.contains(left - 1, y); });
            if (continues)
                row(left, y, 1, rest);
            else
                firstPixel(left, y);
            if (area.getWidth() > 1)
                row(left + 1, y, area.getWidth() - 1, rest);
        }
    }
    return true;
}

// Records for each row the span from its first to its last non-zero pixel; clear pixels between
// them stay inside. A fully clear row of width 10 gives 10 to 10, which is empty. An image without
// 4-byte pixels gets empty spans throughout.
void DeviceCanvas::visibleRows(const juce::Image& image, std::vector<Span>& rows)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    rows.resize(static_cast<size_t>(data.height));
    for (int y = 0; y < data.height; ++y)
    {
        const auto* row = reinterpret_cast<const juce::uint32*>(data.getLinePointer(y));
        int from = 0, to = data.pixelStride == 4 ? data.width : 0;
#if defined(__SSE2__)
        // Four clear pixels a turn from each end, then one at a time.
        const __m128i zero = _mm_setzero_si128();
        const auto clearFour = [row, zero](int x)
        {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            return _mm_movemask_epi8(_mm_cmpeq_epi32(p, zero)) == 0xffff;
        };
        while (from + 4 <= to && clearFour(from))
            from += 4;
        // Checking against from keeps the four-pixel read inside the row and off the pixels
        // already passed from the left.
        while (to - 4 >= from && clearFour(to - 4))
            to -= 4;
#endif
        while (from < to && row[from] == 0)
            ++from;
        while (to > from && row[to - 1] == 0)
            --to;
        rows[static_cast<size_t>(y)] = { from, to };
    }
}

// Zeroes only the given spans, so they must cover everything drawn into the image; pixels outside
// them keep their values. If the image is not ARGB or the number of spans differs from its height,
// the whole image is cleared.
void DeviceCanvas::clearRows(juce::Image& image, const std::vector<Span>& rows)
{
    if (image.getFormat() != juce::Image::ARGB || rows.size() != static_cast<size_t>(image.getHeight()))
    {
        image.clear(image.getBounds());
        return;
    }
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        const auto& span = rows[static_cast<size_t>(y)];
        // Clamped to the row, so spans measured on a wider image cannot write past its end.
        const int from = std::max(0, span.from), to = std::min(data.width, span.to);
        if (to > from)
            std::memset(data.getLinePointer(y) + from * 4, 0, static_cast<size_t>(to - from) * 4);
    }
}

} // namespace tamrel::family::art
