/*
 * Keeps a list of plugged-in devices and a list of opened ports behind one mutex, and plays
 * messages into those ports from a new thread. Opening looks the device up, counts the open and
 * returns an input whose constructor registers its port and whose destructor takes it out again.
 * Callbacks run while the mutex is held, which makes closing and stopping wait for them, so a
 * callback must not call back into the backend. An input refers to the backend and has to be
 * destroyed before it.
 */
#include "FakeDeviceBackend.h"

#include <algorithm>
#include <thread>

namespace tamrel::midi::testing
{

class FakeDeviceBackend::FakeInput final : public DeviceBackend::Input
{
public:
    FakeInput(FakeDeviceBackend& owner, const juce::String& identifier, juce::MidiInputCallback& callback)
        : backend(owner)
    {
        // The port is filled in before it is registered, so a sending thread cannot find one
        // without a callback.
        port.identifier = identifier;
        port.callback = &callback;
        const std::lock_guard<std::mutex> held(backend.mutex);
        backend.ports.push_back(&port);
    }

    ~FakeInput() override
    {
        const std::lock_guard<std::mutex> held(backend.mutex);
        std::erase(backend.ports, &port);
    }

    void start() override { setStarted(true); }
    void stop() override { setStarted(false); }

private:
    void setStarted(bool started)
    {
        const std::lock_guard<std::mutex> held(backend.mutex);
        port.started = started;
    }

    FakeDeviceBackend& backend;
    Port port;
};

void FakeDeviceBackend::plugIn(const juce::String& name, const juce::String& identifier)
{
    const std::lock_guard<std::mutex> held(mutex);
    devices.add({ name, identifier });
}

// Takes the device off the list but leaves its opened ports alone: isOpen() stays true until the
// input is destroyed.
void FakeDeviceBackend::unplug(const juce::String& identifier)
{
    const std::lock_guard<std::mutex> held(mutex);
    devices.removeIf([&](const juce::MidiDeviceInfo& device) { return device.identifier == identifier; });
}

void FakeDeviceBackend::unplugAll()
{
    const std::lock_guard<std::mutex> held(mutex);
    devices.clear();
}

juce::Array<juce::MidiDeviceInfo> FakeDeviceBackend::listDevices()
{
    const std::lock_guard<std::mutex> held(mutex);
    ++listed;
    return devices;
}

std::unique_ptr<DeviceBackend::Input> FakeDeviceBackend::open(const juce::String& identifier,
                                                               juce::MidiInputCallback& callback)
{
    {
        // This scope ends before the input is made, because the input's constructor locks the same
        // mutex, which is not recursive.
        const std::lock_guard<std::mutex> held(mutex);
        const bool present = std::any_of(devices.begin(), devices.end(), [&](const juce::MidiDeviceInfo& device) {
            return device.identifier == identifier;
        });
        if (!present)
            return nullptr;
        ++opened[identifier];
    }
    return std::make_unique<FakeInput>(*this, identifier, callback);
}

int FakeDeviceBackend::send(const juce::String& identifier, const std::vector<juce::MidiMessage>& messages)
{
    int delivered = 0;
    std::thread device([&] {
        for (const auto& message : messages)
        {
            // Locked per message rather than per burst, so an input can be stopped or closed
            // between two messages. A message that reaches two started inputs counts twice.
            const std::lock_guard<std::mutex> held(mutex);
            for (auto* port : ports)
                if (port->identifier == identifier && port->started)
                {
                    port->callback->handleIncomingMidiMessage(nullptr, message);
                    ++delivered;
                }
        }
    });
    // Joining before the return also makes the plain counter readable here without a lock.
    device.join();
    return delivered;
}

bool FakeDeviceBackend::isOpen(const juce::String& identifier)
{
    const std::lock_guard<std::mutex> held(mutex);
    return std::any_of(ports.begin(), ports.end(), [&](const Port* port) { return port->identifier == identifier; });
}

bool FakeDeviceBackend::isStarted(const juce::String& identifier)
{
    const std::lock_guard<std::mutex> held(mutex);
    return std::any_of(ports.begin(), ports.end(),
                       [&](const Port* port) { return port->identifier == identifier && port->started; });
}

int FakeDeviceBackend::timesOpened(const juce::String& identifier)
{
    const std::lock_guard<std::mutex> held(mutex);
    const auto found = opened.find(identifier);
    return found == opened.end() ? 0 : found->second;
}

int FakeDeviceBackend::scans()
{
    const std::lock_guard<std::mutex> held(mutex);
    return listed;
}

} // namespace tamrel::midi::testing
