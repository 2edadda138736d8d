/*
 * Drives a row of words that sets a choice parameter, and a single clickable word with a second
 * action. Simulated pointer, key and wheel input goes to the control, and the tests then read the
 * parameter and the recorded list of host events. The fixture supplies the clock that the wheel
 * handling reads, so pauses are tested without waiting. When a fixture test ends, the control is
 * destroyed first and the host must then have seen balanced gestures.
 */
#include "face/WordChoice.h"

#include "FaceTestSupport.h"

#include <memory>

using namespace facetest;
using tsn::face::ActionWord;
using tsn::face::Word;
using tsn::face::WordChoice;

namespace
{

TEST(WordChoiceGeometry, NearestWordTiesToTheEarlier)
{
    // Centres at (gap / 2 + x) x scale: 7 + 10 = 17, 7 + 40 = 47, 7 + 70 = 77 at scale 1.
    const std::vector<Word> words { { "A", 10.0f, 20.0f }, { "B", 40.0f, 20.0f }, { "C", 70.0f, 20.0f } };
    struct Case
    {
        float x, scale;
        int expected;
    };
    // Words A and B have their centres at 17 and 47, so the border is 32: exactly there A wins,
    // and 32.01 gives B. Scale 2 moves the centres to 34 and 94 and the border to 64.
    for (const auto& c : { Case { -50.0f, 1.0f, 0 }, Case { 17.0f, 1.0f, 0 }, Case { 32.0f, 1.0f, 0 },
                           Case { 32.01f, 1.0f, 1 }, Case { 62.0f, 1.0f, 1 }, Case { 500.0f, 1.0f, 2 },
                           Case { 64.0f, 2.0f, 0 }, Case { 64.1f, 2.0f, 1 }, Case { 154.0f, 2.0f, 2 } })
    {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(WordChoice::nearestWord(words, 14.0f, c.scale, c.x), c.expected);
    }
    EXPECT_EQ(WordChoice::nearestWord({ words.front() }, 14.0f, 1.0f, 400.0f), 0);
    // An empty list also gives 0, so a caller must not use the result as an index without checking
    // the list.
    EXPECT_EQ(WordChoice::nearestWord({}, 14.0f, 1.0f, 400.0f), 0);
}

class WordChoiceTest : public ::testing::Test
{
protected:
    WordChoiceTest()
    {
        // The tooltip list is left shorter than the word list and has an empty second entry, so
        // both ways of falling back to the general tooltip can be tested.
        choice = std::make_unique<WordChoice>(processor.parameter("mode"),
                                              juce::StringArray { "Dual", "Ping-pong", "Serial", "Mid/Side" }, 22.0f,
                                              juce::StringArray { "Dual tip", "", "Serial tip" });
        choice->setBounds(0, 0, 300, 30);
        // The control reads the time from the test's own counter, which moves on when the wheel
        // helper is called.
        choice->clock = [this] { return now; };
        choice->setTooltip("Routing");
    }

    ~WordChoiceTest() override
    {
        // The control goes first, so the balance check also covers a gesture still open when it is
        // destroyed. A test may have destroyed it already; resetting an empty pointer does
        // nothing.
        choice.reset();
        expectBalanced(host);
    }

    void setMode(int index)
    {
        // Recording is off during the change and the list is cleared after it. Events counted
        // later therefore come from the control under test, not from this setup.
        host.recordValues = false;
        processor.set("mode", (float) index);
        host.recordValues = true;
        host.clear();
    }

    int mode() { return (int) processor.valueOf("mode"); }
    // The same sum as in the geometry test above: half the gap plus the word's centre, times the
    // scale. It turns a word's index into an x position in the control.
    float centreOf(int i) { return (choice->gap / 2.0f + choice->words[(size_t) i].x) * choice->scale; }

    void wheel(float dy, bool smooth, juce::int64 after = 10)
    {
        // The clock moves before the event is sent, so the control and the event agree on the
        // time. The default of 10 ms keeps successive trackpad moves within one run.
        now += after;
        choice->mouseWheelMove(eventAt(*choice, { 5.0f, 5.0f }, 0, now), wheelOf(dy, smooth));
    }

    // The recorder and the control both refer to the processor, so it is declared first and
    // destroyed last.
    FaceProcessor processor;
    HostRecorder host { processor };
    std::unique_ptr<WordChoice> choice;
    juce::int64 now = 1000000;
};

TEST_F(WordChoiceTest, WordsAreMeasuredAndLaidOutInARow)
{
    ASSERT_EQ(choice->count, 4);
    ASSERT_EQ(choice->words.size(), 4u);
    EXPECT_EQ(choice->words[1].text, "Ping-pong");
    EXPECT_FLOAT_EQ(choice->words[0].x, choice->words[0].width / 2.0f);
    for (size_t i = 1; i < 4; ++i)
    {
        EXPECT_GT(choice->words[i].width, 5.0f);
        // The left edge of a word lies 22 past the right edge of the one before. The stored x is
        // the centre, hence the half widths on both sides.
        EXPECT_NEAR(choice->words[i].x - choice->words[i].width / 2.0f,
                    choice->words[i - 1].x + choice->words[i - 1].width / 2.0f + 22.0f, 1e-3);
    }
    EXPECT_GT(choice->words[1].width, choice->words[0].width); // "Ping-pong" is longer than "Dual"
    EXPECT_EQ(choice->getProperties()["tamrel.controller.parameter"].toString(), "mode");
    EXPECT_EQ(choice->getTitle(), "Mode");
    EXPECT_TRUE(choice->getWantsKeyboardFocus());
}

TEST_F(WordChoiceTest, ClickPicksTheNearestWordAsOneGesture)
{
    Pointer p(*choice);
    p.down({ centreOf(2), 15.0f });
    p.up({ centreOf(2), 15.0f });
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(host.events, (Events { "begin mode", "mode=2.00", "end mode" }));

    host.clear();
    // One pixel off the centre is still nearest to word 2, which is already chosen, so no gesture
    // is opened.
    p.down({ centreOf(2) + 1.0f, 15.0f }); // the current word: nothing
    EXPECT_TRUE(host.events.empty());

    p.down({ centreOf(0) - 30.0f, 15.0f }); // left of the row: the first word
    EXPECT_EQ(mode(), 0);
}

TEST_F(WordChoiceTest, ArrowKeysStepWithoutModifiers)
{
    struct Case
    {
        int start, key, mods;
        bool handled;
        int expected;
    };
    // An arrow at either end of the row is handled but changes nothing. With a modifier, or with a
    // letter key, the press is not handled, so others can use it.
    const Case cases[] = {
        { 1, juce::KeyPress::downKey, 0, true, 2 },  { 1, juce::KeyPress::rightKey, 0, true, 2 },
        { 1, juce::KeyPress::upKey, 0, true, 0 },    { 1, juce::KeyPress::leftKey, 0, true, 0 },
        { 0, juce::KeyPress::upKey, 0, true, 0 },    { 3, juce::KeyPress::rightKey, 0, true, 3 },
        { 1, juce::KeyPress::downKey, shift, false, 1 }, { 1, juce::KeyPress::downKey, ctrl, false, 1 },
        { 1, juce::KeyPress::downKey, alt, false, 1 },   { 1, 'a', 0, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start * 1000 + c.key);
        setMode(c.start);
        EXPECT_EQ(Pointer(*choice).key(c.key, c.mods), c.handled);
        EXPECT_EQ(mode(), c.expected);
        // A gesture is expected only when the value really changes; a handled key at the end of
        // the row must open none.
        EXPECT_EQ(host.count("begin mode"), c.expected != c.start ? 1 : 0);
        expectBalanced(host);
    }
}

TEST_F(WordChoiceTest, WheelNotchesAndTrackpadTravelWithTheClock)
{
    setMode(3);
    wheel(0.42f, false); // up: an earlier word
    EXPECT_EQ(mode(), 2);
    wheel(-1.0f, false); // 1.0 / 0.42 rounds to 2 steps, clamped at the last word
    EXPECT_EQ(mode(), 3);
    // 0.1 / 0.42 is about 0.24 and would round to no step at all, so a notch counts as one step at
    // least.
    wheel(0.1f, false); // a small notch still steps once
    EXPECT_EQ(mode(), 2);
    // Three wheel moves changed the value, and each one made a gesture of its own.
    EXPECT_EQ(host.count("begin mode"), 3);
    EXPECT_EQ(host.count("end mode"), 3);

    // Trackpad: 0.04 + 0.04 within 500 ms is one step (0.02 left).
    host.clear();
    // A step costs 0.06 of travel: 0.04 alone is too little, while 0.08 gives one step and leaves
    // 0.02.
    wheel(0.04f, true);
    EXPECT_EQ(mode(), 2);
    wheel(0.04f, true);
    EXPECT_EQ(mode(), 1);
    // The rest (0.02) plus 0.04 is another step, unless a pause of more than 500 ms dropped it.
    wheel(0.04f, true, 501);
    EXPECT_EQ(mode(), 1);
    wheel(0.04f, true);
    EXPECT_EQ(mode(), 0);
    // Reversing drops the rest: -0.04 after +0.04 makes no step.
    setMode(2);
    // The 600 ms pause clears the 0.02 left from before. With it, this move would add up to 0.06
    // and could already make a step.
    wheel(0.04f, true, 600);
    wheel(-0.04f, true);
    EXPECT_EQ(mode(), 2);

    // At the first word the wheel up changes nothing and opens no gesture.
    setMode(0);
    wheel(0.42f, false, 600);
    EXPECT_EQ(mode(), 0);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(WordChoiceTest, GuardsAndDisabledControls)
{
    int asked = 0;
    // The guard refuses the first request and allows the second, and counts both.
    choice->guard = [&] { return ++asked > 1; };
    Pointer(*choice).key(juce::KeyPress::rightKey);
    EXPECT_EQ(mode(), 0); // refused
    Pointer(*choice).key(juce::KeyPress::rightKey);
    EXPECT_EQ(mode(), 1);
    EXPECT_EQ(asked, 2);

    // Unchanged picks ask nothing.
    setMode(3);
    // The last word is already chosen, so the key changes nothing and the guard is not asked.
    Pointer(*choice).key(juce::KeyPress::rightKey);
    EXPECT_EQ(asked, 2);

    juce::Component parent;
    parent.addAndMakeVisible(*choice);
    // A JUCE component counts as disabled when its parent is. Keys, wheel and clicks must then
    // neither change the value nor reach the guard.
    parent.setEnabled(false);
    Pointer(*choice).key(juce::KeyPress::leftKey);
    wheel(0.42f, false, 600);
    Pointer(*choice).down({ centreOf(0), 15.0f });
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(asked, 2);
    parent.removeChildComponent(choice.get());

    // A guard that destroys the control: nothing more happens.
    choice->guard = [this] { choice.reset(); return true; };
    // The guard allows the pick but has destroyed the control, so the code after the guard call
    // must not touch the control or set the parameter. The mode stays at 3.
    Pointer(*choice).key(juce::KeyPress::leftKey);
    EXPECT_EQ(choice, nullptr);
    EXPECT_EQ(mode(), 3);
}

TEST_F(WordChoiceTest, PopupClicksNeverPick)
{
    int asked = 0;
    choice->guard = [&] { ++asked; return true; };
    Pointer p(*choice);
    // A right click on another word would change the mode if it were treated as a pick. Press and
    // release together ask the guard once.
    p.down({ centreOf(2), 15.0f }, right);
    p.up({ centreOf(2), 15.0f }, right);
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(asked, 1); // the learn menu asks the guard
    EXPECT_TRUE(host.events.empty());
}

TEST_F(WordChoiceTest, TooltipsPerWord)
{
    EXPECT_EQ(choice->tooltipAt({ centreOf(0), 15.0f }), "Dual tip");
    EXPECT_EQ(choice->tooltipAt({ centreOf(1), 15.0f }), "Routing"); // empty entry
    EXPECT_EQ(choice->tooltipAt({ centreOf(2), 15.0f }), "Serial tip");
    EXPECT_EQ(choice->tooltipAt({ centreOf(3), 15.0f }), "Routing"); // no entry
    // The control is 30 high, so y = 45 lies below it. The x of the first word is then not enough
    // to get that word's tip.
    EXPECT_EQ(choice->tooltipAt({ centreOf(0), 45.0f }), "Routing"); // outside
}

TEST_F(WordChoiceTest, FollowsTheParameter)
{
    // The parameter is changed from outside here, and the control must report the new index
    // without any input of its own.
    setMode(2);
    EXPECT_EQ(choice->currentIndex(), 2);
    setMode(1);
    EXPECT_EQ(choice->currentIndex(), 1);
}

TEST(ActionWord, SecondaryClickRunsTheSecondaryActionOnly)
{
    ActionWord word("Edit");
    word.setBounds(0, 0, 40, 20);
    word.setVisible(true);
    EXPECT_EQ(word.getButtonText(), "Edit");
    EXPECT_EQ(word.getTitle(), "Edit");
    int clicks = 0, secondaries = 0;
    word.onClick = [&] { ++clicks; };

    Pointer p(word);
    // With no secondary action set, a right click must not fall back to the ordinary click.
    p.down({ 10.0f, 10.0f }, right); // without a secondary action: nothing at all
    p.up({ 10.0f, 10.0f }, right);
    EXPECT_EQ(clicks, 0);

    word.onSecondary = [&](ActionWord& w) { EXPECT_EQ(&w, &word); ++secondaries; };
    p.down({ 10.0f, 10.0f }, right);
    p.up({ 10.0f, 10.0f }, right);
    EXPECT_EQ(secondaries, 1);
    EXPECT_EQ(clicks, 0);
    // The right click must not leave the button pressed, or the left click that follows would
    // start from a wrong state.
    EXPECT_FALSE(word.isDown());

    p.down({ 10.0f, 10.0f });
    p.up({ 10.0f, 10.0f });
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(secondaries, 1);

    // A secondary action may delete the word.
    auto owned = std::make_unique<ActionWord>("Edit");
    // The lambda deletes the word whose handler is still running, so that handler must not use the
    // word once the action returns. No release is sent, as there is nothing left to receive it.
    owned->onSecondary = [&](ActionWord&) { owned.reset(); };
    Pointer(*owned).down({ 5.0f, 5.0f }, right);
    EXPECT_EQ(owned, nullptr);
}

} // namespace
