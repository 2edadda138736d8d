/*
 * Checks the sizes, colours and drawing that FaceLookAndFeel gives to menus, sliders, labels and
 * the corner resizer. Sizes are read back as numbers at scale 1 and 1.6; drawing goes into
 * transparent images whose pixels are then read, so an alpha of 0 means that nothing was drawn
 * there. The slider and label tests attach the look to a component, take snapshots before and
 * after a change, and detach it at the end.
 */
#include "face/FaceLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using tsn::face::FaceLookAndFeel;

TEST(FaceLookAndFeel, MenuMetricsFollowTheScale)
{
    FaceLookAndFeel look;
    const juce::String text = "Learn controller";
    juce::GlyphArrangement glyphs;
    int w = 0, h = 0;

    // A separator ignores both its text and the standard height of 30: it is 50 wide, and 9 high
    // times the scale, so 14.4 becomes 14 at scale 1.6.
    look.getIdealPopupMenuItemSize(text, true, 30, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 9);
    // A standard height of 0 means none was given, so the item takes 26 times the scale: 26 here,
    // 41.6 rounded to 42 at 1.6. A given height, such as 31 below, wins as it is.
    look.getIdealPopupMenuItemSize(text, false, 0, w, h);
    glyphs.addLineOfText(look.getPopupMenuFont(), text, 0.0f, 0.0f);
    EXPECT_EQ(h, 26);
    // The text is measured with the look's own font, so the expected width holds for whatever
    // typeface is loaded. The 64 around it grows with the scale to 102.4.
    EXPECT_EQ(w, (int) std::nearbyint(64.0f + glyphs.getBoundingBox(0, -1, true).getWidth()));
    look.getIdealPopupMenuItemSize(text, false, 31, w, h);
    EXPECT_EQ(h, 31);
    EXPECT_EQ(look.getPopupMenuBorderSize(), 6);
    EXPECT_FLOAT_EQ(look.getPopupMenuFont().getHeight(), 13.0f);

    look.scale = 1.6f;
    look.getIdealPopupMenuItemSize(text, true, 30, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 14);
    look.getIdealPopupMenuItemSize(text, false, 0, w, h);
    juce::GlyphArrangement wide;
    wide.addLineOfText(look.getPopupMenuFont(), text, 0.0f, 0.0f);
    EXPECT_EQ(h, 42);
    EXPECT_EQ(w, (int) std::nearbyint(102.4f + wide.getBoundingBox(0, -1, true).getWidth()));
    // 6 x 1.6 = 9.6 rounds to 10.
    EXPECT_EQ(look.getPopupMenuBorderSize(), 10);

    juce::ComboBox box;
    box.setSize(400, 24);
    juce::Label label;
    const auto options = look.getOptionsForComboBoxPopupMenu(box, label);
    EXPECT_EQ(options.getStandardItemHeight(), 42);
    EXPECT_EQ(options.getMinimumWidth(), 400);
    box.setSize(100, 24);
    // A box of 400 sets the menu's minimum width itself; one of 100 is too narrow, and the lower
    // limit of 352 takes over.
    EXPECT_EQ(look.getOptionsForComboBoxPopupMenu(box, label).getMinimumWidth(), 352);
    EXPECT_EQ(look.getParentComponentForMenuOptions(juce::PopupMenu::Options().withParentComponent(&box)), &box);
    EXPECT_EQ(look.getParentComponentForMenuOptions(juce::PopupMenu::Options()), nullptr);
}

TEST(FaceLookAndFeel, HasTheProductColours)
{
    FaceLookAndFeel look;
    EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId).getARGB(), 0xff15171cu);
    EXPECT_EQ(look.findColour(juce::PopupMenu::textColourId).getARGB(), 0xffb4bbc6u);
    EXPECT_EQ(look.findColour(juce::PopupMenu::headerTextColourId).getARGB(), 0xff7a828eu);
    // White at alpha 0x0d, about 5 %, so the highlight tints what lies under it.
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0x0dffffffu);
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedTextColourId).getARGB(), 0xffeef1f5u);
    EXPECT_EQ(look.menuBackground.getARGB(), 0xff15171cu);
    EXPECT_EQ(look.accent.getARGB(), 0xffff4a2bu);
    EXPECT_EQ(look.accentLight.getARGB(), 0xffff7861u);
    EXPECT_FLOAT_EQ(look.scale, 1.0f);
}

// Draws one menu item alone. The row of upright letters gives inkOf many well covered pixels to
// choose from.
juce::Image item(FaceLookAndFeel& look, bool active, bool highlighted, bool ticked, const juce::Colour* colour = nullptr)
{
    juce::Image image(juce::Image::ARGB, 200, 26, true);
    juce::Graphics g(image);
    look.drawPopupMenuItem(g, { 0, 0, 200, 26 }, false, active, highlighted, ticked, false, "IIIIIIII", {}, nullptr, colour);
    return image;
}

// The brightest ink in the text area.
juce::Colour inkOf(const juce::Image& image)
{
    // Starts fully transparent, so an item without text would give alpha 0. The search begins at x
    // = 34 to pass over the tick's column, which holds the dash read at x = 15.
    juce::Colour best;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 34; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt(x, y);
    return best;
}

TEST(FaceLookAndFeel, MenuItemsInkTickAndHighlight)
{
    FaceLookAndFeel look;
    // Highlighted and ticked are both set on an inactive item, to show that inactivity suppresses
    // the highlight but not the tick.
    const auto disabled = item(look, false, true, true);
    EXPECT_EQ(disabled.getPixelAt(5, 1).getAlpha(), 0); // no highlight fill
    EXPECT_EQ(disabled.getPixelAt(15, 13).getARGB(), look.accent.getARGB()); // the dash, also when inactive
    // Edge pixels are partly covered, and their colour loses a little precision when it is read
    // back from a premultiplied image, hence the tolerance of 2.
    EXPECT_NEAR(inkOf(disabled).getRed(), 0x7a, 2);
    EXPECT_NEAR(inkOf(disabled).getBlue(), 0x8e, 2);

    const auto highlighted = item(look, true, true, false);
    EXPECT_NE(highlighted.getPixelAt(5, 1).getAlpha(), 0);
    EXPECT_EQ(highlighted.getPixelAt(1, 1).getAlpha(), 0); // inset by 3s
    EXPECT_EQ(inkOf(item(look, true, false, true)).withAlpha(1.0f).getARGB(), 0xffeef1f5u);
    EXPECT_EQ(inkOf(item(look, true, false, false)).withAlpha(1.0f).getARGB(), 0xffb4bbc6u);
    const juce::Colour own(0xff45d483);
    // The item's own colour wins even over the highlighted ink; 0xd4 is its green byte.
    EXPECT_EQ(inkOf(item(look, true, true, false, &own)).getGreen(), 0xd4);
}

TEST(FaceLookAndFeel, PrecisionRotaryLookBehindItsProperty)
{
    FaceLookAndFeel look;
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&look);
    slider.setSize(60, 60);
    slider.setValue(slider.getMinimum());
    auto shot = [&] { return slider.createComponentSnapshot(slider.getLocalBounds(), true, 1.0f); };
    const auto glass = shot();
    slider.getProperties().set(tsn::TessaronLookAndFeel::precisionProperty, true);
    const auto precise = shot();
    // The precision look draws its major tick at the start angle on the track radius.
    const float r = 30.0f - 1.5f;
    // Rotary angles run clockwise from the top, so x takes the sine and y the negative cosine.
    // With JUCE's default start of 1.2 pi and a radius of 27.5 the probed pixel is (14, 52).
    const float a = slider.getRotaryParameters().startAngleRadians;
    const int tx = juce::roundToInt(30.0f + std::sin(a) * (r - 1.0f)), ty = juce::roundToInt(30.0f - std::cos(a) * (r - 1.0f));
    EXPECT_GT(precise.getPixelAt(tx, ty).getAlpha(), 0);
    int differing = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            differing += precise.getPixelAt(x, y) != glass.getPixelAt(x, y);
    // One tick could differ by accident of smoothing; more than 100 of the 3600 pixels means
    // another drawing.
    EXPECT_GT(differing, 100);

    // Disabled: the same shapes at 38 %.
    slider.setEnabled(false);
    const auto dim = shot();
    EXPECT_LT(dim.getPixelAt(tx, ty).getAlpha(), precise.getPixelAt(tx, ty).getAlpha());
    slider.setLookAndFeel(nullptr);
}

TEST(FaceLookAndFeel, PlainLabelsHalveTheirAlphaWhenDisabled)
{
    FaceLookAndFeel look;
    juce::Component parent;
    juce::Label label({}, "IIIIIIIIII");
    parent.addAndMakeVisible(label);
    label.setLookAndFeel(&look);
    label.setBounds(0, 0, 80, 20);
    label.setColour(juce::Label::textColourId, juce::Colour(0xffffffff));
    label.setColour(juce::Label::backgroundColourId, juce::Colour(0xff00ff00)); // never drawn
    auto brightest = [&]
    {
        const auto image = label.createComponentSnapshot(label.getLocalBounds(), true, 1.0f);
        int best = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 80; ++x)
            {
                best = std::max(best, (int) image.getPixelAt(x, y).getAlpha());
                // White text has equal red and green at any coverage, while the green background
                // would have no red, so this catches any trace of the background.
                EXPECT_EQ(image.getPixelAt(x, y).getGreen(), image.getPixelAt(x, y).getRed());
            }
        return best;
    };
    EXPECT_EQ(brightest(), 255);
    // Disabling the parent is enough, because a component counts as disabled when one of its
    // parents is.
    parent.setEnabled(false);
    EXPECT_LE(brightest(), 128);
    label.setLookAndFeel(nullptr);
}

TEST(FaceLookAndFeel, CornerResizerGripInkFollowsTheMouse)
{
    FaceLookAndFeel look;
    auto grip = [&](bool over, bool dragging)
    {
        juce::Image image(juce::Image::ARGB, 20, 20, true);
        juce::Graphics g(image);
        look.drawCornerResizer(g, 20, 20, over, dragging);
        // The same pixel is read in the three states, so its alpha alone tells how strong the ink
        // is.
        return image.getPixelAt(15, 15).getAlpha(); // on the long light line
    };
    EXPECT_LT(grip(false, false), grip(true, false));
    EXPECT_LT(grip(true, false), grip(true, true));
}
} // namespace
