#pragma once

// Holds a lock on a thread of its own, for tests of code that must not wait for it.
// Header-only; the test that includes it links JUCE.

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace testsupport
{

// Holds the lock on another thread from construction until release() (or the destructor).
class LockHolder
{
public:
    explicit LockHolder(juce::CriticalSection& lock)
        : thread([this, &lock] {
              const juce::ScopedLock held(lock);
              taken = true;
              while (!released)
                  std::this_thread::yield();
          })
    {
        while (!taken)
            std::this_thread::yield();
    }
    ~LockHolder() { release(); }

    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void release()
    {
        released = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> taken { false };
    std::atomic<bool> released { false };
    std::thread thread;
};

} // namespace testsupport
