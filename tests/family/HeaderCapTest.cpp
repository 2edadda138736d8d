/*
 * Checks the caps, the buttons that lie unseen over the header's words, first alone, then as the
 * Header names and wires them, and last under mouse events sent through a host's peer. click()
 * feeds the peer a whole click and centreOf() finds where to aim it, while clicks that are posted
 * as messages need drainMessages() before their effect can be read. A cap's userInput ties the
 * tests together: it is 1 while a user's click runs and 0 again afterwards. The last tests delete
 * the header from inside its own clicks and count the repaints the peer is asked for.
 */
#include "family/Header.h"

#include "tests/family/art/ArtTestSupport.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

using tamrel::family::Header;
using tamrel::family::detail::Cap;

class HeaderCaps : public ::testing::Test
{
protected:
    // As a member of the fixture it is made before the test body and destroyed after it, so JUCE
    // is running for as long as a component of the test exists.
    juce::ScopedJuceInitialiser_GUI gui;
};

// Drives the real mouse path of a window-less peer.
void click(juce::ComponentPeer& peer, juce::Point<float> at, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
{
    // Shared by all calls, and each event moves it on by 500 ms. Two presses in a row are thus
    // 1500 ms apart and are not taken for a double click.
    static juce::int64 t = juce::Time::currentTimeMillis();
    const auto send = [&](juce::ModifierKeys mods)
    {
        peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                              t += 500);
    };
    // The first event has no button down and only brings the pointer over the cap. The second
    // presses, and the third, again without a button, is the release that ends the click.
    send({});
    send(buttons);
    send({});
}

// The result is in the host's coordinates. The peer reads it as its own, so the host must be the
// component that the peer belongs to.
juce::Point<float> centreOf(const juce::Component& c, const juce::Component& host)
{
    return host.getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
}

Header::Spec wordsSpec()
{
    Header::Spec spec;
    // The arrows start 24 after the title's end, so 298 puts them at 322, the number the repaint
    // test counts from.
    spec.titleEnd = 298.0f;
    // Both words are marked as not painted: a painted word gets no cap, and wordCap() would then
    // return null.
    spec.words = { { "A", "A\nFirst.", 796, 28, 0, false, 0 }, { "B", "B\nSecond.", 824, 28, 0, false, 0 } };
    spec.grouping = Header::Grouping::ruled;
    return spec;
}

TEST_F(HeaderCaps, CapsAreInvisibleButtonsWithRoles)
{
    Cap plain("Options");
    plain.setTooltip("Options\nWindow size, settings and help.");
    Cap toggle("Noise");
    toggle.setClickingTogglesState(true);
    Cap radio("Tape");
    // The group id alone makes this a radio button for accessibility. Unlike the toggle above, it
    // is not told to toggle on clicks.
    radio.setRadioGroupId(1);
    radio.setToggleState(true, juce::dontSendNotification);

    struct Case
    {
        // A reference, since components cannot be copied.
        Cap& cap;
        juce::AccessibilityRole role;
        bool checkable, checked;
    };
    const Case cases[] = { { plain, juce::AccessibilityRole::button, false, false },
                           { toggle, juce::AccessibilityRole::toggleButton, true, false },
                           { radio, juce::AccessibilityRole::radioButton, true, true } };
    for (const auto& c : cases)
    {
        // Made directly: the framework hands handlers out only for components in a native window.
        const auto handler = c.cap.createAccessibilityHandler();
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->getRole(), c.role) << c.cap.getName();
        EXPECT_EQ(handler->getTitle(), c.cap.getName());
        EXPECT_EQ(handler->getCurrentState().isCheckable(), c.checkable) << c.cap.getName();
        EXPECT_EQ(handler->getCurrentState().isChecked(), c.checked) << c.cap.getName();
        EXPECT_TRUE(c.cap.getWantsKeyboardFocus());
        EXPECT_EQ(c.cap.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    }
    const auto plainHandler = plain.createAccessibilityHandler();
    // The whole tip, title line included, is given as help, and the description is left empty.
    EXPECT_EQ(plainHandler->getHelp(), "Options\nWindow size, settings and help.");
    EXPECT_TRUE(plain.getDescription().isEmpty());

    // The press action clicks, as a user's input.
    int clicks = 0, seenInput = -1;
    plain.onClick = [&]
    {
        ++clicks;
        seenInput = plain.userInput;
    };
    EXPECT_TRUE(plainHandler->getActions().invoke(juce::AccessibilityActionType::press));
    // Lets a click that was posted as a message run before the counts are read.
    arttest::drainMessages();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seenInput, 1);
    EXPECT_EQ(plain.userInput, 0);

    // A cap paints nothing but its focus ring.
    juce::Image image(juce::Image::ARGB, 40, 30, true);
    int focusPaints = 0;
    plain.paintFocus = [&](juce::Graphics&) { ++focusPaints; };
    plain.setSize(40, 30);
    {
        juce::Graphics g(image);
        plain.paintEntireComponent(g, false);
    }
    EXPECT_EQ(focusPaints, 0);
    plain.getProperties().set("lkForceFocus", false); // its value is not read
    {
        juce::Graphics g(image);
        plain.paintEntireComponent(g, false);
    }
    EXPECT_EQ(focusPaints, 1);
    // The callback above only counts and draws nothing, so a blank pixel shows that the cap itself
    // added nothing either.
    EXPECT_EQ(image.getPixelAt(20, 15).getAlpha(), 0);
}

TEST_F(HeaderCaps, HeaderCapsCarryTheirNamesTipsAndClicks)
{
    Header header({}, wordsSpec());
    // wordsSpec() sets no title, so just the fixed end of the accessible name is left.
    EXPECT_EQ(header.getTitle(), " header");
    std::vector<std::string> calls;
    header.onPresetStep = [&](int step) { calls.push_back("step " + std::to_string(step)); };
    header.onPresets = [&] { calls.push_back("presets"); };
    header.onOptions = [&] { calls.push_back("options"); };
    header.onWord = [&](int i) { calls.push_back("word " + std::to_string(i)); };

    struct Case
    {
        Cap* cap;
        const char* name;
        const char* tip;
    };
    const Case cases[] = {
        { header.previous(), "Previous preset", "Previous preset" },
        { header.next(), "Next preset", "Next preset" },
        { header.presets(), "Presets", "Presets\nBrowse, save and manage presets." },
        { header.wordCap(1), "B", "B\nSecond." },
        { header.undo(), "Undo", "Undo\nUndo the last change." },
        { header.redo(), "Redo", "Redo\nRedo the change you undid." },
        { header.options(), "Options", "Options\nWindow size, settings and help." },
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(c.cap, nullptr) << c.name;
        EXPECT_EQ(c.cap->getName(), c.name);
        EXPECT_EQ(c.cap->getButtonText(), c.name);
        EXPECT_EQ(c.cap->getTooltip(), c.tip);
        EXPECT_EQ(c.cap->getParentComponent(), &header);
        // A cap may have no click handler, and calling an empty function would throw.
        if (c.cap->onClick)
            c.cap->onClick();
    }
    // The entries follow the table's order. Undo and Redo add none: neither is available in a new
    // header, and no handler is set for them here.
    EXPECT_EQ(calls, (std::vector<std::string> { "step -1", "step 1", "presets", "word 1", "options" }));
    // Both start as the opposite of what is expected, so the checks fail if the call does not
    // write them. The header lets clicks through to what lies behind it, and only its children
    // catch them.
    bool self = true, children = false;
    header.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);
}

TEST_F(HeaderCaps, PopupClicksNeverPressACap)
{
    arttest::OnScreen host(200, 60);
    Cap cap("Key");
    cap.setClickingTogglesState(true);
    host.addAndMakeVisible(cap);
    cap.setBounds(10, 10, 80, 30);
    int clicks = 0, popups = 0;
    cap.onClick = [&] { ++clicks; };
    // Without a popup handler the right click is swallowed: it neither clicks nor toggles.
    click(host.peer(), centreOf(cap, host), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(cap.getToggleState());

    cap.onPopup = [&](const juce::MouseEvent& e)
    {
        ++popups;
        EXPECT_TRUE(e.mods.isPopupMenu());
    };
    click(host.peer(), centreOf(cap, host), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(cap.getToggleState());

    // A plain click toggles, counted as one user input while it runs.
    int seenInput = -1;
    cap.onClick = [&] { seenInput = cap.userInput; };
    click(host.peer(), centreOf(cap, host));
    EXPECT_TRUE(cap.getToggleState());
    EXPECT_EQ(seenInput, 1);
    EXPECT_EQ(cap.userInput, 0);
    // A programmatic change is no user input.
    cap.setToggleState(false, juce::sendNotification);
    // The notified change runs onClick as well, which overwrites the 1 from the mouse click with
    // 0. Had it not run, the 1 would still be here.
    EXPECT_EQ(seenInput, 0);
}

// Each cap in turn deletes the whole header from its click: by mouse and by keyboard. Run
// under the address sanitizer this proves the click's end touches no freed memory.
TEST_F(HeaderCaps, ACapWhoseClickDeletesTheHeaderEndsCleanly)
{
    arttest::OnScreen host(1240, 60);
    // Six is the length of the caps table below, and the two must change together.
    for (int which = 0; which < 6; ++which)
        for (bool byKey : { false, true })
        {
            // Built anew on each pass, because the click destroys it.
            auto header = std::make_unique<Header>(tamrel::family::Theme {}, wordsSpec());
            host.addAndMakeVisible(*header);
            header->setBounds(0, 0, 1100, 48);
            // An unavailable Undo ignores its click, and the header would then not be deleted.
            header->setUndoAvailable(true, true);
            bool deleted = false;
            const auto kill = [&] { header.reset(); deleted = true; };
            header->onPresetStep = [&](int) { kill(); };
            header->onPresets = kill;
            header->onWord = [&](int) { kill(); };
            header->onUndo = kill;
            header->onOptions = kill;
            // These pointers are valid only until the click, which destroys the caps along with
            // the header.
            Cap* caps[] = { header->previous(), header->presets(), header->wordCap(0), header->wordCap(1),
                            header->undo(), header->options() };
            Cap* cap = caps[which];
            if (byKey)
            {
                // This only posts the click. The header is still alive when the call returns and
                // goes away while the messages are drained.
                cap->triggerClick();
                arttest::drainMessages();
            }
            else
                click(host.peer(), centreOf(*cap, host));
            EXPECT_TRUE(deleted) << which << (byKey ? " by key" : " by mouse");
            EXPECT_EQ(header, nullptr);
            // A component leaves its parent when it is destroyed, so the host is empty again for
            // the next pass.
            EXPECT_EQ(host.getNumChildComponents(), 0);
        }
}

TEST_F(HeaderCaps, SameNameTwiceRepaintsNothing)
{
    arttest::OnScreen host(1240, 60);
    Header header({}, wordsSpec());
    host.addAndMakeVisible(header);
    header.setBounds(0, 0, 1100, 48);
    header.setPresetName("Tape Room");
    // Taken after the first name is set, so the count covers only what the repeated name causes.
    const int before = host.peer().repaints;
    header.setPresetName("Tape Room");
    EXPECT_EQ(host.peer().repaints, before);
    header.setPresetName("Slapback");
    EXPECT_GT(host.peer().repaints, before);
    // The name starts after the arrows, at 322 + 36 = 358. The repainted area must begin at 345 or
    // before and reach at least the full name room past 358.
    const auto area = host.peer().areas.back();
    // The union of the old and the new name box, about the preset room wide.
    EXPECT_LE(area.getX(), 322 + 36 - 13);
    EXPECT_GE(area.getRight(), 322 + 36 + (int) header.presetNameRoom());

    // The same rule for Undo and Redo: unchanged values ask for no repaint, one changed value
    // does.
    const int beforeUndo = host.peer().repaints;
    header.setUndoAvailable(false, false); // as constructed
    EXPECT_EQ(host.peer().repaints, beforeUndo);
    header.setUndoAvailable(true, false);
    EXPECT_GT(host.peer().repaints, beforeUndo);
}

} // namespace
