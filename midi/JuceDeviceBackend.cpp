#include "midi/JuceDeviceBackend.h"

namespace tamrel::midi
{
namespace
{
class OpenedInput final : public DeviceBackend::Input
{
public:
    explicit OpenedInput(std::unique_ptr<juce::MidiInput> opened) : device(std::move(opened)) {}

    void start() override { device->start(); }
    void stop() override { device->stop(); }

private:
    std::unique_ptr<juce::MidiInput> device;
};
} // namespace

juce::Array<juce::MidiDeviceInfo> JuceDeviceBackend::listDevices()
{
#if JUCE_LINUX
    // Without a sequencer every scan would only print ALSA's open error to the host's
    // console, once a second while the device-list watch is installed.
    if (!juce::File("/dev/snd/seq").exists())
        return {};
#endif
    return juce::MidiInput::getAvailableDevices();
}

std::unique_ptr<DeviceBackend::Input> JuceDeviceBackend::open(const juce::String& identifier,
                                                               juce::MidiInputCallback& callback)
{
#if JUCE_LINUX
    if (!juce::File("/dev/snd/seq").exists())
        return nullptr;
#endif
    auto device = juce::MidiInput::openDevice(identifier, &callback);
    if (device == nullptr)
        return nullptr;
    return std::make_unique<OpenedInput>(std::move(device));
}

} // namespace tamrel::midi
