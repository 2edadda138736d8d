/*
 * Drives one engine's column of controls on a real processor with mouse events, parameter changes
 * and hand-stepped frames, then reads back parameter values, the controls' state and the gestures
 * the host heard. The fixture puts the column in an on-screen editor, and its start helpers
 * deliberately leave gestures open so that tests can check what closes them. Nothing advances by
 * itself: published values, fades and easing reach the controls when a test calls update. Each
 * test ends by destroying the column and requiring that every gesture begun was also ended.
 */
#include "stage/EngineColumn.h"

#include "tests/family/art/ArtTestSupport.h"
#include "tests/loomkit/ui/ParameterControlTestSupport.h"
#include "tests/stage/StageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace stagetest;
using controltest::Pointer;
using Small = EngineColumn::Small;

namespace
{

// A column of a real processor where the editor puts it (0, 462 in a 1240 x 840 window on a
// window-less peer, so it counts as showing), with a host that records every gesture.
class EngineColumnTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        // The order matters: sync is switched off before the recorder exists, so tests start with
        // free times and no stray events, and the recorder exists before the column, so it hears
        // the column from its first gesture.
        ProcessorFixture::SetUp();
        set("a_sync", 0.0f);
        set("b_sync", 0.0f);
        host = std::make_unique<HostRecorder>(*processor);
        make(0);
    }

    void TearDown() override
    {
        // The column goes first because its destructor may still end gestures, and those ends must
        // reach the recorder before the balance is checked. The processor outlives both.
        column.reset();
        EXPECT_TRUE(host->balanced());
        EXPECT_EQ(host->openGestures(), 0);
        host.reset();
        ProcessorFixture::TearDown();
    }

    void make(int engine)
    {
        // The old column is destroyed before the new one is built, so its last gesture ends come
        // first and two columns never share the editor.
        column.reset();
        column = std::make_unique<EngineColumn>(*processor, engine);
        editor.addAndMakeVisible(*column);
        // Bounds come before the face: setFace lays out the children, and a column without width
        // gets no layout.
        column->setBounds(0, 462, 880, 378);
        column->setFace(1.0f, &editor);
    }

    tsnui::PrecisionKnob& knob(Small which) { return column->getKnob(which); }

    // A user's click through the window's real mouse path.
    void click(juce::Component& c)
    {
        const auto at = editor.getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
        // A move without buttons, a press and a release, all at the control's centre. The clock
        // runs on 500 ms per event, so two clicks in a row are too far apart to be taken for a
        // double-click.
        for (auto mods : { juce::ModifierKeys(), juce::ModifierKeys(left), juce::ModifierKeys() })
            editor.peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, clickTime += 500);
    }
    static juce::Point<float> middle(juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    // What each way into a gesture leaves open.
    void startRailDrag()
    {
        auto& rail = column->getDepthRail();
        // The last argument of both events is the press position, so the drag is a move of 50
        // pixels to the right. There is no mouse up, which leaves the depth gesture open.
        rail.mouseDown(event(rail, { 40.0f, 70.0f }, left, 1000, { 40.0f, 70.0f }));
        rail.mouseDrag(event(rail, { 90.0f, 70.0f }, left, 1010, { 40.0f, 70.0f }));
    }
    void startKnobDrag(tsnui::PrecisionKnob& k)
    {
        // The pointer is kept in the fixture so that it outlives this call and the button stays
        // down. Tests that go on to another gesture clear the list themselves.
        pointers.push_back(std::make_unique<Pointer>(k.slider));
        pointers.back()->down(middle(k.slider));
        pointers.back()->drag(middle(k.slider) - juce::Point<float>(0.0f, 20.0f));
    }
    void startKnobWheel(tsnui::PrecisionKnob& k)
    {
        wheelTime += 50; // a slider drops a wheel event of the same time as the one before
        k.slider.mouseWheelMove(event(k.slider, middle(k.slider), 0, wheelTime), wheel(0.42f));
    }
    void startScrub()
    {
        auto& block = column->getTimeBlock();
        const juce::Point<float> at { 40.0f, 60.0f };
        block.mouseDown(event(block, at, left, 1000, at));
        // Twelve pixels sideways are enough to open a gesture, which the test of hiding and
        // destruction checks before it relies on it.
        block.mouseDrag(event(block, at + juce::Point<float>(12.0f, 0.0f), left, 1010, at));
    }
    void startTimeWheel()
    {
        auto& block = column->getTimeBlock();
        block.mouseWheelMove(event(block, { 40.0f, 60.0f }, 0, 2000), wheel(0.42f));
    }

    // The light every lit child shows now.
    std::vector<juce::Colour> childLights()
    {
        // Collects from nested controls too, such as readouts and the keys inside the time block.
        // A control that setLight forgot then shows up as one colour that differs from the rest.
        auto& c = *column;
        std::vector<juce::Colour> out { c.getLook().accent,
                                        c.getFilterTypeChoice().light,
                                        c.getPitchModeChoice().light,
                                        c.getNoiseKey().theme.accent,
                                        c.getReverseKey().theme.accent,
                                        c.getMachineBay().theme.accent,
                                        c.getDepthRail().light,
                                        c.getDepthRail().getReadout().light,
                                        c.getFeedbackKnob().getReadout().light,
                                        c.getTimeBlock().accent,
                                        c.getTimeBlock().getExactEntry().accentColour,
                                        c.getTimeBlock().getSyncKey().theme.accent,
                                        c.getTimeBlock().getTapKey().theme.accent,
                                        c.getTimeBlock().getTimeModeChoice().light };
        for (int i = 0; i < EngineColumn::smallCount; ++i)
            out.push_back(c.getKnob(i).getReadout().light);
        return out;
    }

    std::unique_ptr<HostRecorder> host;
    // Declared before the column, so it is destroyed after it and the column never outlives its
    // parent window.
    arttest::OnScreen editor { 1240, 840 };
    std::unique_ptr<EngineColumn> column;
    std::vector<std::unique_ptr<Pointer>> pointers;
    juce::int64 wheelTime = 5000;
    juce::int64 clickTime = juce::Time::currentTimeMillis();
};

TEST_F(EngineColumnTest, ValueTextsAsTheKnobsShowThem)
{
    struct Case
    {
        int knob; // -1: feedback
        double value;
        const char* text;  // the slider's text
        const char* shown; // the readout's compact text
    };
    // The slider keeps fixed decimals while the readout drops trailing zeros: 1000 is 1.0000 kHz
    // and 1 kHz. Pitch reads Off when it is close enough to zero. Pan halves go to the even
    // number: 0.5 shows C, 1.5 shows R2 and -2.5 shows L2, whereas -0.6 is already L1.
    const Case cases[] = {
        { Small::filterFreq, 999.9, "999.9 Hz", "999.9 Hz" },  { Small::filterFreq, 1000.0, "1.0000 kHz", "1 kHz" },
        { Small::filterFreq, 12345.0, "12.3450 kHz", "12.345 kHz" }, { Small::filterFreq, 440.0, "440.0 Hz", "440 Hz" },
        { Small::pitch, 0.004, "Off", "Off" },               { Small::pitch, -0.004, "Off", "Off" },
        { Small::pitch, 0.5, "0.50 st", "0.5 st" },           { Small::pitch, -12.0, "-12.00 st", "-12 st" },
        { Small::pan, -0.4, "C", "C" },                       { Small::pan, -0.5, "C", "C" },
        { Small::pan, 0.5, "C", "C" },                        { Small::pan, -0.6, "L1", "L1" },
        { Small::pan, 1.5, "R2", "R2" },                      { Small::pan, -2.5, "L2", "L2" },
        { Small::pan, 50.0, "R50", "R50" },                   { Small::pan, -100.0, "L100", "L100" },
        { Small::level, -3.0, "-3.0 dB", "-3 dB" },          { Small::width, 100.0, "100.0 %", "100 %" },
        { Small::age, 12.5, "12.5 %", "12.5 %" },             { -1, 25.0, "25.0 %", "25 %" },
    };
    for (const auto& c : cases)
    {
        auto& k = c.knob < 0 ? column->getFeedbackKnob() : column->getKnob(c.knob);
        EXPECT_EQ(k.slider.getTextFromValue(c.value), c.text) << c.value;
        EXPECT_EQ(k.getReadout().textFunction(static_cast<float>(c.value)), c.shown) << c.value;
    }
}

TEST_F(EngineColumnTest, KnobTableDiffersBetweenTheEngines)
{
    for (int engine : { 0, 1 })
    {
        make(engine);
        const juce::String prefix = engine == 0 ? "a_" : "b_";
        const auto check = [&](tsnui::PrecisionKnob& k, const EngineColumn::KnobSpec& spec) {
            EXPECT_EQ(k.getComponentID(), prefix + spec.suffix);
            // The two engines share one table that carries a reset value for each. Both sides are
            // narrowed to float, so a parameter's float rounding can't cause a mismatch.
            EXPECT_FLOAT_EQ(static_cast<float>(k.slider.getDoubleClickReturnValue()),
                            static_cast<float>(engine == 0 ? spec.resetA : spec.resetB))
                << spec.suffix;
            EXPECT_TRUE(k.slider.getTooltip().isNotEmpty());
        };
        check(column->getFeedbackKnob(), EngineColumn::feedbackSpec());
        for (int i = 0; i < EngineColumn::smallCount; ++i)
            check(column->getKnob(i), EngineColumn::smallSpecs()[static_cast<size_t>(i)]);
        // The tooltip for width is one of the few things besides the resets that depends on the
        // engine: only the first one mentions the mono center.
        EXPECT_EQ(knob(Small::width).slider.getTooltip().contains("mono center"), engine == 0);

        // A double-click resets the engine's own value, as one gesture.
        set(prefix + "feedback", 60.0f);
        // Drops the events of setting 60, a value that neither engine resets to, so the counts
        // below belong to the double-click alone.
        host->events.clear();
        Pointer(column->getFeedbackKnob().slider).doubleClick(middle(column->getFeedbackKnob().slider));
        // The reset must reach the parameter, not just the slider, with one begin and one end. A
        // double-click consists of several presses, and a gesture for each would clutter the
        // host's undo and automation.
        EXPECT_FLOAT_EQ(raw(prefix + "feedback"), engine == 0 ? 38.0f : 25.0f);
        EXPECT_EQ(host->count('b', prefix + "feedback"), 1);
        EXPECT_EQ(host->count('e', prefix + "feedback"), 1);
    }
    const auto levelFeel = knob(Small::level).slider.getFeel();
    EXPECT_DOUBLE_EQ(levelFeel.snapStep, 1.0);
    EXPECT_DOUBLE_EQ(levelFeel.detentWidth, 0.35);
    const auto freqFeel = knob(Small::filterFreq).slider.getFeel();
    // Frequency steps by ratio, not by hertz, on a grid that passes through 440.
    EXPECT_EQ(freqFeel.kind, loomkit::ui::FeelSpec::ratioGrid);
    EXPECT_DOUBLE_EQ(freqFeel.origin, 440.0);
    EXPECT_DOUBLE_EQ(freqFeel.snapStep, 0.0);
}

TEST_F(EngineColumnTest, AvailabilityFollowsTheSettingsEveryFrame)
{
    struct Case
    {
        int engine;
        float routing, filterType, shortFlag;
        bool diffuse, filter, pan, width;
    };
    // Four rules cover the table. The short flag takes diffuse away, filter type 0 takes both
    // filter knobs, and routing 3 takes pan on either engine. Width goes under routing 3 on engine
    // 0 only, which is why the fourth case still has it.
    const Case cases[] = {
        { 0, 0, 1, 0, true, true, true, true },   { 0, 0, 0, 0, true, false, true, true },
        { 0, 3, 2, 1, false, true, false, false }, { 1, 3, 3, 0, true, true, false, true },
        { 1, 2, 0, 1, false, false, true, true },  { 1, 1, 1, 0, true, true, true, true },
    };
    for (const auto& c : cases)
    {
        if (c.engine != column->getEngine())
            make(c.engine);
        const juce::String prefix = c.engine == 0 ? "a_" : "b_";
        set("routing", c.routing);
        set(prefix + "filterType", c.filterType);
        // Short mode isn't a parameter: it arrives as a published value, one per engine, and the
        // column only sees it on its next update.
        publish(c.engine == 0 ? Published::shortModeA : Published::shortModeB, c.shortFlag);
        column->update(12.5f);
        EXPECT_EQ(knob(Small::diffuse).isEnabled(), c.diffuse) << c.engine << " " << c.routing;
        EXPECT_EQ(knob(Small::filterFreq).isEnabled(), c.filter) << c.filterType;
        EXPECT_EQ(knob(Small::filterRes).isEnabled(), c.filter) << c.filterType;
        EXPECT_EQ(knob(Small::pan).isEnabled(), c.pan) << c.routing;
        EXPECT_EQ(knob(Small::width).isEnabled(), c.width) << c.engine << " " << c.routing;
        // These four don't depend on routing, filter or short mode, so they must stay enabled in
        // every case.
        for (auto other : { Small::age, Small::drive, Small::pitch, Small::level })
            EXPECT_TRUE(knob(other).isEnabled());
    }

    // A wheel gesture on the diffuse knob ends when the short delay takes it away.
    make(0);
    publish(Published::shortModeA, 0.0f);
    // This frame enables diffuse before the wheel turns. The column from the last case had the
    // other engine, and a disabled knob would open no gesture.
    column->update(12.5f);
    host->events.clear();
    startKnobWheel(knob(Small::diffuse));
    EXPECT_EQ(host->openGestures(), 1);
    publish(Published::shortModeA, 1.0f);
    column->update(12.5f);
    EXPECT_FALSE(knob(Small::diffuse).isEnabled());
    // The update itself closes the gesture. A wheel has no release event, so a knob disabled in
    // mid-gesture would have nothing else to end it.
    EXPECT_EQ(host->count('e', "a_diffuse"), 1);
    EXPECT_EQ(host->openGestures(), 0);
}

TEST_F(EngineColumnTest, LightFadesOver280MsOnEveryControl)
{
    const juce::Colour tape(0xffffa94d), ghost(0xff86efc1);
    const auto allAre = [&](juce::Colour c) {
        for (auto l : childLights())
            if (l != c)
                return false;
        return true;
    };
    // Without animation the light changes at once, which gives the fade a known start.
    column->setLight(tape, false);
    EXPECT_TRUE(allAre(tape));

    column->setLight(ghost, true);
    EXPECT_TRUE(column->isAnimating());
    // getLight already returns the target while the mix is still on its way. Code that needs the
    // colour on screen must ask the mix.
    EXPECT_EQ(column->getLight(), ghost);
    EXPECT_TRUE(allAre(column->getLightMix().current())); // the fade's first step, on everything
    EXPECT_FALSE(allAre(ghost));
    column->update(140.0f);
    const auto halfway = column->getLightMix().current();
    EXPECT_NE(halfway, tape);
    EXPECT_NE(halfway, ghost);
    EXPECT_TRUE(allAre(halfway));
    // Derived colours are computed again from the mixed light on each step, so menus and
    // highlights fade along with the controls and don't jump at the end.
    EXPECT_EQ(column->getLook().accentLight, halfway.brighter(0.35f));
    EXPECT_EQ(column->getLook().findColour(juce::PopupMenu::highlightedBackgroundColourId),
              halfway.withAlpha(static_cast<juce::uint8>(0xe6)));
    // 140 + 139 = 279 ms, one short of the end, so the fade must still be running.
    column->update(139.0f);
    EXPECT_TRUE(column->isAnimating());
    // The total is now 329 ms. The overshoot is cut off, and the light lands on the target
    // exactly.
    column->update(50.0f); // never past the end
    EXPECT_FALSE(column->isAnimating());
    EXPECT_TRUE(allAre(ghost));

    // A hidden column takes a new light at once.
    column->setVisible(false);
    // A fade nobody can see would only leave the column in an old colour when it is shown again,
    // so the request to animate is ignored here.
    column->setLight(tape, true);
    EXPECT_FALSE(column->isAnimating());
    EXPECT_TRUE(allAre(tape));
    // brighter(0.35): 255 - (255 - c) / 1.35, truncated.
    EXPECT_EQ(column->getLook().accentLight, juce::Colour(0xffffbf7b));
}

TEST_F(EngineColumnTest, EveryControlForwardsItsTouchFirst)
{
    std::vector<size_t> touches; // the host's event count when each touch arrived
    column->onEngineTouched = [&] { touches.push_back(host->events.size()); };
    // Gives the index of the first gesture begin at or after the start, or the event count if
    // there is none.
    const auto firstBegin = [&](size_t from) {
        for (size_t i = from; i < host->events.size(); ++i)
            if (host->events[i].what == 'b')
                return i;
        return host->events.size();
    };

    const std::vector<std::pair<const char*, std::function<void()>>> ways {
        { "small knob drag", [&] { startKnobDrag(knob(Small::age)); } },
        { "feedback wheel", [&] { startKnobWheel(column->getFeedbackKnob()); } },
        { "rail drag", [&] { startRailDrag(); } },
        { "time scrub", [&] { startScrub(); } },
    };
    for (const auto& [name, start] : ways)
    {
        const size_t before = touches.size();
        const size_t from = host->events.size();
        start();
        ASSERT_GT(touches.size(), before) << name;
        // The touch noted how many events the host had by then. If that was 4 and the begin has
        // index 4, the touch came first; had the begin come first, the touch would have noted 5.
        EXPECT_LE(touches[before], firstBegin(from)) << name;
        // Without this a control that opened no gesture would pass the check above, since a
        // missing begin is reported as the event count.
        EXPECT_LT(firstBegin(from), host->events.size()) << name;
        column->endInteraction();
        pointers.clear();
        EXPECT_EQ(host->openGestures(), 0) << name;
    }

    // The hook may clear itself while it runs.
    column->onEngineTouched = [&] { column->onEngineTouched = nullptr; };
    // Clearing the hook destroys the lambda in the middle of its own call. The column therefore
    // can't run the stored function in place and go on using it afterwards.
    startKnobWheel(knob(Small::drive));
    EXPECT_FALSE(column->onEngineTouched);

    // Picking a filter type first ends the feedback knob's wheel gesture.
    column->endInteraction();
    host->events.clear();
    startKnobWheel(column->getFeedbackKnob());
    column->getFilterTypeChoice().choose(2);
    ASSERT_EQ(raw("a_filterType"), 2.0f);
    const auto ends = host->ids('e');
    const auto begins = host->ids('b');
    // Two ends are required before indexing: the wheel's and the choice's own. The order matters
    // to a host that expects one gesture to be over before the next control starts.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], "a_feedback");
    EXPECT_EQ(begins[1], "a_filterType");
}

TEST_F(EngineColumnTest, MachineBayAndKeysWorkTheirParameters)
{
    auto& bay = column->getMachineBay();
    ASSERT_EQ(bay.keys.size(), 4);
    EXPECT_EQ(bay.getParentComponent(), column.get());
    // Child 0 is drawn first and is asked for mouse hits last, so the bay can't cover or block the
    // controls that lie over it.
    EXPECT_EQ(column->getChildComponent(0), &bay); // under everything else
    EXPECT_EQ(bay.keys[1]->getProperties()["tamrel.controller.parameter"].toString(), "a_character");
    set("a_character", 2.0f); // from outside: lights its key, no gesture
    // The mask has one bit per key, so value 2 lights bit 2 (mask 4). After the click on key 3 it
    // is 8: the old key's bit is gone, and only one machine is lit.
    EXPECT_EQ(bay.mask, 1u << 2);
    host->events.clear();

    int touches = 0;
    column->onEngineTouched = [&] { ++touches; };
    // Goes through the window's peer rather than the key's callback, so it also fails if some
    // other child covers the key.
    click(*bay.keys[3]);
    EXPECT_EQ(touches, 1);
    EXPECT_FLOAT_EQ(raw("a_character"), 3.0f);
    EXPECT_EQ(bay.mask, 1u << 3);
    EXPECT_EQ(host->count('b', "a_character"), 1);
    EXPECT_EQ(host->count('e', "a_character"), 1);

    // Noise toggles its parameter and ends the column's open gestures.
    startKnobWheel(column->getFeedbackKnob());
    const float noise = raw("a_noise");
    click(column->getNoiseKey());
    // Written as a flip, so the check holds whether noise starts off or on.
    EXPECT_FLOAT_EQ(raw("a_noise"), 1.0f - noise);
    // The wheel gesture ends with the click itself, without waiting for a frame or a timeout.
    EXPECT_EQ(host->count('e', "a_feedback"), 1);
    EXPECT_EQ(host->openGestures(), 0);
    click(column->getReverseKey());
    EXPECT_FLOAT_EQ(raw("a_reverse"), 1.0f);
}

TEST_F(EngineColumnTest, NoGestureOutlivesHideDisableOrDestruction)
{
    const std::vector<std::pair<const char*, std::function<void()>>> ways {
        { "rail drag", [&] { startRailDrag(); } },
        { "feedback drag", [&] { startKnobDrag(column->getFeedbackKnob()); } },
        { "level wheel", [&] { startKnobWheel(knob(Small::level)); } },
        { "time scrub", [&] { startScrub(); } },
        { "time wheel", [&] { startTimeWheel(); } },
        { "all at once",
          [&] {
              startTimeWheel();
              startKnobWheel(knob(Small::pitch));
              startRailDrag();
          } },
    };
    const std::vector<std::pair<const char*, std::function<void()>>> ends {
        { "hidden", [&] { column->setVisible(false); } },
        { "disabled", [&] { column->setEnabled(false); } },
        { "parent disabled", [&] { editor.setEnabled(false); } },
        { "destroyed", [&] { column.reset(); } },
    };
    // Every way of ending is tried with every way of starting, because drags and wheels are ended
    // by different controls and each has to notice all four.
    for (const auto& [how, end] : ends)
        for (const auto& [what, start] : ways)
        {
            // The previous round may have hidden, disabled or destroyed the column, so each one
            // gets a new column and an enabled parent.
            make(0);
            editor.setEnabled(true);
            host->events.clear();
            start();
            // Proves that there is something to end. Otherwise a start that did nothing would
            // count as balanced.
            EXPECT_GT(host->openGestures(), 0) << what;
            end();
            // The pointers are dropped only after the end, so the button still counts as held when
            // the column is hidden, disabled or destroyed.
            pointers.clear();
            EXPECT_TRUE(host->balanced()) << what << " " << how;
            EXPECT_EQ(host->openGestures(), 0) << what << " " << how;
        }
    editor.setEnabled(true);
}

// A host that closes the window when the depth rail's gesture ends.
class ClosingHost : public juce::AudioProcessorListener
{
public:
    ClosingHost(TessaronDelayAudioProcessor& p, std::function<void()> close) : processor(p), onEnd(std::move(close))
    {
        processor.addListener(this);
    }
    ~ClosingHost() override { processor.removeListener(this); }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        // The listener gets only an index, so the parameter is looked up and cast to reach its ID.
        // The callback is taken out of the member before it runs: it fires once, even if closing
        // ends further gestures.
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]);
            p != nullptr && p->paramID == "a_depth" && onEnd)
            std::exchange(onEnd, nullptr)();
    }

private:
    TessaronDelayAudioProcessor& processor;
    std::function<void()> onEnd;
};

TEST_F(EngineColumnTest, EndingStopsWhenAnEndedGestureDestroysTheColumn)
{
    startKnobWheel(column->getFeedbackKnob());
    startRailDrag();
    // Created after the gestures are open, so it reacts only to the ends that follow.
    ClosingHost closing(*processor, [this] { column.reset(); });
    // Resetting the unique_ptr empties it during the call, so the test keeps a plain pointer to
    // make that call. It must not be used again afterwards.
    auto* raw = column.get();
    raw->endInteraction(); // the rail's end destroys the column; the knob ends in its destructor
    EXPECT_EQ(column, nullptr);
    // Both begins have their ends, including the knob's, which endInteraction could no longer
    // reach once the column was gone.
    EXPECT_TRUE(host->balanced());
    EXPECT_EQ(host->openGestures(), 0);
}

TEST_F(EngineColumnTest, FrameClosesAStaleExactEntryAndRepaintsOnlyOnChange)
{
    auto& block = column->getTimeBlock();
    auto& entry = block.getExactEntry();
    block.openExact();
    ASSERT_TRUE(entry.isVisible());
    column->update(12.5f);
    EXPECT_TRUE(entry.isVisible()); // editing a free time: left alone
    set("a_sync", 1.0f);
    // With sync on there is no free time to type in, so the next frame closes the entry without
    // the user doing anything.
    column->update(12.5f);
    EXPECT_FALSE(entry.isVisible());

    set("a_sync", 0.0f);
    block.openExact();
    entry.cancelEdit(); // open but no longer editing
    column->update(12.5f);
    EXPECT_FALSE(entry.isVisible());

    // Settled: frames repaint nothing.
    for (int i = 0; i < 3; ++i)
        column->update(12.5f);
    auto& peer = editor.peer();
    // The three frames before this let the closed entry and any easing finish, so the count starts
    // from a column at rest.
    const int settled = peer.repaints;
    for (int i = 0; i < 20; ++i)
        column->update(12.5f);
    EXPECT_EQ(peer.repaints, settled);

    // The change is measured against the value on show. A delay that wobbles by a few hundredths
    // of a millisecond must not cost a repaint on every frame.
    publish(Published::delayMsA, 500.04f); // within 0.05 ms: nothing
    column->update(12.5f);
    EXPECT_EQ(peer.repaints, settled);
    publish(Published::delayMsA, 510.0f);
    column->update(12.5f);
    EXPECT_FLOAT_EQ(block.liveMs, 510.0f);
    EXPECT_GT(peer.repaints, settled);

    // The rail eases towards a new depth: 0.3 of the way each frame.
    set("a_depth", 100.0f); // from 25
    column->update(12.5f);
    // The step is a share of what is left: 0.25 + 0.3 * 0.75 = 0.475, then 0.475 + 0.3 * 0.525 =
    // 0.6325. It depends on the number of frames, not on the milliseconds passed.
    EXPECT_NEAR(column->getDepthRail().shownDepth, 0.475f, 1e-5f);
    column->update(12.5f);
    EXPECT_NEAR(column->getDepthRail().shownDepth, 0.6325f, 1e-5f);
}

TEST_F(EngineColumnTest, LayoutInDesignUnitsAtAnyScale)
{
    // 1240 wide: the design rectangles less the column's position.
    EXPECT_EQ(column->getTimeBlock().getBounds(), juce::Rectangle<int>(18, 46, 228, 134));
    // This is the whole window seen from the block: the block lies 18 across and 462 + 46 = 508
    // down, so the window starts at minus those.
    EXPECT_EQ(column->getTimeBlock().deckAnchor, juce::Rectangle<int>(-18, -508, 1240, 840));
    EXPECT_EQ(column->getDepthRail().getBounds(), juce::Rectangle<int>(367, 48, 236, 108));
    auto& words = column->getFilterTypeChoice();
    EXPECT_EQ(words.getX(), juce::roundToInt(EngineColumn::headingEnd("FILTER", 228.0f) - 7.0f));
    EXPECT_EQ(words.getY(), 668 - 462);
    EXPECT_EQ(words.getHeight(), 30);
    EXPECT_GT(EngineColumn::headingEnd("SPACE", 432.0f), 432.0f + 16.0f);
    // The centre is given relative to the column, 758 - 462 = 296 down.
    EXPECT_EQ(column->getKnob(Small::age).getBounds(),
              tsnui::PrecisionKnob::placedBounds({ 58.0f, 758.0f - 462.0f }, tsnui::PrecisionKnob::frameOf(56), 1.0f,
                                                 -46.0f, 46.0f, 70.0f));

    // 1550 wide (scale 1.25), the column at (0, 578): halves round to even.
    column->setBounds(0, 578, 1100, 472);
    column->setFace(1.25f, &editor);
    // Edges are scaled and rounded in window coordinates before the column's position is taken
    // off: 508 * 1.25 = 635, less 578, is 57. Scaling the local 46 would give 57.5 and round to
    // 58. The halves 22.5 and 167.5 go to 22 and 168.
    EXPECT_EQ(column->getTimeBlock().getBounds(), juce::Rectangle<int>(22, 57, 285, 168));
    EXPECT_FLOAT_EQ(column->getTimeBlock().scale, 1.25f);
    EXPECT_EQ(column->getDepthRail().getBounds(), juce::Rectangle<int>(459 - 0, 638 - 578, 295, 135));
    EXPECT_FLOAT_EQ(column->getLook().scale, 1.25f);
    column->setFace(2.0f, &editor);
    // The look's scale stops at 1.6, although the column was given a face of 2.
    EXPECT_FLOAT_EQ(column->getLook().scale, 1.6f);

    // No width, no layout.
    EngineColumn bare(*processor, 1);
    bare.setFace(1.0f, &editor);
    // A column that was never given bounds has zero width, and setFace then leaves the children
    // where they were, at empty bounds.
    EXPECT_TRUE(bare.getTimeBlock().getBounds().isEmpty());
    EXPECT_TRUE(bare.getDepthRail().getBounds().isEmpty());
    bare.prepareArt(); // no face yet: the knobs' sprites only
    // There is nothing to compare here: both calls just have to complete, with a layout and
    // without one.
    column->prepareArt();
}

} // namespace
