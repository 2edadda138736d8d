/*
 * Runs tooltip cards, the shortcut sheet, the renderer policy and the frame watchdog on a real
 * desktop window. Input goes in through the window's peer, as the system would deliver it, and the
 * message loop is pumped until the expected change shows or a time limit ends the wait. The window
 * holds the face at its origin, so face coordinates serve as window coordinates.
 */
#include "loomkit/ui/FrameWatchdog.h"
#include "loomkit/ui/RendererPolicy.h"
#include "loomkit/ui/ShortcutSheet.h"
#include "loomkit/ui/TooltipHost.h"
#include "loomkit/ui/TooltipText.h"

#include "DesktopWindow.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace loomkit::ui;

namespace
{

// Built with fromUTF8 because juce::String expects plain ASCII when constructed from a char
// pointer.
const juce::String emDash = juce::String::fromUTF8(" \xe2\x80\x94 ");

// An editor-like face with two controls; it records the keys it is offered.
class Face : public juce::Component
{
public:
    Face()
    {
        addAndMakeVisible(mix);
        addAndMakeVisible(freeze);
        mix.setTooltip("Mix" + emDash + "dry against wet. Double-click resets");
        freeze.setTooltip("Freeze" + emDash + "holds the repeats");
        mix.setBounds(400, 300, 80, 24);
        freeze.setBounds(700, 300, 80, 24);
        setWantsKeyboardFocus(true);
        setSize(1000, 680);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff14161c)); }

    // Returning true consumes the key, so whatever lands in keys is exactly what nothing in front
    // of the face took first.
    bool keyPressed(const juce::KeyPress& key) override
    {
        keys.add(key);
        return true;
    }

    juce::TextButton mix { "Mix" }, freeze { "Freeze" };
    juce::Array<juce::KeyPress> keys;
};

// Sends only the button state and position: down is a press, and not down is a release or a plain
// move, depending on the state before. The ASSERT leaves this helper only, not the calling test.
void mouse(juce::Component& window, juce::Point<int> at, bool down)
{
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                           down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
}

// Puts the pointer on the control: the X pointer (whose live position the
// cards read) and the move event through the window's peer, which Xvfb
// without a window manager does not deliver for a warp.
void moveMouseTo(juce::Component& window, juce::Component& c)
{
    const auto centre = c.getScreenBounds().getCentre();
    juce::Desktop::setMousePosition(centre);
    // The peer takes positions relative to the window, so the screen position is converted first.
    mouse(window, window.getLocalPoint(nullptr, centre), false);
}

class DesktopCardsTest : public ::testing::Test
{
protected:
    // Declared before the face, so it is set up first and torn down last.
    uitest::TemporaryHome home;
    Face face;
};

} // namespace

TEST_F(DesktopCardsTest, RestingOnAControlOpensItsCardAboveItOnTheFace)
{
    // Declared before the window, so the window leaves the desktop first and the host goes while
    // the face still exists.
    TooltipHost host(face, 850);
    uitest::DesktopWindow window(face);
    ASSERT_TRUE(uitest::pumpUntil([&] { return face.isShowing(); }, 2000));

    auto& card = host.cardWindow();
    moveMouseTo(window, face.mix);
    // The 4000 ms only limits the wait; the test does not measure the delay before a card opens.
    ASSERT_TRUE(uitest::pumpUntil([&] { return card.isVisible(); }, 4000)) << "no card appeared";

    EXPECT_EQ(card.getParentComponent(), &face) << "cards live inside the editor, not on the desktop";
    const auto b = card.getBounds();
    // The control's top is at 300, so the card must end at 292. Its centre should be at 440, with
    // one pixel allowed for the rounding of odd widths.
    EXPECT_EQ(b.getBottom(), face.mix.getY() - 8) << b.toString();
    EXPECT_NEAR(b.getCentreX(), face.mix.getBounds().getCentreX(), 1);
    EXPECT_GT(b.getWidth(), 24);

    const auto image = face.createComponentSnapshot(b);
    EXPECT_GT(image.getPixelAt(b.getWidth() / 2, 2).getAlpha(), 200) << "the card is painted";

    // Turning cards off in the options menu hides it at once.
    juce::PopupMenu menu;
    host.addOptionsSection(menu);
    juce::PopupMenu::MenuItemIterator it(menu);
    // The empty body is intended: the loop stops with the iterator resting on the wanted item,
    // whose action is then run without showing the menu.
    while (it.next() && it.getItem().text != "Show tooltips")
        ;
    it.getItem().action();
    EXPECT_FALSE(card.isVisible());
    // The pointer still rests on the control, so this wait gives a card the chance to come back.
    uitest::pumpFor(1500);
    EXPECT_FALSE(card.isVisible()) << "no card while tooltips are off";
}

TEST_F(DesktopCardsTest, PressOnTheControlHidesItsCard)
{
    TooltipHost host(face, 850);
    uitest::DesktopWindow window(face);
    auto& card = host.cardWindow();
    moveMouseTo(window, face.freeze);
    ASSERT_TRUE(uitest::pumpUntil([&] { return card.isVisible(); }, 4000));

    const auto at = face.freeze.getBounds().getCentre();
    mouse(window, at, true);
    mouse(window, at, false);
    // Checked without pumping the message loop, so the press itself must hide the card, not a
    // later timer.
    EXPECT_FALSE(card.isVisible());
    uitest::pumpFor(2500);
    EXPECT_FALSE(card.isVisible()) << "silent until the pointer leaves the control";
}

TEST_F(DesktopCardsTest, ShortcutSheetClosesWithEscapeAndAClickOutside)
{
    uitest::DesktopWindow window(face);
    ShortcutSet set;
    set.section = "Edit";
    set.add(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 'z'), "Undo", [] {});
    std::unique_ptr<ShortcutSheet> sheet;
    int closed = 0;

    ShortcutSheet::show(face, sheet, set, nullptr);
    // Set after show(), which fills the empty pointer. It is set only once, yet closed must reach
    // 2, so the handler has to survive closing and showing again.
    sheet->onClose = [&] { ++closed; };
    EXPECT_TRUE(sheet->isShowing());
    EXPECT_TRUE(sheet->hasKeyboardFocus(false));

    auto* peer = window.getPeer();
    // Sent through the peer, so the key takes the normal focus route: the sheet is offered it
    // first and must decline it for the face to record it.
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_TRUE(sheet->isVisible()) << "Escape with a modifier is not the sheet's";
    ASSERT_EQ(face.keys.size(), 1) << "it went on to the editor";

    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(closed, 1);

    ShortcutSheet::show(face, sheet, set, nullptr);
    // Used directly as a window position, which fits because the sheet and the face both start at
    // the window's origin.
    const auto inside = sheet->getCard().getCentre();
    mouse(window, inside, true);
    mouse(window, inside, false);
    EXPECT_TRUE(sheet->isVisible()) << "a click on the card";

    // Near the top left corner, well away from the card in the middle.
    mouse(window, { 5, 5 }, true);
    mouse(window, { 5, 5 }, false);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(closed, 2);
}

TEST_F(DesktopCardsTest, TheWindowRendersInSoftware)
{
    uitest::DesktopWindow window(face);
    // The policy is applied to a window that is already on the desktop. The software renderer is
    // the only engine in the report, which is why its index is 0.
    const auto report = loomkit::applyRendererPolicy(window);
    EXPECT_EQ(report.available, "Software Renderer");
    EXPECT_EQ(report.current, "Software Renderer");
    EXPECT_EQ(report.currentIndex, 0);
    EXPECT_FALSE(report.nativeApplied);
}

TEST_F(DesktopCardsTest, WatchdogStepsOnlyWhileTheVerticalBlankIsSilent)
{
    uitest::DesktopWindow window(face);
    FrameWatchdog watchdog;
    int steps = 0;
    watchdog.onStep = [&](float) { ++steps; };
    watchdog.isActive = [&] { return face.isShowing(); };
    // Held by pointer so the test can end the vertical blanks midway. It passes on the watchdog's
    // own clock, so the noted times can be compared with the watchdog's. Being declared last, it
    // also goes before the watchdog it refers to.
    auto vblank = std::make_unique<juce::VBlankAttachment>(&face, [&] { watchdog.noteVBlank(watchdog.clock()); });
    watchdog.startTimerHz(watchdog.fallbackHz);

    // Without at least one vertical blank, the check for zero steps would say nothing about them
    // holding the watchdog back.
    ASSERT_TRUE(uitest::pumpUntil([&] { return watchdog.lastVBlank > 0; }, 2000)) << "no vertical blank";
    uitest::pumpFor(600);
    // steps is not reset after the wait above, so this also covers the time from the start of the
    // timer.
    EXPECT_EQ(steps, 0) << "vertical blanks arrive";

    // From here no vertical blank is noted, and the watchdog's timer has to make the steps itself.
    vblank.reset();
    EXPECT_TRUE(uitest::pumpUntil([&] { return steps >= 3; }, 3000));
}
