// A blend that reads only the visible part of each row of an image lands the same pixels
// as a blend of the whole image, wherever the image is placed, limited or clipped.
#include "stage/DeviceCanvas.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Mostly transparent, with opaque pixels at the very ends of some rows, a soft run in the
// middle of others and rows with nothing at all.
juce::Image sparseSprite()
{
    juce::Image sprite(juce::Image::ARGB, 40, 30, true, juce::SoftwareImageType());
    for (int y = 0; y < 30; ++y)
    {
        if (y % 5 == 4)
            continue;
        if (y % 3 == 0)
            sprite.setPixelAt(0, y, juce::Colour(0xffd04020));
        if (y % 3 == 1)
            sprite.setPixelAt(39, y, juce::Colour(0xff20a0f0));
        for (int x = 10 + y % 7; x < 24 + y % 5; ++x)
            sprite.setPixelAt(x, y, juce::Colour(0x80f0e0c0));
    }
    return sprite;
}

juce::Image noise(juce::Image::PixelFormat format)
{
    juce::Image image(format, 90, 60, true, juce::SoftwareImageType());
    juce::Random random(11);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(random.nextInt()) | 0xff000000u));
    return image;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly), pb(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(pa.getLinePointer(y), pb.getLinePointer(y), static_cast<size_t>(a.getWidth() * pa.pixelStride)) != 0)
            return false;
    return true;
}

TEST(DeviceCanvas, VisibleRowsBlendAsTheWholeImage)
{
    const auto sprite = sparseSprite();
    std::vector<tsn::stage::DeviceCanvas::Span> rows;
    tsn::stage::DeviceCanvas::visibleRows(sprite, rows);
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows[0].from, 0);
    EXPECT_EQ(rows[1].to, 40);
    EXPECT_LE(rows[4].to, rows[4].from);

    struct Case
    {
        const char* what;
        juce::Point<int> at;
        int alpha;
        juce::Rectangle<int> limit;
    };
    const auto everywhere = juce::Rectangle<int>(-1000, -1000, 3000, 3000);
    const Case cases[] = {
        { "inside", { 20, 12 }, 255, everywhere },
        { "faded", { 21, 13 }, 150, everywhere },
        { "off the left and top", { -25, -9 }, 255, everywhere },
        { "off the right and bottom", { 70, 45 }, 200, everywhere },
        { "limited inside the rows", { 20, 12 }, 255, juce::Rectangle<int>(35, 0, 12, 60) },
    };
    // A clip of two parts, as a frame's repaint gives.
    juce::RectangleList<int> clip(juce::Rectangle<int>(0, 0, 50, 30));
    clip.add(juce::Rectangle<int>(40, 25, 50, 35));
    for (const auto& c : cases)
        for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        {
            std::array<juce::Image, 2> targets { noise(format), noise(format) };
            for (size_t i = 0; i < targets.size(); ++i)
            {
                juce::Graphics g(targets[i]);
                g.reduceClipRegion(clip);
                const tsn::stage::DeviceCanvas canvas(g);
                ASSERT_TRUE(canvas.isValid());
                canvas.blend(sprite, c.at, c.alpha, c.limit, i == 0 ? nullptr : rows.data());
            }
            EXPECT_TRUE(samePixels(targets[0], targets[1])) << c.what << ", format " << format;
            EXPECT_FALSE(samePixels(targets[0], noise(format))) << c.what;
        }
}

// The spans are the first and past the last non-zero pixel, wherever those fall against the
// four-pixel steps of the scan; clearing the spans clears the image.
TEST(DeviceCanvas, VisibleRowsFindEveryEndAndClearRowsClearsThem)
{
    for (const int width : { 1, 3, 4, 13, 16 })
    {
        // Row y holds pixels at the pairs below (a lone pixel where both ends agree), or none.
        std::vector<std::pair<int, int>> ends { { -1, -1 } };
        for (int a = 0; a < width; ++a)
            for (int b = a; b < width; ++b)
                ends.push_back({ a, b });
        juce::Image image(juce::Image::ARGB, width, static_cast<int>(ends.size()), true, juce::SoftwareImageType());
        for (size_t y = 0; y < ends.size(); ++y)
            if (ends[y].first >= 0)
            {
                // A pixel whose only non-zero byte is its alpha counts, as does one of colour alone.
                image.setPixelAt(ends[y].first, static_cast<int>(y), juce::Colour(0x01000000u));
                juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
                data.getPixelPointer(ends[y].second, static_cast<int>(y))[0] = 1;
            }
        std::vector<tsn::stage::DeviceCanvas::Span> rows;
        tsn::stage::DeviceCanvas::visibleRows(image, rows);
        ASSERT_EQ(rows.size(), ends.size());
        for (size_t y = 0; y < ends.size(); ++y)
        {
            if (ends[y].first < 0)
                EXPECT_LE(rows[y].to, rows[y].from) << width << " wide, row " << y;
            else
            {
                EXPECT_EQ(rows[y].from, ends[y].first) << width << " wide, row " << y;
                EXPECT_EQ(rows[y].to, ends[y].second + 1) << width << " wide, row " << y;
            }
        }

        const juce::Image clear(juce::Image::ARGB, width, image.getHeight(), true, juce::SoftwareImageType());
        auto cleared = image.createCopy();
        tsn::stage::DeviceCanvas::clearRows(cleared, rows);
        EXPECT_TRUE(samePixels(cleared, clear)) << width << " wide";
        // Spans that are not the image's own clear all of it.
        cleared = image.createCopy();
        tsn::stage::DeviceCanvas::clearRows(cleared, { rows.begin(), rows.end() - 1 });
        EXPECT_TRUE(samePixels(cleared, clear)) << width << " wide, spans short of the rows";
    }
}

juce::Image opaqueNoise(juce::Image::PixelFormat format, int w, int h, int seed)
{
    juce::Image image(format, w, h, true, juce::SoftwareImageType());
    juce::Random random(seed);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data.setPixelColour(x, y, juce::Colour(static_cast<juce::uint32>(random.nextInt()) | 0xff000000u));
    return image;
}

// A copy lands the bytes the renderer's own drawImageAt gives, an RGB image into an ARGB
// target included: row starts off the store alignment, widths with a tail, images reaching
// past the target, clips of several parts, a clip cut into narrow strips whose parts of a row
// join, and one image large enough to be streamed.
TEST(DeviceCanvas, CopyGivesTheRenderersPixels)
{
    struct Case
    {
        juce::Image::PixelFormat image, target;
        int width, height;
        juce::Point<int> at;
        int clip; // 0 none, 1 two parts, 2 strips
    };
    for (const auto& c : { Case { juce::Image::RGB, juce::Image::ARGB, 53, 31, { 3, 2 }, 1 },
                           Case { juce::Image::RGB, juce::Image::ARGB, 17, 9, { 1, 5 }, 0 },
                           Case { juce::Image::RGB, juce::Image::ARGB, 1, 4, { 3, 2 }, 1 },
                           Case { juce::Image::RGB, juce::Image::ARGB, 95, 70, { -7, -4 }, 1 },
                           Case { juce::Image::ARGB, juce::Image::ARGB, 41, 23, { 5, 1 }, 1 },
                           Case { juce::Image::RGB, juce::Image::RGB, 33, 27, { 2, 9 }, 1 },
                           Case { juce::Image::RGB, juce::Image::ARGB, 1900, 620, { 1, 3 }, 0 },
                           Case { juce::Image::ARGB, juce::Image::ARGB, 1700, 640, { 2, 0 }, 1 },
                           Case { juce::Image::RGB, juce::Image::ARGB, 95, 70, { -3, 2 }, 2 },
                           Case { juce::Image::RGB, juce::Image::ARGB, 1900, 620, { 1, 3 }, 2 },
                           Case { juce::Image::ARGB, juce::Image::ARGB, 61, 43, { 2, 1 }, 2 } })
    {
        const auto image = opaqueNoise(c.image, c.width, c.height, c.width);
        const int w = std::max(90, c.width + 8), h = std::max(60, c.height + 8);
        const auto background = opaqueNoise(c.target, w, h, 99);
        auto expected = background.createCopy(), actual = background.createCopy();
        const auto paint = [&](juce::Image& into, bool framework)
        {
            juce::Graphics g(into);
            juce::RectangleList<int> clip(juce::Rectangle<int>(0, 0, w, h));
            if (c.clip == 1)
            {
                clip = juce::RectangleList<int>({ 2, 1, w / 2, h / 3 });
                clip.add({ w / 3, h / 2, w / 2 + 5, h / 2 - 2 });
            }
            if (c.clip == 2)
            {
                // Strips of 1 to 7 columns side by side, of uneven heights, and a hole.
                clip.clear();
                for (int x = 0, i = 0; x < w; x += 1 + i % 7, ++i)
                    clip.addWithoutMerging({ x, i % 3, 1 + i % 7, h - i % 5 - (i % 3) });
                clip.subtract(juce::Rectangle<int>(w / 4, h / 4, w / 3, h / 5));
            }
            g.reduceClipRegion(clip);
            if (framework)
                g.drawImageAt(image, c.at.x, c.at.y);
            else
                tsn::stage::DeviceCanvas(g).copy(image, c.at);
        };
        paint(expected, true);
        paint(actual, false);
        EXPECT_TRUE(samePixels(actual, expected)) << c.width << "x" << c.height << " at " << c.at.x << "," << c.at.y;
        EXPECT_FALSE(samePixels(actual, background)) << c.width << "x" << c.height << ": nothing copied";
    }
}


// A draw at the context's opacity lands the bytes the renderer's untransformed draw gives,
// into ARGB and RGB pixels alike, at the levels where a run's first pixel differs from the
// rest (the two just under full among them) and over a clip whose runs start and go on.
TEST(DeviceCanvas, DrawAtAnOpacityGivesTheRenderersPixels)
{
    juce::Image image(juce::Image::ARGB, 45, 26, true, juce::SoftwareImageType());
    {
        juce::Random random(5);
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
            {
                const auto a = static_cast<juce::uint8>(x % 9 == 0 ? 255 : random.nextInt(256));
                const auto part = [&] { return static_cast<juce::uint8>(random.nextInt(a + 1)); };
                reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y))->setARGB(a, part(), part(), part());
            }
    }
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const int alpha : { 255, 254, 253, 252, 128, 1 })
        {
            const auto background = opaqueNoise(format, 70, 40, alpha);
            auto expected = background.createCopy(), actual = background.createCopy();
            const auto paint = [&](juce::Image& into, bool framework)
            {
                juce::Graphics g(into);
                juce::RectangleList<int> clip({ 0, 0, 30, 40 });
                clip.add({ 30, 10, 25, 12 }); // rows that go on from the first part's
                clip.add({ 58, 3, 9, 30 });   // and a part that starts runs of its own
                g.reduceClipRegion(clip);
                g.setOpacity(static_cast<float>(alpha) / 255.0f);
                if (framework)
                    g.drawImageAt(image, 7, 4);
                else
                    EXPECT_TRUE(tsn::stage::DeviceCanvas(g).draw(image, { 7, 4 }));
            };
            paint(expected, true);
            paint(actual, false);
            EXPECT_TRUE(samePixels(actual, expected)) << "alpha " << alpha << ", format " << format;
        }
}

} // namespace
