#pragma once

#include "midi/DeviceBackend.h"

#include <map>
#include <mutex>
#include <vector>

namespace tamrel::midi::testing
{

// MIDI devices that a test plugs in and out. Like a real device, an opened input gets its
// messages on a thread of its own; closing or stopping waits for a delivery in progress.
class FakeDeviceBackend final : public DeviceBackend
{
public:
    void plugIn(const juce::String& name, const juce::String& identifier);
    void unplug(const juce::String& identifier);
    void unplugAll();

    juce::Array<juce::MidiDeviceInfo> listDevices() override;
    std::unique_ptr<Input> open(const juce::String& identifier, juce::MidiInputCallback& callback) override;

    // Sends the messages as the device with this identifier, from a new thread, and
    // returns once that thread is done: how many reached a started input.
    int send(const juce::String& identifier, const std::vector<juce::MidiMessage>& messages);

    bool isOpen(const juce::String& identifier);
    bool isStarted(const juce::String& identifier);
    int timesOpened(const juce::String& identifier);
    int scans();

private:
    struct Port
    {
        juce::String identifier;
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
    };
    class FakeInput;

    std::mutex mutex;
    juce::Array<juce::MidiDeviceInfo> devices;
    std::vector<Port*> ports;
    std::map<juce::String, int> opened;
    int listed = 0;
};

} // namespace tamrel::midi::testing
