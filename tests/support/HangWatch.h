#pragma once

// Ends the test executable with a message when a call does not return: a hang then
// fails at once with its name instead of stalling the suite until its time limit. The
// limit is far above any normal run of the guarded call, sanitizers included.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tsn::testing
{

class HangWatch
{
public:
    explicit HangWatch(std::string what, std::chrono::seconds limit = std::chrono::seconds(20))
        : name(std::move(what)), watcher([this, limit] {
              std::unique_lock held(mutex);
              if (!woken.wait_for(held, limit, [this] { return done; }))
              {
                  std::fprintf(stderr, "HANG: %s did not return within %lld s\n", name.c_str(),
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }

    ~HangWatch()
    {
        {
            const std::lock_guard held(mutex);
            done = true;
        }
        woken.notify_one();
        watcher.join();
    }

    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

private:
    std::string name;
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    std::thread watcher;
};

} // namespace tsn::testing
