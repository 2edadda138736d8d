#pragma once

#include "midi/DeviceBackend.h"

#include <functional>
#include <memory>

namespace tamrel::midi
{

// Calls back on the message thread when MIDI input devices come or go; destroying it
// stops that. The framework version we build on has no device-list notification, so the
// watch looks at the list once a second and compares it with the last one it saw.
class DeviceListWatch final : private juce::Timer
{
public:
    static constexpr int pollIntervalMs = 1000;

    // Takes the current list as the starting point: only later changes call back.
    DeviceListWatch(std::shared_ptr<DeviceBackend> backend, std::function<void()> onChange);
    ~DeviceListWatch() override;

    // Looks at the list now; calls back when it differs from the last look.
    void poll();

private:
    void timerCallback() override;

    std::shared_ptr<DeviceBackend> backend;
    std::function<void()> onChange;
    juce::Array<juce::MidiDeviceInfo> last;

    JUCE_DECLARE_NON_COPYABLE(DeviceListWatch)
};

} // namespace tamrel::midi
