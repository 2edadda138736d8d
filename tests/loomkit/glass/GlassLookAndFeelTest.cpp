/*
 * Draws sliders, knobs, buttons, combo boxes and labels with GlassLookAndFeel onto small canvases
 * and reads pixels back. The drawing functions are called directly with explicit geometry, so no
 * component has to be on screen; the components passed in supply state such as enabled, toggled or
 * the lkTightValue property. Cap sizes are read from the look's sprite cache: with a new look, one
 * slider or knob draw leaves capUseCount at 1 and its cap in slot 0. Colours, fonts and the
 * accent-derived shades are checked by value.
 */
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "GlassTestSupport.h"
#include "loomkit/glass/GlassLookAndFeel.h"

namespace
{

using glass_test::Canvas;
using glass_test::isLit;
using loomkit::glass::GlassLookAndFeel;

// Radians clockwise from straight up, as onArc below uses them: the knob sweeps 5 radians, from
// lower left at position 0 over the top to lower right at 1.
constexpr float startAngle = -2.5f;
constexpr float endAngle = 2.5f;

TEST(GlassLook, ColourTableHoldsTheGlassPalette)
{
    GlassLookAndFeel look;
    // The highlight entries are the accent at lower alpha: 0xe6 is 230 / 255, about 0.9, and 0x59
    // is 89 / 255, about 0.35.
    const std::pair<int, juce::uint32> table[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff050608 },
        { juce::Label::textColourId, 0xffc4cad3 },
        { juce::Label::textWhenEditingColourId, 0xfff2f5f8 },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxTextColourId, 0xfff2f5f8 },
        { juce::TextEditor::backgroundColourId, 0xff1b1f26 },
        { juce::TextEditor::outlineColourId, 0x00000000 },
        { juce::TextEditor::focusedOutlineColourId, 0x00000000 },
        { juce::TextEditor::textColourId, 0xfff2f5f8 },
        { juce::ComboBox::backgroundColourId, 0xff1b1f26 },
        { juce::ComboBox::outlineColourId, 0x00000000 },
        { juce::ComboBox::textColourId, 0xffc4cad3 },
        { juce::ComboBox::arrowColourId, 0xff79818c },
        { juce::PopupMenu::backgroundColourId, 0xff1b1f26 },
        { juce::PopupMenu::textColourId, 0xffc4cad3 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xe6ff4a2b },
        { juce::PopupMenu::highlightedTextColourId, 0xff0b0d11 },
        { juce::TextEditor::highlightColourId, 0x59ff4a2b },
        { juce::CaretComponent::caretColourId, 0xffff4a2b },
    };
    for (const auto& [id, argb] : table)
        EXPECT_EQ(look.findColour(id).getARGB(), argb) << std::hex << id;

    EXPECT_EQ(look.accent.getARGB(), 0xffff4a2bu);
    EXPECT_EQ(look.accentLight.getARGB(), 0xffff7861u);
    EXPECT_EQ(look.capUseCount, 0u);
}

TEST(GlassLook, AccentLightMovesEachChannelTowardsWhite)
{
    // A channel c becomes 255 - (255 - c) * 0.74074 with the fraction cut off. Green 0x4a is 74:
    // 181 * 0.74074 = 134.07, and 120.93 becomes 120, or 0x78. White stays white because nothing
    // is left to add.
    const std::pair<juce::uint32, juce::uint32> cases[] = {
        { 0xffff4a2b, 0xffff7861 },
        { 0xff000000, 0xff424242 }, // 255 - 255 * 0.74074 = 66.1
        { 0xffffffff, 0xffffffff },
        { 0x80123456, 0x804f6881 }, // alpha kept
        { 0xff3d9df2, 0xff6fb6f5 },
    };
    for (const auto& [accent, light] : cases)
        EXPECT_EQ(GlassLookAndFeel::accentLightFor(juce::Colour(accent)).getARGB(), light) << std::hex << accent;
}

TEST(GlassLook, FontsAndValueTextSizes)
{
    GlassLookAndFeel look;
    juce::TextButton button("ECHO");
    juce::ComboBox box;

    const auto buttonFont = look.getTextButtonFont(button, 40);
    EXPECT_FLOAT_EQ(buttonFont.getHeight(), 10.5f);
    EXPECT_TRUE(buttonFont.isBold());
    EXPECT_FLOAT_EQ(buttonFont.getExtraKerningFactor(), 0.08f);

    const auto boxFont = look.getComboBoxFont(box);
    EXPECT_FLOAT_EQ(boxFont.getHeight(), 10.5f);
    EXPECT_TRUE(boxFont.isBold());
    EXPECT_FLOAT_EQ(boxFont.getExtraKerningFactor(), 0.06f);

    const auto menuFont = look.getPopupMenuFont();
    EXPECT_FLOAT_EQ(menuFont.getHeight(), 13.0f);
    EXPECT_FALSE(menuFont.isBold());

    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    juce::Label valueBox;
    // Being a child of the slider is what makes getLabelFont treat valueBox as value text; plain
    // has no parent and keeps the font it was given.
    slider.addChildComponent(valueBox);
    juce::Label plain;
    plain.setFont(juce::Font(17.0f));

    struct Case { juce::var tight; float height; };
    // A missing property and an explicit false have to give the same 13.5; the void case removes
    // the property instead of setting it.
    for (const auto& c : { Case { juce::var(), 13.5f }, Case { false, 13.5f }, Case { true, 10.5f } })
    {
        if (c.tight.isVoid())
            slider.getProperties().remove("lkTightValue");
        else
            slider.getProperties().set("lkTightValue", c.tight);
        EXPECT_FLOAT_EQ(GlassLookAndFeel::valueTypeFor(slider), c.height);
        const auto font = look.getLabelFont(valueBox);
        EXPECT_FLOAT_EQ(font.getHeight(), c.height);
        EXPECT_TRUE(font.isBold());
        EXPECT_FLOAT_EQ(look.getLabelFont(plain).getHeight(), 17.0f);
    }
    slider.removeChildComponent(&valueBox);
}

TEST(GlassLook, SliderValueBoxIsCentredAndTransparentUntilEdited)
{
    GlassLookAndFeel look;
    // The accent is set before the box is created, since the box takes its editing outline from
    // it: the same rgb at alpha 0x99, which is 0.6.
    look.accent = juce::Colour(0xff3d9df2);
    juce::Slider slider;
    std::unique_ptr<juce::Label> box(look.createSliderTextBox(slider));

    EXPECT_EQ(box->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ(box->findColour(juce::Label::textColourId).getARGB(), 0xfff2f5f8u);
    EXPECT_EQ(box->findColour(juce::Label::backgroundColourId).getARGB(), 0u);
    EXPECT_EQ(box->findColour(juce::Label::outlineColourId).getARGB(), 0u);
    EXPECT_EQ(box->findColour(juce::Label::backgroundWhenEditingColourId).getARGB(), 0xff1b1f26u);
    EXPECT_EQ(box->findColour(juce::Label::outlineWhenEditingColourId).getARGB(), 0x993d9df2u);
}

TEST(GlassLook, TightValueTextIsSmallerAndNothingIsDrawnWhileEditing)
{
    GlassLookAndFeel look;
    juce::Slider slider;
    juce::Label valueBox({}, "50 %");
    valueBox.setBounds(0, 0, 80, 24);
    slider.addAndMakeVisible(valueBox);

    // inkRows gives the first and last inked row, both inclusive, hence the + 1: rows 7 to 16 are
    // 10 high. A negative first row stands for no ink and becomes 0.
    const auto inkHeight = [&]
    {
        Canvas canvas(80, 24);
        look.drawLabel(canvas.g, valueBox);
        const auto [first, last] = glass_test::inkRows(canvas.image);
        return first < 0 ? 0 : last - first + 1;
    };

    const int regular = inkHeight();
    slider.getProperties().set("lkTightValue", true);
    const int tight = inkHeight();
    EXPECT_GT(regular, 0);
    EXPECT_LT(tight, regular);

    // While the editor is open it shows the text itself, so a label that also drew would put a
    // second copy underneath.
    valueBox.showEditor();
    ASSERT_TRUE(valueBox.isBeingEdited());
    EXPECT_EQ(inkHeight(), 0);
    valueBox.hideEditor(true);
    slider.removeChildComponent(&valueBox);
}

TEST(GlassLook, LinearSliderCapFollowsTheCrossSize)
{
    struct Case { int cross; int capSize; };
    // The cap is the cross size less 4, held between 12 and 20: 20 gives 16, 15 gives 11 and so
    // 12, 30 gives 26 and so 20.
    const Case cases[] = { { 10, 12 }, { 15, 12 }, { 16, 12 }, { 20, 16 }, { 24, 20 }, { 30, 20 }, { 60, 20 } };

    for (const auto style : { juce::Slider::LinearHorizontal, juce::Slider::LinearVertical })
    {
        for (const auto& c : cases)
        {
            GlassLookAndFeel look;
            juce::Slider slider(style, juce::Slider::NoTextBox);
            const bool vertical = style == juce::Slider::LinearVertical;
            // cross is measured at right angles to the travel, so it is the width of a vertical
            // slider and the height of a horizontal one.
            const int w = vertical ? c.cross : 160, h = vertical ? 160 : c.cross;
            Canvas canvas(w, h);
            look.drawLinearSlider(canvas.g, 0, 0, w, h, 80.0f, 4.0f, 156.0f, style, slider);

            ASSERT_EQ(look.capUseCount, 1u);
            EXPECT_EQ(look.capSlots[0].size, c.capSize) << "cross " << c.cross << (vertical ? " vertical" : "");
        }
    }
}

TEST(GlassLook, ThumbCapIsOpaqueAtEveryPosition)
{
    // The cap must not pick up the opacity of whatever was drawn before it.
    for (const float thumb : { 4.0f, 5.0f, 100.0f, 196.0f })
    {
        GlassLookAndFeel look;
        juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        Canvas canvas(200, 20);
        // A nearly transparent colour is left set on the canvas; a cap drawn with that inherited
        // opacity would come out near alpha 0x10 instead of 255.
        canvas.g.setColour(juce::Colour(0x10ffffff));
        look.drawLinearSlider(canvas.g, 0, 0, 200, 20, thumb, 4.0f, 196.0f, juce::Slider::LinearHorizontal, slider);
        // Inside the 16 px cap, off the track and the index mark.
        EXPECT_EQ(canvas.image.getPixelAt(static_cast<int>(thumb) + 3, 5).getAlpha(), 255) << thumb;
    }
    for (const float pos : { 0.0f, 1.0f })
    {
        GlassLookAndFeel look;
        juce::Slider slider;
        Canvas canvas(100, 100);
        canvas.g.setColour(juce::Colour(0x10ffffff));
        look.drawRotarySlider(canvas.g, 0, 0, 100, 100, pos, startAngle, endAngle, slider);
        // 10 px below the centre of a 52 px cap, so well inside its radius of 26.
        EXPECT_EQ(canvas.image.getPixelAt(50, 60).getAlpha(), 255) << pos;
    }
}

TEST(GlassLook, OtherLinearStylesAreLeftToTheFramework)
{
    for (const auto style : { juce::Slider::LinearBar, juce::Slider::LinearBarVertical,
                              juce::Slider::TwoValueHorizontal, juce::Slider::ThreeValueVertical })
    {
        GlassLookAndFeel look;
        juce::Slider slider(style, juce::Slider::NoTextBox);
        Canvas canvas(160, 20);
        look.drawLinearSlider(canvas.g, 0, 0, 160, 20, 80.0f, 40.0f, 120.0f, style, slider);
        // A count of 0 shows that no glass cap was requested, so the style went past the code that
        // draws one.
        EXPECT_EQ(look.capUseCount, 0u) << style;
    }
}

TEST(GlassLook, LinearSliderFillsUpToTheThumb)
{
    GlassLookAndFeel look;
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    Canvas canvas(200, 20);
    look.drawLinearSlider(canvas.g, 0, 0, 200, 20, 120.0f, 4.0f, 196.0f, juce::Slider::LinearHorizontal, slider);

    EXPECT_TRUE(isLit(canvas.image.getPixelAt(60, 10)));   // filled part
    EXPECT_FALSE(isLit(canvas.image.getPixelAt(170, 10))); // beyond the thumb
    EXPECT_EQ(canvas.image.getPixelAt(170, 10).getARGB(), 0xff10141au);
}

TEST(GlassLook, RotaryCapSizeFollowsTheKnob)
{
    struct Case { int width, height, capSize; };
    // With R = (shorter side - 12) / 2 and K = 0.66 * (R - 4.5), the cap is 2 * K rounded, and at
    // least 10. 60 x 80 gives R = 24, K = 12.87 and a cap of 26; 24 x 24 gives K = 0.99, so the
    // minimum applies.
    const Case cases[] = { { 0, 0, 10 }, { 12, 12, 10 }, { 24, 24, 10 }, { 60, 80, 26 }, { 100, 100, 52 } };
    for (const auto& c : cases)
    {
        GlassLookAndFeel look;
        juce::Slider slider;
        // An image needs at least one pixel a side, while the draw call still gets the real 0 x 0
        // area.
        Canvas canvas(std::max(c.width, 1), std::max(c.height, 1));
        look.drawRotarySlider(canvas.g, 0, 0, c.width, c.height, 0.5f, startAngle, endAngle, slider);
        ASSERT_EQ(look.capUseCount, 1u);
        EXPECT_EQ(look.capSlots[0].size, c.capSize) << c.width << "x" << c.height;
    }
}

TEST(GlassLook, RotaryTicksAppearFromRadius35AndAHalf)
{
    // The top tick (i = 10) sits at radius K + 2.5 .. K + 5.8 straight above the centre.
    struct Case { int side; bool ticks; };
    // The radius is (side - 12) / 2, so 82 gives 35 and 84 gives 36, one on each side of the
    // limit.
    for (const auto& c : { Case { 70, false }, Case { 82, false }, Case { 84, true }, Case { 120, true } })
    {
        GlassLookAndFeel look;
        juce::Slider slider;
        Canvas canvas(c.side, c.side);
        look.drawRotarySlider(canvas.g, 0, 0, c.side, c.side, 0.0f, startAngle, endAngle, slider);

        const float R = static_cast<float>(c.side - 12) / 2.0f;
        const float K = 0.66f * (R - 4.5f);
        const float centre = static_cast<float>(c.side) / 2.0f;
        // For side 84, K is 0.66 * 31.5 = 20.79, so the probe lands at row 42 - 24.79 = 17.21, cut
        // to 17, within the tick's span.
        const auto probe = canvas.image.getPixelAt(static_cast<int>(centre), static_cast<int>(centre - K - 4.0f));
        const int grey = std::max({ probe.getRed(), probe.getGreen(), probe.getBlue() });
        if (c.ticks)
            EXPECT_GT(grey, 25) << c.side;
        else
            EXPECT_LT(grey, 12) << c.side;
    }
}

TEST(GlassLook, ValueArcShowsOnlyAbovePositionZero)
{
    // 120 px knob: centre (60, 60), arc radius 49.5.
    const auto render = [](float pos)
    {
        GlassLookAndFeel look;
        juce::Slider slider;
        Canvas canvas(120, 120);
        look.drawRotarySlider(canvas.g, 0, 0, 120, 120, pos, startAngle, endAngle, slider);
        return canvas.image;
    };
    const auto onArc = [](const juce::Image& image, float angle)
    {
        // Angle 0 is straight up and y grows downwards, hence sin for x and a subtracted cos for
        // y.
        return image.getPixelAt(static_cast<int>(60.0f + 49.5f * std::sin(angle)),
                                static_cast<int>(60.0f - 49.5f * std::cos(angle)));
    };

    const auto atZero = render(0.0f);
    EXPECT_FALSE(isLit(onArc(atZero, 0.0f)));
    EXPECT_FALSE(isLit(onArc(atZero, -1.5f)));
    EXPECT_TRUE(isLit(onArc(atZero, startAngle))); // the end dot still marks the start

    // The value angle here is -2.5 + 0.003 * 5 = -2.485, so -1.5 lies far beyond the end of any
    // arc.
    EXPECT_FALSE(isLit(onArc(render(0.003f), -1.5f)));

    const auto atHalf = render(0.5f);
    // Half way the arc ends at -2.5 + 0.5 * 5 = 0, straight up, so -1.25 is inside it and 1.25 is
    // past its end.
    EXPECT_TRUE(isLit(onArc(atHalf, -1.25f)));
    EXPECT_FALSE(isLit(onArc(atHalf, 1.25f)));

    const auto atOne = render(1.0f);
    for (const float angle : { -2.0f, -1.0f, 0.0f, 1.0f, 2.0f })
        EXPECT_TRUE(isLit(onArc(atOne, angle))) << angle;
}

TEST(GlassLook, ButtonsPaintPillOrChipWithTheirTextColours)
{
    GlassLookAndFeel look;
    juce::TextButton button("ECHO");
    button.setSize(100, 32);

    const auto background = [&](bool toggled)
    {
        button.setToggleState(toggled, juce::dontSendNotification);
        Canvas canvas(100, 32);
        look.drawButtonBackground(canvas.g, button, {}, false, false);
        return canvas.image.getPixelAt(50, 16);
    };
    EXPECT_TRUE(isLit(background(true)));
    EXPECT_FALSE(isLit(background(false)));
    EXPECT_EQ(background(false).getAlpha(), 255);

    // Fully covered text pixels carry the text colour itself.
    const auto opaqueText = [&](bool toggled, bool highlighted)
    {
        button.setToggleState(toggled, juce::dontSendNotification);
        Canvas canvas(100, 32);
        look.drawButtonText(canvas.g, button, highlighted, false);
        // Antialiased edges have lower alpha and are left out, so a set with exactly one entry
        // proves that the solid text pixels share one colour.
        std::set<juce::uint32> colours;
        bool shadow = false;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 100; ++x)
            {
                const auto p = canvas.image.getPixelAt(x, y);
                if (p.getAlpha() == 255)
                    colours.insert(p.getARGB());
                // The shadow is recognised as translucent pixels, alpha at most 0x8c, with strong
                // red and little blue, as a shade of the reddish accent would be. The dark text
                // itself has too little red to match.
                shadow = shadow || (p.getAlpha() > 0 && p.getAlpha() <= 0x8c && p.getRed() > 140 && p.getBlue() < 60);
            }
        return std::pair { colours, shadow };
    };

    const auto [restColours, restShadow] = opaqueText(false, false);
    EXPECT_EQ(restColours, std::set<juce::uint32> { 0xffc4cad3 });
    EXPECT_FALSE(restShadow);
    EXPECT_EQ(opaqueText(false, true).first, std::set<juce::uint32> { 0xfff2f5f8 });

    const auto [litColours, litShadow] = opaqueText(true, false);
    EXPECT_EQ(litColours, std::set<juce::uint32> { 0xff0b0d11 });
    EXPECT_TRUE(litShadow); // a dark shade of the light one pixel lower
}

TEST(GlassLook, DisabledControlsAreDrawnAtThirtyEightPercent)
{
    GlassLookAndFeel look;
    juce::TextButton button("ECHO");
    button.setSize(100, 32);
    juce::TextButton toggled("ECHO");
    toggled.setToggleState(true, juce::dontSendNotification);
    toggled.setSize(100, 32);
    juce::ComboBox box;
    box.setSize(160, 30);
    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setSize(100, 100);
    knob.setValue(5.0);
    juce::Slider fader(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    fader.setSize(200, 20);
    fader.setValue(5.0);

    // Each drawing function of a disabled control: what it draws opaque comes out at 0.38.
    struct Case
    {
        const char* name;
        juce::Component* component;
        std::function<void(juce::Graphics&)> draw;
    };
    const Case cases[] = {
        { "button background", &button, [&](juce::Graphics& g) { look.drawButtonBackground(g, button, {}, false, false); } },
        { "button text", &button, [&](juce::Graphics& g) { look.drawButtonText(g, button, false, false); } },
        { "pill", &toggled, [&](juce::Graphics& g) { look.drawButtonBackground(g, toggled, {}, false, false); } },
        { "pill text", &toggled, [&](juce::Graphics& g) { look.drawButtonText(g, toggled, false, false); } },
        { "combo box", &box, [&](juce::Graphics& g) { look.drawComboBox(g, 160, 30, false, 0, 0, 160, 30, box); } },
        { "knob", &knob, [&](juce::Graphics& g) { look.drawRotarySlider(g, 0, 0, 100, 100, 0.5f, startAngle, endAngle, knob); } },
        { "fader", &fader, [&](juce::Graphics& g) {
              look.drawLinearSlider(g, 0, 0, 200, 20, 100.0f, 4.0f, 196.0f, juce::Slider::LinearHorizontal, fader); } },
    };

    for (const auto& c : cases)
    {
        const auto render = [&](bool enabled)
        {
            // Enabled is switched back on afterwards because cases share components, such as
            // button, and the panel check below needs it enabled on its own.
            c.component->setEnabled(enabled);
            Canvas canvas(c.component->getWidth(), c.component->getHeight());
            c.draw(canvas.g);
            c.component->setEnabled(true);
            return canvas.image;
        };
        const auto enabled = render(true);
        const auto disabled = render(false);

        int opaque = 0;
        for (int y = 0; y < enabled.getHeight(); ++y)
            for (int x = 0; x < enabled.getWidth(); ++x)
                if (enabled.getPixelAt(x, y).getAlpha() == 255)
                {
                    ++opaque;
                    // 0.38 * 255 is 96.9, so 97; the margin of 2 takes up rounding where several
                    // layers are blended.
                    ASSERT_NEAR(disabled.getPixelAt(x, y).getAlpha(), 97, 2) << c.name << " at " << x << "," << y;
                }
        // Without a minimum count a draw that painted nothing opaque would pass, as the loop would
        // have compared no pixels.
        EXPECT_GT(opaque, 10) << c.name;
    }

    // Inside a disabled parent too.
    juce::Component panel;
    panel.addAndMakeVisible(button);
    // The button's own flag stays on here; in JUCE isEnabled also reports false when a parent is
    // disabled, and the dimming has to follow that.
    panel.setEnabled(false);
    Canvas canvas(100, 32);
    look.drawButtonBackground(canvas.g, button, {}, false, false);
    EXPECT_NEAR(canvas.image.getPixelAt(50, 16).getAlpha(), 97, 2);
    panel.removeChildComponent(&button);
}

TEST(GlassLook, DisabledValueTextIsDimmedOnce)
{
    GlassLookAndFeel look;
    juce::Slider slider;
    juce::Label valueBox({}, "50 %");
    valueBox.setBounds(0, 0, 80, 24);
    slider.addAndMakeVisible(valueBox);
    slider.setEnabled(false);

    Canvas canvas(80, 24);
    look.drawLabel(canvas.g, valueBox);
    int strongest = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x)
            strongest = std::max(strongest, static_cast<int>(canvas.image.getPixelAt(x, y).getAlpha()));
    // 0x66 is 102, 0.4 of full alpha, taken from the strongest pixel because a fully covered one
    // carries the text's alpha. Dimming a second time by 0.38 would leave about 39.
    EXPECT_EQ(strongest, 0x66);
    slider.removeChildComponent(&valueBox);
}

} // namespace
