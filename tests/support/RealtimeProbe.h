#pragma once

// Counts heap allocations, releases and lock calls made on the calling thread while a
// probe is open. Linking this library replaces the global operator new and delete and
// wraps pthread_mutex_lock, pthread_mutex_trylock, pthread_rwlock_rdlock and
// pthread_rwlock_wrlock for the whole executable, so a test using it lives in an
// executable of its own (and not under a thread sanitizer).

namespace testsupport
{

class RealtimeProbe
{
public:
    // Resets this thread's counts and starts counting.
    RealtimeProbe();
    ~RealtimeProbe();

    RealtimeProbe(const RealtimeProbe&) = delete;
    RealtimeProbe& operator=(const RealtimeProbe&) = delete;

    void stop();

    // What this thread did since the probe opened; read them on the same thread.
    long allocations() const;
    long releases() const;
    long locks() const;
};

// What a test does inside a probe to show that the counters count: two allocations and two
// releases (a vector and its storage) and one lock.
void allocateAndLockOnce();

// The same, and then one of the framework's own locks, which must be counted too: two locks.
template <typename FrameworkLock, typename ScopedHold>
void allocateAndLockOnceWithFrameworkLock()
{
    FrameworkLock section;
    allocateAndLockOnce();
    const ScopedHold held(section);
}

} // namespace testsupport
