// Cards: the key words and text helpers, the slab, the letter metrics and the card look.
#include "family/CardLookAndFeel.h"
#include "family/Cards.h"

#include "tests/family/art/ArtTestSupport.h"

#include <gtest/gtest.h>

namespace
{

namespace cards = tamrel::family::cards;
using tamrel::family::CardLookAndFeel;
using tamrel::family::Theme;

// An unknown name gives an empty string, never the input back. The match is exact: "cmd", "Shift"
// and "CMD " with its trailing blank all miss, so callers must trim and pass capitals.
TEST(CardText, KeyNamesBecomeWords)
{
    const std::pair<const char*, const char*> cases[] = {
        { "CMD", "Cmd" }, { "CTRL", "Ctrl" }, { "ALT", "Alt" }, { "SHIFT", "Shift" }, { "ESC", "Esc" },
        { "ENTER", "Enter" }, { "RETURN", "Return" }, { "TAB", "Tab" }, { "SPACE", "Space" },
        { "DELETE", "Delete" }, { "BACKSPACE", "Backspace" }, { "ARROWS", "Arrows" }, { "LEFT", "Left" },
        { "RIGHT", "Right" }, { "UP", "Up" }, { "DOWN", "Down" },
        { "cmd", "" }, { "Shift", "" }, { "PAGEUP", "" }, { "", "" }, { "CMD ", "" },
    };
    for (const auto& [name, word] : cases)
        EXPECT_EQ(cards::keyWord(name), word) << name;
}

// Text with a small letter in it is left alone, so "Tap it" comes back unchanged. Only text in
// capitals is lowered after its first character, and that reaches past punctuation: "A/B" becomes
// "A/b".
TEST(CardText, SentenceCaseOnlyForCapitals)
{
    const std::pair<const char*, const char*> cases[] = {
        { "TAP", "Tap" }, { "Tap it", "Tap it" }, { "FREEZE MODE", "Freeze mode" }, { "", "" },
        { "A/B", "A/b" }, { "x", "x" }, { "1 %", "1 %" },
    };
    for (const auto& [text, result] : cases)
        EXPECT_EQ(cards::sentence(text), result) << text;
}

// A key name changes only where no letter touches it: "(SHIFT)" and "CTRL-click" change, while
// "SHIFTED", "xSHIFT" and "SHIFTx" stay. Other capitals such as "A/B" are kept, and so is CMD in
// "Undo: CMD", although keyWord() has a word for it.
TEST(CardText, LabelsLoseTheirKeyCapitals)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Feedback, 5 % steps; SHIFT = 1 %", "Feedback, 5 % steps; Shift = 1 %" },
        { "A/B", "A/B" },
        { "Undo: CMD", "Undo: CMD" },
        { "SHIFTED", "SHIFTED" },
        { "Mix", "Mix" },
        { "Hold (SHIFT) for fine steps", "Hold (Shift) for fine steps" },
        { "Press ESC to close", "Press Esc to close" },
        { "CTRL-click resets", "Ctrl-click resets" },
        { "xSHIFT", "xSHIFT" },
        { "SHIFTx", "SHIFTx" },
        { "SHIFT", "Shift" },
        { "", "" },
    };
    for (const auto& [text, result] : cases)
        EXPECT_EQ(cards::plainLabel(text), result) << text;
}

// Blanks between keys turn into a plus and the blanks around a written plus go, so "CTRL SHIFT +
// click" gives "Ctrl+Shift+click". Commas and semicolons still separate. A name that keyWord()
// does not know falls back to lowered capitals: "PAGEUP" alone gives "Pageup", but after a plus it
// gives "pageup". Outer blanks are trimmed, so blanks alone give an empty string.
TEST(CardText, KeysBecomePlainWords)
{
    const std::pair<const char*, const char*> cases[] = {
        { "CMD + click", "Cmd+click" },
        { "SHIFT + wheel", "Shift+wheel" },
        { "CTRL + click", "Ctrl+click" },
        { "ALT + drag", "Alt+drag" },
        { "ARROWS", "Arrows" },
        { "CMD SHIFT Z", "Cmd+Shift+Z" },
        { "CTRL Z", "Ctrl+Z" },
        { "CTRL SHIFT + click", "Ctrl+Shift+click" },
        { "ESC, RETURN", "Esc, Return" },
        { "SPACE, TAB; ENTER", "Space, Tab; Enter" },
        { "SHIFT ?", "Shift+?" },
        { "Z", "Z" },
        { "F12", "F12" },
        { "CTRL F5", "Ctrl+F5" },
        { "PAGEUP", "Pageup" },
        { "CMD + PAGEUP", "Cmd+pageup" },
        { "DRAG:", "Drag:" },
        { "  SHIFT  ", "Shift" },
        { "", "" },
        { "   ", "" },
    };
    for (const auto& [text, result] : cases)
        EXPECT_EQ(cards::plainKeys(text), result) << text;
}

class CardPaint : public ::testing::Test
{
protected:
    // Runs a painter on a picture of its own, without a component or window, and hands back the
    // pixels to check.
    static juce::Image paint(int w, int h, const std::function<void(juce::Graphics&)>& painter)
    {
        // The last argument clears the picture, so an alpha of 0 read later means that nothing was
        // drawn there.
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Graphics g(image);
        painter(g);
        return image;
    }
};

TEST_F(CardPaint, TheSlabIsARoundedGradientWithAnEdge)
{
    const auto image = paint(120, 80, [](juce::Graphics& g) { cards::slab(g, { 0.0f, 0.0f, 120.0f, 80.0f }); });
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0); // rounded corner
    EXPECT_EQ(image.getPixelAt(60, 40).getAlpha(), 255);
    // Rows 2 and 77 of 80 lie just inside the edge line, close to the two ends of the gradient.
    // The colour has already moved a little there, hence the tolerance of 2 below.
    const auto top = image.getPixelAt(60, 2), bottom = image.getPixelAt(60, 77);
    EXPECT_GT(top.getRed(), bottom.getRed()); // lighter at the top
    EXPECT_NEAR(top.getRed(), cards::slabTop.getRed(), 2);
    EXPECT_NEAR(bottom.getRed(), cards::slabBottom.getRed(), 2);
    // The edge is lighter than the fill just inside it.
    EXPECT_GT(image.getPixelAt(60, 79).getRed(), image.getPixelAt(60, 77).getRed());
    // An empty area draws nothing and does not fail.
    const auto empty = paint(10, 10, [](juce::Graphics& g) { cards::slab(g, { 5.0f, 5.0f, 0.0f, 0.0f }); });
    EXPECT_EQ(empty.getPixelAt(5, 5).getAlpha(), 0);
}

TEST_F(CardPaint, LetterHeightsComeFromTheOutlines)
{
    // The bounds below are loose, so they hold for small differences in the font: at height 13, a
    // small x is over 4, a capital is taller than that and still under 13.
    const auto font = tamrel::family::art::Store::get().font(13.0f, false, 0.0f);
    const auto x = cards::xHeight(font), cap = cards::capHeight(font);
    EXPECT_GT(x, 4.0f);
    EXPECT_GT(cap, x);
    EXPECT_LT(cap, 13.0f);
    // A typeface without outlines gives the floor of 1.
    auto* custom = new juce::CustomTypeface();
    // Both glyphs have a width but an empty path, so there is no outline to measure.
    custom->addGlyph('x', {}, 0.5f);
    custom->addGlyph('H', {}, 0.6f);
    // The pointer counts references and takes over the raw object, so it must not be deleted by
    // hand.
    const juce::Typeface::Ptr blank = custom;
    EXPECT_EQ(cards::xHeight(juce::Font(blank).withHeight(13.0f)), 1.0f);
    EXPECT_EQ(cards::capHeight(juce::Font(blank).withHeight(13.0f)), 1.0f);
}

TEST_F(CardPaint, ButtonInksFollowRoleAndState)
{
    const Theme theme;
    CardLookAndFeel look(theme);
    // The button gets a parent so that the last check can disable it from above.
    juce::Component parent;
    juce::TextButton button("Go");
    parent.addAndMakeVisible(button);
    // Sets or removes both properties on each call, so no role or focus is left over from the call
    // before. The focus property stands in for real keyboard focus, which a button outside a
    // window cannot get.
    const auto ink = [&](const char* role, bool highlighted, bool down, bool focus)
    {
        if (role != nullptr)
            button.getProperties().set("tamrelRole", role);
        else
            button.getProperties().remove("tamrelRole");
        if (focus)
            button.getProperties().set("lkForceFocus", true);
        else
            button.getProperties().remove("lkForceFocus");
        return look.buttonInk(button, highlighted, down);
    };
    // Worked out from the theme as the look is expected to do it: the muted colour moved towards
    // the secondary text colour by mutedMix. A changed theme value therefore does not break the
    // test.
    const auto plainRest = theme.muted.interpolatedWith(theme.textSecondary, theme.mutedMix);
    EXPECT_EQ(ink("lit", false, false, false), theme.updateInk(false, false));
    EXPECT_EQ(ink("lit", true, false, false), theme.updateInk(true, false));
    EXPECT_EQ(ink("lit", false, true, false), theme.updateInk(true, false)); // never the pressed ink
    EXPECT_EQ(ink("plain", false, false, false), plainRest);
    EXPECT_EQ(ink("plain", false, false, true), theme.text);
    EXPECT_EQ(ink("plain", true, false, false), theme.text);
    // A button without a role rests in the secondary text colour, and a role the look does not
    // know is accepted too.
    EXPECT_EQ(ink(nullptr, false, false, false), theme.textSecondary);
    EXPECT_EQ(ink("other", false, true, false), theme.text);

    parent.setEnabled(false); // a disabled parent dims the lit button too
    // Highlight and focus are both asked for here and both lose to the disabled state. The alpha
    // 0xbd is 189 of 255, about three quarters.
    EXPECT_EQ(ink("lit", true, false, true), theme.muted.withAlpha(static_cast<juce::uint8>(0xbd)));
}

TEST_F(CardPaint, ButtonsDrawOnlyAFocusRingAndTheirText)
{
    const Theme theme;
    CardLookAndFeel look(theme);
    juce::TextButton button("Later");
    // The button does not own the look, so it is detached again at the end of the test.
    button.setLookAndFeel(&look);
    button.setBounds(0, 0, 90, 28);
    button.getProperties().set("tamrelRole", "plain");
    const auto rest = button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(rest.getPixelAt(2, 14).getAlpha(), 0); // no fill, no ring
    EXPECT_EQ(rest.getPixelAt(85, 14).getAlpha(), 0);
    bool inked = false;
    // Searches a stretch of the middle row, because the exact column of a letter's stroke depends
    // on the font.
    for (int x = 8; x < 40; ++x)
        inked = inked || rest.getPixelAt(x, 14).getAlpha() > 0;
    EXPECT_TRUE(inked); // the word starts 8 pixels in

    button.getProperties().set("lkForceFocus", true);
    const auto focused = button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f);
    // Column 2 was empty at rest, so what shows there now is the ring. Column 89 is the last of
    // the 90 and must stay clear.
    EXPECT_GT(focused.getPixelAt(2, 14).getAlpha(), 0);
    EXPECT_EQ(focused.getPixelAt(89, 14).getAlpha(), 0);
    EXPECT_EQ(focused.getPixelAt(60, 14).getAlpha(), 0); // a ring, not a fill
    button.setLookAndFeel(nullptr);
}

TEST_F(CardPaint, ScrollThumbsAndFieldOutlines)
{
    const Theme theme;
    CardLookAndFeel look(theme);
    juce::ScrollBar bar(true);
    const auto thumb = [&](bool over)
    {
        // The thumb starts at 20 and is 40 long, so it covers rows 20 to 59: row 40 is its middle
        // and row 10 lies above it. The flag before last is the hover state, which raises the
        // alpha from 115 to 178.
        return paint(6, 100, [&](juce::Graphics& g) { look.drawScrollbar(g, bar, 0, 0, 6, 100, true, 20, 40, over, false); });
    };
    EXPECT_EQ(thumb(false).getPixelAt(3, 40).getAlpha(), 0x73);
    EXPECT_EQ(thumb(true).getPixelAt(3, 40).getAlpha(), 0xb2);
    EXPECT_EQ(thumb(false).getPixelAt(3, 10).getAlpha(), 0); // no track
    EXPECT_EQ(thumb(false).getPixelAt(0, 40).getAlpha(), 0); // 1 pixel in from the edge

    // Keyboard focus goes only to a component that is showing, so the field needs a host with a
    // window here.
    arttest::OnScreen window(200, 40);
    juce::TextEditor field;
    window.addAndMakeVisible(field);
    field.setBounds(0, 0, 200, 40);
    // Reads one pixel in the middle of the top edge, where the outline runs.
    const auto outline = [&]
    {
        return paint(200, 40, [&](juce::Graphics& g) { look.drawTextEditorOutline(g, 200, 40, field); }).getPixelAt(100, 0);
    };
    const auto wellEdge = outline();
    field.grabKeyboardFocus();
    // Stops the test if focus did not arrive, since the comparison below would then say nothing
    // about the focus ring.
    ASSERT_TRUE(field.hasKeyboardFocus(true));
    const auto focusRing = outline();
    EXPECT_NE(focusRing, wellEdge);
    field.setReadOnly(true);
    EXPECT_EQ(outline(), wellEdge); // read-only never shows focus
}

} // namespace
