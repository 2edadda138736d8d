#include "midi/DeviceListWatch.h"

namespace tamrel::midi
{

DeviceListWatch::DeviceListWatch(std::shared_ptr<DeviceBackend> devices, std::function<void()> callback)
    : backend(std::move(devices)), onChange(std::move(callback)), last(backend->listDevices())
{
    // Without a message loop there is nothing to poll on; poll() still works.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer(pollIntervalMs);
}

DeviceListWatch::~DeviceListWatch()
{
    stopTimer();
}

void DeviceListWatch::poll()
{
    auto now = backend->listDevices();
    if (now == last)
        return;
    last = std::move(now);
    if (onChange)
        onChange();
}

void DeviceListWatch::timerCallback()
{
    poll();
}

} // namespace tamrel::midi
