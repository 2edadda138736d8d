// Image caches, master lookup, the holders' release and trim, blitting and native copies.
#include "ArtTestSupport.h"

#include "family/art/Blit.h"
#include "family/art/EditorScope.h"
#include "family/art/ProductScope.h"

#include <gtest/gtest.h>

using namespace tamrel::family::art;
using arttest::FakeTables;
using arttest::filled;

namespace
{
// Checks which images the caches keep, how the store looks up masters, and what goes when editors
// and product instances go. Later tests draw through blit and compare pixels to tell a plain copy
// from a resampled one, and the last looks at the copies made for a foreign graphics context. The
// store outlives a single test, so its counters are compared with a value read beforehand. The
// images made here are not cleared, so a test that looks at pixels has to fill them first.
juce::Image argb(int w, int h)
{
    return juce::Image(juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
}

// Divided by 4096, the bytes in a row of 1024 ARGB pixels, this gives 5120 rows, so an image of
// that shape costs exactly 20 MiB.
constexpr int mib20 = 20 << 20;
} // namespace

TEST(ImageLruTest, EvictsLeastRecentlyUsedWithinTheBudget)
{
    // Room for two images of 20 MiB but not for three: the third add brings the total to 60 MiB
    // and one has to go.
    ImageLru cache(48u << 20);
    cache.add("a", argb(1024, mib20 / 4096));
    cache.add("b", argb(1024, mib20 / 4096));
    // find also refreshes the entry. Without this call a would be the oldest and would be evicted
    // in place of b.
    EXPECT_TRUE(cache.find("a").isValid()); // a is now the most recent
    cache.add("c", argb(1024, mib20 / 4096));
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("c"));
    EXPECT_EQ(cache.total(), 2u * (size_t) mib20);

    cache.remove("a");
    EXPECT_EQ(cache.total(), (size_t) mib20);
    cache.clear();
    cache.add("huge", argb(1024, (60 << 20) / 4096)); // alone it stays, however large
    EXPECT_TRUE(cache.contains("huge"));
}

TEST(ImageLruTest, FirstImageOfAKeyWinsAndCostFollowsTheFormat)
{
    ImageLru cache(1u << 20);
    cache.add("k", argb(10, 10));
    // The second add is ignored, so everyone who finds the key shares the pixels of the first
    // image.
    cache.add("k", argb(20, 20));
    EXPECT_EQ(cache.find("k").getWidth(), 10);
    EXPECT_EQ(ImageLru::cost(juce::Image(juce::Image::RGB, 100, 100, false)), 30000u);
    EXPECT_EQ(ImageLru::cost(argb(100, 100)), 40000u);
    // A single-channel image is charged four bytes a pixel like ARGB, 100 x 100 x 4, although its
    // pixels hold one byte. RGB is charged three, and a null image nothing.
    EXPECT_EQ(ImageLru::cost(juce::Image(juce::Image::SingleChannel, 100, 100, false)), 40000u);
    EXPECT_EQ(ImageLru::cost({}), 0u);
}

namespace
{
struct StoreCacheTest : testing::Test
{
    void SetUp() override
    {
        // Decoded, small takes 256 bytes and big 4,400,000. They lie on either side of the size at
        // which the last editor's release drops a master.
        FakeTables::attach("m", { { "small_x2.png", arttest::encodePng(filled(juce::Image::ARGB, 8, 8, juce::Colours::red)) },
                                  { "photo_x2.jpg", arttest::encodeJpeg(filled(juce::Image::RGB, 16, 8, juce::Colours::grey)) },
                                  { "big_x2.png", arttest::encodePng(filled(juce::Image::ARGB, 1100, 1000, juce::Colours::blue)) } });
    }

    // As a member it is constructed before SetUp runs and lives until the test body is done, so
    // JUCE is up for all the store's work.
    const juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F(StoreCacheTest, KeepReturnsTheFirstImageAndStoresNoEmptyOne)
{
    auto& store = Store::get();
    const auto first = argb(4, 4), second = argb(5, 5);
    // Images compare equal only when they share pixel data, not when they look alike. A caller
    // therefore has to go on with what keep returns: its own image may have lost to an earlier
    // one.
    EXPECT_EQ(store.keep(store.spriteCache(), "s", first), first);
    EXPECT_EQ(store.keep(store.spriteCache(), "s", second), first);
    EXPECT_TRUE(store.keep(store.spriteCache(), "empty", {}).isNull());
    EXPECT_FALSE(store.spriteCache().contains("empty"));
}

TEST_F(StoreCacheTest, MastersAreFoundAsPngOrJpegAndCachedByKey)
{
    auto& store = Store::get();
    const auto* set = store.find("m");
    const auto photo = store.master(*set, "photo", 0);
    EXPECT_EQ(photo.getBounds(), juce::Rectangle<int>(0, 0, 16, 8));
    EXPECT_EQ(photo.getFormat(), juce::Image::RGB);
    // The key carries no file extension, so a JPEG is cached just as a PNG would be. Index 0
    // stands for the x2 file and 1 for x36.
    EXPECT_TRUE(store.masterCache().contains("m|photo_x2"));
    EXPECT_EQ(store.master(*set, "photo", 0), photo); // decoded once

    const auto before = store.counts().failed;
    EXPECT_TRUE(store.master(*set, "nothing", 0).isNull());
    EXPECT_TRUE(store.master(*set, "small", 1).isNull()); // no x36 file
    EXPECT_EQ(store.counts().failed, before);              // missing files are not failures
    EXPECT_FALSE(store.hasFile(*set, "small", 1));
    EXPECT_TRUE(store.hasFile(*set, "photo", 0));
}

TEST_F(StoreCacheTest, TheLastEditorDropsOnlyTheBigMasters)
{
    auto& store = Store::get();
    const auto* set = store.find("m");
    const int trims = store.getTrimCount();
    // The instance has to outlive the editor here. If it went first, everything would be emptied
    // and the editor's smaller release could not be seen on its own.
    auto instance = std::make_unique<ProductScope>();
    auto editor = std::make_unique<EditorScope>();
    ASSERT_TRUE(store.master(*set, "big", 0).isValid());
    ASSERT_TRUE(store.master(*set, "small", 0).isValid());
    store.keep(store.spriteCache(), "baked", argb(4, 4));

    editor.reset();
    EXPECT_FALSE(store.masterCache().contains("m|big_x2"));
    EXPECT_TRUE(store.masterCache().contains("m|small_x2"));
    EXPECT_TRUE(store.spriteCache().contains("baked"));
    // Dropping the big masters does not count as a trim; the counter moves only when the last
    // instance goes.
    EXPECT_EQ(store.getTrimCount(), trims);

    instance.reset(); // the last instance empties everything
    EXPECT_EQ(store.masterCache().size(), 0u);
    EXPECT_EQ(store.spriteCache().size(), 0u);
    EXPECT_EQ(store.deckCache().size(), 0u);
    EXPECT_EQ(store.getTrimCount(), trims + 1);
}

TEST_F(StoreCacheTest, TrimDropsParkedJobsButKeepsSets)
{
    auto& store = Store::get();
    // The last argument parks the job, so it is counted as parked until trim discards it.
    store.queue("parked one", [](Store&) {}, true);
    EXPECT_EQ(store.counts().parked, 1);
    store.trim();
    EXPECT_EQ(store.counts().parked, 0);
    EXPECT_EQ(store.counts().queued, 0);
    EXPECT_NE(store.find("m"), nullptr);
    arttest::drainMessages();
}

namespace
{
// Draws the image with blit into a context whose physical scale is the given one.
juce::Image blitAt(const juce::Image& image, float physical)
{
    juce::Image target(juce::Image::ARGB, 320, 320, true, juce::SoftwareImageType());
    juce::Graphics g(target);
    // The two transforms multiply to the physical scale, while blit is always told 2. For 2.02 the
    // first one is 1.01, and blit has to notice the difference from the context itself.
    g.addTransform(juce::AffineTransform::scale(physical / 2.0f));
    g.addTransform(juce::AffineTransform::scale(2.0f));
    blit(g, image, 2.0f, DevicePosition {});
    return target;
}

juce::Image checker(int side)
{
    auto img = argb(side, side);
    // Neighbouring pixels are opposites, so any blending between them shows at once.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            img.setPixelAt(x, y, ((x + y) & 1) ? juce::Colours::white : juce::Colours::black);
    return img;
}

bool samePixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Both images are read at the same coordinates, so the caller must bring them to a common
    // origin first, as getClippedImage does.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}
} // namespace

TEST_F(StoreCacheTest, BlitDrawsPixelForPixelOnlyWhenTheScalesMatch)
{
    // With a 300-pixel image a scale mismatch of 0.00005 is drawn pixel for pixel, a larger one
    // resampled (visibly so at 0.02; the framework itself draws near-identity transforms of
    // up to 0.002 as plain offsets).
    auto big = argb(300, 300);
    {
        juce::Graphics g(big);
        g.drawImageAt(checker(300), 0, 0);
    }
    const auto exact = blitAt(big, 2.0f);
    // Across 300 pixels the ratio 2.00005 / 2 moves the far edge by 0.0075 pixels, too little to
    // see. The 2.02 below moves it by 3.
    const auto near = blitAt(big, 2.00005f);
    const auto off = blitAt(big, 2.02f);
    const auto area = juce::Rectangle<int>(0, 0, 299, 299);
    EXPECT_TRUE(samePixels(exact.getClippedImage(area), big.getClippedImage(area), area));
    EXPECT_TRUE(samePixels(near, exact, area));
    EXPECT_FALSE(samePixels(off, exact, area));

    juce::Image target(juce::Image::ARGB, 4, 4, true);
    juce::Graphics g(target);
    blit(g, {}, 2.0f, DevicePosition {}); // nothing to draw
    EXPECT_EQ(target.getPixelAt(1, 1).getAlpha(), 0);
}

namespace
{
// Only one argument order compiles: the scale, then the corner as a position of its own.
template <typename... Args>
constexpr bool blitTakes = requires(juce::Graphics& g, const juce::Image& image, Args... args) { blit(g, image, args...); };
// The call depends on the template's arguments, so one that does not compile gives false instead
// of stopping the build. With a corner of two plain ints, a swapped scale and coordinate would
// convert silently.
static_assert(blitTakes<float, DevicePosition>);
static_assert(! blitTakes<DevicePosition, float>);
static_assert(! blitTakes<float, int, int>);
static_assert(! blitTakes<int, int, float>);
} // namespace

TEST_F(StoreCacheTest, BlitPutsTheTopLeftCornerAtTheDevicePosition)
{
    auto dot = argb(1, 1);
    dot.setPixelAt(0, 0, juce::Colours::red);
    for (const float scale : { 1.0f, 2.0f })
    {
        juce::Image target(juce::Image::ARGB, 16, 16, true, juce::SoftwareImageType());
        juce::Graphics g(target);
        g.addTransform(juce::AffineTransform::scale(scale));
        // The corner is in device pixels and must not be scaled again: at scale 2 a logical
        // position would land on 10, 4. Unequal coordinates also reveal swapped axes.
        blit(g, dot, scale, DevicePosition { 5, 2 });
        EXPECT_EQ(target.getPixelAt(5, 2), juce::Colours::red) << scale;
        EXPECT_EQ(target.getPixelAt(2, 5).getAlpha(), 0) << scale;
    }
}

namespace
{
// A context that is not the software renderer, so images are converted to its own type.
struct OtherContext : juce::LowLevelGraphicsPostScriptRenderer
{
    OtherContext(juce::OutputStream& out) : juce::LowLevelGraphicsPostScriptRenderer(out, "test", 100, 100) {}
};
} // namespace

TEST_F(StoreCacheTest, NativeCopiesAreCachedBySourcePixels)
{
    // Stream, context and Graphics each refer to the one before, and locals are destroyed in
    // reverse, so this order has to stay.
    juce::MemoryOutputStream out;
    OtherContext context(out);
    juce::Graphics g(context);
    auto& store = Store::get();

    const auto image = filled(juce::Image::ARGB, 8, 8, juce::Colours::green);
    const auto once = store.forContext(g, image);
    const auto twice = store.forContext(g, image);
    EXPECT_NE(once.getPixelData(), image.getPixelData());
    EXPECT_EQ(once.getPixelData(), twice.getPixelData());
    // Same colours but pixel data of its own, so it gets a separate native copy: the cache goes by
    // the identity of the pixels, not by their content.
    const auto lookalike = image.createCopy();
    EXPECT_NE(store.forContext(g, lookalike).getPixelData(), once.getPixelData());
    EXPECT_TRUE(store.forContext(g, {}).isNull());

    juce::Image soft(juce::Image::ARGB, 4, 4, true);
    juce::Graphics sg(soft);
    EXPECT_EQ(store.forContext(sg, image), image); // the software renderer draws it as it is
}
