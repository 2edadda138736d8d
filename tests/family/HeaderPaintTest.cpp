/*
 * Renders headers off screen and checks their pixels: title, words, the preset box's seat, the
 * options bay and the scale. A test takes the spec from plain(), sizes the header with fitWidth(),
 * finds its spots through getGeometry() or fixed numbers and looks at them with strongest(), where
 * an alpha of 0 means that nothing was drawn. Hover and press are set on the caps before a new
 * render, without a mouse. The lamp and the update cue are checked mainly by the values the header
 * reports, not by pixels.
 */
#include "family/Header.h"

#include "tests/family/art/ProductDeck.h"
#include "family/art/Store.h"
#include "tests/family/art/ArtTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using tamrel::family::Header;
using tamrel::family::Theme;

class HeaderPaint : public ::testing::Test
{
protected:
    // Runs before each test, but a header uses product art only if its spec names an art set, as
    // the bay test does.
    void SetUp() override { arttest::attachProductDeck(); }

    // Pixel positions match header units only while both fitWidth() and this render use a scale of
    // 1. The fixed coordinates in the tests rely on that.
    static juce::Image render(Header& header, float scale = 1.0f)
    {
        return header.createComponentSnapshot(header.getLocalBounds(), true, scale);
    }

    // The strongest pixel in an area: what was drawn there, if anything.
    static juce::Colour strongest(const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::Colour best(0x00000000);
        // Clipped to the picture. An area wholly outside gives alpha 0 as well, so a misplaced
        // area would pass a check for nothing drawn.
        area = area.getIntersection(image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt(x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt(x, y);
        return best;
    }

    // The area is neither clipped nor checked here: it must not be empty, since the sum is divided
    // by its width and height.
    static float meanBrightness(const juce::Image& image, juce::Rectangle<int> area)
    {
        float sum = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += image.getPixelAt(x, y).getBrightness();
        return sum / (float) area.getWidth() / (float) area.getHeight();
    }
};

Header::Spec plain()
{
    Header::Spec spec;
    spec.title = "PLAIN";
    // Undo and Redo follow these three words in the geometry, so Undo is item 3. P is painted, so
    // the header leaves its text to the art.
    spec.words = { { "A", "", 796, 28, 0, false, 0 }, { "B", "", 824, 28, 0, false, 0 }, { "P", "", 700, 30, 0, true, 0 } };
    spec.grouping = Header::Grouping::ruled;
    spec.layout.width = 1240.0f;
    // The pits sit 22 right of the bay's left edge at 1186, the middle of a bay 44 wide.
    spec.layout.pitsX = 1208.0f;
    spec.layout.bayX = 1186.0f;
    return spec;
}

TEST_F(HeaderPaint, ATitlePainterReplacesTheHeadersOwnTitle)
{
    auto spec = plain();
    std::vector<float> scales;
    spec.titleEnd = 298.0f;
    spec.paintTitle = [&](juce::Graphics&, float s) { scales.push_back(s); };
    Header painted({}, spec);
    // 1860 is 1240 at scale 1.5, and the painter must be handed that same 1.5.
    painted.fitWidth(1860, 1.5f);
    const auto withPainter = render(painted);
    EXPECT_EQ(scales, (std::vector<float> { 1.5f }));
    // In pixels: 72 is the height of 48 at scale 1.5, and 440 ends before the arrows, which start
    // at 322 * 1.5 = 483.
    EXPECT_EQ(strongest(withPainter, { 0, 0, 440, 72 }).getAlpha(), 0); // no logo, rule or title

    Header own({}, plain());
    own.fitWidth(1240, 1.0f);
    const auto image = render(own);
    EXPECT_GT(strongest(image, { 16, 12, 110, 24 }).getAlpha(), 128); // the logo
    EXPECT_GT(strongest(image, { 128, 14, 1, 20 }).getAlpha(), 0);     // the rule
    EXPECT_GT(strongest(image, { 144, 12, 60, 24 }).getAlpha(), 128); // the title
}

TEST_F(HeaderPaint, WordsLightWithTheirBarAndADisabledUndoIsMuted)
{
    Header header({}, plain());
    header.fitWidth(1240, 1.0f);
    header.lightWord(1);
    const auto image = render(header);
    const auto& g = header.getGeometry();

    const int bx = (int) std::lround(g.items[1].x);
    // The bar is centred on the word, 11 below the middle line at 24. The same row under A is
    // checked next and must be empty.
    EXPECT_EQ(image.getPixelAt(bx, 24 + 11).getARGB(), Theme {}.accent.getARGB()); // B's bar
    EXPECT_EQ(strongest(image, { (int) std::lround(g.items[0].x) - 10, 35, 20, 2 }).getAlpha(), 0); // A has none

    // Undo disabled: the muted ink at 0xbd at most, no bar under it.
    const auto& undo = g.items[3];
    // Rows 12 to 31 hold the text and end above the bar's rows, which are checked apart.
    const auto ink = strongest(image, { (int) undo.left, 12, (int) (undo.right - undo.left), 20 });
    EXPECT_GT(ink.getAlpha(), 0);
    EXPECT_LE(ink.getAlpha(), 0xbd);
    EXPECT_EQ(strongest(image, { (int) undo.left, 35, (int) (undo.right - undo.left), 3 }).getAlpha(), 0);

    // A painted word is not drawn by the header's word loop.
    EXPECT_EQ(strongest(image, { (int) g.items[2].left, 10, (int) (g.items[2].right - g.items[2].left), 28 }).getAlpha(), 0);
}

TEST_F(HeaderPaint, TheSeatShowsOnlyWhileThePresetBoxIsHovered)
{
    Header header({}, plain()); // no art set: the sheen form
    header.fitWidth(1240, 1.0f);
    header.setPresetName("Tape Room");
    // The name starts at 322 + 36 = 358, so columns 351 to 353 lie left of it and can only show
    // the seat.
    const juce::Rectangle<int> seatEdge(322 + 36 - 7, 13, 3, 22); // left of the name, inside the seat

    EXPECT_EQ(strongest(render(header), seatEdge).getAlpha(), 0);
    header.presets()->setState(juce::Button::buttonOver);
    const auto hovered = strongest(render(header), seatEdge);
    EXPECT_GT(hovered.getAlpha(), 0);
    // The sheen is very faint, at most 14 of 255, so a check for a strong pixel would miss it.
    EXPECT_LE(hovered.getAlpha(), 14);
    header.presets()->setState(juce::Button::buttonDown);
    EXPECT_EQ(strongest(render(header), seatEdge).getAlpha(), 0);
}

TEST_F(HeaderPaint, TheOptionsBayLiftsThePitsOrDrawsThreeDots)
{
    { // No header entry: three dots at the pits.
        Header header({}, plain());
        header.fitWidth(1240, 1.0f);
        const auto image = render(header);
        // Three dots, 8 apart around the pits at 1208. The pixel at 1204 lies halfway between two
        // of them and must be empty.
        for (int x : { 1200, 1208, 1216 })
            EXPECT_GT(image.getPixelAt(x, 24).getAlpha(), 200) << x;
        EXPECT_EQ(image.getPixelAt(1204, 24).getAlpha(), 0);
    }
    { // The product's deck: nothing at rest, the pits re-rendered while hovered.
        auto spec = plain();
        spec.artSet = "beldeck";
        Header header({}, spec);
        header.fitWidth(1240, 1.0f);
        // A square of 6 around the middle pit, with its centre at 1208, 24.
        const juce::Rectangle<int> pit(1205, 21, 6, 6);
        EXPECT_EQ(strongest(render(header), pit).getAlpha(), 0);
        header.options()->setState(juce::Button::buttonOver);
        const auto hovered = render(header);
        EXPECT_EQ(strongest(hovered, pit).getAlpha(), 255);
        header.options()->setState(juce::Button::buttonDown);
        const auto pressed = render(header);
        EXPECT_EQ(strongest(pressed, pit).getAlpha(), 255);
        // Both states cover the pit fully, so only the brightness tells pressed from hovered.
        EXPECT_LT(meanBrightness(pressed, pit), meanBrightness(hovered, pit));
    }
}

TEST_F(HeaderPaint, TheLampIsDimUntilAnUpdateShows)
{
    Header header({}, plain());
    header.fitWidth(1240, 1.0f);
    // A copy, so it still describes the lamp at scale 1 when the key is compared with that of
    // scale 2.
    auto ask = header.lampAsk(1.0f);
    EXPECT_EQ(ask.size, 20); // the family lamp, 20 wide at radius 3.6, read as a width
    EXPECT_FLOAT_EQ(ask.glow.strength, Theme {}.lampDim);
    EXPECT_FLOAT_EQ(ask.glow.keep, 1.0f);
    EXPECT_EQ(header.lampAsk(2.0f).size, 40);
    EXPECT_NE(header.lampKey(ask), header.lampKey(header.lampAsk(2.0f)));

    // No cue: the lamp alone, 12 left of the bay.
    EXPECT_FLOAT_EQ(header.getGeometry().cueLeft + 5.1f, 1186.0f - 12.0f);
    EXPECT_FALSE(header.update()->isVisible());
    // Redo is the last item. Its right edge without a cue is kept to compare with later.
    const float redoRight = header.getGeometry().items.back().right;

    header.setUpdateCue("1.2.0");
    EXPECT_EQ(header.cueWords(), "Update 1.2.0");
    EXPECT_FLOAT_EQ(header.lampAsk(1.0f).glow.strength, Theme {}.lampLit);
    EXPECT_TRUE(header.update()->isVisible());
    // The words make room for the cue.
    EXPECT_LT(header.getGeometry().items.back().right, redoRight - 40.0f);
    // The row ends at least 8 left of the cue. The 0.001 allows for float rounding.
    EXPECT_LE(header.getGeometry().items.back().right, header.getGeometry().cueLeft - 8.0f + 0.001f);
    int opened = 0;
    header.onUpdate = [&] { ++opened; };
    header.update()->onClick();
    EXPECT_EQ(opened, 1);

    // Warm, saturated accents keep less of their glow.
    Theme warm;
    warm.accent = juce::Colour(0xffe8323c);
    Header red(warm, plain());
    // The default accent keeps all of its glow, a factor of 1, while this red gets the theme's
    // lower factor.
    EXPECT_FLOAT_EQ(red.lampAsk(1.0f).glow.keep, warm.lampWarmKeep);

    header.setUpdateCue({});
    EXPECT_TRUE(header.cueWords().isEmpty());
    // Clearing the version gives the room back, and the row returns to exactly where it was.
    EXPECT_FLOAT_EQ(header.getGeometry().items.back().right, redoRight);
}

TEST_F(HeaderPaint, TheShortCueWhenThePresetNameWouldBeSqueezed)
{
    auto spec = plain();
    // The bay keeps its distance of 54 from the right edge, as in 1240 - 1186, so only the room
    // for the row shrinks.
    spec.layout.width = 760.0f; // little room left of the words
    spec.layout.bayX = 706.0f;
    Header header({}, spec);
    header.setUpdateCue("10.20.30");
    // The version is dropped and the word alone stays. The full cue would read "Update 10.20.30".
    EXPECT_EQ(header.cueWords(), "Update");
    EXPECT_TRUE(header.getGeometry().cueShort);
}

TEST_F(HeaderPaint, PaintsAtAnyScale)
{
    Header header({}, plain());
    // A scale of about 0.81, which the render scales below multiply, so positions fall between
    // whole pixels.
    header.fitWidth(1000, 1000.0f / 1240.0f);
    // With a cue set, the lamp and its words are part of each render too.
    header.setUpdateCue("1.2.0");
    for (float scale : { 0.5f, 1.0f, 2.0f })
        EXPECT_TRUE(render(header, scale).isValid());
}

} // namespace
