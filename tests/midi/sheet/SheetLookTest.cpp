/*
 * Pins down what the controller sheet tells the user at a glance: its status text and dot, and the
 * ink, underline and fonts of its words. The status decision is tested first as a pure function
 * over a table of inputs, and last through a real sheet whose engine runs on a fake device
 * backend. In between, a single word is placed on an on-screen host because focus and inherited
 * disabling need a live parent. Word and look share state through a pointer, so the tests change
 * the look in place and ask the word again, and the order of steps within a test matters.
 */
#include "SheetTestSupport.h"

#include "midi/SheetStatusLine.h"

using namespace sheettest;
using tamrel::midi::ControllerWord;
using tamrel::midi::Role;
using tamrel::midi::SheetLook;
using tamrel::midi::SheetStatusLine;
using Mark = SheetStatusLine::Mark;

namespace
{

// Compared in full, so any change to the wording in the status line must be repeated here. It is
// expected only where nothing is mapped and either no device exists or the chosen one has received
// nothing.
const juce::String hint = "Pick a control, then Learn. Or right-click a control on the plugin.";

TEST(SheetStatusLine, DecidesTextAndDotFromWhatTheSheetKnows)
{
    struct Case
    {
        const char* what;
        // Positional: notice, chosen device, engine status, armed, devices present, anything
        // mapped.
        SheetStatusLine::Inputs in;
        SheetStatusLine out;
    };
    // The rows fix a precedence. A notice replaces the text even while armed, but the dot still
    // follows the device: "Saved." with "pad" on and "Bound" gives a live mark. Without a notice,
    // arming empties the line, and having devices with none chosen outranks the hint even when
    // nothing is mapped.
    const Case cases[] = {
        { "no device at all, nothing mapped", { "", "", "Nothing received", false, false, false }, { hint, Mark::none } },
        { "no device at all, mappings", { "", "", "Nothing received", false, false, true }, {} },
        { "devices but none chosen", { "", "", "Nothing received", false, true, true },
          { "Device off. Choose a device to learn from it.", Mark::idle } },
        { "devices but none chosen, nothing mapped", { "", "", "Nothing received", false, true, false },
          { "Device off. Choose a device to learn from it.", Mark::idle } },
        { "device on, nothing received, nothing mapped", { "", "pad", "Nothing received", false, true, false },
          { hint, Mark::none } },
        { "device on, receiving", { "", "pad", "Receiving: CC 7", false, true, true },
          { "Receiving: CC 7", Mark::live } },
        { "device on, bound", { "", "pad", "Bound: CC 7, channel 1", false, true, true },
          { "Bound: CC 7, channel 1", Mark::live } },
        { "device on, idle status", { "", "pad", "Nothing received", false, true, true },
          { "Nothing received", Mark::idle } },
        { "armed: the row prompts instead", { "", "pad", "Listening: move a controller", true, true, true }, {} },
        { "armed without a device", { "", "", "Listening: move a controller", true, true, false }, {} },
        { "a notice wins", { "Saved as the default for new instances.", "", "Default saved", false, false, false },
          { "Saved as the default for new instances.", Mark::idle } },
        { "a notice while armed with a device", { "Saved.", "pad", "Bound", true, true, true },
          { "Saved.", Mark::live } },
        { "device unavailable", { "", "gone", "Device unavailable: choose a device or rescan", false, false, true },
          { "Device unavailable: choose a device or rescan", Mark::idle } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SheetStatusLine::decide(c.in), c.out)
            << c.what << ": got '" << SheetStatusLine::decide(c.in).text << "'";
}

struct WordFixture : ::testing::Test
{
    WordFixture()
    {
        host.addAndMakeVisible(word);
        word.setBounds(10, 10, 100, 32);
    }

    // Declared before the word so that it is destroyed after it, which lets the child leave a
    // parent that still exists.
    arttest::OnScreen host { 200, 100 };
    ControllerWord word { "Apply", "APPLY" };
};

TEST_F(WordFixture, InkFollowsStateAndDisabledWordsFadeToAThird)
{
    const tamrel::midi::SheetTheme t;
    EXPECT_EQ(&word.lookOrFallback(), &SheetLook::fallback()) << "a word without a look uses the default theme";
    EXPECT_EQ(word.inkFor(false, false), t.text);
    EXPECT_EQ(word.inkFor(true, false), t.ink);
    EXPECT_EQ(word.inkFor(false, true), t.ink);
    word.quiet = true;
    EXPECT_EQ(word.inkFor(false, false), t.muted);

    // The word is still quiet here, so this also shows that being on overrides the muted ink.
    word.setToggleState(true, juce::dontSendNotification);
    EXPECT_EQ(word.inkFor(false, false), t.ink);
    ASSERT_TRUE(word.underline().has_value());
    EXPECT_EQ(word.underline()->colour, t.accent);

    host.setEnabled(false); // a disabled parent disables the word
    // Alpha 89 of 255 is about 0.35. The fade applies to the ink of the on state, not to the muted
    // colour.
    EXPECT_EQ(word.inkFor(false, false), t.ink.withAlpha(static_cast<juce::uint8>(89)));
    EXPECT_FALSE(word.underline().has_value()) << "no underline on a disabled word";
    // Must come before the focus step below, since a disabled child does not take keyboard focus.
    host.setEnabled(true);

    word.setToggleState(false, juce::dontSendNotification);
    EXPECT_FALSE(word.underline().has_value());
    word.grabKeyboardFocus();
    ASSERT_TRUE(word.hasKeyboardFocus(false));
    ASSERT_TRUE(word.underline().has_value());
    EXPECT_EQ(word.underline()->colour, t.muted) << "a focused word that is off";
    EXPECT_EQ(word.inkFor(false, false), t.ink);
}

TEST_F(WordFixture, UnderlineFollowsScaleStrokeAndJustification)
{
    SheetLook look;
    look.theme.stroke = 2.0f;
    word.look = &look;
    word.setToggleState(true, juce::dontSendNotification);

    const int textWidth = static_cast<int>(std::ceil(look.width(Role::word, "Apply")));
    auto line = word.underline();
    ASSERT_TRUE(line.has_value());
    // Half the height of 32 is 16, and the offset of 11 puts the top at 27. The line spans the
    // text, not the 100 pixel word.
    EXPECT_EQ(line->area, juce::Rectangle<int>(0, 16 + 11, textWidth, 2));
    EXPECT_EQ(word.idealWidth(), textWidth + 2);

    // The word keeps a pointer to this look, so the new scale applies without assigning it again.
    look.scale = 2.0f;
    word.setSize(240, 64);
    word.justification = juce::Justification::centredRight;
    line = word.underline();
    // Measured afresh because rounding up happens after scaling, so doubling the earlier width
    // could be a pixel off.
    const int wideText = static_cast<int>(std::ceil(look.width(Role::word, "Apply")));
    EXPECT_EQ(line->area, juce::Rectangle<int>(240 - wideText, 32 + 22, wideText, 4));

    // Unclamped, the top would be 15 + 22 = 37, below the word. It is held at 30 - 4 = 26 so that
    // the full thickness stays visible.
    word.setSize(240, 30); // the line never leaves the word
    word.justification = juce::Justification::centred;
    line = word.underline();
    EXPECT_EQ(line->area, juce::Rectangle<int>(120 - wideText / 2, 26, wideText, 4));

    // Painted where it says, in the accent colour.
    look.scale = 1.0f;
    word.setSize(100, 32);
    word.justification = juce::Justification::centredLeft;
    look.theme.accent = juce::Colour(0xffff0000);
    const auto image = word.createComponentSnapshot(word.getLocalBounds(), true, 1.0f);
    // With the top at 27 and a stroke of 2, rows 27 and 28 carry the accent and row 29 does not.
    EXPECT_EQ(image.getPixelAt(1, 27).getARGB(), 0xffff0000u);
    EXPECT_EQ(image.getPixelAt(1, 28).getARGB(), 0xffff0000u);
    EXPECT_NE(image.getPixelAt(1, 29).getARGB(), 0xffff0000u);
}

TEST(SheetLookFonts, RolesScaleAndCapitaliseAsTheThemeSays)
{
    SheetLook look;
    look.scale = 2.0f;
    EXPECT_FLOAT_EQ(look.font(Role::title).getHeight(), 24.0f);
    EXPECT_FLOAT_EQ(look.font(Role::label).getHeight(), 20.0f);
    EXPECT_FLOAT_EQ(look.font(Role::note).getHeight(), 22.0f);
    // Kerning is a proportion of the font height, so it stays at 0.12 whatever the scale.
    EXPECT_FLOAT_EQ(look.font(Role::label).getExtraKerningFactor(), 0.12f);
    EXPECT_EQ(look.shown(Role::label, "Window size"), "WINDOW SIZE");
    EXPECT_EQ(look.shown(Role::title, "Controller"), "CONTROLLER");
    EXPECT_EQ(look.shown(Role::note, "Window size"), "Window size");
    // Width is measured on the text as shown; measuring the raw mixed case would give underlines
    // that miss the capitals.
    EXPECT_FLOAT_EQ(look.width(Role::label, "Window size"), look.width(Role::label, "WINDOW SIZE"));

    look.theme.upperLabels = false;
    EXPECT_EQ(look.shown(Role::label, "Window size"), "Window size");

    // A theme's own font function replaces the built-in sizes and receives the scale to apply
    // itself. The expected 7 is the role's numeric value 5 plus scale 2, so reordering the roles
    // changes this result.
    look.theme.font = [](Role role, float scale) { return juce::Font(static_cast<float>(role) + scale); };
    EXPECT_FLOAT_EQ(look.font(Role::note).getHeight(), 7.0f);
}

TEST_F(SheetFixture, TheSheetsStatusLineReadsTheEngine)
{
    backend->plugIn("Pad", "pad-1");
    sheet->open();
    EXPECT_EQ(sheet->statusLine(), (SheetStatusLine { "Device off. Choose a device to learn from it.", Mark::idle }));
    sheet->deviceWords[1]->triggerClick();
    // A triggered click is posted as a message, so the device is not chosen until the queue has
    // run.
    drainMessages();
    learn.status = "Receiving: CC 7";
    // Called by hand so that the sheet picks up the new status without waiting for its timer.
    sheet->timerCallback();
    EXPECT_EQ(sheet->statusLine(), (SheetStatusLine { "Receiving: CC 7", Mark::live }));
}

} // namespace
