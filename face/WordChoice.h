#pragma once

#include "loomkit/ui/WheelStepper.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tsn::face
{

struct Word
{
    juce::String text;
    float x = 0.0f;     // centre from the row's start, design units
    float width = 0.0f; // measured width, design units
};

// A row of words that picks a choice parameter: click the word, the arrow keys or the wheel.
// The parameter is the only truth; each pick is one complete host gesture. Message thread.
class WordChoice : public juce::Component, public juce::SettableTooltipClient
{
public:
    WordChoice(juce::RangedAudioParameter& parameter, const juce::StringArray& words, float gap,
               juce::StringArray tips);
    ~WordChoice() override;

    // Sets the parameter to the index as one gesture, unless it is current already, the
    // guard refuses, or the control (or a parent) is disabled.
    void choose(int index);

    int currentIndex() const;
    // The word nearest to a pixel x (ties to the earlier word).
    int nearestWord(float x) const;
    static int nearestWord(const std::vector<Word>& words, float gap, float scale, float x);

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override;
    juce::String getTooltip() override;
    // The tooltip at a point of the control: the word's own, else the control's.
    juce::String tooltipAt(juce::Point<float> local);

    std::function<bool()> guard;
    juce::RangedAudioParameter& parameter;
    int count = 0;
    float gap = 0.0f;
    float scale = 1.0f;
    std::vector<Word> words;
    juce::StringArray tips;
    int hover = -1;
    juce::Colour light { 0xff6fd8ff };
    // The wheel pause's clock (milliseconds); the wall clock unless a test sets another.
    std::function<juce::int64()> clock;

private:
    loomkit::ui::WheelStepper wheel;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WordChoice)
};

// A button that is just a word; a popup click runs the secondary action instead of a click.
class ActionWord : public juce::Button
{
public:
    explicit ActionWord(const juce::String& word);
    ~ActionWord() override;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

    std::function<void(ActionWord&)> onSecondary;
    float size = 13.0f;
    float scale = 1.0f;
    juce::Colour ink { 0xff7a828e };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ActionWord)
};

} // namespace tsn::face
