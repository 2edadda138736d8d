// Proves that the MIDI-thread entry takes no lock and allocates nothing, even with the
// ring overflowing. It replaces operator new and wraps the pthread lock calls, counting
// what happens on the calling thread only, so it lives in its own executable.

#include "StubProcessor.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long locks = 0;

void* allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;
    const auto a = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

using MutexCall = int (*)(pthread_mutex_t*);
using RwCall = int (*)(pthread_rwlock_t*);

// Resolved on first use: locks are taken before this file's static initialisers run.
template <typename Function>
Function real(std::atomic<Function>& slot, const char* name)
{
    auto function = slot.load(std::memory_order_relaxed);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        slot.store(function, std::memory_order_relaxed);
    }
    return function;
}

std::atomic<MutexCall> realLock { nullptr };
std::atomic<MutexCall> realTryLock { nullptr };
std::atomic<RwCall> realReadLock { nullptr };
std::atomic<RwCall> realWriteLock { nullptr };

// Counts what happens on this thread between construction and stop().
struct Window
{
    Window()
    {
        allocations = 0;
        locks = 0;
        counting = true;
    }
    ~Window() { counting = false; }
    void stop() { counting = false; }
};
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (counting)
        ++locks;
    return real(realLock, "pthread_mutex_lock")(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    if (counting)
        ++locks;
    return real(realTryLock, "pthread_mutex_trylock")(mutex);
}

extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    if (counting)
        ++locks;
    return real(realReadLock, "pthread_rwlock_rdlock")(lock);
}

extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    if (counting)
        ++locks;
    return real(realWriteLock, "pthread_rwlock_wrlock")(lock);
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

using namespace tamrel::midi;
using namespace tamrel::midi::testing;

TEST(MidiThreadRealtime, TheCountersSeeAnAllocationAndALock)
{
    std::mutex mutex;
    juce::CriticalSection section;
    Window window;
    auto* probe = new std::vector<float>(16);
    delete probe;
    {
        const std::lock_guard<std::mutex> held(mutex);
    }
    {
        const juce::ScopedLock held(section);
    }
    window.stop();
    EXPECT_EQ(allocations, 2);
    EXPECT_EQ(locks, 2);
}

// 1030 messages of every kind on a thread of their own, while the message thread holds the
// state lock: the entry neither waits nor allocates, and the ring keeps the first 1024.
TEST(MidiThreadRealtime, TheMidiEntryTakesNoLockAndAllocatesNothing)
{
    StubProcessor processor;
    MidiLearn learn(processor.state, processor.stateLock, "TessaronDelay");
    learn.arm("mix"); // accepting

    std::vector<juce::MidiMessage> messages;
    for (int i = 0; i < 1030; ++i)
        messages.push_back(juce::MidiMessage::controllerEvent(1 + i % 16, i % 120, i % 128));
    messages.push_back(juce::MidiMessage::noteOn(1, 60, 0.5f));
    messages.push_back(juce::MidiMessage::pitchWheel(2, 1000));

    const juce::ScopedLock stateHeld(processor.stateLock);
    long seenAllocations = -1, seenLocks = -1;
    std::thread midi([&] {
        auto& input = learn.getDeviceInput();
        Window window;
        for (const auto& message : messages)
            input.handleIncomingMidiMessage(nullptr, message);
        window.stop();
        seenAllocations = allocations;
        seenLocks = locks;
    });
    midi.join();

    EXPECT_EQ(seenAllocations, 0);
    EXPECT_EQ(seenLocks, 0);
    EXPECT_EQ(learn.queuedEvents(), MidiLearn::ringSize);
}
