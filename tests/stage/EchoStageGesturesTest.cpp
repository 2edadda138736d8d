// Drags, double-clicks, the wheel, their host gestures and undo steps, and the readout.
#include "StageTestSupport.h"

#include "engine/Divisions.h"

#include <cmath>

using namespace stagetest;

namespace
{

// Feeds synthetic mouse and wheel events to the stage and checks two results of each: the
// parameter values and the begin and end gestures that the recorder hears from the processor.
// SetUp leaves lane A free-running with its head placed, and lane B off so that it takes no hits.
// A press only selects the lane; the drag that follows arms the gesture, and release, another
// input or the end of the stage must close what was opened. Positions are taken from the last
// settled frame, so a test that moves the head settles and reads it again before pressing.
class StageGestures : public StageFixture
{
protected:
    void SetUp() override
    {
        StageFixture::SetUp();
        set("a_sync", 0.0f);
        set("b_on", 0.0f); // lane B out of the way
        followTimes();
        settle();
        head = stage->lanes[0].headPos;
        // Created last, so the writes made above are not among its events.
        host = std::make_unique<HostRecorder>(*processor);
    }
    void TearDown() override
    {
        // Goes first, while the processor it was built on still exists.
        host.reset();
        StageFixture::TearDown();
    }

    // On lane A's band, far right of its head: at 500 ms over a 2000 ms span the head is at x = 56
    // + 500 * 1124 / 2000 = 337. The height is worked out at each call, so it follows the shown
    // depth.
    juce::Point<float> bandPoint() const { return { 1000.0f, stage->laneY(stage->lanes[0].shownDepth) }; }

    // A copy, not a reference: it goes stale once the lane moves.
    juce::Point<float> head;
    std::unique_ptr<HostRecorder> host;
};

TEST_F(StageGestures, ArmingOpensTheGesturesOfTheTarget)
{
    struct Case
    {
        const char* name;
        bool onHead;
        int flags;
        std::vector<juce::String> begun;
    };
    // The order within each list counts. Time and division open as a pair although sync is off
    // here.
    const std::vector<Case> cases {
        { "head", true, left, { "a_time", "a_division", "a_depth" } },
        { "band", false, left, { "a_time", "a_division" } },
        { "alt head", true, left | alt, { "a_feedback" } },
        { "alt band", false, left | alt, { "a_feedback" } },
    };
    for (const auto& c : cases)
    {
        host->events.clear();
        const auto at = c.onHead ? head : bandPoint();
        press(at, c.flags);
        // This diagonal is 4.24 px long and still arms nothing, while 4 px along one axis does:
        // the threshold applies to each axis, not to the length.
        dragTo(at + juce::Point<float>(3.0f, -3.0f), c.flags);
        EXPECT_TRUE(host->events.empty()) << c.name << ": 3 px do nothing";
        dragTo(at + juce::Point<float>(4.0f, 0.0f), c.flags);
        EXPECT_EQ(host->ids('b'), c.begun) << c.name;
        release(at);
        EXPECT_TRUE(host->balanced()) << c.name;
        EXPECT_EQ(host->ids('e').size(), c.begun.size()) << c.name;
    }

    // A press released without arming selects the lane and writes nothing.
    host->events.clear();
    // No lane has this number, so the 0 expected below proves that the callback ran.
    int selected = -1;
    stage->onLaneSelect = [&](int lane) { selected = lane; };
    press(head);
    release(head);
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(host->events.empty());
}

TEST_F(StageGestures, FreeTimeDragSpansAFactorOfEightAcrossTheStage)
{
    set("a_time", 400.0f);
    press(head);
    // Travel is exponential, 2^(3 * dx / 1206): a third of the width doubles 400 to 800, the full
    // width gives 3200. The two longer drags would reach about 70000 ms and 0.07 ms, so they stop
    // at the limits, 4000 and 1.
    dragTo(head + juce::Point<float>(1206.0f / 3.0f, 0.0f));
    EXPECT_NEAR(raw("a_time"), 800.0f, 1.0f);
    dragTo(head + juce::Point<float>(1206.0f, 0.0f));
    EXPECT_NEAR(raw("a_time"), 3200.0f, 3.0f);
    dragTo(head + juce::Point<float>(3000.0f, 0.0f));
    EXPECT_NEAR(raw("a_time"), 4000.0f, 0.5f);
    dragTo(head + juce::Point<float>(-5000.0f, 0.0f));
    EXPECT_NEAR(raw("a_time"), 1.0f, 0.01f);
    release(head);
}

TEST_F(StageGestures, ShiftIsAQuarterOnIncrementsOnly)
{
    set("a_time", 400.0f);
    const float w = 1206.0f;
    press(head, left | shift);
    dragTo(head + juce::Point<float>(w / 3.0f, 0.0f), left | shift);
    // A third of the width is one octave, and Shift makes it a quarter of one: 400 * 2^0.25 =
    // 475.7 ms.
    EXPECT_NEAR(raw("a_time"), 400.0f * std::pow(2.0f, 0.25f), 1.0f);
    // Shift let go mid-drag: no jump, the rest of the travel counts in full.
    dragTo(head + juce::Point<float>(w / 3.0f, 0.0f), left);
    // The pointer has not moved, so the increment is zero. Recomputing from the press point
    // without Shift would jump to 800.
    EXPECT_NEAR(raw("a_time"), 400.0f * std::pow(2.0f, 0.25f), 1.0f);
    dragTo(head + juce::Point<float>(2.0f * w / 3.0f, 0.0f), left);
    // One more full octave on top of the quarter: 400 * 2^1.25 = 951.4 ms.
    EXPECT_NEAR(raw("a_time"), 400.0f * std::pow(2.0f, 1.25f), 2.0f);
    release(head);
}

TEST_F(StageGestures, SyncedDragSteps36PixelsPerDivision)
{
    set("a_sync", 1.0f);
    set("a_division", 10.0f);
    settle(3);
    struct Case
    {
        float dx;
        int division;
    };
    // Part steps are cut off: 35 px is none, 113 px is three. Thirty steps either way from 10 run
    // past the ends and stop at 20 and 0.
    for (const auto& c : { Case { 35, 10 }, Case { 36, 11 }, Case { 36 * 3 + 5, 13 }, Case { -36, 9 },
                           Case { 36 * 30, 20 }, Case { -36 * 30, 0 } })
    {
        set("a_division", 10.0f);
        // The division goes back to 10 before each press because the case before has left its own
        // result there.
        press(head);
        dragTo(head + juce::Point<float>(c.dx, 0.0f));
        EXPECT_EQ(std::lround(raw("a_division")), c.division) << c.dx;
        release(head);
    }
}

TEST_F(StageGestures, DepthFollowsThePointerAndFeedbackRisesRightAndUp)
{
    set("a_depth", 0.0f);
    settle();
    head = stage->lanes[0].headPos;
    press(head);
    // The x stays at the head, so only the depth moves. The top edge is +100 and the bottom edge
    // -100; 50 px past the bottom still gives -100.
    dragTo({ head.x, stage->depthTop() });
    EXPECT_NEAR(raw("a_depth"), 100.0f, 0.01f);
    dragTo({ head.x, stage->depthBottom() + 50.0f });
    EXPECT_NEAR(raw("a_depth"), -100.0f, 0.01f);
    release(head);

    set("a_feedback", 50.0f);
    press(bandPoint(), left | alt);
    dragTo(bandPoint() + juce::Point<float>(50.0f, -50.0f), left | alt);
    // Right and up add: 50 + 50 = 100 px at 0.22 per px is +22. The 1000 px below would give 270
    // and stop at 120.
    EXPECT_NEAR(raw("a_feedback"), 72.0f, 0.01f);
    dragTo(bandPoint() + juce::Point<float>(1000.0f, 0.0f), left | alt);
    EXPECT_NEAR(raw("a_feedback"), 120.0f, 0.01f);
    release(bandPoint());
}

TEST_F(StageGestures, DoubleClickResetsDepthOnAHeadAndFeedbackElsewhere)
{
    set("a_depth", 70.0f);
    set("a_feedback", 90.0f);
    settle();
    head = stage->lanes[0].headPos;
    stage->mouseDoubleClick(event(*stage, head, left, 2000, head, 2));
    EXPECT_FLOAT_EQ(raw("a_depth"), 25.0f);
    EXPECT_FLOAT_EQ(raw("a_feedback"), 90.0f);
    settle();
    stage->mouseDoubleClick(event(*stage, bandPoint(), left, 3000, bandPoint(), 2));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 38.0f);
    EXPECT_FLOAT_EQ(raw("a_depth"), 25.0f);
    // Counted after both clicks, so a 1 also shows that neither click touched the other's
    // parameter.
    EXPECT_EQ(host->count('b', "a_depth"), 1);
    EXPECT_EQ(host->count('b', "a_feedback"), 1);
    EXPECT_TRUE(host->balanced());
}

TEST_F(StageGestures, WheelTargetsAndTravel)
{
    // Event time, moved on by each spin. The usual 50 ms keeps a trackpad run together; the 600 ms
    // used once below breaks it.
    juce::int64 t = 10000;
    const auto spin = [&](int flags, juce::MouseWheelDetails w, juce::int64 dt = 50)
    {
        t += dt;
        auto e = event(*stage, bandPoint(), flags, t);
        stage->mouseWheelMove(e, w);
    };

    set("a_feedback", 50.0f);
    spin(0, wheel(0.42f));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 55.0f);
    spin(0, wheel(0.84f));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 65.0f); // two notches
    spin(0, wheel(0.01f));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 70.0f); // any notch makes a step
    spin(shift, wheel(-0.42f));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 69.0f);
    spin(0, wheel(0.0f, false, -0.42f));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 70.0f); // sideways travel counts, negated; off the grid it lands on it first
    spin(0, wheel(0.42f, false, 0.0f, true));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 65.0f); // natural scrolling inverts

    // Trackpad: residue below a step is kept, dropped on reversal and after a pause.
    spin(0, wheel(0.04f, true));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 65.0f);
    // 0.04 + 0.04 = 0.08 passes the trackpad step of 0.06, which leaves 0.02.
    spin(0, wheel(0.04f, true));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 70.0f);
    spin(0, wheel(-0.04f, true)); // reversal: the 0.02 left over is dropped
    // Turning round again drops the -0.04 and leaves 0.04 held, which the pause then has to clear:
    // kept, it would make 0.08 and step to 75.
    spin(0, wheel(0.04f, true));
    EXPECT_FLOAT_EQ(raw("a_feedback"), 70.0f);
    spin(0, wheel(0.04f, true), 600); // a pause drops the 0.04 held
    EXPECT_FLOAT_EQ(raw("a_feedback"), 70.0f);

    set("a_depth", 0.0f);
    spin(alt, wheel(0.42f));
    EXPECT_NEAR(raw("a_depth"), 5.0f, 1.0e-4f);

    set("a_time", 400.0f);
    spin(ctrl | alt, wheel(0.42f)); // Command (Ctrl here) wins over Alt; semitones through 1 ms
    // 400 ms lies at semitone 103.7 above 1 ms, so the notch goes to the next grid line, 104, or
    // 406.4 ms, and not a whole semitone up to 423.8.
    EXPECT_NEAR(raw("a_time"), std::pow(2.0f, 104.0f / 12.0f), 0.05f);
    EXPECT_NEAR(raw("a_depth"), 5.0f, 1.0e-4f);

    set("a_sync", 1.0f);
    set("a_division", 10.0f);
    spin(ctrl, wheel(0.42f));
    EXPECT_EQ(std::lround(raw("a_division")), 11);
    spin(alt, wheel(0.42f));
    EXPECT_NEAR(raw("a_depth"), 10.0f, 1.0e-4f); // Alt on a synced lane is still depth

    // Closes whatever the last wheel step still holds open, so that begins and ends can be
    // compared.
    stage->endInteraction();
    EXPECT_TRUE(host->balanced());

    // No lane under the pointer: nothing.
    host->events.clear();
    auto e = event(*stage, { 900.0f, 20.0f }, 0, t + 100);
    stage->mouseWheelMove(e, wheel(0.42f));
    EXPECT_TRUE(host->events.empty());
}

TEST_F(StageGestures, EveryBeginEndsOnce)
{
    // Destruction must stay last: the loop needs a living stage for each of the others. The wheel
    // entry also ends the interaction, as the wheel step opens a gesture of its own.
    const std::vector<std::pair<const char*, std::function<void()>>> enders {
        { "release", [&] { release(head); } },
        { "new press", [&] { press(bandPoint()); release(bandPoint()); } },
        { "wheel", [&] { auto e = event(*stage, head, left, 5000); stage->mouseWheelMove(e, wheel(0.42f)); stage->endInteraction(); } },
        { "hide", [&] { stage->setVisible(false); stage->setVisible(true); } },
        { "disable", [&] { stage->setEnabled(false); stage->setEnabled(true); } },
        { "end interaction", [&] { stage->endInteraction(); } },
        { "destruction", [&] { stage.reset(); } },
    };
    // Hiding counts only as a change, so the stage has to be visible beforehand.
    stage->setVisible(true);
    for (const auto& [name, end] : enders)
    {
        set("a_time", 500.0f);
        followTimes();
        settle();
        head = stage->lanes[0].headPos;
        host->events.clear();
        press(head);
        dragTo(head + juce::Point<float>(20.0f, 10.0f));
        // Time, division and depth, the three that a head drag opens.
        EXPECT_EQ(host->openGestures(), 3) << name;
        end();
        EXPECT_TRUE(host->balanced()) << name;
        EXPECT_EQ(host->openGestures(), 0) << name;
        if (stage == nullptr)
            break;
    }

    // A host that deletes the stage from inside a gesture begin.
    stage = std::make_unique<EchoStageDisplay>(*processor);
    stage->setSize(1206, 402);
    // A new stage has no placed lanes, and an unplaced lane cannot be hit.
    settle();
    struct Deleter : juce::AudioProcessorListener
    {
        std::unique_ptr<EchoStageDisplay>* owner = nullptr;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        // Runs inside the stage's own mouse handling, so the stage dies while its member function
        // is still on the call stack.
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { owner->reset(); }
    } deleter;
    deleter.owner = &stage;
    // The processor tells its listeners last added first: the recorder must hear the begin first.
    processor->removeListener(host.get());
    // Added the other way round, the recorder would miss the begin until after the stage's
    // destruction, and the order it saw would be wrong.
    processor->addListener(&deleter);
    processor->addListener(host.get());
    host->events.clear();
    head = stage->lanes[0].headPos;
    press(head);
    // The first begin destroys the stage during this call, so no release follows.
    stage->mouseDrag(event(*stage, head + juce::Point<float>(20.0f, 0.0f), left, 1010, head));
    // The deleter is a local and must be off the list before it goes out of scope.
    processor->removeListener(&deleter);
    EXPECT_EQ(stage, nullptr);
    EXPECT_TRUE(host->balanced());
}

// Undo after a drag must take back that drag only, not what came before it.
TEST_F(StageGestures, OneUndoRevertsOneStageDrag)
{
    auto* undo = processor->guardedUndo();
    // Lets timers and queued messages run, so that one edit has settled into the undo history
    // before the next starts.
    const auto flush = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(350); };

    set("a_feedback", 60.0f); // an earlier edit, from another control
    flush();
    set("a_time", 400.0f);
    flush();
    press(head);
    dragTo(head + juce::Point<float>(200.0f, 0.0f));
    release(head);
    flush();
    const float dragged = raw("a_time");
    // 200 px gives about 565 ms. Without real movement, finding 400 after the undo would prove
    // nothing.
    ASSERT_GT(dragged, 500.0f);

    undo->undo();
    EXPECT_FLOAT_EQ(raw("a_time"), 400.0f);
    EXPECT_FLOAT_EQ(raw("a_feedback"), 60.0f);
    EXPECT_EQ(processor->undoManager.getRedoDescription(), "Stage drag");

    // A run of wheel steps is one "Stage wheel" step.
    settle();
    // Three notches of 5, 30 ms apart, take 60 to 75, and a single undo must take back all three.
    for (int i = 0; i < 3; ++i)
    {
        auto e = event(*stage, bandPoint(), 0, 20000 + i * 30);
        stage->mouseWheelMove(e, wheel(0.42f));
    }
    stage->endInteraction();
    flush();
    EXPECT_FLOAT_EQ(raw("a_feedback"), 75.0f);
    EXPECT_EQ(processor->undoManager.getUndoDescription(), "Stage wheel");
    undo->undo();
    EXPECT_FLOAT_EQ(raw("a_feedback"), 60.0f);
}

TEST_F(StageGestures, ReadoutRows)
{
    set("a_time", 750.0f);
    set("a_depth", 35.0f);
    settle();
    head = stage->lanes[0].headPos;
    press(head);
    // Just enough to arm the drag. It shifts the depth, so both values are written again before
    // the frame that builds the readout.
    dragTo(head + juce::Point<float>(0.0f, 4.0f));
    set("a_time", 750.0f);
    set("a_depth", 35.0f);
    stage->advance(12.5f);
    ASSERT_EQ(stage->hudRows, 2);
    EXPECT_EQ(stage->hudLabels[0], "TIME");
    EXPECT_EQ(stage->hudValues[0], "750.0 ms");
    EXPECT_EQ(stage->hudLabels[1], "DEPTH");
    EXPECT_EQ(stage->hudValues[1], "35 BACK");
    EXPECT_GT(stage->hudLabelWidth, 0.0f);
    release(head);

    struct Case
    {
        float time, depth;
        bool sync;
        const char* value0;
        const char* value1;
    };
    // Times from one second up read in seconds. Depth is rounded before its side is chosen, so
    // -0.4 is MID; above zero is BACK, below is FRONT.
    for (const auto& c : { Case { 1250.0f, -0.4f, false, "1.25 s", "MID" }, Case { 80.0f, -70.0f, false, "80.0 ms", "70 FRONT" },
                           Case { 500.0f, 0.0f, true, "", "MID" } })
    {
        set("a_sync", c.sync ? 1.0f : 0.0f);
        set("a_division", 7.0f);
        set("a_time", c.time);
        set("a_depth", c.depth);
        settle(5);
        // Sets the drag by hand, so the text is built from the exact values above with no pointer
        // movement to alter them.
        stage->drag = { 0, Kind::head };
        stage->setHudFromGesture();
        const juce::String expected = c.sync ? juce::String(tsn::divisions()[7].label) : juce::String(c.value0);
        EXPECT_EQ(stage->hudValues[0], expected);
        EXPECT_EQ(stage->hudValues[1], c.value1);
        stage->drag = {};
    }
    set("a_sync", 0.0f);

    // A wheel step on feedback; a press on empty space shows nothing.
    set("a_feedback", 50.0f);
    auto e = event(*stage, bandPoint(), 0, 30000);
    stage->mouseWheelMove(e, wheel(0.42f));
    stage->advance(12.5f);
    ASSERT_EQ(stage->hudRows, 1);
    EXPECT_EQ(stage->hudLabels[0], "FEEDBACK");
    EXPECT_EQ(stage->hudValues[0], "55 %");
    EXPECT_EQ(stage->wheelHit.lane, -1);
    stage->endInteraction();

    press({ 900.0f, 20.0f });
    // Forces the readout to be built again, so the zero rows come from this press.
    stage->hudDirty = true;
    stage->advance(12.5f);
    EXPECT_EQ(stage->hudRows, 0);
}

} // namespace
