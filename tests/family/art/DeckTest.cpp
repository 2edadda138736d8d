// Decks and patches: the deck at device sizes, patches that sit on it without a seam, the
// warm-up work, and re-baking while a size changes.
#include "ArtTestSupport.h"

#include "family/art/Rebake.h"

#include "TamrelFamilyArt_beldeck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace tamrel::family::art;

namespace
{
// Under the thread sanitizer every pixel loop costs ten times as much: the seams are then
// compared at 2x only.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

struct DeckTest : testing::Test
{
    void SetUp() override
    {
        Store::get().attachTable("beldeck", { TamrelFamilyArt_beldeck::namedResourceList, TamrelFamilyArt_beldeck::originalFilenames,
                                              TamrelFamilyArt_beldeck::namedResourceListSize,
                                              &TamrelFamilyArt_beldeck::getNamedResource });
    }

    const juce::ScopedJuceInitialiser_GUI gui;
};

const Glow amber { 0xffffb020, 1.2f, 0.0f, 1.0f };

// A small set of its own: a 16 x 8 deck master with one crop, quick to decode.
void attachTiny()
{
    auto master = arttest::filled(juce::Image::ARGB, 16, 8, juce::Colour(0xff304050));
    arttest::FakeTables::attach("tiny", { { "contract.json", R"({"frame": [8, 4], "deck": "deck", "mean": [1, 2, 3],
                                                               "crops": {"c": {"x2": [2, 2, 4, 4], "x36": [4, 4, 6, 6]}}})" },
                                          { "deck_x2.png", arttest::encodePng(master) },
                                          { "c_x2.png", arttest::encodePng(arttest::filled(juce::Image::ARGB, 4, 4, juce::Colours::grey)) } });
}

// The device rectangle of a master rectangle, grown by the filter's reach.
juce::Rectangle<int> reachOf(juce::Rectangle<int> master, double s)
{
    const int c = (int) std::ceil(3.0 * std::max(1.0 / s, 1.0)) + 1;
    const auto grown = master.expanded(c);
    const int x0 = (int) std::floor(grown.getX() * s), y0 = (int) std::floor(grown.getY() * s);
    return { x0, y0, (int) std::ceil(grown.getRight() * s) - x0, (int) std::ceil(grown.getBottom() * s) - y0 };
}

// Counts the patch's pixels that differ from the deck under it, outside the areas it may change.
int seamsOf(const Store::Patch& patch, const juce::Image& deck, const std::vector<juce::Rectangle<int>>& allowed,
            int& compared)
{
    int seams = 0;
    compared = 0;
    for (int y = 0; y < patch.rect.getHeight(); ++y)
        for (int x = 0; x < patch.rect.getWidth(); ++x)
        {
            const juce::Point<int> at { patch.rect.getX() + x, patch.rect.getY() + y };
            bool free = true;
            for (auto& a : allowed)
                free = free && ! a.contains(at);
            if (! free)
                continue;
            ++compared;
            const auto p = patch.image.getPixelAt(x, y), q = deck.getPixelAt(at.x, at.y);
            seams += p.getARGB() != q.getARGB();
        }
    return seams;
}
} // namespace

// The bounding box of a light master's lit pixels, in master pixels of the deck.
juce::Rectangle<int> litBox(const juce::Image& light, juce::Point<int> at)
{
    juce::Rectangle<int> box;
    for (int y = 0; y < light.getHeight(); ++y)
        for (int x = 0; x < light.getWidth(); ++x)
            if (light.getPixelAt(x, y).getBlue() != 0)
                box = box.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : box.getUnion({ x, y, 1, 1 });
    return box + at;
}

TEST_F(DeckTest, PatchesSitOnTheDeckWithoutASeam)
{
    auto& store = Store::get();
    const auto* set = store.find("beldeck");
    ASSERT_NE(set, nullptr);
    const juce::Rectangle<float> face { 176.0f, 548.0f, 60.0f, 29.0f };
    const auto scales = sanitized ? std::vector<double> { 2.0 } : std::vector<double> { 1.0, 2.0, 3.6 };
    for (const double scale : scales)
    {
        const int w = (int) std::lround(1240 * scale), h = (int) std::lround(840 * scale);
        const auto deck = store.deck("beldeck", w, h);
        ASSERT_TRUE(deck.isValid()) << scale;
        const int tag = scale > 2.001 ? 1 : 0;
        const double s = scale / masterScale[(size_t) tag];
        const auto crop = set->crops.at("tap_l")[(size_t) tag];
        int compared = 0, none = 0;

        // Patches that change nothing are the deck, pixel for pixel, up to their edges.
        const auto dark = store.patch("beldeck", {}, { { "tap_l", { 0xffffb020, 0.0f, 0.0f, 1.0f } } }, w, h, {});
        ASSERT_TRUE(dark.image.isValid());
        EXPECT_EQ(dark.rect.getWidth(), (int) std::ceil(crop.getRight() * s) - (int) std::floor(crop.getX() * s));
        EXPECT_EQ(seamsOf(dark, deck, {}, compared), 0) << scale;
        const auto still = store.patch("beldeck", {}, {}, w, h, { { face, 4.0f, 1.0f, 2.0f } });
        ASSERT_TRUE(still.image.isValid());
        EXPECT_EQ(seamsOf(still, deck, {}, compared), 0) << scale;
        EXPECT_EQ(compared, still.rect.getWidth() * still.rect.getHeight());

        // A key's lit state: only pixels within the filter's reach of the light change.
        const auto lit = store.patch("beldeck", {}, { { "tap_l", amber } }, w, h, {});
        ASSERT_TRUE(lit.image.isValid()) << scale;
        const auto light = store.master(*set, "tap_l", tag);
        EXPECT_EQ(seamsOf(lit, deck, { reachOf(litBox(light, crop.getPosition()), s) }, compared), 0) << scale;
        EXPECT_GT(seamsOf(lit, deck, {}, none), 0) << "the light shows";

        // A hover lift brightens the key face.
        const auto lifted = store.patch("beldeck", {}, {}, w, h, { { face, 4.0f, 1.35f, 2.0f } });
        ASSERT_TRUE(lifted.image.isValid());
        EXPECT_EQ(lifted.rect, still.rect);
        const auto mid = lifted.rect.getCentre() - lifted.rect.getPosition();
        EXPECT_GT(lifted.image.getPixelAt(mid.x, mid.y).getBrightness(), still.image.getPixelAt(mid.x, mid.y).getBrightness());
        store.deckCache().clear(); // keep the test's memory small
    }
}

TEST_F(DeckTest, PatchKeysNameEverythingTheyDependOn)
{
    auto& store = Store::get();
    const Lift lift { { 10.5f, 20.0f, 30.0f, 4.25f }, 2.0f, 1.25f, 0.0f };
    Lift feathered = lift;
    feathered.feather = 1.5f;
    feathered.gain = 1.0f;
    const auto a = store.patch("beldeck", "tap_down", { { "tap_l", amber }, { "nope", amber } }, 2480, 1680, { lift, feathered });
    ASSERT_TRUE(a.image.isValid());
    EXPECT_TRUE(store.spriteCache().contains("beldeck|patch|tap_down|2480x1680|tap_l|ffffb020:1200:0:1000"
                                             "|nope|ffffb020:1200:0:1000|lift10.5 20 30 4.25:2:1250|lift10.5 20 30 4.25:2:1000:1.5"));
    EXPECT_EQ(store.patch("beldeck", "tap_down", { { "tap_l", amber }, { "nope", amber } }, 2480, 1680, { lift, feathered })
                  .image.getPixelData(),
              a.image.getPixelData());
}

TEST_F(DeckTest, PatchEdgeCases)
{
    auto& store = Store::get();
    EXPECT_FALSE(store.patch("beldeck", {}, {}, 1240, 840, {}).image.isValid());
    EXPECT_FALSE(store.patch("nothing", "tap_down", {}, 1240, 840, {}).image.isValid());
    EXPECT_FALSE(store.patch("beldeck", "no_such_crop", {}, 1240, 840, {}).image.isValid());
    EXPECT_FALSE(store.patch("beldeck", {}, { { "no_such_crop", amber } }, 1240, 840, {}).image.isValid());
    EXPECT_FALSE(store.patch("beldeck", "tap_down", {}, 0, 840, {}).image.isValid());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(store.patch("beldeck", {}, { { "tap_l", { 0xffffffff, nan, 0.0f, 1.0f } } }, 1240, 840, {}).image.isValid());
    EXPECT_FALSE(store.patch("beldeck", {}, {}, 1240, 840, { { { 0.0f, 0.0f, nan, 4.0f }, 0.0f, 2.0f, 0.0f } }).image.isValid());
    // A region outside the deck: nothing to cut.
    EXPECT_FALSE(store.patch("beldeck", {}, {}, 1240, 840, { { { 5000.0f, 5000.0f, 10.0f, 10.0f }, 0.0f, 2.0f, 0.0f } }).image.isValid());
    EXPECT_FALSE(store.patch("beldeck", {}, {}, 1240, 840, { { { 1e30f, 0.0f, 10.0f, 10.0f }, 0.0f, 2.0f, 0.0f } }).image.isValid());

    // Only a lift: the padded lift area cut from the deck (that it equals the deck there is the
    // seam test's); a radius beyond half the side and a negative one are both drawn.
    const auto same = store.patch("beldeck", {}, {}, 1240, 840, { { { 100.0f, 100.0f, 20.0f, 10.0f }, 30.0f, 1.0f, 0.0f } });
    ASSERT_TRUE(same.image.isValid());
    EXPECT_EQ(same.rect, juce::Rectangle<int>(99, 99, 22, 12));
    const auto darker = store.patch("beldeck", {}, {}, 1240, 840, { { { 100.0f, 100.0f, 20.0f, 10.0f }, -1.0f, 0.5f, 0.0f } });
    ASSERT_TRUE(darker.image.isValid());
    EXPECT_LT(darker.image.getPixelAt(11, 6).getBrightness(), same.image.getPixelAt(11, 6).getBrightness());
}

TEST_F(DeckTest, DecksKeepTheLastThreeSizesOfASet)
{
    auto& store = Store::get();
    attachTiny();
    EXPECT_FALSE(store.deck("tiny", 1, 840).isValid());
    EXPECT_FALSE(store.deck("tiny", 840, 0).isValid());
    EXPECT_FALSE(store.deck("nothing", 100, 100).isValid());
    EXPECT_FALSE(store.deck("tiny", 1 << 20, 1 << 20).isValid()); // refused, not allocated
    EXPECT_EQ(store.deck("tiny", 2, 2).getBounds(), juce::Rectangle<int>(0, 0, 2, 2));
    for (int w : { 100, 110, 120 })
        ASSERT_TRUE(store.deck("tiny", w, 70).isValid());
    const std::vector<juce::String> last { "tiny|deck|100x70", "tiny|deck|110x70", "tiny|deck|120x70" };
    EXPECT_EQ(store.recentDeckKeys("tiny"), last);
    EXPECT_FALSE(store.deckCache().contains("tiny|deck|2x2"));
    ASSERT_TRUE(store.deck("tiny", 100, 70).isValid()); // an older size moves to the newest end
    const std::vector<juce::String> moved { "tiny|deck|110x70", "tiny|deck|120x70", "tiny|deck|100x70" };
    EXPECT_EQ(store.recentDeckKeys("tiny"), moved);
    EXPECT_TRUE(store.deckCache().contains("tiny|deck|110x70"));
}

TEST_F(DeckTest, OneDeckIsComputedOnceForConcurrentCallers)
{
    auto& store = Store::get();
    attachTiny();
    // Workers may not decode while a message loop exists: warm the master on this thread.
    store.prepareDeck("tiny", 30, 20);
    juce::Image got[4];
    std::vector<std::thread> threads;
    for (auto& image : got)
        threads.emplace_back([&image, &store] { image = store.deck("tiny", 620, 420); });
    for (auto& t : threads)
        t.join();
    for (auto& image : got)
    {
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getPixelData(), got[0].getPixelData());
    }
    EXPECT_TRUE(arttest::pumpUntil([&] { return store.counts().queued == 0; }));
}

TEST_F(DeckTest, TheMeanColourIsComputedOnceFromTheDeck)
{
    auto& store = Store::get();
    auto master = arttest::filled(juce::Image::ARGB, 16, 8, juce::Colour(0xff102030));
    master.setPixelAt(8, 0, juce::Colour(0x00000000)); // transparent samples count as black
    arttest::FakeTables::attach("plain", { { "contract.json", R"({"frame": [8, 4], "deck": "deck"})" },
                                           { "deck_x2.png", arttest::encodePng(master) } });
    ASSERT_TRUE(store.deck("plain", 8, 4).isValid());
    const auto* set = store.find("plain");
    EXPECT_EQ(set->mean.getARGB(), 0xff081018u); // (16 + 0) / 2, (32 + 0) / 2, (48 + 0) / 2
    // A contract's own mean stays.
    EXPECT_NE(store.find("beldeck")->mean.getAlpha(), 0);
}

TEST_F(DeckTest, PreparingQueuesTheDeckAndTheCropsAndMastersDecode)
{
    auto& store = Store::get();
    attachTiny();
    // Workers fill the caches meanwhile: look under the store's lock.
    auto has = [&store](ImageLru& cache, const char* key)
    {
        const juce::ScopedLock held(store.lock());
        return cache.contains(key);
    };
    store.prepareDeck("tiny", 1, 1); // too small: nothing
    EXPECT_EQ(store.counts().queued, 0);
    store.prepareDeck("tiny", 24, 12);
    EXPECT_TRUE(arttest::pumpUntil([&]
    {
        return has(store.deckCache(), "tiny|deck|24x12") && has(store.masterCache(), "tiny|c_x2")
            && store.counts().queued == 0;
    }));
    store.prepareMaster("beldeck", "fader_cap", 3.6);
    store.prepareMaster("nothing", "fader_cap", 2.0);
    EXPECT_TRUE(has(store.masterCache(), "beldeck|fader_cap_x36"));
    std::thread worker([&] { store.prepareMaster("beldeck", "ring_l3", 2.0); });
    worker.join();
    EXPECT_TRUE(arttest::pumpUntil([&] { return has(store.masterCache(), "beldeck|ring_l3_x2") && store.counts().queued == 0; }));
}

TEST_F(DeckTest, RebakeStretchesWhileTheSizeChangesAndAsksAfterTheDelay)
{
    juce::Component owner;
    owner.setSize(100, 70);
    attachTiny();
    Rebake rebake(owner, 200);
    juce::uint32 now = 10000;
    rebake.clock = [&now] { return now; };
    juce::Image canvas(juce::Image::RGB, 200, 200, true);
    auto paint = [&](int w, int h)
    {
        juce::Graphics g(canvas);
        rebake.drawDeck(g, "tiny", { 0, 0, w, h });
    };

    paint(100, 70); // the first size is asked at once
    EXPECT_EQ(rebake.baked, juce::Point<int>(100, 70));
    EXPECT_EQ(rebake.image.getWidth(), 100);

    now += 50;
    paint(110, 75); // a change within the delay: the held deck, stretched
    EXPECT_EQ(rebake.baked, juce::Point<int>(100, 70));
    EXPECT_EQ(rebake.requested, juce::Point<int>(110, 75));
    EXPECT_TRUE(rebake.isTimerRunning());
    now += 150;
    paint(120, 80);
    EXPECT_EQ(rebake.baked, juce::Point<int>(100, 70));
    now += 150;
    paint(120, 80); // the same size again: still waiting for the quiet spell
    EXPECT_EQ(rebake.baked, juce::Point<int>(100, 70));

    now += 50; // 200 ms after the last change the timer fires and the owner repaints
    rebake.timerCallback();
    EXPECT_FALSE(rebake.isTimerRunning());
    EXPECT_EQ(rebake.lastChange, 0u);
    paint(120, 80);
    EXPECT_EQ(rebake.baked, juce::Point<int>(120, 80));
    EXPECT_EQ(rebake.image.getWidth(), 120);

    now += 1000; // after a quiet spell the first new size is asked at once
    paint(130, 90);
    EXPECT_EQ(rebake.baked, juce::Point<int>(130, 90));

    // A set without a deck: a flat fill and nothing held.
    Rebake flat(owner, 200);
    juce::Graphics g(canvas);
    flat.drawDeck(g, "nothing", { 0, 0, 10, 10 });
    EXPECT_EQ(canvas.getPixelAt(5, 5).getARGB(), 0xff15171bu);
}

// At its master's own size a deck would be a copy of the master's pixels: it is the master.
TEST_F(DeckTest, ADeckAtItsMastersSizeIsTheMaster)
{
    auto& store = Store::get();
    attachTiny();
    const auto same = store.deck("tiny", 16, 8);
    const auto master = store.master(*store.find("tiny"), "deck", 0);
    ASSERT_TRUE(same.isValid() && master.isValid());
    EXPECT_EQ(same.getPixelData(), master.getPixelData());
    const auto other = store.deck("tiny", 15, 8);
    EXPECT_EQ(other.getBounds(), juce::Rectangle<int>(0, 0, 15, 8));
    EXPECT_NE(other.getPixelData(), master.getPixelData());
}
