// Knob and lamp sprites, and the pixel helpers they are made with.
#include "ArtTestSupport.h"

#include "family/art/KnobSprite.h"
#include "family/art/Pixels.h"

#include "TamrelFamilyArt_beldeck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tamrel::family::art;

namespace
{
// Follows a sprite from request to screen: the Store picks a set, scales the body, redraws cap and
// light for one frame and keeps the result under a text key, and KnobSprite paints it and holds on
// to the last frame it got. The Store and its sprite cache are shared by the tests, so they look
// for particular keys or compare sizes before and after. Off-screen components get their sprite
// within the draw call, while on-screen ones get a placeholder or the old frame until queued work
// is done and the message loop has been pumped.
struct SpriteTest : testing::Test
{
    void SetUp() override
    {
        Store::get().attachTable("beldeck", { TamrelFamilyArt_beldeck::namedResourceList, TamrelFamilyArt_beldeck::originalFilenames,
                                              TamrelFamilyArt_beldeck::namedResourceListSize,
                                              &TamrelFamilyArt_beldeck::getNamedResource });
    }

    const juce::ScopedJuceInitialiser_GUI gui;
};

// The cache keys spelled out below contain this glow as ff6fd8ff:700:0:1000, so changing a value
// here breaks those strings.
const Glow blue { 0xff6fd8ff, 0.7f, 0.0f, 1.0f };

// The colour comes back with alpha divided out, unlike the stored premultiplied bytes.
juce::uint32 pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}
} // namespace

TEST_F(SpriteTest, GlowKeysAreHexAndRoundedThousandths)
{
    EXPECT_EQ(Store::glowKey(blue), "|ff6fd8ff:700:0:1000");
    // The hex part is not padded: a zero alpha drops out and leaves six digits, and colour 0 is a
    // single 0.
    EXPECT_EQ(Store::glowKey({ 0x00ff0000, -0.5f, 1.0f, 0.0f }), "|ff0000:-500:1000:0");
    // Products are rounded half to even: 2.5 -> 2, 1.5 -> 2.
    EXPECT_EQ(Store::glowKey({ 0, 0.0025f, 0.0015f, 1.0f }), "|0:2:2:1000");
    EXPECT_EQ(Store::glowKey({ 0xff000001, 1e30f, 0.0f, 1.0f }), "|ff000001:2147483647:0:1000"); // saturates
}

TEST_F(SpriteTest, SetsAreChosenByTheirKnobsAndLamps)
{
    auto& store = Store::get();
    ASSERT_NE(store.setWithKnob("beldeck", 40), nullptr);
    EXPECT_EQ(store.setWithKnob("beldeck", 40)->name, "beldeck");
    // The named set goes first and family is the fallback. Beldeck has no 48, so family answers,
    // as it does for an unknown set name; 41 is in neither and gives null.
    EXPECT_EQ(store.setWithKnob("beldeck", 48)->name, "family");
    EXPECT_EQ(store.setWithKnob("nothing", 84)->name, "family");
    EXPECT_EQ(store.setWithKnob("beldeck", 41), nullptr);
    EXPECT_EQ(store.setWithLamp("beldeck")->name, "family");
}

TEST_F(SpriteTest, AKnobFrameIsTheScaledBodyWithOnlyTheCapNeighbourhoodRedrawn)
{
    auto& store = Store::get();
    const int d = 84; // beldeck's 56 knob at 1x: frame 84
    const auto sprite = store.knobSprite("beldeck", 56, 30, blue, d, false);
    ASSERT_TRUE(sprite.isValid());
    EXPECT_EQ(sprite.getBounds(), juce::Rectangle<int>(0, 0, d, d));
    EXPECT_TRUE(store.spriteCache().contains("beldeck|knob|56|84|30|ff6fd8ff:700:0:1000"));
    // The scaled body is kept under a key without frame or glow, so it can serve all positions and
    // lights of that size.
    const auto body = store.spriteCache().find("beldeck|body|56|84");
    ASSERT_TRUE(body.isValid());

    // Work out the rectangle that may differ from the scaled body.
    const auto& knob = store.find("beldeck")->knobs.at(56);
    const auto& m = knob.masters[0];
    const double s = (double) d / m.size;
    // The filter's reach in master pixels plus one to spare. Here s = 84 / 168 = 0.5, so shrinking
    // widens three lobes to 6 and V1 is 7: a changed cap pixel can alter the result that far
    // outside its cell.
    const int V1 = (int) std::ceil(3.0 * std::max(1.0 / s, 1.0)) + 1;
    const auto at = m.at[30];
    // Only the top left corner is set here; withRight and withBottom below give the rectangle its
    // size.
    const juce::Rectangle<int> near((int) std::floor((at.x - V1) * s), (int) std::floor((at.y - V1) * s),
                                    0, 0);
    const int x1 = (int) std::ceil((at.x + V1 + m.cell.x) * s), y1 = (int) std::ceil((at.y + V1 + m.cell.y) * s);
    const auto changed = near.withRight(x1).withBottom(y1);
    int differing = 0;
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x)
        {
            if (changed.contains(x, y))
                differing += pixel(sprite, x, y) != pixel(body, x, y);
            else
                ASSERT_EQ(pixel(sprite, x, y), pixel(body, x, y)) << x << "," << y;
        }
    EXPECT_GT(differing, 10); // the cap and its light are there

    // Asked again: the kept sprite; beyond the ends: the end frames.
    EXPECT_TRUE(store.knobSprite("beldeck", 56, 30, blue, d, false).getPixelData() == sprite.getPixelData());
    const auto last = store.knobSprite("beldeck", 56, knob.frames - 1, blue, d, false);
    // Equal pixel data pointers mean the very same kept image, not just equal pixels. Frame 1000
    // is held to the last frame and -4 to frame 0, so neither makes a sprite of its own.
    EXPECT_TRUE(store.knobSprite("beldeck", 56, 1000, blue, d, false).getPixelData() == last.getPixelData());
    const auto first = store.knobSprite("beldeck", 56, 0, blue, d, false);
    EXPECT_TRUE(store.knobSprite("beldeck", 56, -4, blue, d, false).getPixelData() == first.getPixelData());
}

TEST_F(SpriteTest, LightBrightensAndStrengthZeroHasItsOwnKey)
{
    auto& store = Store::get();
    const auto lit = store.knobSprite("family", 48, 20, { 0xffff4a2b, 1.5f, 0.0f, 1.0f }, 72, false);
    const auto dark = store.knobSprite("family", 48, 20, { 0xffff4a2b, 0.0f, 0.0f, 1.0f }, 72, false);
    ASSERT_TRUE(lit.isValid() && dark.isValid());
    EXPECT_TRUE(store.spriteCache().contains("family|knob|48|72|20|ffff4a2b:0:0:1000"));
    int redder = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 72; ++x)
            redder += lit.getPixelAt(x, y).getRed() > dark.getPixelAt(x, y).getRed();
    EXPECT_GT(redder, 5);

    // Dimmed art has keys of its own.
    EXPECT_TRUE(store.knobSprite("family", 48, 20, blue, 72, true).isValid());
    EXPECT_TRUE(store.spriteCache().contains("family|knobdim|48|72|20|ff6fd8ff:700:0:1000"));
    EXPECT_TRUE(store.spriteCache().contains("family|bodydim|48|72"));
}

TEST_F(SpriteTest, LampsKeepTheirAspectAndAtLeastOnePixel)
{
    auto& store = Store::get();
    const auto lamp = store.lampSprite("beldeck", blue, 40);
    ASSERT_TRUE(lamp.isValid());
    EXPECT_EQ(lamp.getBounds(), juce::Rectangle<int>(0, 0, 40, 40));
    // Beldeck has no lamp, so the key names the set that supplied it; asking through either name
    // shares one sprite.
    EXPECT_TRUE(store.spriteCache().contains("family|lamp|40|ff6fd8ff:700:0:1000"));
    EXPECT_FALSE(store.lampSprite("family", blue, 1).isValid());
}

TEST_F(SpriteTest, BadRequestsGiveNothingAndKeepNothing)
{
    auto& store = Store::get();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The cache may hold sprites from other tests, so refused requests are measured against this
    // count and not against zero.
    const size_t before = store.spriteCache().size();
    EXPECT_FALSE(store.knobSprite("beldeck", 41, 0, blue, 60, false).isValid()); // no such size anywhere
    EXPECT_FALSE(store.knobSprite("beldeck", 40, 0, blue, 1, false).isValid());
    EXPECT_FALSE(store.knobSprite("beldeck", 40, 0, blue, 0, false).isValid());
    EXPECT_FALSE(store.knobSprite("beldeck", 40, 0, blue, -7, false).isValid());
    EXPECT_FALSE(store.knobSprite("beldeck", 40, 0, blue, 1 << 30, false).isValid());
    EXPECT_FALSE(store.knobSprite("beldeck", 40, 0, { 0xffffffff, nan, 0.0f, 1.0f }, 60, false).isValid());
    EXPECT_FALSE(store.lampSprite("family", { 0xffffffff, 1.0f, inf, 1.0f }, 20).isValid());
    EXPECT_FALSE(store.lampSprite("family", blue, 1 << 30).isValid());
    EXPECT_EQ(store.spriteCache().size(), before);

    // A painter with a scale or centre that is not finite draws nothing and keeps no memo.
    juce::Component off;
    // The component is not on screen, so a draw would not wait for queued work; an empty memo
    // afterwards means that the request was refused, not that it is pending.
    KnobSprite memo;
    juce::Image canvas(juce::Image::ARGB, 20, 20, true);
    juce::Graphics g(canvas);
    memo.draw(g, off, {}, "beldeck", 40, 3, blue, { 10.0f, 10.0f }, nan, 0.0f, true);
    memo.draw(g, off, {}, "beldeck", 40, 3, blue, { inf, 10.0f }, 1.0f, 0.0f, true);
    memo.draw(g, off, {}, "beldeck", 40, 3, blue, { 10.0f, 10.0f }, 0.0f, 0.0f, true); // a 0 pixel sprite
    EXPECT_FALSE(memo.image.isValid());
    EXPECT_EQ(store.spriteCache().size(), before);

    // A set whose knob names masters that are not there.
    arttest::FakeTables::attach("hollow", { { "contract.json",
        R"({"knobs": {"k": {"px": 40, "frames": 3, "frame": 60, "body": "b", "cap": "c", "light": "l",
            "masters": {"x2": {"size": 120, "cell": [10, 10], "cols": 3, "at": [[1, 1]]}}}}, "lamp": {"size": [0, 0]}})" } });
    // The contract lists a 40 px knob, but the table has no files for b, c and l, so nothing can
    // be decoded.
    EXPECT_FALSE(store.knobSprite("hollow", 40, 0, blue, 60, false).isValid());
    // This set has a lamp entry of size 0 by 0, and the request gives nothing instead of turning
    // to family.
    EXPECT_FALSE(store.lampSprite("hollow", blue, 20).isValid());
    store.prepareKnob("hollow", 40, 0, blue, 60); // queues work that finds nothing
    // Work that fails must still leave the queue, or anything waiting for it to empty would hang.
    EXPECT_TRUE(arttest::pumpUntil([&] { return store.counts().queued == 0; }));
}

TEST_F(SpriteTest, CopyRectRepeatsEdgesAndOverCellLaysPremultiplied)
{
    auto source = arttest::filled(juce::Image::RGB, 2, 2, juce::Colours::red);
    source.setPixelAt(1, 1, juce::Colours::blue);
    const auto copy = copyRect(source, { -1, -1, 4, 4 });
    ASSERT_EQ(copy.getFormat(), juce::Image::ARGB);
    EXPECT_EQ(pixel(copy, 0, 0), 0xffff0000u);
    // The copy starts at (-1, -1), so its pixel (3, 3) is source (2, 2), held to (1, 1), the blue
    // one. Pixel (0, 0) is held to the red corner in the same way.
    EXPECT_EQ(pixel(copy, 3, 3), 0xff0000ffu);
    EXPECT_EQ(copyRect(source, { 0, 0, 0, 0 }).getWidth(), 1);

    auto under = arttest::filled(juce::Image::ARGB, 2, 1, juce::Colours::white);
    auto over = arttest::filled(juce::Image::ARGB, 2, 1, juce::Colour(0x80000000));
    // The 5 by 5 cell is clipped to both images, which leaves one pixel at (1, 0). Black of alpha
    // 128 over white keeps 255 - 128 = 127 parts of the white, and 32512 / 255 gives 127. The RGB
    // target further down is left as it was.
    overCell(over, { 0, 0 }, under, { 1, 0 }, 5, 5); // only the shared cell changes
    EXPECT_EQ(pixel(under, 0, 0), 0xffffffffu);
    EXPECT_EQ(under.getPixelAt(1, 0).getRed(), (255 * 127 + 127) / 255);
    auto rgb = arttest::filled(juce::Image::RGB, 2, 1, juce::Colours::white);
    overCell(over, { 0, 0 }, rgb, { 0, 0 }, 2, 1);
    EXPECT_EQ(pixel(rgb, 0, 0), 0xffffffffu);
}

TEST_F(SpriteTest, LightIsAddedInLinearLightAndColouredLightsAreRefused)
{
    const Curve& curve = Store::get().curve();
    auto light = arttest::filled(juce::Image::ARGB, 4, 4, juce::Colour(0xff808080));
    auto target = arttest::filled(juce::Image::ARGB, 4, 4, juce::Colour(0xff202020));

    // White light of strength 1: each channel becomes toSrgb(L + toLinear(c)).
    auto white = target.createCopy();
    ASSERT_TRUE(addLight(curve, light, {}, white, {}, 4, 4, { 0xffff0000, 1.0f, 1.0f, 1.0f }));
    // 128 and 32 are the greys 0x80 and 0x20 of light and target. They are added as linear values
    // and turned back through a table indexed 0 to 16383; adding the bytes themselves would give
    // 160.
    const double L = curve.toLinear[128] + curve.toLinear[32];
    const auto expected = curve.toSrgb[(size_t) std::trunc(L * 16383 + 0.5)];
    EXPECT_EQ(white.getPixelAt(2, 2).getRed(), expected);
    // The glow is pure red, so blue rising as far as red shows that a third value of 1 turns its
    // light white.
    EXPECT_EQ(white.getPixelAt(2, 2).getBlue(), expected);

    // keep 0 pulls the lit pixel to the glow's hue; keep 1 leaves a grey pixel grey for a grey glow.
    auto hued = target.createCopy();
    addLight(curve, light, {}, hued, {}, 4, 4, { 0xffff0000, 1.0f, 0.0f, 0.0f });
    // The additive step gives (130, 32, 32); where the light dominates (t = 1) the pixel takes
    // the glow's pure hue at its own brightness.
    EXPECT_EQ(hued.getPixelAt(1, 1).getRed(), curve.toSrgb[(size_t) std::trunc((curve.toLinear[128] + curve.toLinear[32]) * 16383 + 0.5)]);
    EXPECT_EQ(hued.getPixelAt(1, 1).getGreen(), 0);
    EXPECT_EQ(hued.getPixelAt(1, 1).getBlue(), 0);
    auto grey = target.createCopy();
    addLight(curve, light, {}, grey, {}, 4, 4, { 0xffffffff, 1.0f, 0.0f, 0.0f });
    EXPECT_EQ(grey.getPixelAt(1, 1).getRed(), grey.getPixelAt(1, 1).getGreen());

    // A light with colour in it would be read from its blue byte only: refused, nothing changes.
    auto coloured = light.createCopy();
    // One pixel in the far corner, off by a single step of blue, is enough to refuse the whole
    // light, so the check has to come before any pixel is written.
    coloured.setPixelAt(3, 3, juce::Colour(0xff808081));
    auto untouched = target.createCopy();
    EXPECT_FALSE(addLight(curve, coloured, {}, untouched, {}, 4, 4, blue));
    EXPECT_EQ(pixel(untouched, 0, 0), 0xff202020u);
    // The result is also false when there is nothing to add: strength 0, no light image, or an
    // origin beyond the light's 4 by 4 pixels.
    EXPECT_FALSE(addLight(curve, light, {}, untouched, {}, 4, 4, { 0xffffffff, 0.0f, 0.0f, 1.0f }));
    EXPECT_FALSE(addLight(curve, {}, {}, untouched, {}, 4, 4, blue));
    EXPECT_FALSE(addLight(curve, light, { 9, 9 }, untouched, {}, 4, 4, blue)); // outside the light
}

TEST_F(SpriteTest, MemoKeepsTheLastFrameWhileTheNextIsMade)
{
    auto& store = Store::get();
    arttest::OnScreen knob(100, 100);
    KnobSprite memo;
    juce::Image canvas(juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g(canvas);
        memo.draw(g, knob, knob.getLocalBounds(), "beldeck", 40, 10, blue, { 50.0f, 50.0f }, 1.0f, 0.0f, true);
    }
    // On screen and nothing decoded yet: the placeholder disc, the painter waits, a job is queued.
    EXPECT_FALSE(memo.image.isValid());
    EXPECT_NE(canvas.getPixelAt(50, 50).getAlpha(), 0);
    // The finished job has to repaint the component by itself, as nothing else would make it draw
    // again and pick up the sprite.
    ASSERT_TRUE(arttest::pumpUntil([&] { return knob.peer().repaints > 0 && store.counts().queued == 0; }));
    {
        juce::Graphics g(canvas);
        memo.draw(g, knob, knob.getLocalBounds(), "beldeck", 40, 10, blue, { 50.0f, 50.0f }, 1.0f, 0.0f, true);
    }
    ASSERT_TRUE(memo.image.isValid());
    EXPECT_EQ(memo.key, "beldeck|40|60|10|ff6fd8ff:700:0:1000");
    // This handle shares the pixel data and keeps it alive through the trim, so the pointer
    // comparison below stays meaningful.
    const auto held = memo.image;
    // Masters gone (as when the last instance went): the next position must wait, and the memo
    // keeps showing the last frame.
    store.trim();
    {
        juce::Graphics g(canvas);
        memo.draw(g, knob, knob.getLocalBounds(), "beldeck", 40, 11, blue, { 50.0f, 50.0f }, 1.0f, 0.0f, false);
    }
    EXPECT_TRUE(memo.image.getPixelData() == held.getPixelData());
    EXPECT_EQ(memo.key, "beldeck|40|60|10|ff6fd8ff:700:0:1000");
    // Lets the request for position 11 finish before the knob goes out of scope, so that it is not
    // left for the next test.
    EXPECT_TRUE(arttest::pumpUntil([&] { return store.counts().queued == 0; }));
}

// Only the part of a sprite with non-zero pixels is blended; the knob must look exactly as a
// blend of the whole sprite, at full and at the disabled opacity, and follow a new frame.
TEST_F(SpriteTest, CroppedDrawGivesTheWholeSpritesPixels)
{
    auto sparse = arttest::filled(juce::Image::ARGB, 9, 7, juce::Colours::transparentBlack);
    EXPECT_TRUE(KnobSprite::usedArea(sparse).isEmpty());
    sparse.setPixelAt(2, 5, juce::Colour(0x80402010));
    {
        // Written as raw bytes because setPixelAt premultiplies, which would turn a colour of
        // alpha 0 into plain zero. Such a pixel still adds its colour when blended, so the used
        // area must count it: x 2 to 6 and y 1 to 5 give 5 by 5.
        const juce::Image::BitmapData data(sparse, juce::Image::BitmapData::readWrite);
        *reinterpret_cast<juce::uint32*>(data.getPixelPointer(6, 1)) = 0x00000001u; // alpha 0, not empty
    }
    EXPECT_EQ(KnobSprite::usedArea(sparse), juce::Rectangle<int>(2, 1, 5, 5));

    juce::Component off;
    off.setSize(100, 100);
    KnobSprite memo;
    // The gradient gives neighbouring pixels different values, so a sprite drawn one pixel off
    // would not go unnoticed.
    const auto backdrop = [] {
        auto image = arttest::filled(juce::Image::ARGB, 100, 100, juce::Colour(0xff203040));
        juce::Graphics g(image);
        g.setGradientFill(juce::ColourGradient(juce::Colours::orange, 0, 0, juce::Colours::navy, 100, 100, false));
        g.fillRect(10, 10, 80, 80);
        return image;
    };
    // One memo serves all four passes, so the crop found for position 10 must be replaced at
    // position 30 and still hold when only the opacity changes.
    for (const int position : { 10, 30 })
        for (const bool enabled : { true, false })
        {
            auto drawn = backdrop(), whole = backdrop();
            {
                juce::Graphics g(drawn);
                memo.draw(g, off, {}, "beldeck", 40, position, blue, { 50.0f, 50.0f }, 1.0f, 0.0f, enabled);
            }
            ASSERT_TRUE(memo.image.isValid());
            // Without a crop smaller than the sprite, the comparison below would prove nothing
            // about cropping.
            EXPECT_LT(memo.cropped.getWidth() * memo.cropped.getHeight(),
                      memo.image.getWidth() * memo.image.getHeight());
            {
                juce::Graphics g(whole);
                g.setOpacity(enabled ? 1.0f : 0.45f);
                // Centres the whole sprite as the memo must: a 60 pixel image around 50 starts at
                // 20.
                g.drawImageAt(memo.image, (int) std::lround(50.0f - memo.image.getWidth() / 2.0f),
                              (int) std::lround(50.0f - memo.image.getHeight() / 2.0f));
            }
            int differing = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x)
                    differing += pixel(drawn, x, y) != pixel(whole, x, y);
            EXPECT_EQ(differing, 0) << "position " << position << (enabled ? "" : ", disabled");
        }
}
