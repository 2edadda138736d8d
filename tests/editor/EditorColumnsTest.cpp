/*
 * Exercises the two engine columns through real knob and stage drags, with a recording host that
 * counts gesture begins and ends. Both columns occupy the same rectangle, and focus decides which
 * one shows. Column and stage share one rule: starting a drag on either closes the other's open
 * gesture first, and closing the editor closes what is left. Stage drags need settled heads, so
 * the animation is advanced before a position is read. Lights are set per column from its own
 * machine, whichever is focused.
 */
#include "EditorTestSupport.h"

namespace
{

using namespace editortest;
using stagetest::event;
using stagetest::left;
using R = juce::Rectangle<int>;

class EditorColumns : public EditorFixture
{
protected:
    // Presses the knob and moves up 12 and then 30 pixels, but never releases, so the gesture
    // stays open for the caller to end by other means.
    void startKnobDrag(tsnui::PrecisionKnob& knob)
    {
        auto& s = knob.slider;
        const auto c = s.getLocalBounds().toFloat().getCentre();
        s.mouseDown(event(s, c, left, 1000, c));
        s.mouseDrag(event(s, c - juce::Point<float>(0.0f, 12.0f), left, 1020, c));
        s.mouseDrag(event(s, c - juce::Point<float>(0.0f, 30.0f), left, 1040, c));
    }

    // Leaves its drag open too. The head position is read only after 3 seconds of animation (240
    // steps of 12.5 ms), as a press on a moving head could miss it.
    void startStageDrag(int lane)
    {
        for (int i = 0; i < 240; ++i)
            editor->stage.advance(12.5f);
        auto& stage = editor->stage;
        const auto head = stage.lanes[(size_t) lane].headPos;
        stage.mouseDown(event(stage, head, left, 1000, head));
        stage.mouseDrag(event(stage, head + juce::Point<float>(20.0f, 10.0f), left, 1010, head));
    }
};

TEST_F(EditorColumns, BothColumnsShareTheirPlaceAndOnlyTheFocusedOneShows)
{
    const std::pair<int, R> cases[] = {
        { 1240, { 0, 462, 880, 378 } },
        { 1550, { 0, 578, 1100, 472 } },
        { 1000, { 0, 373, 710, 305 } },
        { 1860, { 0, 693, 1320, 567 } },
    };
    for (const auto& [width, rect] : cases)
    {
        // The height follows from the 1240 by 840 base: a width of 1550 gives 1050.
        editor->setSize(width, juce::roundToInt(width * 840.0 / 1240.0));
        for (auto& column : editor->columns)
        {
            ASSERT_NE(column, nullptr);
            EXPECT_EQ(column->getBounds(), rect) << width;
            EXPECT_FLOAT_EQ(column->getScale(), width / 1240.0f);
        }
    }
    EXPECT_TRUE(editor->columns[0]->isVisible() && editor->columns[0]->shown);
    EXPECT_FALSE(editor->columns[1]->isVisible() || editor->columns[1]->shown);
    editor->focusEngine(1);
    EXPECT_FALSE(editor->columns[0]->isVisible() || editor->columns[0]->shown);
    EXPECT_TRUE(editor->columns[1]->isVisible() && editor->columns[1]->shown);
}

TEST_F(EditorColumns, ColumnsAndStageCloseEachOthersGestures)
{
    // A column knob closes the stage's drag before it begins.
    startStageDrag(0);
    ASSERT_GT(host->openGestures(), 0);
    startKnobDrag(editor->columns[0]->getFeedbackKnob());
    // One open gesture, not two: the stage's drag ended before the knob's began.
    EXPECT_EQ(host->openGestures(), 1);
    EXPECT_EQ(host->count('b', "a_feedback"), 1);
    EXPECT_EQ(host->count('e', "a_time"), 1);

    // The stage, touching lane A, closes that column's drag.
    auto& stage = editor->stage;
    const auto head = stage.lanes[0].headPos;
    stage.mouseDown(event(stage, head, left, 3000, head));
    stage.mouseDrag(event(stage, head + juce::Point<float>(20.0f, 10.0f), left, 3010, head));
    EXPECT_EQ(host->count('e', "a_feedback"), 1);
    // The event list was not cleared, so this is the second begin of a_time; the first came from
    // startStageDrag.
    EXPECT_EQ(host->count('b', "a_time"), 2);
    ASSERT_TRUE(editor->endControlInteractions());
    EXPECT_TRUE(host->balanced());

    // Closing the editor mid column drag leaves nothing open.
    host->events.clear();
    startKnobDrag(editor->columns[0]->getKnob(EngineColumn::drive));
    ASSERT_EQ(host->openGestures(), 1);
    // No mouse release comes, so closing alone must send the missing end.
    close();
    EXPECT_EQ(host->openGestures(), 0);
    EXPECT_TRUE(host->balanced());
}

TEST_F(EditorColumns, EachColumnKeepsItsOwnMachinesLight)
{
    set("a_character", 0.0f);
    set("b_character", 3.0f);
    // One frame is enough for the columns to pick up both machines.
    frames(1);
    EXPECT_EQ(editor->columns[0]->getLight(), juce::Colour(0xff6fd8ff));
    EXPECT_EQ(editor->columns[1]->getLight(), juce::Colour(0xff86efc1));
    // The first frame sets the lights at once; later changes fade.
    EXPECT_FALSE(editor->columns[1]->isAnimating());
    editor->focusEngine(1);
    frames(30, 2.0);
    set("b_character", 1.0f);
    frames(1, 3.0);
    EXPECT_EQ(editor->columns[1]->getLight(), juce::Colour(0xffffa94d));
    EXPECT_EQ(editor->columns[0]->getLight(), juce::Colour(0xff6fd8ff));
}

} // namespace
