#pragma once

// A processor with a few parameters of each kind the plug-in has, for the MIDI learn
// tests and their helper process. Its parameter state records undo, as the plug-in's does.

#include "midi/MidiLearn.h"
#include "tests/support/StubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tamrel::midi::testing
{

struct StubProcessor : testsupport::StubProcessor
{
    // Extra parameters "p0", "p1", ... make room for the 512-mapping limit.
    explicit StubProcessor(int extraParameters = 0)
        : testsupport::StubProcessor("Stub"), state(*this, &undo, "PARAMETERS", layout(extraParameters))
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout(int extraParameters)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout result;
        result.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "a_time", 1 }, "A Time",
                                                               juce::NormalisableRange<float>(1.0f, 4000.0f), 500.0f));
        result.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "a_feedback", 1 }, "A Feedback",
                                                               juce::NormalisableRange<float>(0.0f, 120.0f), 40.0f));
        result.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "mix", 1 }, "Mix",
                                                               juce::NormalisableRange<float>(0.0f, 100.0f), 35.0f));
        result.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "freeze", 1 }, "Freeze", false));
        result.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "a_reverse", 1 }, "A Reverse", false));
        result.add(std::make_unique<juce::AudioParameterChoice>(
            juce::ParameterID { "routing", 1 }, "Routing",
            juce::StringArray { "Dual", "Ping-pong", "Serial", "Mid/Side" }, 0));
        result.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "a_division", 1 }, "A Division",
                                                               juce::NormalisableRange<float>(0.0f, 20.0f, 1.0f), 8.0f));
        // Not automatable: never a mapping target.
        result.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { "meter", 1 }, "Meter", juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f,
            juce::AudioParameterFloatAttributes().withAutomatable(false)));
        for (int i = 0; i < extraParameters; ++i)
            result.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "p" + juce::String(i), 1 },
                                                                   "P" + juce::String(i),
                                                                   juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f));
        return result;
    }

    juce::RangedAudioParameter& parameter(const juce::String& id) { return *state.getParameter(id); }

    // What the plug-in does when the host restores a state: the new tree replaces the
    // parameter state, and the load is registered with MIDI learn, all under the state lock.
    void restore(const juce::ValueTree& tree, MidiLearn& learn)
    {
        const juce::ScopedLock held(stateLock);
        state.replaceState(tree);
        learn.defaultChecked = true;
        learn.resyncRequests += 1;
        learn.advanceGeneration();
        learn.publish(false);
    }


    juce::UndoManager undo;
    juce::CriticalSection stateLock;
    juce::AudioProcessorValueTreeState state;
};

inline Mapping mapping(const juce::String& parameter, int cc, int channel = 0, float min = 0.0f, float max = 1.0f,
                       bool highResolution = false, bool toggle = false)
{
    return { parameter, cc, channel, min, max, highResolution, toggle };
}

} // namespace tamrel::midi::testing
