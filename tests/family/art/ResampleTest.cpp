// Resampling: exact regions, the three-lobe filter, premultiplied safety and splitting.
#include "family/art/Resample.h"
#include "family/art/Taps.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <numeric>
#include <random>

using namespace tamrel::family::art;

namespace
{
// Holds the resampler to answers that can be worked out by hand: copies, flat images, one bright
// pixel, stripes and a padded twin of the same picture. The helpers build software images from
// random or constant bytes and read the stored bytes back, so comparisons see premultiplied values
// as they lie in memory. A resample call takes the source with its origin in source pixels, the
// destination with its origin in target pixels, a target rectangle and a scale per axis.
// Destinations start with a known fill, which shows what was written and what was left alone.
juce::Image noise(juce::Image::PixelFormat format, int w, int h, unsigned seed)
{
    juce::Image img(format, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData d(img, juce::Image::BitmapData::writeOnly);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* p = d.getPixelPointer(x, y);
            if (format == juce::Image::ARGB)
            {
                // Alpha is drawn first because it bounds the colours: the remainder by a + 1 lies
                // in 0 to a, so alpha 0 forces them to 0 and alpha 255 leaves the full byte range.
                const auto a = (uint8_t) rng();
                for (int c = 0; c < 3; ++c)
                    p[c] = (uint8_t) (rng() % (a + 1u)); // premultiplied
                p[3] = a;
            }
            else
                for (int c = 0; c < d.pixelStride; ++c)
                    p[c] = (uint8_t) rng();
        }
    return img;
}

juce::Image blank(juce::Image::PixelFormat format, int w, int h, uint8_t fill)
{
    juce::Image img(format, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData d(img, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        std::fill_n(d.getLinePointer(y), (size_t) w * (size_t) d.pixelStride, fill);
    return img;
}

// Takes only width * pixelStride bytes of each row, because rows can be padded: 7 RGB pixels are
// 21 bytes in a 24 byte row. The padding is not set by the helpers and could make equal pictures
// compare unequal.
std::vector<uint8_t> bytes(const juce::Image& img)
{
    const juce::Image::BitmapData d(img, juce::Image::BitmapData::readOnly);
    std::vector<uint8_t> out;
    for (int y = 0; y < d.height; ++y)
        out.insert(out.end(), d.getLinePointer(y), d.getLinePointer(y) + (size_t) d.width * (size_t) d.pixelStride);
    return out;
}

// Gives the byte as stored, without the division by alpha that getPixelAt does; the checks of
// colour against alpha rely on that.
uint8_t byteAt(const juce::Image& img, int x, int y, int c)
{
    const juce::Image::BitmapData d(img, juce::Image::BitmapData::readOnly);
    return d.getPixelPointer(x, y)[c];
}
} // namespace

// The tap counts fit 2 * ceil(3 * max(1 / scale, 1)) + 1: scale 0.5 reaches 6 source pixels each
// way and gives 13, while 1 / 3.6 reaches 10.8, rounded up to 11, and gives 23. Enlarging stays at
// the 7 taps of scale 1.
TEST(TapsTest, LobesAndWidthsFollowTheScale)
{
    EXPECT_EQ(Taps(0, 4, 0.5).taps, 13);
    EXPECT_EQ(Taps(0, 4, 2.0).taps, 7);
    EXPECT_EQ(Taps(0, 4, 1.0).taps, 7);
    EXPECT_EQ(Taps(0, 4, 1.0 / 3.6).taps, 23);

    const Taps t(3, 5, 0.37);
    for (int i = 0; i < 5; ++i)
    {
        // The weights lie in one flat array, one group of taps per output pixel. A group that did
        // not sum to 1 would change the brightness of flat areas.
        const float* w = t.weights.data() + (size_t) i * (size_t) t.taps;
        EXPECT_NEAR(std::accumulate(w, w + t.taps, 0.0), 1.0, 1e-5);
    }
    // The kernel: 1 at 0, zero crossings at the integers, nothing from 3 on, negative first lobe.
    EXPECT_DOUBLE_EQ(Taps::kernel(0.0), 1.0);
    EXPECT_NEAR(Taps::kernel(1.0), 0.0, 1e-12);
    EXPECT_NEAR(Taps::kernel(2.0), 0.0, 1e-12);
    EXPECT_LT(Taps::kernel(1.5), 0.0);
    EXPECT_GT(Taps::kernel(2.5), 0.0);
    EXPECT_EQ(Taps::kernel(3.0), 0.0);
}

TEST(ResampleTest, ScaleOneCopiesAndRepeatsTheEdges)
{
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        const int channels = format == juce::Image::ARGB ? 4 : 3;
        const auto src = noise(format, 6, 3, 1);
        auto dst = blank(format, 9, 5, 0);
        // With the source at (1, 1), target x reads source x - 1 held inside the image: x = 0
        // gives -1 and repeats column 0, x = 8 gives 7 and repeats column 5.
        resample(src, { 1, 1 }, dst, { 0, 0 }, { 0, 0, 9, 5 }, 1.0, 1.0);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < channels; ++c)
                    EXPECT_EQ(byteAt(dst, x, y, c), byteAt(src, std::clamp(x - 1, 0, 5), std::clamp(y - 1, 0, 2), c));
    }
}

TEST(ResampleTest, WritesExactlyTheRegionAndNothingOnBadInput)
{
    const auto src = noise(juce::Image::RGB, 50, 40, 2);
    auto dst = blank(juce::Image::RGB, 40, 30, 77);
    // Target space: the destination sits at (10, 5); the rectangle cuts a window of it.
    resample(src, { 0, 0 }, dst, { 10, 5 }, { 20, 10, 13, 7 }, 0.8, 0.6);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const bool inside = x >= 10 && x < 23 && y >= 5 && y < 12;
            if (! inside)
                EXPECT_EQ(byteAt(dst, x, y, 0), 77) << x << "," << y;
        }

    // The snapshot is taken after a successful call, so a refused call that merely cleared the
    // destination would show as well.
    const auto before = bytes(dst);
    resample(src, {}, dst, {}, { 100, 100, 5, 5 }, 0.5, 0.5);  // misses the destination
    resample(src, {}, dst, {}, {}, 0.5, 0.5);                   // empty rectangle
    resample({}, {}, dst, {}, dst.getBounds(), 0.5, 0.5);       // null source
    resample(noise(juce::Image::ARGB, 5, 5, 3), {}, dst, {}, dst.getBounds(), 0.5, 0.5); // other format
    EXPECT_EQ(bytes(dst), before);
}

TEST(ResampleTest, ExactDeviceSizesAreFilledCompletely)
{
    const auto src = blank(juce::Image::ARGB, 300, 200, 255);
    for (auto size : { juce::Point<int>(187, 123), juce::Point<int>(601, 401), juce::Point<int>(2, 2) })
    {
        auto dst = blank(juce::Image::ARGB, size.x, size.y, 0);
        // The scale is a rounded quotient, yet the last row and column must still be filled; a
        // missed byte would stay 0. The 2 by 2 case shrinks the width 150 times, so the lobes
        // reach 450 source pixels each way, past both edges, and the weights must still add up to
        // full white.
        resample(src, {}, dst, {}, dst.getBounds(), size.x / 300.0, size.y / 200.0);
        const auto b = bytes(dst);
        EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 255; })) << size.x;
    }
}

TEST(ResampleTest, TheFilterHasThreeLobes)
{
    // One bright pixel on grey, enlarged 8 times along a row: overshoot below grey in the
    // first side lobe, above it in the second, and exactly grey from three pixels out.
    auto src = blank(juce::Image::RGB, 21, 1, 128);
    {
        juce::Image::BitmapData d(src, juce::Image::BitmapData::readWrite);
        std::fill_n(d.getPixelPointer(10, 0), 3, (uint8_t) 255);
    }
    auto dst = blank(juce::Image::RGB, 168, 1, 0);
    resample(src, {}, dst, {}, dst.getBounds(), 8.0, 1.0);
    // Turns a distance from the centre of source pixel 10, which is at 10.5, into a destination
    // column: 1.4 gives floor(11.9 * 8) = 95, whose own centre lies 1.4375 source pixels out.
    auto at = [&](double sourceOffset) { return (int) byteAt(dst, (int) std::floor((10.5 + sourceOffset) * 8.0), 0, 1); };
    EXPECT_GT(at(0.0), 240);
    EXPECT_LT(at(1.4), 128);  // first negative lobe
    EXPECT_GT(at(2.4), 128);  // second positive lobe
    EXPECT_EQ(at(3.2), 128);  // no support beyond three pixels
    EXPECT_EQ(at(-3.2), 128);

    // Shrinking low-passes: alternating columns become their mean.
    auto stripes = blank(juce::Image::RGB, 64, 4, 0);
    {
        juce::Image::BitmapData d(stripes, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 64; x += 2)
                std::fill_n(d.getPixelPointer(x, y), 3, (uint8_t) 255);
    }
    auto half = blank(juce::Image::RGB, 32, 2, 0);
    // Halving reaches 6 source pixels each way, so the outermost columns also take in repeats of
    // the bright first or dark last column and drift from the mean of 127.5. The loop leaves four
    // columns out at each end.
    resample(stripes, {}, half, {}, half.getBounds(), 0.5, 0.5);
    for (int x = 4; x < 28; ++x)
        EXPECT_NEAR(byteAt(half, x, 1, 0), 128, 3);
}

TEST(ResampleTest, PremultipliedPixelsStayValid)
{
    // An opaque 2x2 enlarged 10 times stays opaque.
    auto tiny = noise(juce::Image::ARGB, 2, 2, 4);
    {
        juce::Image::BitmapData d(tiny, juce::Image::BitmapData::readWrite);
        for (int i = 0; i < 4; ++i)
            d.getPixelPointer(i % 2, i / 2)[3] = 255;
    }
    auto big = blank(juce::Image::ARGB, 20, 20, 0);
    resample(tiny, {}, big, {}, big.getBounds(), 10.0, 10.0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(byteAt(big, x, y, 3), 255);

    // White beside transparent: ringing never makes colour exceed alpha, nor a coloured fringe.
    auto edge = blank(juce::Image::ARGB, 8, 8, 0);
    {
        juce::Image::BitmapData d(edge, juce::Image::BitmapData::readWrite);
        // 16 bytes are four ARGB pixels: the left half becomes white, the right half stays
        // transparent.
        for (int y = 0; y < 8; ++y)
            std::fill_n(d.getPixelPointer(0, y), 16, (uint8_t) 255);
    }
    for (double scale : { 3.7, 0.45 })
    {
        auto out = blank(juce::Image::ARGB, 30, 30, 9);
        resample(edge, {}, out, {}, out.getBounds(), scale, scale);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_LE(byteAt(out, x, y, c), byteAt(out, x, y, 3));
        // An untouched pixel would pass the comparison above, as 9 <= 9, so this one proves the
        // fill was overwritten. At scale 3.7 its centre falls at 29.5 / 3.7 = 7.97 in the source,
        // out of the white's reach.
        EXPECT_EQ(byteAt(out, 29, 5, 3), 0);
        EXPECT_EQ(byteAt(out, 29, 5, 0), 0);
    }

    auto clear = blank(juce::Image::ARGB, 10, 10, 0);
    auto out = blank(juce::Image::ARGB, 7, 7, 50);
    resample(clear, {}, out, {}, out.getBounds(), 0.7, 0.7);
    const auto b = bytes(out);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; }));
}

TEST(ResampleTest, RowsAboveTheImageRepeatRowZero)
{
    const auto src = noise(juce::Image::RGB, 20, 20, 5);
    // The same image with row 0 copied five times above it.
    auto padded = blank(juce::Image::RGB, 20, 25, 0);
    {
        const juce::Image::BitmapData s(src, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData p(padded, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < 25; ++y)
            std::copy_n(s.getLinePointer(std::max(0, y - 5)), 60, p.getLinePointer(y));
    }
    auto a = blank(juce::Image::RGB, 50, 10, 0), b = blank(juce::Image::RGB, 50, 10, 0);
    resample(src, {}, a, {}, a.getBounds(), 2.5, 2.5);
    // The origin of -5 puts the padded copy's row 5, the real row 0, where the first call has it.
    // The first output row is centred at 0.5 / 2.5 = 0.2 and reaches three rows up, so five copies
    // are enough.
    resample(padded, { 0, -5 }, b, {}, b.getBounds(), 2.5, 2.5);
    EXPECT_EQ(bytes(a), bytes(b));
}

TEST(ResampleTest, SplittingGivesTheSameBytesAsOneThread)
{
    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        const auto src = noise(format, 900, 700, 6);
        std::vector<uint8_t> reference;
        for (int threads : { 1, 2, 4, 16 })
        {
            auto dst = blank(format, 1213, 517, 0);
            resample(src, { 3, -2 }, dst, {}, dst.getBounds(), 1213.0 / 900.0, 517.0 / 700.0, threads);
            if (reference.empty())
                reference = bytes(dst);
            else
                EXPECT_EQ(bytes(dst), reference) << threads << " threads, format " << (int) format;
        }
    }
    // Sixteen allowed threads give 8 here and for 40 rows, five rows each. With 31 rows eight
    // slices would have fewer than 4 rows each, and the answer drops straight to 1, not to 7.
    EXPECT_EQ(sliceThreads(2000, 5e7, 16), 8);
    EXPECT_EQ(sliceThreads(2000, 5e7, 1), 1);
    EXPECT_EQ(sliceThreads(31, 5e7, 16), 1);  // fewer than 4 rows per thread
    EXPECT_EQ(sliceThreads(2000, 3.9e6, 16), 1); // too little work
    EXPECT_EQ(sliceThreads(40, 5e7, 16), 8);
}
