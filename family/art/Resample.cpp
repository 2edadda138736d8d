/*
 * Scales 8-bit images in two passes, across and then down, with the target rows split over
 * threads. resample clips the rectangle, takes copyPath when neither axis is scaled, and otherwise
 * builds a Plan of weights and column tables. parallelSlices hands row ranges to rows, which
 * filters source rows across into a ring of floats and sums them down into the target. Slices
 * share the Plan read-only and write separate destination rows, so they need no lock.
 */
#include "family/art/Resample.h"

#include "family/art/Taps.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace tamrel::family::art
{
namespace
{
// hardware_concurrency may report 0 when it cannot tell; both callers then use a single thread.
int machineThreads(int hardwareThreads) noexcept
{
    return hardwareThreads > 0 ? hardwareThreads : (int) std::thread::hardware_concurrency();
}

void copyPath(const juce::Image::BitmapData& src, juce::Image::BitmapData& dst, juce::Point<int> so, juce::Point<int> dO,
              juce::Rectangle<int> region, int bpp)
{
    for (int Y = region.getY(); Y < region.getBottom(); ++Y)
    {
        const int sy = std::clamp(Y - so.y, 0, src.height - 1);
        const uint8_t* in = src.getLinePointer(sy);
        uint8_t* out = dst.getLinePointer(Y - dO.y);
        // Columns inside the source are one run of bytes when both images are packed.
        const auto inLo = (int) std::max((juce::int64) region.getX(), (juce::int64) so.x);
        const auto inHi = (int) std::min((juce::int64) region.getRight(), (juce::int64) so.x + src.width);
        const bool packed = src.pixelStride == bpp && dst.pixelStride == bpp && inLo < inHi;
        if (packed)
            std::memcpy(out + (size_t) (inLo - dO.x) * (size_t) bpp, in + (size_t) (inLo - so.x) * (size_t) bpp,
                        (size_t) (inHi - inLo) * (size_t) bpp);
        for (int X = region.getX(); X < region.getRight(); ++X)
        {
            // The run is already copied, so the loop jumps past it. With a 10-pixel source at 0
            // and a region of columns 0 to 13, X goes from 0 to 10, and columns 10 to 13 repeat
            // source column 9.
            if (packed && X == inLo)
                X = inHi;
            if (X >= region.getRight())
                break;
            const int sx = std::clamp(X - so.x, 0, src.width - 1);
            std::copy_n(in + (size_t) sx * (size_t) src.pixelStride, bpp, out + (size_t) (X - dO.x) * (size_t) dst.pixelStride);
        }
    }
}

// The shared, read-only tables of one call.
struct Plan
{
    const juce::Image::BitmapData& src;
    juce::Image::BitmapData& dst;
    juce::Point<int> so, dO;
    juce::Rectangle<int> region;
    int bpp;
    Taps h, v;
    std::vector<int32_t> column;      // per target column and tap: the clamped source column
    std::vector<int32_t> lo, hi;      // per target column: its taps of non-zero weight
    int spanLo = 0, spanHi = 0;       // source columns any non-zero tap reads
};

// Settles edge clamping once per target column, so that the inner loops of rows need no bounds
// tests, and trims zero weights off both ends.
void buildColumns(Plan& p)
{
    const int W = p.region.getWidth(), n = p.h.taps;
    p.column.resize((size_t) W * (size_t) n);
    p.lo.assign((size_t) W, 0);
    p.hi.assign((size_t) W, 0);
    int spanLo = INT_MAX, spanHi = INT_MIN;
    for (int i = 0; i < W; ++i)
    {
        const float* w = p.h.weights.data() + (size_t) i * (size_t) n;
        int first = -1, last = -1;
        for (int j = 0; j < n; ++j)
        {
            const int col = std::clamp(p.h.first[(size_t) i] + j - p.so.x, 0, p.src.width - 1);
            p.column[(size_t) i * (size_t) n + (size_t) j] = col;
            if (w[j] != 0.0f)
            {
                if (first < 0)
                    first = j;
                last = j;
                spanLo = std::min(spanLo, col);
                spanHi = std::max(spanHi, col);
            }
        }
        // A column without a non-zero tap keeps lo and hi at 0: its loop does not run and it sums
        // to 0.
        if (first >= 0)
        {
            p.lo[(size_t) i] = first;
            p.hi[(size_t) i] = last + 1;
        }
    }
    // No tap reads anything: column 0 is a valid span for fill to convert.
    if (spanLo > spanHi)
        spanLo = spanHi = 0;
    p.spanLo = spanLo;
    p.spanHi = spanHi;
}

// Each call owns its buffers, so a slice border costs only the filtering of some source rows
// twice.
void rows(const Plan& p, int from, int to)
{
    const int W = p.region.getWidth(), bpp = p.bpp, n = p.h.taps, vn = p.v.taps;
    // The spare floats are needed by 3-byte pixels: the four-lane code reads and writes one float
    // past the last pixel.
    const size_t rowFloats = (size_t) W * (size_t) bpp + 4;
    std::vector<float> source((size_t) p.src.width * (size_t) bpp + 4, 0.0f);
    std::vector<float> ring((size_t) vn * rowFloats, 0.0f);
    std::vector<int32_t> tags((size_t) vn, INT_MIN);
    std::vector<float> acc(rowFloats, 0.0f);

    auto fill = [&](int32_t E, float* out)
    {
        const int sy = std::clamp(E - p.so.y, 0, p.src.height - 1);
        const uint8_t* line = p.src.getLinePointer(sy);
        // Only the columns some tap reads are converted, which saves work when the region is a
        // small part of the source.
        for (int x = p.spanLo; x <= p.spanHi; ++x)
        {
            const uint8_t* px = line + (size_t) x * (size_t) p.src.pixelStride;
            float* f = source.data() + (size_t) x * (size_t) bpp;
            for (int c = 0; c < bpp; ++c)
                f[c] = (float) px[c];
        }
        for (int l = 0; l < W; ++l)
        {
            const float* w = p.h.weights.data() + (size_t) l * (size_t) n;
            const int32_t* cols = p.column.data() + (size_t) l * (size_t) n;
            float* o = out + (size_t) l * (size_t) bpp;
            const int j0 = p.lo[(size_t) l], j1 = p.hi[(size_t) l];
            if (bpp >= 3)
            {
                // Four lanes at a time; a 3-byte pixel's fourth lane lands on the next pixel,
                // which is written again when its turn comes.
                float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
                for (int j = j0; j < j1; ++j)
                {
                    const float wt = w[j];
                    if (wt == 0.0f)
                        continue;
                    const float* s = source.data() + (size_t) cols[j] * (size_t) bpp;
                    a0 += wt * s[0];
                    a1 += wt * s[1];
                    a2 += wt * s[2];
                    a3 += wt * s[3];
                }
                o[0] = a0;
                o[1] = a1;
                o[2] = a2;
                o[3] = a3;
            }
            else
            {
                for (int c = 0; c < bpp; ++c)
                {
                    float a = 0;
                    for (int j = j0; j < j1; ++j)
                        if (w[j] != 0.0f)
                            a += w[j] * source[(size_t) cols[j] * (size_t) bpp + (size_t) c];
                    o[c] = a;
                }
            }
        }
    };

    const size_t values = (size_t) W * (size_t) bpp;
    for (int r = from; r < to; ++r)
    {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* vw = p.v.weights.data() + (size_t) r * (size_t) vn;
        for (int j = 0; j < vn; ++j)
        {
            const float weight = vw[j];
            if (weight == 0.0f)
                continue;
            const int32_t E = p.v.first[(size_t) r] + j;
            // A target row uses vn consecutive source rows, which fall in vn different slots, so
            // rows left by the previous target row can be reused. The added vn keeps negative rows
            // in range: with vn 6, row -1 takes slot 5.
            const auto slot = (size_t) (((E % vn) + vn) % vn);
            float* row = ring.data() + slot * rowFloats;
            if (tags[slot] != E)
            {
                fill(E, row);
                tags[slot] = E;
            }
            for (size_t k = 0; k < values; ++k)
                acc[k] += weight * row[k];
        }

        const int Y = p.region.getY() + r;
        uint8_t* out = p.dst.getLinePointer(Y - p.dO.y) + (size_t) (p.region.getX() - p.dO.x) * (size_t) p.dst.pixelStride;
        for (int l = 0; l < W; ++l, out += p.dst.pixelStride)
        {
            const float* a = acc.data() + (size_t) l * (size_t) bpp;
            // A premultiplied colour must not exceed its alpha, yet the filter can overshoot: a
            // colour of 130.2 with alpha 128.4 is cut to 128.4, and both are stored as 128.
            const float bound = bpp == 4 ? std::clamp(a[3], 0.0f, 255.0f) : 255.0f;
            const int colours = bpp == 4 ? 3 : bpp;
            for (int c = 0; c < colours; ++c)
                out[c] = a[c] < 0.0f ? 0 : (uint8_t) (int) (std::min(a[c], bound) + 0.5f);
            if (bpp == 4)
                out[3] = a[3] < 0.0f ? 0 : (uint8_t) (int) (std::min(a[3], 255.0f) + 0.5f);
        }
    }
}
} // namespace

// Must stay in step with the split in parallelSlices. One hardware thread is left free and at most
// eight are used; rounding the slice height up can leave fewer slices than t. With 33 rows and t
// at 8, slices are 5 rows high and 7 cover them all.
int sliceThreads(int rows, double work, int hardwareThreads) noexcept
{
    const int hw = machineThreads(hardwareThreads);
    const int t = hw < 2 ? 1 : std::min(hw, 9) - 1;
    if (t <= 1 || rows < 4 * t || work < 4000000.0)
        return 1;
    const int per = (rows + t - 1) / t;
    int used = 1;
    for (int k = 1; k < t; ++k)
        if (k * per < rows)
            ++used;
    return used;
}

void parallelSlices(int rows, double work, const std::function<void(int, int)>& job, int hardwareThreads)
{
    const int hw = machineThreads(hardwareThreads);
    const int t = hw < 2 ? 1 : std::min(hw, 9) - 1;
    // With fewer than four rows per thread, or a low cost estimate, the whole job runs on the
    // calling thread.
    if (t <= 1 || rows < 4 * t || work < 4000000.0)
    {
        job(0, rows);
        return;
    }
    const int per = (rows + t - 1) / t;
    std::vector<std::thread> threads;
    for (int k = 1; k < t; ++k)
    {
        const int from = k * per, to = std::min(rows, from + per);
        if (from < to)
            threads.emplace_back(job, from, to);
    }
    // The calling thread does the first slice itself. The joins must come before the return,
    // because a job may refer to the caller's locals, as the one from resample does.
    job(0, std::min(per, rows));
    for (auto& thread : threads)
        thread.join();
}

void resample(const juce::Image& source, juce::Point<int> so, juce::Image& destination, juce::Point<int> dO,
              juce::Rectangle<int> rectangle, double scaleX, double scaleY, int hardwareThreads)
{
    if (! source.isValid() || ! destination.isValid() || source.getFormat() != destination.getFormat())
        return;
    // Edges are taken in 64 bits, since an origin plus a size can pass the int range; a region
    // ending beyond INT_MAX is refused.
    const auto left = (juce::int64) std::max(dO.x, rectangle.getX());
    const auto right = std::min((juce::int64) dO.x + destination.getWidth(), (juce::int64) rectangle.getX() + rectangle.getWidth());
    const auto top = (juce::int64) std::max(dO.y, rectangle.getY());
    const auto bottom = std::min((juce::int64) dO.y + destination.getHeight(), (juce::int64) rectangle.getY() + rectangle.getHeight());
    if (right - left <= 0 || bottom - top <= 0 || right > INT_MAX || bottom > INT_MAX)
        return;
    const juce::Rectangle<int> region((int) left, (int) top, (int) (right - left), (int) (bottom - top));

    const juce::Image::BitmapData src(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(destination, juce::Image::BitmapData::readWrite);
    const int bpp = src.pixelStride;
    if (bpp > 4 || bpp < 1)
        return;

    // At scale 1, (X + 0.5) / 1 - 0.5 is X itself, so each pixel has an exact source and a copy is
    // enough.
    if (scaleX == 1.0 && scaleY == 1.0)
    {
        copyPath(src, dst, so, dO, region, bpp);
        return;
    }
    // Both axes are checked before any table is built; on refusal the destination stays as it was.
    if (! Taps::feasible(region.getX(), region.getWidth(), scaleX) || ! Taps::feasible(region.getY(), region.getHeight(), scaleY))
        return;

    Plan plan { src, dst, so, dO, region, bpp, Taps(region.getX(), region.getWidth(), scaleX),
                Taps(region.getY(), region.getHeight(), scaleY), {}, {}, {}, 0, 0 };
    buildColumns(plan);
    const double W = region.getWidth(), H = region.getHeight();
    // Summing down costs v.taps per target row; filtering across costs h.taps for each of about H
    // / scaleY source rows. For 4 bytes, 500 x 500 pixels, 6 taps each way and scaleY 2 this is 4
    // * 500 * (3000 + 1500) = 9000000, enough for threads.
    const double work = bpp * W * (plan.v.taps * H + plan.h.taps * H / scaleY);
    parallelSlices(region.getHeight(), work, [&plan](int from, int to) { rows(plan, from, to); }, hardwareThreads);
}

} // namespace tamrel::family::art
