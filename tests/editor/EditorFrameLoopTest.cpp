#include "EditorTestSupport.h"

namespace
{

using namespace editortest;

class EditorFrameLoop : public EditorFixture
{
};

TEST_F(EditorFrameLoop, ThrottlesToTheFrameInterval)
{
    struct Case
    {
        double displayHz, interval;
        int blanks, stepped;
    };
    // At most one frame per interval: every second blank at 120 Hz with 12.5 ms and at 60 Hz
    // with 30 ms; every blank at 60 Hz with 12.5 ms.
    const Case cases[] = { { 120.0, 0.0125, 120, 60 }, { 60.0, 0.03, 60, 30 }, { 60.0, 0.0125, 60, 60 } };
    for (const auto& c : cases)
    {
        open();
        editor->frameInterval = c.interval;
        for (int i = 0; i < c.blanks; ++i)
            editor->onVBlank(10.0 + i / c.displayHz);
        EXPECT_EQ(editor->frames, c.stepped) << c.displayHz << " Hz, " << c.interval;
    }
}

TEST_F(EditorFrameLoop, ElapsedTimeIsClamped)
{
    std::vector<float> seen;
    editor->frameWatchdog.onStep = nullptr;
    const auto step = [&](double t) {
        const float before = editor->revealElapsed;
        editor->onVBlank(t);
        seen.push_back(editor->revealElapsed - before);
    };
    // The first frame only starts the reveal; the next ones add their dt.
    step(5.0);
    EXPECT_EQ(editor->revealState, 2);
    EXPECT_FLOAT_EQ(seen.back(), 0.0f);
    step(5.02);
    EXPECT_NEAR(seen.back(), 20.0f, 1.0e-3f);
    step(9.0); // a long pause counts 100 ms
    EXPECT_NEAR(seen.back(), 100.0f, 1.0e-3f);
    editor->lastStep = -1.0; // a backwards clock passes the throttle only this way
    step(8.0);
    EXPECT_FLOAT_EQ(seen.back(), 0.0f);
    // Not showing: nothing steps.
    editor->showing = [] { return false; };
    const int frames = editor->frames;
    editor->onVBlank(20.0);
    editor->stepFrame(16.0f);
    EXPECT_EQ(editor->frames, frames);
}

TEST_F(EditorFrameLoop, RevealCurve)
{
    const float d = editor->revealDuration();
    EXPECT_FLOAT_EQ(d, 520.0f);
    EXPECT_FLOAT_EQ(TessaronDelayAudioProcessorEditor::revealValue(156.0f, d), 0.0f);
    EXPECT_NEAR(TessaronDelayAudioProcessorEditor::revealValue(338.0f, d), 0.97f, 0.01f);  // p = 0.5
    EXPECT_NEAR(TessaronDelayAudioProcessorEditor::revealValue(192.4f, d), 0.49f, 0.02f);  // p = 0.1
    EXPECT_FLOAT_EQ(TessaronDelayAudioProcessorEditor::revealValue(520.0f, d), 1.0f);

    // Driven by frames: 0 until 156 ms of dt, then 1 and idle from 520 ms.
    editor->stepFrame(16.666666f);
    EXPECT_FLOAT_EQ(editor->stage.reveal, 0.0f);
    editor->stepFrame(150.0f);
    EXPECT_FLOAT_EQ(editor->stage.reveal, 0.0f);
    editor->stepFrame(188.0f);
    EXPECT_NEAR(editor->stage.reveal, 0.97f, 0.01f);
    editor->stepFrame(182.0f);
    EXPECT_FLOAT_EQ(editor->stage.reveal, 1.0f);
    EXPECT_EQ(editor->revealState, 0);
}

TEST_F(EditorFrameLoop, WatchdogStepsWhenTheBlanksStop)
{
    double now = 100.0;
    auto& dog = editor->frameWatchdog;
    dog.clock = [&] { return now; };
    EXPECT_EQ(dog.getTimerInterval(), 1000 / 30);
    editor->onVBlank(now);
    const int before = editor->frames;
    now += 0.1;
    dog.timerCallback(); // a blank 0.1 s ago: no fallback
    EXPECT_EQ(editor->frames, before);
    for (int i = 0; i < 12; ++i)
    {
        now += 1.0 / 30.0;
        dog.timerCallback();
    }
    EXPECT_GT(editor->frames, before);
    const int fallback = editor->frames;
    // A blank ends the fallback.
    editor->onVBlank(now);
    now += 1.0 / 30.0;
    dog.timerCallback();
    EXPECT_EQ(editor->frames, fallback + 1);
}

TEST_F(EditorFrameLoop, MachineChangesFadeAfterTheFirstFrame)
{
    set("a_character", 1.0f); // Tape
    frames(1);
    EXPECT_EQ(editor->lastMachine[0], 1);
    EXPECT_FLOAT_EQ(editor->lightMix.durationMs, 0.0f); // first sight: at once
    EXPECT_EQ(editor->lightMix.current(), juce::Colour(0xffffa94d));
    EXPECT_EQ(editor->tabs[0]->machineWord, "Tape");

    set("a_character", 3.0f); // Ghost
    frames(1, 2.0);
    EXPECT_EQ(editor->tabs[0]->machineWord, "Ghost");
    EXPECT_FLOAT_EQ(editor->lightMix.durationMs, 280.0f);
    EXPECT_EQ(editor->lightMix.target, juce::Colour(0xff86efc1));
    frames(30, 3.0);
    EXPECT_EQ(editor->lightMix.current(), juce::Colour(0xff86efc1));
    EXPECT_EQ(editor->lookAndFeel.accent, juce::Colour(0xff86efc1));
}

TEST_F(EditorFrameLoop, TabsFollowParametersEveryTwentiethFrame)
{
    set("b_sync", 0.0f);
    frames(1);
    set("b_time", 1500.0f);
    frames(18, 2.0);
    EXPECT_NE(editor->tabs[1]->timeText, "1.50 s");
    frames(1, 3.0);
    EXPECT_EQ(editor->tabs[1]->timeText, "1.50 s");
    EXPECT_EQ(editor->pollFrames, 0);
}

} // namespace
