/*
 * Replaces the global allocation operators and four pthread lock functions so that calls to them
 * add to per-thread counts while that thread's flag is up. The operators go through allocate,
 * allocateAligned and release, the lock functions through countedLock, and each of these still
 * does the real work. Opening a probe zeroes the counts and raises the flag; stop() or the
 * destructor lowers it, and the counts stay readable afterwards. Flag and counts belong to the
 * thread and not to the probe object, so a thread should have one probe open at a time.
 */
#include "RealtimeProbe.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

// The counter accessors live in this file on purpose: a test that uses them pulls this
// object, and with it the replacement operators, out of the static library.

namespace
{
// Thread-local, so work on other threads is left out and the hooks can update the counts without
// atomics.
thread_local bool counting = false;
thread_local long allocationCount = 0;
thread_local long releaseCount = 0;
thread_local long lockCount = 0;

void* allocate(std::size_t size)
{
    if (counting)
        ++allocationCount;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocationCount;
    const auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 20
    // bytes at alignment 16 become (20 + 15) / 16 * 16 = 32.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    // Deleting null frees nothing and is not counted.
    if (p != nullptr && counting)
        ++releaseCount;
    // free() takes memory from both malloc and aligned_alloc, so all forms of delete can share
    // this function.
    std::free(p);
}

using MutexCall = int (*)(pthread_mutex_t*);
using RwCall = int (*)(pthread_rwlock_t*);

// Resolved on first use: locks are taken before this file's static initialisers run.
template <typename Function>
Function real(std::atomic<Function>& slot, const char* name)
{
    // Two threads may both find the slot empty; they then look up and store the same pointer, so
    // relaxed order is enough.
    auto function = slot.load(std::memory_order_relaxed);
    if (function == nullptr)
    {
        // RTLD_NEXT skips the wrapper defined below; finding that one instead would make it call
        // itself without end.
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        slot.store(function, std::memory_order_relaxed);
    }
    return function;
}

std::atomic<MutexCall> realLock { nullptr };
std::atomic<MutexCall> realTryLock { nullptr };
std::atomic<RwCall> realReadLock { nullptr };
std::atomic<RwCall> realWriteLock { nullptr };

template <typename Lock>
int countedLock(std::atomic<int (*)(Lock*)>& slot, const char* name, Lock* lock)
{
    // Counted before the call, so a trylock that fails to get the mutex counts as well.
    if (counting)
        ++lockCount;
    return real(slot, name)(lock);
}
} // namespace

namespace testsupport
{

RealtimeProbe::RealtimeProbe()
{
    allocationCount = 0;
    releaseCount = 0;
    lockCount = 0;
    counting = true;
}

RealtimeProbe::~RealtimeProbe() { counting = false; }
void RealtimeProbe::stop() { counting = false; }
long RealtimeProbe::allocations() const { return allocationCount; }
long RealtimeProbe::releases() const { return releaseCount; }
long RealtimeProbe::locks() const { return lockCount; }

void allocateAndLockOnce()
{
    std::mutex mutex;
    auto* probe = new std::vector<float>(16);
    delete probe;
    const std::lock_guard<std::mutex> held(mutex);
}

} // namespace testsupport

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) { return countedLock(realLock, "pthread_mutex_lock", m); }
extern "C" int pthread_mutex_trylock(pthread_mutex_t* m) { return countedLock(realTryLock, "pthread_mutex_trylock", m); }
extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* l) { return countedLock(realReadLock, "pthread_rwlock_rdlock", l); }
extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* l) { return countedLock(realWriteLock, "pthread_rwlock_wrlock", l); }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // allocate() reports failure by throwing, while the nothrow form has to return null.
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
