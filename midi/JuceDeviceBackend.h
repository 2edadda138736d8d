#pragma once

#include "midi/DeviceBackend.h"

namespace tamrel::midi
{

// The framework's MIDI inputs (the ALSA sequencer on Linux).
class JuceDeviceBackend final : public DeviceBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> listDevices() override;
    std::unique_ptr<Input> open(const juce::String& identifier, juce::MidiInputCallback& callback) override;
};

} // namespace tamrel::midi
