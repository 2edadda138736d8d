#pragma once

#include "core/TessaronDelayAudioProcessor.h"
#include "face/FaceLookAndFeel.h"
#include "face/PrecisionKnob.h"
#include "face/WordChoice.h"
#include "family/Key.h"
#include "family/KeyBay.h"
#include "loomkit/glass/LightMix.h"
#include "loomkit/ui/FeelSpec.h"
#include "stage/DepthRail.h"
#include "stage/TimeBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// One engine's panel of controls below the stage: time block, machine bay, Noise and Reverse,
// feedback and nine small knobs, filter and pitch-mode words, depth rail. It greys out what has
// no effect, lights everything in the engine's colour, and ends all its gestures on request.
// Message thread only.
class EngineColumn : public juce::Component
{
public:
    // The nine small knobs, in their order.
    enum Small
    {
        age,
        drive,
        filterFreq,
        filterRes,
        diffuse,
        pitch,
        pan,
        width,
        level
    };
    static constexpr int smallCount = 9;

    // How a knob's value reads.
    enum class Text
    {
        percent,
        frequency,
        semitones,
        pan,
        decibels
    };
    static juce::String valueText(Text kind, double value);

    // One row of the knob table.
    struct KnobSpec
    {
        const char* suffix;
        const char* label;
        double resetA, resetB;
        bool ratio; // a ratio grid through `origin`, else a linear grid from it
        double coarse, fine, origin;
        double magnetic, detent; // 0: none
        Text text;
        const char* tooltipA;
        const char* tooltipB; // null: engine B reads engine A's
    };
    static const KnobSpec& feedbackSpec();
    static const std::array<KnobSpec, smallCount>& smallSpecs();
    static loomkit::ui::FeelSpec feelOf(const KnobSpec& spec);

    // The right end of a section heading drawn from design x, plus the gap before its words.
    static float headingEnd(const juce::String& heading, float x);

    EngineColumn(TessaronDelayAudioProcessor& processor, int engine);
    ~EngineColumn() override;

    void prepareArt();
    void endInteraction();
    void setFace(float scale, const juce::Component* anchor);
    void update(float elapsedMs);
    void setLight(juce::Colour light, bool animate);
    // False when the column was destroyed on the way.
    bool updateAvailability();
    void applyLight(juce::Colour colour);
    bool isAnimating() const noexcept { return lightMix.durationMs > 0.0f && lightMix.elapsedMs < lightMix.durationMs; }

    void visibilityChanged() override;
    void enablementChanged() override;
    void paint(juce::Graphics&) override;
    void resized() override;

    int getEngine() const noexcept { return engine; }
    float getScale() const noexcept { return scale; }
    juce::Colour getLight() const noexcept { return light; }
    const loomkit::glass::LightMix& getLightMix() const noexcept { return lightMix; }
    tsn::face::FaceLookAndFeel& getLook() noexcept { return look; }
    TimeBlock& getTimeBlock() noexcept { return timeBlock; }
    DepthRail& getDepthRail() noexcept { return *depthRail; }
    tsnui::PrecisionKnob& getFeedbackKnob() noexcept { return *feedbackKnob; }
    tsnui::PrecisionKnob& getKnob(int index) noexcept { return *knobs[static_cast<size_t>(index)]; }
    tsn::face::WordChoice& getFilterTypeChoice() noexcept { return *filterTypeChoice; }
    tsn::face::WordChoice& getPitchModeChoice() noexcept { return *pitchModeChoice; }
    tamrel::family::Key& getNoiseKey() noexcept { return noiseKey; }
    tamrel::family::Key& getReverseKey() noexcept { return reverseKey; }
    tamrel::family::KeyBay& getMachineBay() noexcept { return machineBay; }

    // Run when the user starts working with one of the column's controls.
    std::function<void()> onEngineTouched;
    // Set by the editor together with the column's visibility.
    bool shown = false;

private:
    void touched();
    void placeWords(tsn::face::WordChoice& choice, const juce::String& heading, float headingX);

    std::atomic<float>* filterTypeRaw = nullptr;
    std::atomic<float>* routingRaw = nullptr;
    TessaronDelayAudioProcessor& processor;
    int engine;
    juce::Colour light { 0xffffa94d };
    tsn::face::FaceLookAndFeel look;
    loomkit::glass::LightMix lightMix;
    float scale = 1.0f;
    const juce::Component* glassAnchor = nullptr;
    tamrel::family::Key noiseKey;
    tamrel::family::Key reverseKey;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> noiseAttachment, reverseAttachment;
    TimeBlock timeBlock;
    tamrel::family::KeyBay machineBay;
    std::unique_ptr<tsnui::PrecisionKnob> feedbackKnob;
    std::unique_ptr<DepthRail> depthRail;
    std::array<std::unique_ptr<tsnui::PrecisionKnob>, smallCount> knobs;
    std::unique_ptr<tsn::face::WordChoice> filterTypeChoice;
    std::unique_ptr<tsn::face::WordChoice> pitchModeChoice;
    std::unique_ptr<tamrel::family::ChoiceBinding> machineBinding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EngineColumn)
};
