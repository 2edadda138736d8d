#pragma once

#include "family/art/EditorScope.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TessaronDelayAudioProcessor;

// The plug-in's editor window. The host's wrapper owns it and always deletes it before
// the processor.
class TessaronDelayAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int baseWidth = 1240;
    static constexpr int baseHeight = 840;

    explicit TessaronDelayAudioProcessorEditor(TessaronDelayAudioProcessor& processor);
    ~TessaronDelayAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;

private:
    TessaronDelayAudioProcessor& delayProcessor;
    tamrel::family::art::EditorScope artScope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TessaronDelayAudioProcessorEditor)
};
