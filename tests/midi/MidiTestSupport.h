#pragma once

// Shared pieces of the MIDI learn tests: a host that records what the engine tells it,
// per-test settings folders, and a fixture holding one engine on a stub processor.

#include "FakeDeviceBackend.h"
#include "StubProcessor.h"
#include "tests/support/LockHolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamrel::midi::testing
{

using testsupport::LockHolder;

// The host side of a processor: gestures, values and "project modified" notices.
struct HostRecorder : juce::AudioProcessorListener
{
    struct Entry
    {
        char kind; // 'b' gesture begin, 'v' value, 'e' gesture end
        int index;
        float value;
    };

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        entries.push_back({ 'v', index, value });
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++modified;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        entries.push_back({ 'b', index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        entries.push_back({ 'e', index, 0.0f });
    }

    int count(char kind, int index) const;
    std::vector<float> values(int index) const;
    // Every value arrives inside an open gesture on its parameter; gestures never nest and
    // every begin has its end.
    ::testing::AssertionResult balanced() const;

    std::vector<Entry> entries;
    int modified = 0;
};

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the lifetime of the
// object. Every settings handle must be gone before it is destroyed.
class ScopedSettingsHome
{
public:
    ScopedSettingsHome();
    ~ScopedSettingsHome();

    juce::File settingsFile() const;

private:
    juce::File home;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// One engine on a stub processor with fake devices, its host recorder attached.
struct EngineFixture : ::testing::Test
{
    EngineFixture();
    ~EngineFixture() override;

    // One pump tick, as the 100 Hz timer would run it.
    void tick();
    // A control change delivered straight to the engine's MIDI entry (channel 1..16).
    void send(int channel, int cc, int value);
    std::unique_ptr<MidiLearn> makeEngine();

    juce::RangedAudioParameter& parameter(const char* id) { return processor.parameter(id); }
    int index(const char* id) { return parameter(id).getParameterIndex(); }
    float value(const char* id) { return parameter(id).getValue(); }

    ScopedSettingsHome home;
    StubProcessor processor;
    HostRecorder host;
    std::shared_ptr<FakeDeviceBackend> backend = std::make_shared<FakeDeviceBackend>();
    std::unique_ptr<MidiLearn> learn;
};

// Gives `learn` the 512 mappings of the limit, on "p0" .. "p511", as a restored state would.
inline void mapToTheLimit(StubProcessor& processor, MidiLearn& learn)
{
    std::vector<Mapping> full;
    for (int i = 0; i < 512; ++i)
        full.push_back(mapping("p" + juce::String(i), 1));
    const juce::ScopedLock held(processor.stateLock);
    learn.replaceController(serialise(full), true);
}

inline juce::MidiMessage controlChange(int channel, int cc, int value)
{
    return juce::MidiMessage::controllerEvent(channel, cc, value);
}

} // namespace tamrel::midi::testing
