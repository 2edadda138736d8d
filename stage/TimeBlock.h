#pragma once

#include "core/TessaronDelayAudioProcessor.h"
#include "face/WordChoice.h"
#include "family/Key.h"
#include "loomkit/ui/FeelSpec.h"
#include "loomkit/ui/GestureCoalescer.h"
#include "loomkit/ui/ParameterValueEntry.h"
#include "stage/EngineControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

// The delay-time control of one engine: a large readout to scrub, step with the wheel and reset,
// the Sync and Tap keys, the time-mode words and the Edit word (division menu or exact entry).
// Every write reaches the host inside a gesture. Message thread, except parameterChanged.
class TimeBlock : public EngineControl,
                  public juce::AudioProcessorValueTreeState::Listener,
                  public juce::Button::Listener
{
public:
    TimeBlock(TessaronDelayAudioProcessor& processor, int engine);
    ~TimeBlock() override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void buttonClicked(juce::Button*) override;
    void buttonStateChanged(juce::Button*) override;

    void refreshTexts();
    void openExact();
    void endInteraction() override;
    void endPointerAndWheel() override;
    // Leaves the exact entry (dropping what was typed) and hides it.
    void closeExact();

    // The division menu's items (1..21) with the current one ticked, and what choosing one does.
    juce::PopupMenu divisionMenu() const;
    void chooseDivision(int result);
    // The tap key's click: tap tempo on the block's clock.
    void tap();

    bool synced() const noexcept { return syncRaw->load() > 0.5f; }
    bool isScrubbing() const noexcept { return scrubbing; }
    const juce::String& getMainText() const noexcept { return mainText; }
    const juce::String& getUnitText() const noexcept { return unitText; }
    const juce::String& getDetailText() const noexcept { return detailText; }
    juce::Rectangle<int> getReadoutArea() const noexcept { return readoutArea; }
    loomkit::ui::ParameterValueEntry& getExactEntry() noexcept { return *exactEntry; }
    tamrel::family::Key& getSyncKey() noexcept { return syncKey; }
    tamrel::family::Key& getTapKey() noexcept { return tapKey; }
    tsn::face::WordChoice& getTimeModeChoice() noexcept { return *timeModeChoice; }
    tsn::face::ActionWord& getEditWord() noexcept { return editWord; }

    // The readout's number and unit for a free time in ms.
    static std::pair<juce::String, juce::String> freeTexts(float ms);
    static loomkit::ui::FeelSpec syncedFeel();
    static loomkit::ui::FeelSpec freeFeel();

    float scale = 1.0f;
    juce::Rectangle<int> deckAnchor;
    juce::Colour accent { 0xffffa94d };
    float liveMs = 500.0f;
    std::atomic<bool> textsDirty { true };
    // Milliseconds of the high-resolution counter; tests set their own.
    std::function<double()> tapClock;

private:
    void endScrub();
    juce::Font mainFont() const;

    tsn::face::ActionWord editWord { "Edit" };
    std::unique_ptr<loomkit::ui::ParameterValueEntry> exactEntry;
    float scrubTotal = 0.0f;
    float scrubLast = 0.0f;
    bool timeGestureOpen = false;
    bool divisionGestureOpen = false;
    TessaronDelayAudioProcessor& processor;
    int engine;
    juce::String timeId, syncId, divisionId, timeModeId;
    juce::RangedAudioParameter* timeParam = nullptr;
    juce::RangedAudioParameter* divisionParam = nullptr;
    juce::RangedAudioParameter* timeModeParam = nullptr;
    juce::RangedAudioParameter* syncParam = nullptr;
    std::atomic<float>* syncRaw = nullptr;
    std::atomic<float>* timeRaw = nullptr;
    std::atomic<float>* divisionRaw = nullptr;
    loomkit::ui::GestureCoalescer coalescer { 400 };
    tamrel::family::Key syncKey;
    tamrel::family::Key tapKey;
    std::unique_ptr<tsn::face::WordChoice> timeModeChoice;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    juce::String mainText, unitText, detailText;
    float dragStartMs = 0.0f;
    int dragStartIndex = 0;
    bool pressArmed = false;
    bool scrubbing = false;
    bool hover = false;
    double lastTapMs = -1.0;
    double tapAverage = 0.0;
    juce::Rectangle<int> readoutArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TimeBlock)
};
