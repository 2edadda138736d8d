#include "stage/ResampledDraw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tsn::stage
{
namespace
{

// The framework's step through a line of source positions in 1/256 pixels: the ends worked
// out in float through the inverse transform, the steps between them spread in integers.
struct Stepper
{
    int n = 0;
    int steps = 1, step = 0, modulo = 0, remainder = 0;

    void set(int n1, int n2, int count, int offset) noexcept
    {
        steps = count;
        step = (n2 - n1) / steps;
        remainder = modulo = (n2 - n1) % steps;
        n = n1 + offset;
        if (modulo <= 0)
        {
            modulo += steps;
            remainder += steps;
            --step;
        }
        modulo -= steps;
    }

    void next() noexcept
    {
        modulo += remainder;
        n += step;
        if (modulo > 0)
        {
            modulo -= steps;
            ++n;
        }
    }
};

#if defined(__SSE2__)
// Pixels i and i + 1 of a run, one to each half: the columns' sums times their weights, added
// and rounded, four channels of 32 bits each.
__attribute__((target("avx2"))) inline __m256i acrossPair(const juce::uint16* v, const int* col, const juce::uint16* w,
                                                          int i) noexcept
{
    const __m256i values = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + col[i] * 4))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + col[i + 1] * 4)), 1);
    const __m256i ws = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i * 8));
    const __m256i lo = _mm256_mullo_epi16(values, ws), hi = _mm256_mulhi_epu16(values, ws);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(lo, hi), _mm256_unpackhi_epi16(lo, hi)),
                                         _mm256_set1_epi32(0x8000));
    return _mm256_srli_epi32(sum, 16);
}
#endif

// Pixel bytes in memory order; every channel is worked alike, so the order does not matter.
inline void scaleInto(juce::uint8* d, const juce::uint32* c, int shift, juce::uint32 level) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        const auto v = c[i] >> shift;
        d[i] = static_cast<juce::uint8>(level > 256 ? v : (v * level) >> 8);
    }
}

// The pixels of a bilinear resampled draw of an ARGB image at full opacity into clear ARGB
// pixels, for the edge table's calls. Over clear pixels the framework's blend of a pixel at a
// level is the pixel's channels times the level over 256, and at full level the pixel itself.
class ClearTargetFill
{
public:
    ClearTargetFill(const juce::Image::BitmapData& destination, const juce::Image::BitmapData& sourceData,
                    const juce::AffineTransform& transform, bool wideRegisters) noexcept
        : dest(destination), src(sourceData), inverse(transform.inverted()), maxX(src.width - 1), maxY(src.height - 1),
          wide(wideRegisters)
    {
    }

    void setEdgeTableYPos(int y) noexcept
    {
        currentY = y;
        line = dest.getLinePointer(y);
    }

    // One pixel at a level under full: scaled by it (the framework's alpha of 256 leaves it).
    void handleEdgeTablePixel(int x, int level) noexcept { run(x, 1, static_cast<juce::uint32>(level)); }
    void handleEdgeTablePixelFull(int x) noexcept { run(x, 1, full); }

    // A run at a level; the two highest levels copy the pixels as they are.
    void handleEdgeTableLine(int x, int width, int level) noexcept
    {
        const auto scale = level < 0xfe ? static_cast<juce::uint32>(level) : full;
        if (width < shortRun)
            run(x, width, scale);
        else
            span(x, width, scale);
    }
    void handleEdgeTableLineFull(int x, int width) noexcept { handleEdgeTableLine(x, width, 255); }

    void handleEdgeTableRectangle(int x, int y, int width, int height, int level) noexcept
    {
        while (--height >= 0)
        {
            setEdgeTableYPos(y++);
            handleEdgeTableLine(x, width, level);
        }
    }
    void handleEdgeTableRectangleFull(int x, int y, int width, int height) noexcept
    {
        handleEdgeTableRectangle(x, y, width, height, 255);
    }

private:
    static constexpr juce::uint32 full = 0x1000; // any level above 256: the pixel unscaled
    static constexpr int shortRun = 8;

    void startLine(float x, float y, int count) noexcept
    {
        constexpr float offset = 0.5f;
        x += offset;
        y += offset;
        auto x1 = x, y1 = y;
        x += static_cast<float>(count);
        inverse.transformPoints(x1, y1, x, y);
        xs.set(static_cast<int>(x1 * 256.0f), static_cast<int>(x * 256.0f), count, -128);
        const int yStart = static_cast<int>(y1 * 256.0f), yEnd = static_cast<int>(y * 256.0f);
        ys.set(yStart, yEnd, count, -128);
        flat = yStart == yEnd;
    }

    // The framework's pixel at a source position off the centre: two pixels of the edge row or
    // column averaged, or the nearest one.
    void edgePixel(juce::uint8* d, int hx, int hy, juce::uint32 level) const noexcept
    {
        int lx = hx >> 8, ly = hy >> 8;
        const auto two = [&](const juce::uint8* s, int stride, juce::uint32 sub)
        {
            juce::uint32 c[4];
            for (int i = 0; i < 4; ++i)
                c[i] = 128 + (256 - sub) * s[i] + sub * s[i + stride];
            scaleInto(d, c, 8, level);
        };
        if (juce::isPositiveAndBelow(lx, maxX))
        {
            two(src.getPixelPointer(lx, ly < 0 ? 0 : maxY), src.pixelStride, static_cast<juce::uint32>(hx & 255));
            return;
        }
        if (juce::isPositiveAndBelow(ly, maxY))
        {
            two(src.getPixelPointer(lx < 0 ? 0 : maxX, ly), src.lineStride, static_cast<juce::uint32>(hy & 255));
            return;
        }
        lx = juce::jlimit(0, maxX, lx);
        ly = juce::jlimit(0, maxY, ly);
        const auto* s = src.getPixelPointer(lx, ly);
        if (level > 256)
            std::memcpy(d, s, 4);
        else
            for (int i = 0; i < 4; ++i)
                d[i] = static_cast<juce::uint8>((s[i] * level) >> 8);
    }

    void run(int x, int width, juce::uint32 level) noexcept
    {
        startLine(static_cast<float>(x), static_cast<float>(currentY), width);
        auto* d = line + x * dest.pixelStride;
        const auto lineStride = src.lineStride;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi32(0x8000);
        const __m128i scale = _mm_set1_epi16(static_cast<short>(level > 256 ? 256 : level));
#endif
        for (int i = 0; i < width; ++i, d += 4)
        {
            const int hx = xs.n, hy = ys.n;
            xs.next();
            ys.next();
            const int lx = hx >> 8, ly = hy >> 8;
            if (!juce::isPositiveAndBelow(lx, maxX) || !juce::isPositiveAndBelow(ly, maxY))
            {
                edgePixel(d, hx, hy, level);
                continue;
            }
            const auto* s = src.getPixelPointer(lx, ly);
            const auto subX = static_cast<juce::uint32>(hx & 255), subY = static_cast<juce::uint32>(hy & 255);
#if defined(__SSE2__)
            // Down the two columns first, then across: the same integer sum as the framework's
            // four weights, each partial sum fitting sixteen bits.
            const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero);
            const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + lineStride)), zero);
            const __m128i sums = _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - subY))),
                                               _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(subY))));
            const __m128i across = _mm_set_epi16(static_cast<short>(subX), static_cast<short>(subX),
                                                 static_cast<short>(subX), static_cast<short>(subX),
                                                 static_cast<short>(256 - subX), static_cast<short>(256 - subX),
                                                 static_cast<short>(256 - subX), static_cast<short>(256 - subX));
            const __m128i lo = _mm_mullo_epi16(sums, across), hi = _mm_mulhi_epu16(sums, across);
            __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi)), half);
            sum = _mm_srli_epi32(sum, 16);
            sum = _mm_packs_epi32(sum, sum);
            if (level <= 256)
                sum = _mm_srli_epi16(_mm_mullo_epi16(sum, scale), 8);
            const int out = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
            std::memcpy(d, &out, 4);
#else
            juce::uint32 c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = 256 * 128 + (256 - subX) * (256 - subY) * s[k] + subX * (256 - subY) * s[k + 4]
                     + subX * subY * s[k + 4 + lineStride] + (256 - subX) * subY * s[k + lineStride];
            scaleInto(d, c, 16, level);
#endif
        }
    }


    // Without a shear a run's source columns depend on where it starts and how long it is,
    // not on its row, and its source row stays put. Every pixel then comes out as
    // (32768 + w0 * V[j] + w1 * V[j + 1]) >> 16, V being a column's two source rows summed with
    // their vertical weights: the framework's four-weight sum, and its edge cases too, with
    // a weight of 256 on one column (the left or right edge's average in height, or the
    // nearest pixel) or on one row (the top or bottom edge's average in width).
    void span(int x, int width, juce::uint32 level) noexcept
    {
        startLine(static_cast<float>(x), static_cast<float>(currentY), width);
        if (!flat)
        {
            run(x, width, level);
            return;
        }
        if (x != runX || width != runWidth)
            measureRun(x, width);
        const int hy = ys.n;
        const int ly = hy >> 8;
        int top = ly, bottom = ly + 1;
        juce::uint32 lower = static_cast<juce::uint32>(hy & 255);
        if (!juce::isPositiveAndBelow(ly, maxY))
        {
            top = bottom = juce::jlimit(0, maxY, ly);
            lower = 0;
        }
        sumDown(top, bottom, 256 - lower, lower);
        sumAcross(line + x * dest.pixelStride, width, level);
    }

    void measureRun(int x, int width)
    {
        runX = x;
        runWidth = width;
        columns.resize(static_cast<size_t>(width));
        weights.resize(static_cast<size_t>(width) * 8 + 16);
        first = INT_MAX;
        last = INT_MIN;
        for (int i = 0; i < width; ++i)
        {
            const int hx = xs.n;
            xs.next();
            int j = hx >> 8;
            juce::uint16 right = static_cast<juce::uint16>(hx & 255);
            if (!juce::isPositiveAndBelow(j, maxX))
            {
                j = juce::jlimit(0, maxX, j);
                right = 0;
            }
            columns[static_cast<size_t>(i)] = j;
            auto* w = weights.data() + i * 8;
            std::fill(w, w + 4, static_cast<juce::uint16>(256 - right));
            std::fill(w + 4, w + 8, right);
            first = std::min(first, j);
            last = std::max(last, j);
        }
        for (auto& j : columns)
            j -= first;
        down.resize(static_cast<size_t>(last + 2 - first) * 4 + 16);
    }

    void sumDown(int top, int bottom, juce::uint32 upper, juce::uint32 lower) noexcept
    {
        const auto* a = src.getLinePointer(top) + first * 4;
        const auto* b = src.getLinePointer(bottom) + first * 4;
        const int count = std::min(last + 1, maxX) - first + 1;
        auto* v = down.data();
        int c = 0;
#if defined(__SSE2__)
        if (wide)
            c = sumDownWide(a, b, v, count, upper, lower);
#endif
        for (; c < count * 4; ++c)
            v[c] = static_cast<juce::uint16>(upper * a[c] + lower * b[c]);
        // A right edge pixel's second column has no weight; it only needs to be there.
        std::fill(v + count * 4, v + (last + 2 - first) * 4, static_cast<juce::uint16>(0));
    }

    void sumAcross(juce::uint8* d, int width, juce::uint32 level) noexcept
    {
        int i = 0;
#if defined(__SSE2__)
        if (wide)
            i = sumAcrossWide(d, width, level);
#endif
        for (; i < width; ++i)
        {
            const auto* v = down.data() + columns[static_cast<size_t>(i)] * 4;
            const auto* w = weights.data() + i * 8;
            juce::uint32 c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = 0x8000 + static_cast<juce::uint32>(w[k]) * v[k] + static_cast<juce::uint32>(w[k + 4]) * v[k + 4];
            scaleInto(d + i * 4, c, 16, level);
        }
    }

#if defined(__SSE2__)
    // Four columns a turn; returns how many channel values were summed.
    __attribute__((target("avx2"))) int sumDownWide(const juce::uint8* a, const juce::uint8* b, juce::uint16* v,
                                                    int count, juce::uint32 upper, juce::uint32 lower) const noexcept
    {
        const __m256i wa = _mm256_set1_epi16(static_cast<short>(upper)), wb = _mm256_set1_epi16(static_cast<short>(lower));
        int c = 0;
        for (; c + 16 <= count * 4; c += 16)
        {
            const __m256i ta = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c)));
            const __m256i tb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + c)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + c),
                                _mm256_add_epi16(_mm256_mullo_epi16(ta, wa), _mm256_mullo_epi16(tb, wb)));
        }
        return c;
    }

    // Four pixels a turn, two to each half of the registers; returns how many were made.
    __attribute__((target("avx2"))) int sumAcrossWide(juce::uint8* d, int width, juce::uint32 level) const noexcept
    {
        const __m256i scale = _mm256_set1_epi16(static_cast<short>(level > 256 ? 256 : level));
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        const auto* v = down.data();
        const auto* col = columns.data();
        const auto* w = weights.data();
        int i = 0;
        for (; i + 4 <= width; i += 4)
        {
            // Each half: pixel i (or i + 1), then pixel i + 2 (or i + 3).
            __m256i out = _mm256_packus_epi32(acrossPair(v, col, w, i), acrossPair(v, col, w, i + 2));
            if (level <= 256)
                out = _mm256_srli_epi16(_mm256_mullo_epi16(out, scale), 8);
            out = _mm256_packus_epi16(out, out);
            out = _mm256_permutevar8x32_epi32(out, order);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), _mm256_castsi256_si128(out));
        }
        return i;
    }
#endif

    const juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& src;
    const juce::AffineTransform inverse;
    const int maxX, maxY;
    int currentY = 0;
    juce::uint8* line = nullptr;
    Stepper xs, ys;
    bool flat = false; // the line's source row does not change along it
    const bool wide;

    // The columns a run reads, kept while rows repeat the run: per pixel the first of its two
    // columns (from `first`) and its eight weights, four for each column.
    int runX = INT_MIN, runWidth = 0, first = 0, last = 0;
    std::vector<int> columns;
    std::vector<juce::uint16> weights;
    std::vector<juce::uint16> down; // four channels per column, from `first` to `last` + 1
};

bool nearlyTranslation(const juce::AffineTransform& t) noexcept
{
    constexpr float tolerance = 0.002f;
    return std::abs(t.mat01) < tolerance && std::abs(t.mat10) < tolerance && std::abs(t.mat00 - 1.0f) < tolerance
        && std::abs(t.mat11 - 1.0f) < tolerance;
}

} // namespace

void drawResampled(juce::Image& target, juce::Rectangle<int> clip, const juce::Image& source,
                   const juce::AffineTransform& transform, bool wideRegisters)
{
    if (!target.isValid() || !source.isValid())
        return;
    // The framework's draw from a fresh context: its transform is a zero translation.
    const auto t = transform.translated(0.0f, 0.0f);
    const bool fast = target.getFormat() == juce::Image::ARGB && source.getFormat() == juce::Image::ARGB
                   && t.mat01 == 0.0f && t.mat10 == 0.0f && !nearlyTranslation(t);
    if (!fast)
    {
        juce::Graphics g(target);
        g.reduceClipRegion(clip);
        g.drawImageTransformed(source, transform);
        return;
    }
    const auto area = clip.getIntersection(target.getBounds());
    if (area.isEmpty() || t.isSingularity())
        return;
    // The clip as the framework's region holds it, then cut to the image's outline.
    juce::EdgeTable table { juce::RectangleList<int>(area) };
    juce::Path outline;
    outline.addRectangle(source.getBounds());
    table.clipToEdgeTable(juce::EdgeTable(table.getMaximumBounds(), outline, t));
    if (table.isEmpty())
        return;
    const juce::Image::BitmapData dest(target, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src(source, juce::Image::BitmapData::readOnly);
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    wideRegisters = wideRegisters && avx2;
#else
    wideRegisters = false;
#endif
    ClearTargetFill fill(dest, src, t, wideRegisters);
    table.iterate(fill);
}

} // namespace tsn::stage
