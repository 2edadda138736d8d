/*
 * Checks the shared picture cache, the fader cap art and the deck painted over the corners of a
 * glass area, by comparing pixels, pixel-data pointers and counts. The cache tests hold leases and
 * watch entries and bytes change as leases are copied out, moved and released. The fader cap test
 * asks for art through a component without a peer, so a picture is there as soon as the call
 * returns. The glass tests paint into an image in memory and compare it with the deck picture
 * itself, or with a reference drawn through one combined clip.
 */
#include "face/FaceArt.h"
#include "face/FaderCap.h"
#include "face/GlassTop.h"
#include "face/ProductImages.h"

#include <gtest/gtest.h>

#include "family/art/Blit.h"

#include <cmath>
#include <limits>

namespace
{
using tsn::face::ProductImages;

// A software image keeps its pixels in ordinary memory, so pointers to them can be compared. ARGB
// takes 4 bytes a pixel and RGB takes 3, which lets the byte totals be worked out by hand.
juce::Image picture(int w, int h, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    return juce::Image(format, w, h, true, juce::SoftwareImageType());
}

TEST(ProductImages, LeasesPinEntriesAndTheBytesReturnToZero)
{
    // The pointer shares one cache with other holders and keeps it alive for the whole test. It is
    // declared before the leases, so they are destroyed first.
    const juce::SharedResourcePointer<ProductImages> cache;
    EXPECT_TRUE(cache->acquire("lane", "a").isEmpty());

    auto first = cache->insert("lane", "a", picture(10, 4));
    auto rgb = cache->insert("layer", "floor", picture(5, 2, juce::Image::RGB));
    // 10 x 4 x 4 = 160 bytes for the ARGB picture plus 5 x 2 x 3 = 30 for the RGB one: 190 in
    // total.
    EXPECT_EQ(cache->totalBytes(), 10u * 4u * 4u + 5u * 2u * 3u);
    auto second = cache->acquire("lane", "a");
    ASSERT_FALSE(second.isEmpty());
    // Equal pixel pointers mean both leases show the same picture; a copy would have its own
    // memory.
    EXPECT_EQ(second.image().getPixelData(), first.image().getPixelData());

    // First insert wins: a bake that lost the race hands out the first image.
    const auto late = picture(10, 4);
    auto third = cache->insert("lane", "a", late);
    EXPECT_EQ(third.image().getPixelData(), first.image().getPixelData());
    EXPECT_EQ(cache->entryCount(), 2u);

    // Three leases now pin the "a" entry: first, second and third. This release leaves two. If the
    // repeated release took off another pin, the move below would drop the last one and the entry
    // count would fall to 1 too early.
    first.release();
    first.release(); // twice: nothing
    ProductImages::Lease empty;
    empty.release();
    EXPECT_EQ(cache->entryCount(), 2u);
    // Two pins go down to one: the pin second held is given up and third's pin passes over without
    // being counted again. The entry therefore survives the move and goes away at the next
    // release.
    second = std::move(third); // releases second's own pin first
    EXPECT_TRUE(third.isEmpty());
    EXPECT_EQ(cache->entryCount(), 2u);
    second.release();
    EXPECT_EQ(cache->entryCount(), 1u);
    EXPECT_EQ(cache->totalBytes(), 5u * 2u * 3u);
    {
        // Moving hands over the pin, and the destructor at the end of this scope gives it up. That
        // empties the cache without an explicit release.
        const ProductImages::Lease moved(std::move(rgb));
        EXPECT_TRUE(rgb.isEmpty());
    }
    EXPECT_EQ(cache->entryCount(), 0u);
    EXPECT_EQ(cache->totalBytes(), 0u);
}

TEST(ProductImages, KeysCompareByteWise)
{
    const juce::SharedResourcePointer<ProductImages> cache;
    // Joined end to end, "a|b" with "" and "a" with "|b" are the same text. The two parts of a key
    // must therefore be compared separately, or the second insert would be given the first
    // picture.
    auto a = cache->insert("a|b", "", picture(1, 1));
    auto b = cache->insert("a", "|b", picture(1, 1));
    // A key outside ASCII must work as well. The three leases stay in scope, so the count of 3 is
    // taken with every entry still pinned.
    auto c = cache->insert(juce::String::fromUTF8("\xc3\xa9"), "x", picture(1, 1));
    EXPECT_EQ(cache->entryCount(), 3u);
    EXPECT_NE(a.image().getPixelData(), b.image().getPixelData());
}

struct FaderCapTest : testing::Test
{
    juce::Component off; // no peer: art is made at once
};

TEST_F(FaderCapTest, BakesOncePerSizeColourAndAmount)
{
    tsn::face::FaderCap cap;
    // The images a and b are kept in variables so that their memory stays in use. Otherwise a
    // later picture could land at the same address and the pointer comparisons would prove
    // nothing.
    const auto a = cap.get(off, 112, 88, juce::Colour(0xff6fd8ff), 0.8f);
    ASSERT_TRUE(a.isValid());
    EXPECT_FALSE(cap.pending);
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(0, 0, 112, 88));
    // An amount 0.00005 away gives the same picture, while 0.001 away gives a new one. Tiny float
    // differences therefore do not cause another bake.
    EXPECT_EQ(cap.get(off, 112, 88, juce::Colour(0xff6fd8ff), 0.80005f).getPixelData(), a.getPixelData());
    const auto b = cap.get(off, 112, 88, juce::Colour(0xff6fd8ff), 0.801f);
    EXPECT_NE(b.getPixelData(), a.getPixelData());
    EXPECT_NE(cap.get(off, 112, 88, juce::Colour(0xffff4a2b), 0.801f).getPixelData(), b.getPixelData());
    // An amount of zero is a valid request and gives a picture, unlike the zero width further
    // down.
    const auto unlit = cap.get(off, 56, 44, juce::Colour(0xffff4a2b), 0.0f);
    ASSERT_TRUE(unlit.isValid());
    EXPECT_EQ(unlit.getWidth(), 56);

    // Width 202 is above 2.001 device pixels per logical pixel: the x36 masters.
    EXPECT_TRUE(cap.get(off, 202, 158, juce::Colour(0xffff4a2b), 1.0f).isValid());
    EXPECT_TRUE(tsn::face::art().masterCache().contains("beldeck|fader_cap_x36"));
    EXPECT_TRUE(tsn::face::art().masterCache().contains("beldeck|fader_cap_x2"));

    // A width of zero or an amount that is not a number gives an invalid image. NaN does not even
    // equal itself, so it could not serve as a key that is found again.
    EXPECT_FALSE(cap.get(off, 0, 44, juce::Colour(0xffff4a2b), 1.0f).isValid());
    EXPECT_FALSE(cap.get(off, 56, 44, juce::Colour(0xffff4a2b), std::numeric_limits<float>::quiet_NaN()).isValid());
    tsn::face::FaderCap::prepare(2.0);
}

TEST(GlassTop, PaintsTheDeckOnlyInTheCorners)
{
    juce::Component editor;
    editor.setSize(1240, 840);
    tsn::face::GlassTop top(editor);
    editor.addAndMakeVisible(top);
    // The glass top sits at (10, 50) in the editor, so its pixel (6, 6) is the editor's pixel (16,
    // 56). The deck lookup below relies on this shift.
    top.setBounds(10, 50, 1220, 420);
    // Both flags start as true, so a false afterwards must come from the component.
    bool clicks = true, children = true;
    top.getInterceptsMouseClicks(clicks, children);
    EXPECT_FALSE(clicks);

    juce::Image canvas(juce::Image::ARGB, 1220, 420, true);
    {
        juce::Graphics g(canvas);
        top.paint(g); // radius 0: nothing
    }
    EXPECT_EQ(canvas.getPixelAt(6, 6).getAlpha(), 0);
    // The rect is in the glass top's own coordinates. With radius 7 the arc's centre is (13, 13),
    // and the middle of pixel (6, 6) lies about 9.2 away, so that pixel is wholly in the corner.
    top.rect = { 6, 6, 1208, 404 };
    top.radius = 7.0f;
    {
        juce::Graphics g(canvas);
        top.paint(g);
    }
    const auto deck = tsn::face::art().deck("beldeck", 1240, 840);
    ASSERT_TRUE(deck.isValid());
    EXPECT_EQ(canvas.getPixelAt(6, 6).getARGB(), deck.getPixelAt(16, 56).getARGB()); // the corner: the deck
    EXPECT_EQ(canvas.getPixelAt(600, 200).getAlpha(), 0);                             // inside: clear
    EXPECT_EQ(canvas.getPixelAt(2, 2).getAlpha(), 0);                                 // outside the rect: clear
    // The radius is still 7 here, so this shows that an empty rect alone is enough to paint
    // nothing.
    top.rect = {};
    juce::Image again(juce::Image::ARGB, 100, 100, true);
    juce::Graphics g(again);
    top.paint(g);
    EXPECT_EQ(again.getPixelAt(6, 6).getAlpha(), 0);
}

// The corners clipped one at a time give the pixels of one clip over all four, at every scale,
// radius and size, also under a clip that cuts a corner.
TEST(GlassTop, EachCornerGivesThePixelsOfOneClipOverAll)
{
    struct Case
    {
        float scale, radius;
        juce::Rectangle<int> editor, stage, clip; // the clip in the glass top's logical pixels; empty: all
    };
    // The scales and radii include fractions, where edges are blended and rounding matters. Each
    // of the last two clips leaves a single corner to paint: the top left, then the bottom right.
    const Case cases[] = {
        { 1.0f, 7.0f, { 0, 0, 1240, 840 }, { 17, 57, 1206, 402 }, {} },
        { 2.0f, 7.0f, { 0, 0, 1240, 840 }, { 17, 57, 1206, 402 }, {} },
        { 1.5f, 10.5f, { 0, 0, 1550, 1050 }, { 21, 71, 1508, 502 }, {} },
        { 3.0f, 10.5f, { 0, 0, 1550, 1050 }, { 21, 71, 1508, 502 }, {} },
        { 1.0f, 9.25f, { 0, 0, 1860, 1260 }, { 25, 85, 1810, 603 }, {} },
        { 2.0f, 5.25f, { 0, 0, 1000, 680 }, { 14, 46, 972, 325 }, { 0, 0, 9, 30 } },
        { 2.0f, 7.0f, { 0, 0, 1240, 840 }, { 17, 57, 1206, 402 }, { 1190, 380, 40, 40 } },
    };
    for (const auto& c : cases)
    {
        juce::Component editor;
        editor.setBounds(c.editor);
        tsn::face::GlassTop top(editor);
        editor.addAndMakeVisible(top);
        // The glass top reaches one pixel past the stage on every side. In the first case its
        // bounds are (16, 56, 1208, 404) and the rect becomes (1, 1, 1206, 402).
        top.setBounds(c.stage.expanded(1));
        top.rect = c.stage - top.getPosition();
        top.radius = c.radius;
        const int w = (int) std::ceil((float) top.getWidth() * c.scale), h = (int) std::ceil((float) top.getHeight() * c.scale);
        // Both images must start from the same state. The opaque background makes any difference
        // in edge coverage show up as a colour, and the transform comes before the clip so that
        // the clip is read in logical pixels.
        const auto start = [&](juce::Image& image, juce::Graphics& g) {
            image.clear(image.getBounds(), juce::Colour(0xff30343a));
            g.addTransform(juce::AffineTransform::scale(c.scale));
            if (! c.clip.isEmpty())
                g.reduceClipRegion(c.clip);
        };
        juce::Image painted(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g(painted);
            start(painted, g);
            top.paint(g);
        }
        juce::Image reference(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g(reference);
            start(reference, g);
            // One pixel more than the rounded-up radius, so a square holds the whole arc: 7 gives
            // 8 and 10.5 gives 12.
            const int k = (int) std::ceil(c.radius) + 1;
            const auto r = top.rect;
            juce::RectangleList<int> squares;
            squares.add({ r.getX(), r.getY(), k, k });
            squares.add({ r.getRight() - k, r.getY(), k, k });
            squares.add({ r.getX(), r.getBottom() - k, k, k });
            squares.add({ r.getRight() - k, r.getBottom() - k, k, k });
            juce::Path corners;
            corners.addRectangle(r.toFloat());
            corners.addRoundedRectangle(r.toFloat(), c.radius);
            // With the even-odd rule, the area covered by both the rectangle and the rounded
            // rectangle counts twice and drops out. What remains is the four slivers outside the
            // arcs.
            corners.setUsingNonZeroWinding(false);
            g.reduceClipRegion(squares);
            g.reduceClipRegion(corners);
            const auto deck = tsn::face::art().deck("beldeck", juce::roundToInt((float) editor.getWidth() * c.scale),
                                                    juce::roundToInt((float) editor.getHeight() * c.scale));
            ASSERT_TRUE(deck.isValid());
            // The offset lines the deck up with the editor rather than with the glass top. At
            // scale 2 and position (16, 56) it is (-32, -112) device pixels.
            tamrel::family::art::blit(g, deck, c.scale,
                                      { -juce::roundToInt((float) top.getX() * c.scale), -juce::roundToInt((float) top.getY() * c.scale) });
        }
        // Counting first gives one failure for a case instead of one for every wrong pixel.
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += painted.getPixelAt(x, y) != reference.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "scale " << c.scale << " radius " << c.radius;
    }
}
} // namespace
