#include "face/FaceArt.h"
#include "face/FaderCap.h"
#include "face/GlassTop.h"
#include "face/ProductImages.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using tsn::face::ProductImages;

juce::Image picture(int w, int h, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    return juce::Image(format, w, h, true, juce::SoftwareImageType());
}

TEST(ProductImages, LeasesPinEntriesAndTheBytesReturnToZero)
{
    const juce::SharedResourcePointer<ProductImages> cache;
    EXPECT_TRUE(cache->acquire("lane", "a").isEmpty());

    auto first = cache->insert("lane", "a", picture(10, 4));
    auto rgb = cache->insert("layer", "floor", picture(5, 2, juce::Image::RGB));
    EXPECT_EQ(cache->totalBytes(), 10u * 4u * 4u + 5u * 2u * 3u);
    auto second = cache->acquire("lane", "a");
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(second.image().getPixelData(), first.image().getPixelData());

    // First insert wins: a bake that lost the race hands out the first image.
    const auto late = picture(10, 4);
    auto third = cache->insert("lane", "a", late);
    EXPECT_EQ(third.image().getPixelData(), first.image().getPixelData());
    EXPECT_EQ(cache->entryCount(), 2u);

    first.release();
    first.release(); // twice: nothing
    ProductImages::Lease empty;
    empty.release();
    EXPECT_EQ(cache->entryCount(), 2u);
    second = std::move(third); // releases second's own pin first
    EXPECT_TRUE(third.isEmpty());
    EXPECT_EQ(cache->entryCount(), 2u);
    second.release();
    EXPECT_EQ(cache->entryCount(), 1u);
    EXPECT_EQ(cache->totalBytes(), 5u * 2u * 3u);
    {
        const ProductImages::Lease moved(std::move(rgb));
        EXPECT_TRUE(rgb.isEmpty());
    }
    EXPECT_EQ(cache->entryCount(), 0u);
    EXPECT_EQ(cache->totalBytes(), 0u);
}

TEST(ProductImages, KeysCompareByteWise)
{
    const juce::SharedResourcePointer<ProductImages> cache;
    auto a = cache->insert("a|b", "", picture(1, 1));
    auto b = cache->insert("a", "|b", picture(1, 1));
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
    const auto a = cap.get(off, 112, 88, juce::Colour(0xff6fd8ff), 0.8f);
    ASSERT_TRUE(a.isValid());
    EXPECT_FALSE(cap.pending);
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(0, 0, 112, 88));
    EXPECT_EQ(cap.get(off, 112, 88, juce::Colour(0xff6fd8ff), 0.80005f).getPixelData(), a.getPixelData());
    const auto b = cap.get(off, 112, 88, juce::Colour(0xff6fd8ff), 0.801f);
    EXPECT_NE(b.getPixelData(), a.getPixelData());
    EXPECT_NE(cap.get(off, 112, 88, juce::Colour(0xffff4a2b), 0.801f).getPixelData(), b.getPixelData());
    const auto unlit = cap.get(off, 56, 44, juce::Colour(0xffff4a2b), 0.0f);
    ASSERT_TRUE(unlit.isValid());
    EXPECT_EQ(unlit.getWidth(), 56);

    // Width 202 is above 2.001 device pixels per logical pixel: the x36 masters.
    EXPECT_TRUE(cap.get(off, 202, 158, juce::Colour(0xffff4a2b), 1.0f).isValid());
    EXPECT_TRUE(tsn::face::art().masterCache().contains("beldeck|fader_cap_x36"));
    EXPECT_TRUE(tsn::face::art().masterCache().contains("beldeck|fader_cap_x2"));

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
    top.setBounds(10, 50, 1220, 420);
    bool clicks = true, children = true;
    top.getInterceptsMouseClicks(clicks, children);
    EXPECT_FALSE(clicks);

    juce::Image canvas(juce::Image::ARGB, 1220, 420, true);
    {
        juce::Graphics g(canvas);
        top.paint(g); // radius 0: nothing
    }
    EXPECT_EQ(canvas.getPixelAt(6, 6).getAlpha(), 0);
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
    top.rect = {};
    juce::Image again(juce::Image::ARGB, 100, 100, true);
    juce::Graphics g(again);
    top.paint(g);
    EXPECT_EQ(again.getPixelAt(6, 6).getAlpha(), 0);
}
} // namespace
