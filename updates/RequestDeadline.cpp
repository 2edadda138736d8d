/*
 * Calls a function on a separate thread if a set time passes before the object is destroyed.
 */
#include "updates/RequestDeadline.h"

#include <chrono>

namespace tamrel::updates::detail
{

RequestDeadline::RequestDeadline(int milliseconds, std::function<void()> onExpiry)
{
    watchdog = std::thread([this, milliseconds, onExpiry = std::move(onExpiry)]
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        std::unique_lock<std::mutex> held(lock);
        if (wake.wait_until(held, until, [this] { return done; }))
            return;
        // Unlocked first, so the destructor can set done while the callback runs; its join() still
        // waits for the callback to return.
        held.unlock();
        onExpiry();
    });
}

RequestDeadline::~RequestDeadline()
{
    {
        const std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    wake.notify_all();
    watchdog.join();
}

} // namespace tamrel::updates::detail
