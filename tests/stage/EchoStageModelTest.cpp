// Geometry, hit testing and the frame step of the echo stage.
#include "StageTestSupport.h"

#include "engine/Divisions.h"

#include <cmath>

using namespace stagetest;

namespace
{

class StageModel : public StageFixture
{
};

TEST_F(StageModel, GeometryAtTheEditorsStageSize)
{
    EXPECT_EQ(stage->area, juce::Rectangle<float>(18.0f, 10.0f, 1170.0f, 382.0f));
    EXPECT_FLOAT_EQ(stage->timeOrigin(), 56.0f);
    EXPECT_FLOAT_EQ(stage->timeRight(), 1180.0f);
    EXPECT_NEAR(stage->depthTop(), 82.58f, 1.0e-3f);
    EXPECT_NEAR(stage->depthBottom(), 342.34f, 1.0e-3f);
    EXPECT_NEAR(stage->headRadiusFor(0.0f), 31.42f, 0.01f);
    EXPECT_NEAR(stage->headRadiusFor(1.0f), 19.22f, 0.01f);
    EXPECT_NEAR(stage->headRadiusFor(-1.5f), 43.62f, 0.01f);
    EXPECT_FLOAT_EQ(stage->laneY(1.0f), stage->depthTop());
    EXPECT_FLOAT_EQ(stage->laneY(-1.0f), stage->depthBottom());
    EXPECT_FLOAT_EQ(stage->shownSpan, 2000.0f);
    EXPECT_NEAR(stage->timeOrigin() + 500.0f * stage->pixelsPerMs(), 337.0f, 1.0e-3f);

    stage->bottomInset = 100;
    stage->resized();
    EXPECT_FLOAT_EQ(stage->area.getHeight(), 282.0f);
}

TEST_F(StageModel, ProbePrecedence)
{
    auto& a = stage->lanes[0];
    auto& b = stage->lanes[1];
    const auto place = [](EchoStageDisplay::Lane& lane, juce::Point<float> head, juce::Point<float> last, float depth)
    {
        lane.placed = true;
        lane.onFade = 1.0f;
        lane.headPos = head;
        lane.headRadius = 20.0f;
        lane.lastPos = last;
        lane.lastRadius = 10.0f;
        lane.shownDepth = depth;
    };
    place(a, { 300, 200 }, { 340, 200 }, 0.0f);
    place(b, { 600, 150 }, { 700, 150 }, 0.5f);

    struct Case
    {
        juce::Point<float> at;
        int lane;
        Kind kind;
    };
    const float bandY = stage->laneY(0.0f);
    const Case cases[] {
        { { 300, 200 }, 0, Kind::head },
        { { 325, 200 }, 0, Kind::head },      // the last repeat is nearer, but the head is within reach
        { { 345, 200 }, 0, Kind::lastRepeat },
        { { 700, 152 }, 1, Kind::lastRepeat },
        { { 900, bandY }, 0, Kind::body },
        { { 10, 200 }, -1, Kind::none },       // left of the band
        { { 900, 20 }, -1, Kind::none },
    };
    for (const auto& c : cases)
    {
        const auto h = stage->probe(c.at);
        EXPECT_EQ(h.lane, c.lane) << c.at.toString();
        EXPECT_EQ(h.kind, c.kind) << c.at.toString();
    }

    // A tie goes to A; a strictly nearer B node wins; a node beats a band through the point.
    place(b, { 300, 220 }, { 900, 300 }, 0.0f);
    a.headPos = { 300, 180 };
    EXPECT_EQ(stage->probe({ 300, 200 }).lane, 0);
    b.headPos = { 300, 219 };
    EXPECT_EQ(stage->probe({ 300, 200 }).lane, 1);
    a.headPos = { 500, bandY + 15.0f };
    b.headPos = { 900, 100 };
    b.shownDepth = 0.0f;
    EXPECT_EQ(stage->probe({ 500, bandY }), (EchoStageDisplay::Hit { 0, Kind::head }));

    // A lane fading out stops being hit below 0.5; an unplaced lane is never hit.
    a.onFade = 0.49f;
    EXPECT_NE(stage->probe({ 500, bandY + 15.0f }).lane, 0);
    b.placed = false;
    EXPECT_EQ(stage->probe({ 900, 100 }).lane, -1);
}

TEST_F(StageModel, TooSmallAStagePlacesAndHitsNothing)
{
    for (const auto size : { juce::Point<int>(35, 300), juce::Point<int>(400, 20), juce::Point<int>(0, 0) })
    {
        stage->setSize(size.x, size.y);
        settle(3);
        EXPECT_TRUE(stage->area.isEmpty());
        EXPECT_FALSE(stage->lanes[0].placed);
        EXPECT_FALSE(stage->lanes[1].placed);
        EXPECT_EQ(stage->probe({ 10, 10 }).lane, -1);
    }
    EXPECT_TRUE(stage->layersDirty); // zero size: never baked by the step
}

TEST_F(StageModel, EasingRatesOfOneFrame)
{
    set("a_feedback", 80.0f);
    set("a_depth", -60.0f);
    publish(Published::delayMsA, 1000.0f);
    publish(Published::duckGain, 0.5f);
    publish(Published::freeze, 1.0f);
    set("b_on", 0.0f);
    stage->advance(12.5f);
    const auto& a = stage->lanes[0];
    EXPECT_NEAR(a.shownTime, 500.0f + 0.35f * 500.0f, 1.0e-3f);
    EXPECT_NEAR(a.shownFeedback, 0.4f + 0.25f * (0.8f - 0.4f), 1.0e-5f);
    EXPECT_NEAR(a.shownDepth, 0.2f * -0.6f, 1.0e-5f);
    EXPECT_NEAR(stage->lanes[1].onFade, 0.8f, 1.0e-5f);
    EXPECT_NEAR(stage->shownDuck, 1.0f - 0.3f * 0.5f, 1.0e-5f);
    EXPECT_NEAR(stage->shownFreeze, 0.15f, 1.0e-5f);
    EXPECT_TRUE(a.placed);
    EXPECT_FLOAT_EQ(a.headRadius, stage->headRadiusFor(a.shownDepth));
    EXPECT_EQ(a.machine, 1);
    EXPECT_TRUE(a.sprites[EchoStageDisplay::corePart].isValid());

    // Off lanes fade out; below 0.5 they cannot be hit, below 0.01 they are not placed.
    settle(30);
    EXPECT_LT(stage->lanes[1].onFade, 0.01f);
    EXPECT_FALSE(stage->lanes[1].placed);
}

TEST_F(StageModel, SpanRules)
{
    struct Case
    {
        float timeA, feedbackA, timeB, feedbackB, span;
    };
    const Case cases[] {
        { 1000, 70, 100, 10, 4500 },   // above 65 % the span is 4.5 times the time
        { 1000, 60, 100, 10, 3200 },
        { 50, 0, 60, 0, 400 },         // never below 400 ms
        { 4000, 100, 10, 0, 16000 },   // never above 16000 ms
        { 100, 0, 3000, 90, 13500 },   // the wider lane decides, even when it is off
    };
    for (const auto& c : cases)
    {
        set("a_feedback", c.feedbackA);
        set("b_feedback", c.feedbackB);
        set("b_on", c.span == 13500 ? 0.0f : 1.0f);
        publish(Published::delayMsA, c.timeA);
        publish(Published::delayMsB, c.timeB);
        settle(400);
        EXPECT_NEAR(stage->shownSpan, c.span, c.span * 0.002f) << c.timeA << " " << c.timeB;
    }
    const float before = stage->shownSpan;
    publish(Published::delayMsA, 100.0f);
    publish(Published::delayMsB, 100.0f);
    stage->advance(12.5f);
    EXPECT_LT(stage->shownSpan, before); // eases by 0.1 of the way at most
    EXPECT_GT(stage->shownSpan, before - 0.1f * (before - 400.0f) - 1.0f);
}

TEST_F(StageModel, MeterFallsAndHolds)
{
    publish(Published::inputPeak, 1.0f);
    stage->advance(10.0f);
    EXPECT_NEAR(stage->meterDb, 0.0f, 1.0e-4f);
    EXPECT_NEAR(stage->meterHoldDb, 0.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ(stage->meterHoldMs, 1500.0f);

    publish(Published::inputPeak, 0.0f);
    for (int i = 0; i < 50; ++i)
        stage->advance(10.0f); // 500 ms: 24 dB per second
    EXPECT_NEAR(stage->meterDb, -12.0f, 0.01f);
    EXPECT_NEAR(stage->meterHoldDb, 0.0f, 1.0e-4f); // held for 1500 ms
    for (int i = 0; i < 100; ++i)
        stage->advance(10.0f);
    EXPECT_NEAR(stage->meterHoldDb, 0.0f, 1.0e-4f);
    for (int i = 0; i < 50; ++i)
        stage->advance(10.0f);
    EXPECT_LT(stage->meterHoldDb, -10.0f);
    for (int i = 0; i < 50; ++i)
        stage->advance(10.0f);
    EXPECT_FLOAT_EQ(stage->meterDb, -49.0f); // clamped for drawing
}

// Counts the frames that asked for a repaint.
int repaintsOver(EchoStageDisplay& stage, int frames)
{
    const int before = stage.repaintCount();
    for (int i = 0; i < frames; ++i)
        stage.advance(12.5f);
    return stage.repaintCount() - before;
}

TEST_F(StageModel, RepaintPolicy)
{
    settle(400);
    EXPECT_LE(repaintsOver(*stage, 120), 1);
    EXPECT_EQ(repaintsOver(*stage, 1200), 10); // one in 120 idle frames

    // A change repaints exactly six frames, then the stage falls idle again.
    stage->idleFrames = 0;
    stage->quietFrames = 0;
    EXPECT_EQ(repaintsOver(*stage, 6), 6);
    EXPECT_EQ(repaintsOver(*stage, 100), 0);

    // Small meter moves repaint, unless effects are reduced.
    const auto meterMoveRepaints = [this]
    {
        settle(400);
        stage->idleFrames = 0;
        publish(Published::inputPeak, std::pow(10.0f, -40.0f / 20.0f));
        stage->advance(12.5f);
        publish(Published::inputPeak, std::pow(10.0f, -37.0f / 20.0f));
        return repaintsOver(*stage, 6);
    };
    EXPECT_GT(meterMoveRepaints(), 0);
    stage->setReducedEffects(true);
    publish(Published::inputPeak, 0.0f);
    settle(1000);
    stage->meterDb = stage->shownMeterDb = stage->meterHoldDb = stage->shownMeterHoldDb = -49.0f;
    settle(10);
    stage->idleFrames = 0;
    publish(Published::inputPeak, std::pow(10.0f, -44.0f / 20.0f)); // 5 dB up
    EXPECT_EQ(repaintsOver(*stage, 6), 0);
    publish(Published::inputPeak, std::pow(10.0f, -30.0f / 20.0f)); // 19 dB up
    EXPECT_GT(repaintsOver(*stage, 6), 0);

    // Reduced effects hold the lamps' activity and never pulse.
    publish(Published::activityA, 0.9f);
    stage->advance(12.5f);
    EXPECT_FLOAT_EQ(stage->lanes[0].activity, 0.3f);
    EXPECT_FLOAT_EQ(stage->lanes[0].pulse, 0.0f);
    stage->setReducedEffects(false);
    publish(Published::activityA, 0.0f);
    stage->advance(12.5f);
    publish(Published::activityA, 0.9f);
    stage->advance(12.5f);
    EXPECT_FLOAT_EQ(stage->lanes[0].pulse, 0.9f);
}

TEST_F(StageModel, SyncedTimeDragShowsTheDivisionsLength)
{
    settle();
    const auto head = stage->lanes[0].headPos;
    press(head);
    dragTo(head + juce::Point<float>(36.0f * 3.0f, 0.0f));
    const int index = static_cast<int>(std::lround(raw("a_division")));
    for (int i = 0; i < 40; ++i)
        stage->advance(12.5f);
    const float expected = static_cast<float>(std::min(tsn::divisionSeconds(index, 120.0) * 1000.0, 8000.0));
    EXPECT_NEAR(stage->lanes[0].shownTime, expected, 1.0f);
    release(head);
}

} // namespace
