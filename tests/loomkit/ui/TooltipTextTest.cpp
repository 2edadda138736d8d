/*
 * Follows tooltip text from the raw string to the painted card. splitTip cuts a raw tip into
 * title, body, detail and hint; cardTextOf packs such parts into one marked string, and partsOf
 * reads either form back. makeTooltipLayout sets the parts as lines, fitTextWidth picks the width
 * to wrap them at, and the look-and-feel adds padding, places the card and draws it. The layout
 * tests measure real fonts, so they compare results with each other more than with fixed numbers.
 */
#include "loomkit/ui/TooltipCardLookAndFeel.h"
#include "loomkit/ui/TooltipText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loomkit::ui;
using detail::TipParts;

namespace loomkit::ui::detail
{
// The test framework finds this by argument-dependent lookup, so it has to stay in the namespace
// of TipParts; elsewhere a failure would not print the parts.
void PrintTo(const TipParts& p, std::ostream* os)
{
    *os << "{" << p.title << " | " << p.body << " | " << p.detail << " | " << p.hint << "}";
}
} // namespace loomkit::ui::detail

namespace
{

// Text beyond ASCII has to come in this way, because juce::String's constructor from a plain char
// pointer expects ASCII.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

const juce::String nbsp = utf8("\xc2\xa0");
const juce::String joiner = utf8("\xe2\x81\xa0");
const juce::String emDash = utf8(" \xe2\x80\x94 ");

// Fonts need the framework initialised; nothing here needs a display.
class TooltipLayoutTest : public ::testing::Test
{
protected:
    // Declared before style, so it is built first and destroyed last.
    juce::ScopedJuceInitialiser_GUI gui;
    TooltipStyle style;
};

} // namespace

TEST(TooltipText, SplitTipFindsTitleBodyAndDetail)
{
    struct Case
    {
        juce::String raw;
        TipParts parts;
    };
    // 48 letters put the separator at index 48, too far along for the text before it to count as a
    // title.
    const juce::String longName(juce::String::repeatedString("n", 48));
    // An em dash ends a title in any case of letters, while a spaced hyphen does so after capitals
    // only: "FREEZE" and "A/B 2" are titles, "Freeze" is not, and "12" has no letter. The detail
    // is a last sentence without a full stop. It is lifted out of its own line, so in the tap
    // tempo tip the third line joins the body. A body gets a capital when a title was taken off in
    // front of it; without a title it stays as written.
    const Case cases[] = {
        { "Mix" + emDash + "dry is preserved to 50 %, wet reaches unity from 50 % (send-friendly). Double-click resets",
          { "Mix", "Dry is preserved to 50 %, wet reaches unity from 50 % (send-friendly).", "Double-click resets", "" } },
        { "  Feedback" + emDash + "how much returns.  ", { "Feedback", "How much returns.", "", "" } },
        { "FREEZE - holds the repeats. Click toggles", { "FREEZE", "Holds the repeats.", "Click toggles", "" } },
        { "Freeze - holds the repeats", { "", "Freeze - holds the repeats", "", "" } },
        { "A/B 2 - second slot", { "A/B 2", "Second slot", "", "" } },
        { "12 - 14", { "", "12 - 14", "", "" } },
        { "Tap tempo\nTap twice. Hold to reset\nThird line", { "Tap tempo", "Tap twice.\nThird line", "Hold to reset", "" } },
        { "no title here. but a detail", { "", "no title here.", "But a detail", "" } },
        { "Ends with a full stop. ", { "", "Ends with a full stop.", "", "" } },
        { "", {} },
        // A separator after character 47 is not a title, nor one after a line feed.
        { longName + emDash + "body", { "", longName + emDash + "body", "", "" } },
        { "Line one\nName" + emDash + "body", { "Line one", "Name" + emDash + "body", "", "" } },
        // A first line of 41 characters is no title.
        { juce::String::repeatedString("x", 41) + "\nmore", { "", juce::String::repeatedString("x", 41) + "\nmore", "", "" } },
        { juce::String::repeatedString("x", 40) + "\nmore", { juce::String::repeatedString("x", 40), "More", "", "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::splitTip(c.raw), c.parts) << c.raw;
}

TEST(TooltipText, CardTextRoundTripsAndShortOrLongCardTextsAreFilled)
{
    // The empty detail is there on purpose: its separator must survive, or the hint would be read
    // back as the detail.
    const TipParts parts { "Title", "Body", "", "Hint" };
    const auto text = detail::cardTextOf(parts);
    EXPECT_EQ(text[0], 0x1f);
    EXPECT_EQ(detail::partsOf(text), parts);

    // The first character marks a card text and the second divides its parts. Parts missing at the
    // end read as empty, and a fifth is dropped.
    const auto start = juce::String::charToString(0x1f);
    const auto sep = juce::String::charToString(0x1e);
    EXPECT_EQ(detail::partsOf(start), TipParts {});
    EXPECT_EQ(detail::partsOf(start + "T" + sep + "B"), (TipParts { "T", "B", "", "" }));
    EXPECT_EQ(detail::partsOf(start + "T" + sep + "B" + sep + "D" + sep + "H" + sep + "extra"),
              (TipParts { "T", "B", "D", "H" }));
    EXPECT_EQ(detail::partsOf(start + sep + sep + "D"), (TipParts { "", "", "D", "" }));
    EXPECT_EQ(detail::partsOf("Plain" + emDash + "text"), detail::splitTip("Plain" + emDash + "text"))
        << "not a card text";
}

TEST(TooltipText, CapitaliseFirst)
{
    EXPECT_EQ(detail::capitaliseFirst("dry"), "Dry");
    EXPECT_EQ(detail::capitaliseFirst("Dry"), "Dry");
    EXPECT_EQ(detail::capitaliseFirst("50 %"), "50 %");
    EXPECT_EQ(detail::capitaliseFirst(""), "");
}

TEST(TooltipText, KeepTogetherGluesUnitsEqualsHyphensAndLastWords)
{
    struct Case
    {
        juce::String in;
        juce::String out;
    };
    // A unit is glued to its number when no further letter follows it, so "3 dB." is joined but "3
    // dBm" and "5 steps" are not. A hyphen gets the joiner between two letters, not beside a digit
    // or a space. The last two words of a line stay together from four words up, counted for each
    // line on its own, which keeps a single word from wrapping alone.
    const Case cases[] = {
        { "at 250 ms", "at 250" + nbsp + "ms" },
        { "to 3 dB.", "to 3" + nbsp + "dB." },
        { "by 12 st)", "by 12" + nbsp + "st)" },
        { "20 kHz", "20" + nbsp + "kHz" },
        { "3 dBm", "3 dBm" },
        { "250 msec", "250 msec" },
        { "5 steps", "5 steps" },
        { "a = b", "a" + nbsp + "=" + nbsp + "b" },
        { "send-friendly", "send-" + joiner + "friendly" },
        { "-5 a- 3-4", "-5 a- 3-4" },
        { "three word line", "three word line" },
        { "a line of five", "a line of" + nbsp + "five" },
        { "one two three four\nfive six seven eight", "one two three" + nbsp + "four\nfive six seven" + nbsp + "eight" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::keepTogether(c.in), c.out) << c.in;
}

TEST_F(TooltipLayoutTest, LayoutHasOneBlockPerPartAndNoLinesWhenEmpty)
{
    const auto start = juce::String::charToString(0x1f);
    const auto sep = juce::String::charToString(0x1e);

    // Empty parts add no line, not even a blank one: with all four empty the layout has no lines,
    // and with just body and hint it has two.
    EXPECT_EQ(detail::makeTooltipLayout(start + sep + sep + sep, 278.0f, style).getNumLines(), 0);
    EXPECT_EQ(detail::makeTooltipLayout(start + "Mix" + sep + "Body" + sep + "Detail" + sep + "Hint", 278.0f, style)
                  .getNumLines(),
              4);
    EXPECT_EQ(detail::makeTooltipLayout(start + "" + sep + "Body" + sep + "" + sep + "Hint", 278.0f, style)
                  .getNumLines(),
              2);
    EXPECT_EQ(detail::makeTooltipLayout("Mix" + emDash + "the blend", 278.0f, style).getNumLines(), 2)
        << "a raw tip is split first";
}

TEST_F(TooltipLayoutTest, FitTextWidthKeepsTheLineCountAndBalancesLines)
{
    // One line: wrapped at its own width, rounded up, plus 1 px.
    const juce::String shortTip = "Short body";
    const auto one = detail::makeTooltipLayout(shortTip, 278.0f, style);
    ASSERT_EQ(one.getNumLines(), 1);
    const auto w1 = detail::fitTextWidth(shortTip, style);
    // The spare pixel keeps the text from wrapping when it is laid out again at exactly the width
    // it was measured at.
    EXPECT_FLOAT_EQ(w1, std::ceil(one.getWidth()) + 1.0f);
    EXPECT_EQ(detail::makeTooltipLayout(shortTip, w1, style).getNumLines(), 1);

    // Two lines at the reference width: same count, and lines of nearly equal length.
    const juce::String longTip = "Shapes how the repeats fade: low values give a few echoes, high values many";
    const auto ref = detail::makeTooltipLayout(longTip, 278.0f, style);
    ASSERT_EQ(ref.getNumLines(), 2);
    const auto w2 = detail::fitTextWidth(longTip, style);
    EXPECT_LT(w2, 278.0f);
    const auto fitted = detail::makeTooltipLayout(longTip, w2, style);
    ASSERT_EQ(fitted.getNumLines(), 2);
    // Taking off 2 px already forces a third line, so the fitted width lies within 2 px of the
    // narrowest that holds two.
    EXPECT_GT(detail::makeTooltipLayout(longTip, w2 - 2.0f, style).getNumLines(), 2) << "not the narrowest";
    const auto a = fitted.getLine(0).getLineBoundsX().getLength();
    const auto b = fitted.getLine(1).getLineBoundsX().getLength();
    // Word lengths rule out equal lines, so the gap may be up to 35 % of the longer one: with 200
    // px, less than 70.
    EXPECT_LT(std::abs(a - b), 0.35f * std::max(a, b)) << "unbalanced: " << a << " vs " << b;

    // No text has width 0, and the spare pixel makes that 1, so a caller does not get a zero width
    // to wrap at.
    EXPECT_FLOAT_EQ(detail::fitTextWidth({}, style), 1.0f);
}

TEST_F(TooltipLayoutTest, CardBoundsAddPaddingAndSlack)
{
    TooltipCardLookAndFeel look;
    const auto start = juce::String::charToString(0x1f);
    const auto sep = juce::String::charToString(0x1e);
    const juce::Rectangle<int> area(0, 0, 1240, 840);

    // With no text the size is the bare frame: 22 + 2 = 24 px wide and 16 px high.
    const auto empty = look.getTooltipBounds(start + sep + sep + sep, { 600, 400 }, area);
    EXPECT_EQ(empty.getWidth(), 24);
    EXPECT_EQ(empty.getHeight(), 16);

    const auto text = detail::cardTextOf({ "", "One line body", "", "" });
    const auto layout = detail::makeTooltipLayout(text, detail::fitTextWidth(text, look.style), look.style);
    // Centring on the pointer could put the left edge on a fraction of a pixel, and rounding
    // outwards would then widen the card by one and spoil the exact comparison.
    const auto card = look.getTooltipBounds(text, { 10, 400 }, area); // clamped to the left: whole pixels
    EXPECT_EQ(card.getWidth(), static_cast<int>(std::ceil(layout.getWidth() + 24.0f)));
    EXPECT_EQ(card.getHeight(), static_cast<int>(std::ceil(layout.getHeight() + 16.0f)));
    EXPECT_EQ(card.getWidth(),
              static_cast<int>(std::ceil(detail::makeTooltipLayout(text, 278.0f, look.style).getWidth())) + 24)
        << "22 px of padding and 2 px of slack around the text's own width";
}

TEST_F(TooltipLayoutTest, DrawnCardIsTintedByTheFace)
{
    TooltipCardLookAndFeel look;
    // Has to be set before the card is measured and drawn, as the checks below expect its colour
    // in both faceTint and the painted style.
    look.tintFor = [] { return juce::Colour(0xff3060c0); };
    const auto text = detail::cardTextOf({ "Mix", "Blend", "", "" });
    const auto bounds = look.getTooltipBounds(text, { 600, 400 }, { 0, 0, 1240, 840 });
    ASSERT_TRUE(look.faceTint().has_value());

    juce::Image image(juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        // The inner scope destroys the Graphics before any pixel is read, so that the drawing is
        // complete in the image.
        juce::Graphics g(image);
        look.drawTooltip(g, text, bounds.getWidth(), bounds.getHeight());
    }
    const auto painted = look.paintedStyle();
    // The tint gives the hue, while brightness is replaced and saturation capped: this blue has a
    // saturation of 0.75 and a brightness of about 0.75, and comes out at no more than 0.45 and at
    // 0.075. So dark a colour has about 19 steps per channel, hence the loose tolerance for the
    // hue.
    EXPECT_NEAR(painted.background.getHue(), juce::Colour(0xff3060c0).getHue(), 0.03f);
    EXPECT_NEAR(painted.background.getBrightness(), 0.075f, 0.01f);
    EXPECT_LE(painted.background.getSaturation(), 0.451f);
    EXPECT_NEAR(painted.edge.getBrightness(), 0.25f, 0.01f);

    // Three pixels above the bottom lies within the 8 px of padding, so the sample hits neither
    // text nor the edge.
    const auto fill = image.getPixelAt(bounds.getWidth() / 2, bounds.getHeight() - 3);
    EXPECT_NEAR(fill.getRed(), painted.background.getRed(), 2);
    EXPECT_NEAR(fill.getGreen(), painted.background.getGreen(), 2);
    EXPECT_NEAR(fill.getBlue(), painted.background.getBlue(), 2);

    // Something was written in the text area.
    bool inked = false;
    // Starts 11 px in from the sides and 8 px from top and bottom, half of the 22 and 16 px of
    // padding. Background and edge stay at or below about 0.26 in brightness, so a pixel above 0.5
    // must come from the text.
    for (int x = 11; x < bounds.getWidth() - 11 && !inked; ++x)
        for (int y = 8; y < bounds.getHeight() - 8 && !inked; ++y)
            inked = image.getPixelAt(x, y).getBrightness() > 0.5f;
    EXPECT_TRUE(inked);
}
