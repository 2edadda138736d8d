#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tamrel::updates::detail
{

// A watchdog that calls a function once when a time runs out before it is disarmed.
// Disarming (destruction) wakes the watchdog and joins it.
class RequestDeadline
{
public:
    RequestDeadline(int milliseconds, std::function<void()> onExpiry);
    ~RequestDeadline();

private:
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    std::thread watchdog;

    JUCE_DECLARE_NON_COPYABLE(RequestDeadline)
};

} // namespace tamrel::updates::detail
