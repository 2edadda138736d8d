// The stage's own resampled draw against the framework's drawImageTransformed: byte for byte
// over places, scales (mirrored, squeezed, enlarged), clips and image sizes.
#include "stage/ResampledDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// Premultiplied pixels of every kind: clear, opaque and in between, with a clear border
// like a sprite's and a run of full alpha, so that every edge case of the sum shows.
juce::Image sourceImage(int w, int h, int seed)
{
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    // A fixed seed gives the same picture on each run, so a reported pixel can be reproduced.
    juce::Random random(seed);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Only the top row and left column get these gaps, about one pixel in three there. A
            // skipped pixel stays clear because the image was created cleared.
            if ((x == 0 || y == 0) && random.nextInt(3) == 0)
                continue;
            const int kind = random.nextInt(5);
            const auto a = static_cast<juce::uint8>(kind == 0 ? 0 : kind == 1 ? 255 : random.nextInt(256));
            // No colour part may exceed alpha in a premultiplied pixel, so with a = 100 the draw
            // runs from 0 to 100. C++ leaves open in which order the three calls below are
            // evaluated, which does not matter here because both draws read the same source image.
            const auto part = [&] { return static_cast<juce::uint8>(a == 0 ? 0 : random.nextInt(a + 1)); };
            reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y))->setARGB(a, part(), part(), part());
        }
    return image;
}

// Returns an empty string when the images agree. It walks a's size and compares four bytes a
// pixel, so both must be ARGB and b at least as large as a; the wording expects the framework's
// image as b.
std::string firstDifference(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly), pb(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (std::memcmp(pa.getPixelPointer(x, y), pb.getPixelPointer(x, y), 4) != 0)
                return "pixel " + std::to_string(x) + ", " + std::to_string(y) + ": "
                     + pa.getPixelColour(x, y).toDisplayString(true).toStdString() + " against the framework's "
                     + pb.getPixelColour(x, y).toDisplayString(true).toStdString();
    return {};
}

struct Case
{
    const char* what;
    int sourceW, sourceH;
    float sx, sy;
    juce::Rectangle<int> clip; // in the target; empty: the whole target
};

} // namespace

TEST(ResampledDraw, GivesTheFrameworksPixels)
{
    const Case cases[] = {
        { "lamp shrunk", 192, 192, 0.4137f, 0.4137f, {} },
        { "lamp enlarged", 48, 48, 2.61f, 2.61f, {} },
        { "streak squeezed flat", 256, 24, 0.731f, 0.1047f, {} },
        { "streak mirrored", 256, 24, -0.5513f, 0.3211f, {} },
        { "mirrored and enlarged", 32, 16, -3.07f, 1.9f, {} },
        { "clipped at the left, as at the band's start", 128, 64, 0.877f, 0.6f, { 23, 0, 400, 400 } },
        { "clipped to a sliver", 128, 128, 0.95f, 0.95f, { 10, 31, 3, 40 } },
        { "one source row", 64, 1, 0.7f, 9.3f, {} },
        { "one source column", 1, 40, 12.5f, 0.77f, {} },
        { "almost unscaled, resampled all the same", 60, 60, 1.0031f, 0.9966f, {} },
        { "almost unscaled, copied", 60, 60, 1.0012f, 0.9991f, {} },
    };
    int compared = 0;
    const auto check = [&compared](const std::string& what, const juce::Image& source,
                                   const juce::AffineTransform& transform, juce::Rectangle<int> clip)
    {
        // The target reaches about four pixels past the drawn right and bottom edges, so stray
        // writes there show up as differences. Whatever falls left of or above zero is cut off.
        const auto drawn = source.getBounds().toFloat().transformedBy(transform);
        const int w = static_cast<int>(std::ceil(drawn.getRight())) + 4;
        const int h = static_cast<int>(std::ceil(drawn.getBottom())) + 4;
        // clip is a copy, so the whole-target default applies to this call alone. It has to be
        // filled in here, because drawResampled is expected to draw nothing for an empty clip.
        if (clip.isEmpty())
            clip = { w, h };
        juce::Image theirs(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g(theirs);
            g.reduceClipRegion(clip);
            g.drawImageTransformed(source, transform);
        }
        // Both settings must match the same reference, so each draws into a fresh clear image.
        for (const bool wide : { true, false })
        {
            juce::Image mine(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
            tsn::stage::drawResampled(mine, clip, source, transform, wide);
            EXPECT_EQ(firstDifference(mine, theirs), "") << what << (wide ? "" : ", one channel at a time");
        }
        ++compared;
    };
    for (const auto& c : cases)
        for (int place = 0; place < 12; ++place)
        {
            // Places across the sub-pixel phases, some starting left of and above the target.
            const float x = -3.0f + static_cast<float>(place) * 1.37f + (c.sx < 0.0f ? std::abs(c.sx) * c.sourceW : 0.0f);
            // A mirrored image extends left from its origin, so x above adds its drawn width: 256
            // * 0.5513 is about 141.1, and place 0 spans -3 to 138.1. y runs from -2 to 4.71 over
            // the twelve places.
            const float y = -2.0f + static_cast<float>(place) * 0.61f;
            check(std::string(c.what) + ", place " + std::to_string(place), sourceImage(c.sourceW, c.sourceH, place + 17 * compared),
                  juce::AffineTransform::scale(c.sx, c.sy).translated(x, y), c.clip);
        }
    // Edge rows covered all but a few 256ths: the two levels just under full copy a run's
    // pixels but scale a lone pixel's.
    for (int shortBy = 1; shortBy <= 3; ++shortBy)
        for (const float sx : { 0.62f, 0.0261f })
            check("edge rows " + std::to_string(shortBy) + "/256 short, x scale " + std::to_string(sx),
                  sourceImage(80, 30, shortBy), juce::AffineTransform::scale(sx, 0.5f).translated(1.5f, 3.0f + static_cast<float>(shortBy) / 256.0f),
                  {});
    // 11 cases at 12 places plus 3 * 2 edge checks make 138, which shows that no loop was cut
    // short.
    EXPECT_EQ(compared, 12 * static_cast<int>(std::size(cases)) + 6);
}

TEST(ResampledDraw, DrawsNothingOutsideItsClip)
{
    const auto source = sourceImage(40, 40, 3);
    juce::Image target(juce::Image::ARGB, 60, 60, true, juce::SoftwareImageType());
    // This clip starts at x = 70, beyond the 60 pixel wide target, and the next call passes an
    // empty one. The target starts clear, so one coloured pixel fails the loop below.
    tsn::stage::drawResampled(target, { 70, 0, 10, 10 }, source, juce::AffineTransform::scale(1.3f).translated(0.4f, 0.2f));
    tsn::stage::drawResampled(target, {}, source, juce::AffineTransform::scale(1.3f).translated(0.4f, 0.2f));
    const juce::Image::BitmapData data(target, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(data.getPixelColour(x, y).getARGB(), 0u) << x << ", " << y;
}
