/*
 * Checks the controls that belong to neither engine: the routing words, eight knobs, the header's
 * slot and undo states, and the bay of four keys. Layout, texts and key steps are compared with
 * fixed tables, and the rest is judged by the gestures the host recorded. The rule behind most
 * gesture tests is that one control's gesture ends before another's begins, and that none outlives
 * the editor. Header states and program changes arrive through frames, so those tests must step
 * the editor before they look.
 */
#include "EditorTestSupport.h"

#include "loomkit/ui/ParameterBinding.h"

#include <thread>

namespace
{

using namespace editortest;
using stagetest::event;
using stagetest::left;
using stagetest::wheel;
using R = juce::Rectangle<int>;

class EditorGlobalControls : public EditorFixture
{
protected:
    // A drag on a knob's slider from its centre upward, left open.
    void startKnobDrag(tsnui::PrecisionKnob& knob, juce::int64 t = 1000)
    {
        // The two moves end 12 and then 30 pixels above the press point. No mouseUp follows, so
        // each caller has to bring about whatever closes the gesture.
        auto& s = knob.slider;
        const auto c = s.getLocalBounds().toFloat().getCentre();
        s.mouseDown(event(s, c, left, t, c));
        s.mouseDrag(event(s, c - juce::Point<float>(0.0f, 12.0f), left, t + 20, c));
        s.mouseDrag(event(s, c - juce::Point<float>(0.0f, 30.0f), left, t + 40, c));
    }

    void startStageDrag()
    {
        // The stage is run first so that headPos is current when the press is aimed at it. The
        // drag then moves both across and down and may open more than one gesture, so callers ask
        // for more than zero instead of an exact count.
        for (int i = 0; i < 240; ++i)
            editor->stage.advance(12.5f);
        auto& stage = editor->stage;
        const auto head = stage.lanes[0].headPos;
        stage.mouseDown(event(stage, head, left, 1000, head));
        stage.mouseDrag(event(stage, head + juce::Point<float>(20.0f, 10.0f), left, 1010, head));
    }
};

TEST_F(EditorGlobalControls, RoutingWordsAndKnobCentresAtTheFourSizes)
{
    ASSERT_NE(editor->routingWords, nullptr);
    const auto& words = editor->routingWords->words;
    ASSERT_EQ(words.size(), 4u);
    // Each word's x is its centre, so half a width is added at the last word and taken off at the
    // first to get the outer edges. The 22 is extra width for both sides together, in unscaled
    // units.
    const float natural = words.back().x + words.back().width / 2.0f - (words.front().x - words.front().width / 2.0f) + 22.0f;

    struct Case
    {
        int width, height;
        R routing; // width checked separately
    };
    // Each row is the 1240-wide row scaled by width / 1240 and rounded. At 1550 the factor is
    // 1.25: 895 becomes 1118.75, so 1119, and 30 becomes 37.5, so 38. At 1860 the factor is 1.5
    // and 895 gives 1342.5, which is expected as 1342.
    const Case cases[] = {
        { 1240, 840, { 895, 480, 0, 30 } },
        { 1550, 1050, { 1119, 600, 0, 38 } },
        { 1000, 680, { 722, 387, 0, 24 } },
        { 1860, 1260, { 1342, 720, 0, 45 } },
    };
    // Knob centres at the 1240-wide size, in the order globalKnobs() returns them; a change to
    // that order has to be made here too.
    const float designCentres[8][2] = { { 934, 580 },  { 1014, 580 }, { 1094, 580 }, { 924, 758 },
                                        { 986, 758 },  { 1048, 758 }, { 1110, 758 }, { 1172, 758 } };
    for (const auto& c : cases)
    {
        editor->setSize(c.width, c.height);
        const float b = c.width / 1240.0f;
        const auto routing = editor->routingWords->getBounds();
        EXPECT_EQ(routing.withWidth(0), c.routing) << c.width;
        EXPECT_EQ(routing.getWidth(), juce::roundToInt(natural * b)) << c.width;
        EXPECT_FLOAT_EQ(editor->routingWords->scale, b);

        const auto knobs = editor->globalKnobs();
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            ASSERT_NE(knobs[i], nullptr);
            // The sprite area is relative to its knob, so the knob's position is added to get
            // editor coordinates. Bounds are whole pixels, hence the tolerance of one pixel below.
            const auto centre = (knobs[i]->getSpriteArea() + knobs[i]->getPosition()).toFloat().getCentre();
            EXPECT_NEAR(centre.x, designCentres[i][0] * b, 1.0f) << c.width << " knob " << i;
            EXPECT_NEAR(centre.y, designCentres[i][1] * b, 1.0f) << c.width << " knob " << i;
        }
    }
}

TEST_F(EditorGlobalControls, KnobsCarryTheirParametersTextsAndSteps)
{
    struct Case
    {
        tsnui::PrecisionKnob* knob;
        const char* parameter;
        const char* label;
        double value;
        const char* text;
    };
    auto& e = *editor;
    // The last three rows fix the rounding of long releases, which show no decimals: 250.5 goes
    // down to 250 and 251.5 up to 252, so halves go to the even number, while 250.6 simply rounds
    // up. Nudge does the same with one decimal, -3.25 giving "-3.2".
    const Case cases[] = {
        { e.mixKnob.get(), "mix", "Mix", 22.0, "22.0 %" },
        { e.widthKnob.get(), "globalWidth", "Width", 100.0, "100.0 %" },
        { e.outputKnob.get(), "outTrim", "Output", 0.0, "0.0 dB" },
        { e.swingKnob.get(), "swing", "Swing", 66.7, "66.7 %" },
        { e.nudgeKnob.get(), "nudge", "Nudge", -3.25, "-3.2 ms" },
        { e.duckKnob.get(), "duckAmount", "Duck", 40.0, "40.0 %" },
        { e.attackKnob.get(), "duckAttack", "Attack", 5.0, "5.0 ms" },
        { e.releaseKnob.get(), "duckRelease", "Release", 250.5, "250 ms" },
        { e.releaseKnob.get(), "duckRelease", "Release", 250.6, "251 ms" },
        { e.releaseKnob.get(), "duckRelease", "Release", 251.5, "252 ms" },
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(c.knob, nullptr) << c.parameter;
        EXPECT_EQ(c.knob->getComponentID(), c.parameter);
        EXPECT_EQ(c.knob->slider.getName(), c.label);
        // The slider's own formatter is called with the value, so the parameter itself need not be
        // moved.
        EXPECT_EQ(c.knob->slider.getTextFromValue(c.value), c.text) << c.parameter;
        // Attack and Release are short labels on the panel, so their tooltips name them in full;
        // the other tooltips open with the label itself.
        const juce::String tipTitle = juce::String(c.label) == "Attack"    ? "Duck attack"
                                      : juce::String(c.label) == "Release" ? "Duck release"
                                                                           : c.label;
        // The three bytes are a dash in UTF-8. They need fromUTF8 because a plain juce::String
        // literal is expected to be ASCII.
        EXPECT_TRUE(c.knob->slider.getTooltip().startsWith(tipTitle + juce::String::fromUTF8(" \xe2\x80\x94 ")))
            << c.parameter;
        EXPECT_TRUE(c.knob->slider.getTooltip().endsWith("Double-click resets"));
    }

    // Attack and release step on a ratio grid: arrows multiply by 1.1, fine by 1.02.
    auto& s = editor->attackKnob->slider;
    set("duckAttack", 1.0f);
    s.keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_NEAR(raw("duckAttack"), 1.1f, 0.001f);
    set("duckAttack", 1.0f);
    // One fine step down divides by 1.02 instead of subtracting, so 1.0 becomes about 0.980.
    s.keyPressed(juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_NEAR(raw("duckAttack"), 1.0f / 1.02f, 0.001f);
    // An arrow key leaves its gesture open after the step, so it has to be ended before the host's
    // events can balance.
    editor->attackKnob->endInteraction();
    EXPECT_TRUE(host->balanced());
    EXPECT_EQ(host->openGestures(), 0);
}

TEST_F(EditorGlobalControls, OneGestureAtATime)
{
    // A knob drag ends the stage's drag before it begins its own.
    startStageDrag();
    ASSERT_GT(host->openGestures(), 0);
    // These ids are taken before the knob is touched, so they name just the stage's gestures; each
    // of them must have ended exactly once afterwards.
    const auto stageIds = host->ids('b');
    startKnobDrag(*editor->mixKnob);
    EXPECT_EQ(host->count('b', "mix"), 1);
    // A count of one means that only the knob's gesture is left; a stage gesture still open would
    // raise it.
    EXPECT_EQ(host->openGestures(), 1);
    for (const auto& id : stageIds)
        EXPECT_EQ(host->count('e', id), 1) << id;

    // A routing choice ends the knob's drag first, then is one gesture of its own.
    const float before = raw("routing");
    editor->routingWords->choose(2);
    EXPECT_EQ(host->count('e', "mix"), 1);
    EXPECT_FLOAT_EQ(raw("routing"), 2.0f);
    // Guards the test itself: had routing already been 2, the choice would have changed nothing
    // and the checks around it would prove little.
    EXPECT_NE(before, 2.0f);
    EXPECT_EQ(host->count('b', "routing"), 1);
    EXPECT_EQ(host->openGestures(), 0);
    EXPECT_TRUE(host->balanced());

    // endControlInteractions closes an open knob wheel run.
    auto& s = editor->releaseKnob->slider;
    // A wheel has no release event, so its gesture stays open after the turn until something ends
    // it.
    s.mouseWheelMove(event(s, { 5.0f, 5.0f }, 0, juce::Time::currentTimeMillis()), wheel(0.42f));
    ASSERT_EQ(host->openGestures(), 1);
    EXPECT_TRUE(editor->endControlInteractions());
    EXPECT_EQ(host->openGestures(), 0);
    EXPECT_TRUE(host->balanced());
}

TEST_F(EditorGlobalControls, ClosingMidKnobGestureLeavesNoGestureOpen)
{
    // The lambdas look up the editor and its knobs when they run, not when the table is built.
    // Each round closes the editor and the next opens a new one, so a knob pointer stored here
    // would dangle.
    const std::vector<std::pair<const char*, std::function<void()>>> gestures {
        { "drag", [&] { startKnobDrag(*editor->outputKnob); } },
        { "wheel",
          [&] {
              auto& s = editor->swingKnob->slider;
              s.mouseWheelMove(event(s, { 5.0f, 5.0f }, 0, juce::Time::currentTimeMillis()), wheel(0.42f));
          } },
        { "arrow key", [&] { editor->nudgeKnob->slider.keyPressed(juce::KeyPress(juce::KeyPress::upKey)); } },
        { "controller sheet",
          [&] {
              editor->openControllerSheet();
              // A failed ASSERT returns from this lambda only; the loop carries on and its gesture
              // count then fails as well.
              ASSERT_NE(editor->controllerSheet, nullptr);
              auto& s = editor->attackKnob->slider;
              s.mouseWheelMove(event(s, { 5.0f, 5.0f }, 0, juce::Time::currentTimeMillis()), wheel(0.42f));
          } },
    };
    for (const auto& [name, start] : gestures)
    {
        // The first round uses the editor the fixture opened; later rounds need a new one because
        // close() ended the last round.
        if (editor == nullptr)
            open();
        // Opening an editor or an earlier round may have left events behind, and the balance below
        // is to cover this round alone.
        host->events.clear();
        start();
        EXPECT_EQ(host->openGestures(), 1) << name;
        close();
        EXPECT_TRUE(host->balanced()) << name;
        EXPECT_EQ(host->openGestures(), 0) << name;
    }
}

TEST_F(EditorGlobalControls, TheLightReachesTheRoutingWords)
{
    set("b_character", 1.0f); // Tape
    frames(2);
    editor->focusEngine(1);
    // focusEngine() only starts the fade, so the exact colour can be expected only once it has run
    // out; forty frames are enough for that.
    frames(40, 2.0);
    EXPECT_EQ(editor->routingWords->light, juce::Colour(0xffffa94d));
    EXPECT_EQ(editor->header->theme.accent, juce::Colour(0xffffa94d));
}

TEST_F(EditorGlobalControls, PollsEveryTwentiethFrame)
{
    auto& header = *editor->header;
    frames(1);
    EXPECT_TRUE(header.isLit(0));
    EXPECT_FALSE(header.isLit(1));

    // The active slot lights its word on the next frame.
    processor->setActiveSlot(true);
    // The lit slot is followed on every frame, so a single one is enough here, unlike the undo
    // state below.
    frames(1, 2.0);
    EXPECT_TRUE(header.isLit(1));
    EXPECT_FALSE(header.isLit(0));

    // An edit makes undo available; the header learns it at the next poll, and a busy state
    // lock never holds the frame up.
    auto* undo = processor->guardedUndo();
    undo->beginNewTransaction("Edit");
    // Setting a property through the undo manager records an undoable action without moving any
    // parameter.
    processor->parameters.state.setProperty("pollProbe", 1, &processor->undoManager);
    {
        std::atomic<bool> held { false }, release { false };
        // The lock must be held by another thread, because a JUCE critical section lets its owner
        // enter again and would not block the test's own thread. If a frame waited for the lock,
        // the test would hang, since release is set only after the frames.
        std::thread holder([&] {
            const juce::ScopedLock lock(processor->stateLock);
            held = true;
            while (! release)
                std::this_thread::yield();
        });
        // Without this wait the frames could run before the other thread has the lock, and the
        // test would pass without testing anything.
        while (! held)
            std::this_thread::yield();
        frames(20, 3.0);
        // This has to come before join(), or the holder would spin forever and join() would never
        // return.
        release = true;
        holder.join();
    }
    // A poll that met the lock may have gone without the undo state. Polls come every twentieth
    // frame, so these twenty contain a fresh one with the lock free.
    frames(20, 4.0);
    EXPECT_TRUE(header.isUndoAvailable());

    // A host program change ends a knob drag and names the program within 20 frames.
    startKnobDrag(*editor->widthKnob);
    ASSERT_EQ(host->openGestures(), 1);
    processor->setCurrentProgram(3);
    // Any twenty frames in a row include one poll, wherever the counter stands, so the program
    // change must have been noticed by the end.
    frames(20, 5.0);
    EXPECT_EQ(host->openGestures(), 0);
    EXPECT_EQ(editor->shownProgram, 3);
    EXPECT_EQ(header.getPresetName(), processor->getProgramName(3));
}

TEST_F(EditorGlobalControls, KeysToggleTheirParametersAndEndOtherGestures)
{
    ASSERT_NE(editor->keyBay, nullptr);
    auto& bay = *editor->keyBay;
    ASSERT_EQ(bay.keys.size(), 4);
    const char* ids[] = { "freeze", "bypass", "killDry", "mixLock" };
    const char* names[] = { "Freeze", "Bypass", "Kill dry", "Mix lock" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(bay.keys[i]->getButtonText(), names[i]);
        EXPECT_EQ(bay.keys[i]->getProperties()[loomkit::ui::controllerParameterProperty].toString(), ids[i]);
        EXPECT_TRUE(bay.keys[i]->getTooltip().startsWith(juce::String(names[i]) + juce::String::fromUTF8(" \xe2\x80\x94 ")));
    }
    EXPECT_FALSE(bay.getBounds().isEmpty());
    // The key reacts inside this call, so the checks after a click need no message loop.
    const auto clickKey = [&](int i) { bay.keys[i]->handleCommandMessage(0x2f3f4f99); };

    // A click while a knob drag is open ends the drag first; the key's change is one gesture.
    startKnobDrag(*editor->duckKnob);
    ASSERT_EQ(host->openGestures(), 1);
    clickKey(0);
    EXPECT_FLOAT_EQ(raw("freeze"), 1.0f);
    EXPECT_EQ(host->count('e', "duckAmount"), 1);
    EXPECT_EQ(host->count('b', "freeze"), 1);
    EXPECT_EQ(host->openGestures(), 0);
    EXPECT_TRUE(host->balanced());
    // Bit i of the mask stands for key i: Freeze alone is 1, Freeze with Kill dry is 1 + 4 = 5,
    // and it is 1 again once Kill dry is off.
    EXPECT_EQ(bay.mask, 1u);

    // The host's change lights the key; clicking again turns it off.
    set("killDry", 1.0f);
    EXPECT_EQ(bay.mask, 5u);
    clickKey(2);
    EXPECT_FLOAT_EQ(raw("killDry"), 0.0f);
    EXPECT_EQ(bay.mask, 1u);

    // A secondary click closes an open value entry, then offers learning for that key; the
    // key keeps its state.
    juce::Component* offered = nullptr;
    // The probe takes the place of the real menu and keeps the address of the key it was given, so
    // the test can tell that the clicked key was passed and not another.
    editor->presentKeyLearnMenu = [&](juce::Component& key) { offered = &key; };
    auto& readout = editor->mixKnob->getReadout();
    // The open entry belongs to another control, the Mix knob, so its closing shows that a
    // secondary click on a key also ends interactions elsewhere.
    readout.beginEdit();
    ASSERT_TRUE(readout.isEditing());
    auto& key = *bay.keys[3];
    const auto at = key.getLocalBounds().getCentre().toFloat();
    key.mouseDown(event(key, at, stagetest::right, 2000, at));
    key.mouseUp(event(key, at, stagetest::right, 2010, at));
    EXPECT_FALSE(readout.isEditing());
    EXPECT_EQ(offered, &key);
    EXPECT_FLOAT_EQ(raw("mixLock"), 0.0f);
    EXPECT_EQ(host->openGestures(), 0);
}

} // namespace
