#include "family/Key.h"

#include "tests/family/art/ArtTestSupport.h"
#include "tests/loomkit/ui/ParameterControlTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using tamrel::family::Key;
using tamrel::family::KeyWord;
using tamrel::family::Theme;
using tamrel::family::detail::DeckPart;

namespace
{

// A deck of 1240 x 840 frame units with a full key, a key without lights or a pressed crop,
// and a region without key faces.
void attachKeySet()
{
    static const bool attached = []
    {
        arttest::FakeTables::attach("keyset", { { "contract.json", R"({"frame": [1240, 840], "deck": "deck", "regions": {
            "full": {"type": "key", "rect": [100, 200, 80, 40], "keys": [[110, 205, 60, 29]],
                     "states": ["", "full_down"], "lights": [{"file": "full_l", "rect": [112, 207, 8, 8]}]},
            "bare": {"type": "key", "rect": [300, 200, 80, 40], "keys": [[310, 205, 60, 29]]},
            "faceless": {"type": "key", "rect": [500, 200, 80, 40]}}})" } });
        return true;
    }();
    (void) attached;
}

void expectNear(juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    EXPECT_NEAR(a.getX(), b.getX(), 1e-4);
    EXPECT_NEAR(a.getY(), b.getY(), 1e-4);
    EXPECT_NEAR(a.getWidth(), b.getWidth(), 1e-4);
    EXPECT_NEAR(a.getHeight(), b.getHeight(), 1e-4);
}

struct KeyFixture : ::testing::Test
{
    KeyFixture() { attachKeySet(); }

    std::unique_ptr<Key> make(const juce::String& region, bool toggles, juce::Rectangle<int> deck = { 0, 0, 1240, 840 })
    {
        auto key = std::make_unique<Key>("Noise", Theme(), "keyset", region, toggles);
        key->setBounds(key->placeOn(deck));
        key->setVisible(true);
        return key;
    }
};

TEST_F(KeyFixture, PlaceOnGrowsTheRegionByOneFrameUnit)
{
    struct Case
    {
        juce::Rectangle<int> deck;
        juce::Rectangle<int> expected;
        float scale;
    };
    for (const auto& c : { Case { { 0, 0, 1240, 840 }, { 99, 199, 82, 42 }, 1.0f },
                           Case { { 10, 20, 2480, 1680 }, { 208, 418, 164, 84 }, 2.0f },
                           // 1.3 deck pixels per unit: L = 128.7, R = 235.3 -> 128 .. 236
                           Case { { 0, 0, 1612, 1092 }, { 128, 258, 108, 56 }, 1.3f } })
    {
        DeckPart part(Theme(), "keyset", "full");
        EXPECT_EQ(part.placeOn(c.deck), c.expected);
        EXPECT_FLOAT_EQ(part.scale, c.scale);
        EXPECT_EQ(part.deck, c.deck);
    }
    DeckPart unknownRegion(Theme(), "keyset", "nothing");
    EXPECT_TRUE(unknownRegion.placeOn({ 0, 0, 2480, 1680 }).isEmpty());
    EXPECT_FLOAT_EQ(unknownRegion.scale, 2.0f);
    DeckPart unknownSet(Theme(), "no such set", "full");
    EXPECT_TRUE(unknownSet.placeOn({ 0, 0, 2480, 1680 }).isEmpty());
    EXPECT_FLOAT_EQ(unknownSet.scale, 1.0f);
}

TEST_F(KeyFixture, HitAreaIsTheFaceGrownByTwoUnits)
{
    auto key = make("full", true, { 0, 0, 2480, 1680 });
    // Bounds start at (198, 398); the face (110, 205, 60, 29) grown by 2 units is 216..344 x 406..472
    // in deck pixels, so 18..146 x 8..74 in the key.
    struct Case
    {
        int x, y;
        bool hit;
    };
    for (const auto& c : { Case { 18, 8, true }, Case { 17, 8, false }, Case { 18, 7, false }, Case { 145, 73, true },
                           Case { 146, 50, false }, Case { 50, 74, false }, Case { 2, 2, false } })
    {
        SCOPED_TRACE(c.x * 1000 + c.y);
        EXPECT_EQ(key->hitTest(c.x, c.y), c.hit);
    }
    EXPECT_FALSE(make("faceless", true)->hitTest(20, 20));
}

TEST_F(KeyFixture, LatchingAndMomentaryKeys)
{
    auto latching = make("full", true);
    controltest::Pointer p(*latching);
    p.down({ 40.0f, 20.0f });
    p.up({ 40.0f, 20.0f });
    EXPECT_TRUE(latching->getToggleState());
    p.down({ 40.0f, 20.0f });
    p.up({ 40.0f, 20.0f });
    EXPECT_FALSE(latching->getToggleState());

    auto momentary = make("full", false);
    int clicks = 0;
    momentary->onClick = [&] { ++clicks; };
    controltest::Pointer m(*momentary);
    m.down({ 40.0f, 20.0f });
    EXPECT_TRUE(momentary->isDown());
    m.up({ 40.0f, 20.0f });
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(momentary->getToggleState());
}

TEST_F(KeyFixture, PopupClicksNeverToggle)
{
    auto key = make("full", true);
    int clicks = 0;
    key->onClick = [&] { ++clicks; };
    controltest::Pointer p(*key);
    p.down({ 40.0f, 20.0f }, controltest::right); // no callback: nothing at all
    p.up({ 40.0f, 20.0f }, controltest::right);
    EXPECT_FALSE(key->getToggleState());
    EXPECT_FALSE(key->isDown());

    int popups = 0;
    key->onPopupClick = [&](juce::Component& c, const juce::MouseEvent& e)
    {
        EXPECT_EQ(&c, key.get());
        EXPECT_TRUE(e.mods.isRightButtonDown());
        ++popups;
    };
    p.down({ 40.0f, 20.0f }, controltest::right);
    p.drag({ 42.0f, 20.0f }, controltest::right);
    p.up({ 40.0f, 20.0f }, controltest::right);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(key->getToggleState());

    // The callback may delete the key.
    key->onPopupClick = [&](juce::Component&, const juce::MouseEvent&) { key.reset(); };
    p.down({ 40.0f, 20.0f }, controltest::right);
    EXPECT_EQ(key, nullptr);
}

TEST_F(KeyFixture, LookForEachState)
{
    auto key = make("full", true);
    const auto* full = key->regionInfo();
    ASSERT_NE(full, nullptr);

    auto rest = key->lookFor(*full, false, false);
    EXPECT_TRUE(rest.state.isEmpty());
    EXPECT_TRUE(rest.lits.empty());
    EXPECT_TRUE(rest.lifts.empty());
    EXPECT_EQ(rest.wordCentre, juce::Point<float>(140.0f, 216.5f));

    auto hover = key->lookFor(*full, true, false);
    ASSERT_EQ(hover.lifts.size(), 1u);
    expectNear(hover.lifts[0].area, { 114.2f, 209.2f, 51.6f, 20.6f });
    EXPECT_FLOAT_EQ(hover.lifts[0].radius, 0.5f);
    EXPECT_FLOAT_EQ(hover.lifts[0].gain, 1.85f);
    EXPECT_TRUE(hover.state.isEmpty());

    auto down = key->lookFor(*full, true, true);
    ASSERT_EQ(down.lifts.size(), 1u);
    expectNear(down.lifts[0].area, { 111.8f, 206.8f, 56.4f, 25.4f });
    EXPECT_FLOAT_EQ(down.lifts[0].radius, 2.2f);
    EXPECT_FLOAT_EQ(down.lifts[0].gain, 0.35f);
    EXPECT_EQ(down.state, "full_down");

    key->setToggleState(true, juce::dontSendNotification);
    auto lit = key->lookFor(*full, false, false);
    ASSERT_EQ(lit.lits.size(), 1u);
    EXPECT_EQ(lit.lits[0].name, "full_l");
    EXPECT_EQ(lit.lits[0].glow.colour, 0xff7ed4e6u);
    EXPECT_FLOAT_EQ(lit.lits[0].glow.strength, 0.92f);
    EXPECT_EQ(lit.state, "full_down");

    // The lit override wins over the toggle state.
    key->litOverride = false;
    EXPECT_TRUE(key->lookFor(*full, false, false).lits.empty());
    key->litOverride = true;
    key->setToggleState(false, juce::dontSendNotification);
    EXPECT_EQ(key->lookFor(*full, false, false).lits.size(), 1u);

    // A disabled key has no lifts.
    key->setEnabled(false);
    EXPECT_TRUE(key->lookFor(*full, true, true).lifts.empty());

    // Without lights or a second state: no light and no pressed crop, but the lift stays.
    auto bare = make("bare", true);
    bare->setToggleState(true, juce::dontSendNotification);
    auto bareDown = bare->lookFor(*bare->regionInfo(), true, true);
    EXPECT_TRUE(bareDown.lits.empty());
    EXPECT_TRUE(bareDown.state.isEmpty());
    EXPECT_EQ(bareDown.lifts.size(), 1u);
}

TEST(DeckPartInk, WordInks)
{
    DeckPart part(Theme(), "keyset", "full");
    const Theme theme;
    KeyWord plain, accented;
    accented.accentWhenLit = true;
    const juce::Colour accent(0xffe05020);
    auto accentTheme = theme;
    accentTheme.accent = accent;

    struct Case
    {
        bool lit, active, down;
        const KeyWord* word;
        juce::Colour expected;
    };
    const Case cases[] = {
        { false, false, false, &plain, theme.textSecondary },
        { false, true, false, &plain, theme.text },
        { true, false, false, &plain, theme.text },
        { true, true, false, &plain, juce::Colour(0xffffffff) },
        { false, false, true, &plain, theme.textSecondary.interpolatedWith(theme.text, 0.5f) },
        { true, true, true, &plain, theme.textSecondary.interpolatedWith(theme.text, 0.5f) },
        { true, false, false, &accented, accentTheme.updateInk(false, false) },
        { true, true, false, &accented, accentTheme.updateInk(true, false) },
        { true, true, true, &accented, accentTheme.updateInk(true, true) },
        { false, true, false, &accented, theme.text },
    };
    for (const auto& c : cases)
        EXPECT_EQ(part.wordInk(c.lit, c.active, c.down, *c.word, accent).getARGB(), c.expected.getARGB());

    EXPECT_EQ(theme.muted.withAlpha((juce::uint8) juce::roundToInt(255 * theme.disabledAlpha)).getARGB(), 0xbd7a828eu);
}

TEST(DeckPartInk, PressedWordsSinkAtLeastOnePhysicalPixel)
{
    struct Case
    {
        float scale, physical, sink;
    };
    for (const auto& c : { Case { 1.0f, 1.0f, 1.0f }, Case { 0.4f, 1.0f, 1.0f }, Case { 1.0f, 2.0f, 1.0f },
                           Case { 0.3f, 2.0f, 0.5f }, Case { 1.6f, 1.0f, 2.0f }, Case { 1.25f, 2.0f, 1.5f },
                           Case { 1.0f, 1.5f, 1.0f / 1.5f * 2.0f }, Case { 2.0f, 0.5f, 2.0f } })
    {
        const float s = DeckPart::sink(c.scale, c.physical);
        EXPECT_FLOAT_EQ(s, c.sink);
        EXPECT_GE(s * std::max(1.0f, c.physical), 1.0f);
    }
}

// The top row with ink in an image, or -1.
int firstInkRow(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 40)
                return y;
    return -1;
}

TEST_F(KeyFixture, PressedWordRendersLowerAndTheFocusRingShows)
{
    for (float p : { 1.0f, 2.0f })
    {
        SCOPED_TRACE(p);
        auto key = make("full", false);
        const auto render = [&](bool down, bool focus)
        {
            if (focus)
                key->getProperties().set("lkForceFocus", true);
            else
                key->getProperties().remove("lkForceFocus");
            juce::Image image(juce::Image::ARGB, juce::roundToInt(key->getWidth() * p), juce::roundToInt(key->getHeight() * p), true);
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(p));
            key->paintButton(g, false, down);
            return image;
        };
        const int rest = firstInkRow(render(false, false));
        const int pressed = firstInkRow(render(true, false));
        ASSERT_GE(rest, 0);
        EXPECT_GE(pressed - rest, 1);

        // The focus ring starts 3 units inside the face: (110 + 3 - 99, 205 + 3 - 199) = (14, 9).
        const auto focused = render(false, true);
        EXPECT_GT(focused.getPixelAt(juce::roundToInt(40 * p), juce::roundToInt(9 * p)).getAlpha(), 60);
        EXPECT_EQ(render(false, false).getPixelAt(juce::roundToInt(40 * p), juce::roundToInt(9 * p)).getAlpha(), 0);
    }
}

} // namespace
