#pragma once

// A processor that does nothing: tests derive from it and add the parameters they need.
// Header-only; the test that includes it links the JUCE headers.

#include <juce_audio_processors/juce_audio_processors.h>

namespace testsupport
{

class StubProcessor : public juce::AudioProcessor
{
public:
    explicit StubProcessor(juce::String processorName = "Stub") : name(std::move(processorName)) {}

    const juce::String getName() const override { return name; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    juce::String name;
};

} // namespace testsupport
