#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace tamrel::midi
{

// Where MIDI input devices come from: the framework's by default, a fake in tests.
// Everything here is called on the message thread, except that shutdown may close an
// input from the thread that destroys the plug-in.
class DeviceBackend
{
public:
    // One opened device. Destroying it closes the device; once stop() or the destructor
    // has returned, its callback is not running and is not called again.
    class Input
    {
    public:
        virtual ~Input() = default;
        virtual void start() = 0;
        virtual void stop() = 0;
    };

    virtual ~DeviceBackend() = default;

    // The input devices present now, in the order the system reports them.
    virtual juce::Array<juce::MidiDeviceInfo> listDevices() = 0;

    // Opens the device with this identifier, delivering its messages to the callback on
    // the device's own thread once started; null when it cannot be opened.
    virtual std::unique_ptr<Input> open(const juce::String& identifier, juce::MidiInputCallback& callback) = 0;
};

} // namespace tamrel::midi
