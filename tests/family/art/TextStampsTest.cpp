// Text drawn from stamps must look as the framework draws it, and a stamp must never be
// shown for anything but what it was made from.
#include "family/art/TextStamps.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace tamrel::family::art;

namespace
{
// The defaults are the reference line. Tests copy it and change one property, so a difference in
// the result can be put down to that property.
struct Line
{
    juce::String text = "Feedback 38 %";
    float height = 15.0f;
    juce::Colour colour { 0xffe8ecf1 };
    juce::Rectangle<float> area { 6.0f, 4.0f, 120.0f, 30.0f };
    juce::Justification justification = juce::Justification::centredLeft;
};

struct Target
{
    juce::Image::PixelFormat format = juce::Image::ARGB;
    float scale = 2.0f;
    juce::Point<int> origin { 3, 5 }; // logical, as a child's position
};

// Draws one line on an opaque background, through the stamps or directly by the framework. All
// else is the same on both paths, so any differing pixel comes from the text. The software image
// type keeps both paths on the same renderer.
juce::Image paint(const Target& t, const Line& line, bool stamped)
{
    juce::Image image(t.format, 300, 120, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff1d2127));
    // The scale goes in before the origin, so the origin is scaled too: { 3, 5 } at scale 2 lands
    // on device pixel (6, 10).
    g.addTransform(juce::AffineTransform::scale(t.scale));
    g.setOrigin(t.origin);
    const juce::Font font(line.height);
    if (stamped)
        drawTextLine(g, font, line.colour, line.text, line.area, line.justification);
    else
    {
        g.setFont(font);
        g.setColour(line.colour);
        g.drawText(line.text, line.area, line.justification, false);
    }
    return image;
}

// The largest difference in any channel, and how many pixels differ at all.
std::pair<int, int> difference(const juce::Image& a, const juce::Image& b)
{
    // Size and pixel stride are taken from the first image and used for both, so the two must have
    // the same size and format.
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly), db(b, juce::Image::BitmapData::readOnly);
    int most = 0, count = 0;
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
        {
            // The largest difference among the bytes of this pixel. A pixel counts once below,
            // however many of its channels differ.
            int d = 0;
            for (int c = 0; c < da.pixelStride; ++c)
                d = std::max(d, std::abs(da.getPixelPointer(x, y)[c] - db.getPixelPointer(x, y)[c]));
            most = std::max(most, d);
            count += d > 0 ? 1 : 0;
        }
    return { most, count };
}

// How many pixels the text touched. The background must be painted with the same target, or the
// whole image would count as ink.
int inked(const juce::Image& a, const juce::Image& background)
{
    return difference(a, background).second;
}
} // namespace

// Where glyphs' soft edges overlap, a stamp blends them once where the framework blends them
// one after the other: the rounding may differ by one level there, nowhere else.
TEST(TextStampsTest, StampedTextLooksAsTheFrameworkDrawsIt)
{
    // The stamps are shared by the process. Clearing them makes the stamped paints below start
    // from no stamp another test left.
    TextStamps::get().clear();
    struct Case
    {
        Target target;
        Line line;
    };
    Line centred;
    centred.justification = juce::Justification::centred;
    centred.colour = juce::Colour(0xbd7a828e);
    Line wide;
    wide.text = "Ping-pong  Mid/Side";
    wide.area = { 0.5f, 2.25f, 40.0f, 24.0f }; // narrower than the text, which runs past it
    for (const auto& c : { Case { Target { juce::Image::ARGB, 1.0f, { 0, 0 } }, Line {} },
                           Case { Target { juce::Image::ARGB, 2.0f, { 3, 5 } }, centred },
                           Case { Target { juce::Image::RGB, 2.0f, { 1, 2 } }, wide },
                           Case { Target { juce::Image::ARGB, 1.5f, { 2, 4 } }, centred } })
    {
        const auto direct = paint(c.target, c.line, false);
        const auto stamped = paint(c.target, c.line, true);
        const auto [most, count] = difference(stamped, direct);
        // The same target with empty text gives the bare background, so what differs from it is
        // the text alone.
        const int ink = inked(direct, paint(c.target, Line { "" }, false));
        // Two blank images would also compare as equal. This makes sure there is text to compare.
        EXPECT_GT(ink, 50);
        EXPECT_LE(most, 1) << c.line.text << " at " << c.target.scale;
        // At most one inked pixel in twenty may differ: with 400 inked pixels, 20 may be off by
        // one level and a 21st fails.
        EXPECT_LE(count * 20, ink) << c.line.text << " at " << c.target.scale;
    }
}

TEST(TextStampsTest, AStampIsNeverShownForAnythingElse)
{
    auto& stamps = TextStamps::get();
    stamps.clear();
    const Target target;
    const Line line;
    const auto first = paint(target, line, true);
    // Counts stamps made so far. It must stay put when a stamp is used again and rise by one for
    // each new one.
    const auto made = stamps.made();
    EXPECT_EQ(difference(paint(target, line, true), first).first, 0);
    EXPECT_EQ(stamps.made(), made) << "the same line is drawn from its stamp";

    struct Change
    {
        const char* what;
        Target target;
        Line line;
    };
    const auto with = [&](auto edit) {
        Line l = line;
        edit(l);
        return l;
    };
    // Each entry differs from the first paint in one respect. The small moves matter most: 0.25
    // logical pixels at scale 2 is half a device pixel, which changes the soft edges, and origin 4
    // instead of 3 moves the text by two whole device pixels.
    const Change changes[] = {
        { "text", target, with([](Line& l) { l.text = "Feedback 39 %"; }) },
        { "colour", target, with([](Line& l) { l.colour = juce::Colour(0xff6fd8ff); }) },
        { "alpha", target, with([](Line& l) { l.colour = l.colour.withAlpha((juce::uint8) 0x66); }) },
        { "font", target, with([](Line& l) { l.height = 16.0f; }) },
        { "place", target, with([](Line& l) { l.area = l.area.translated(0.25f, 0.0f); }) },
        { "justification", target, with([](Line& l) { l.justification = juce::Justification::centred; }) },
        { "scale", Target { juce::Image::ARGB, 1.0f, { 3, 5 } }, line },
        { "device origin", Target { juce::Image::ARGB, 2.0f, { 4, 5 } }, line },
    };
    for (const auto& c : changes)
    {
        const auto direct = paint(c.target, c.line, false);
        const auto stamped = paint(c.target, c.line, true);
        // Had an old stamp been shown, the result would differ from the direct drawing by far more
        // than rounding.
        EXPECT_LE(difference(stamped, direct).first, 1) << c.what;
        // Shows that the change is visible at all. Otherwise the check above would pass even with
        // the old stamp.
        EXPECT_GT(difference(stamped, first).second, 0) << c.what;
    }
    // Every change made exactly one stamp. A lower number would mean that some property is not
    // part of what tells stamps apart.
    EXPECT_EQ(stamps.made(), made + std::size(changes));
}

TEST(TextStampsTest, AnOriginBetweenPixelsIsDrawnDirectly)
{
    TextStamps::get().clear();
    const Target between { juce::Image::ARGB, 1.5f, { 1, 0 } }; // device origin 1.5
    const Line line;
    // Here the match must be exact, without the one level allowed for stamps, as both paints take
    // the framework's path.
    EXPECT_EQ(difference(paint(between, line, true), paint(between, line, false)).first, 0);
    // The cache was cleared above, so a size of zero shows that no stamp was kept for this line.
    EXPECT_EQ(TextStamps::get().size(), 0u);
}

TEST(TextStampsTest, TheLeastRecentlyUsedGoFirst)
{
    auto& stamps = TextStamps::get();
    stamps.clear();
    const Target target;
    Line recent;
    recent.text = "kept";
    // Twice as many distinct texts as the cache holds, so old stamps must be dropped. The recent
    // line is painted after each new one and so is never the least recently used.
    for (size_t i = 0; i < TextStamps::limit * 2; ++i)
    {
        Line l;
        l.text = juce::String((int) i);
        paint(target, l, true);
        paint(target, recent, true);
        ASSERT_LE(stamps.size(), TextStamps::limit);
    }
    const auto made = stamps.made();
    paint(target, recent, true);
    // Nothing new was made, so the recent line kept its stamp through the whole flood.
    EXPECT_EQ(stamps.made(), made);
}

// A kept width is the width of that text in that font: each line below, asked again after all
// the others (and after a flood that starts the memo afresh), gives what a new layout gives.
TEST(TextStampsTest, AKeptWidthIsThatOfItsTextAndFont)
{
    auto& stamps = TextStamps::get();
    stamps.clear();
    // The reference width, from a fresh layout each time. The arguments 0 and -1 take in all
    // glyphs, and true counts white space, without which "38 % " would measure the same as "38 %".
    const auto laidOut = [](const juce::Font& font, const juce::String& text) {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, text, 0.0f, 0.0f);
        return glyphs.getBoundingBox(0, -1, true).getWidth();
    };
    const juce::Font plain(15.0f);
    struct Case
    {
        juce::String text;
        juce::Font font;
    };
    // The first five share one text and differ only in the font, so a memo that ignored part of
    // the font would return the width of a neighbour. The empty text has no glyphs to measure and
    // must work too.
    const Case cases[] = {
        { "38 %", plain },
        { "38 %", juce::Font(30.0f) },                                        // height
        { "38 %", plain.withExtraKerningFactor(0.1f) },                       // tracking
        { "38 %", plain.boldened() },                                         // style
        { "38 %", juce::Font(juce::Font::getDefaultMonospacedFontName(), 15.0f, 0) }, // typeface
        { "38 % ", plain },                                                   // a trailing space
        { "1.25 s", plain },
        { "", plain },
    };
    // The second pass asks for each width after all the others have been measured, so a mix-up
    // between entries shows.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& c : cases)
            EXPECT_FLOAT_EQ(lineWidthOf(c.font, c.text), laidOut(c.font, c.text)) << c.text << " pass " << pass;
    for (size_t i = 0; i < TextStamps::limit * 3; ++i)
        lineWidthOf(plain, juce::String((int) i));
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(lineWidthOf(c.font, c.text), laidOut(c.font, c.text)) << c.text << " after a flood";
    // Guards the comparisons above: if the fonts gave equal widths, confusing them would go
    // unnoticed.
    EXPECT_GT(lineWidthOf(juce::Font(30.0f), "38 %"), lineWidthOf(plain, "38 %"));
}
