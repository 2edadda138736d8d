// Proves that processBlock allocates nothing and takes no lock once prepared. It replaces
// the global operator new and delete and wraps the pthread lock calls, counting what
// happens on the calling thread only, so it lives in its own executable.

#include "../ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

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

using namespace tsn::testing;

TEST(ProcessorRealtime, TheCountersSeeAnAllocationAndALock)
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

// Settings that switch paths inside the processor and the engines change between blocks
// (written straight into the raw values, as the host's parameter writes land there):
// routings, machines, bypass, freeze, values that are not numbers, tempo changes, block
// sizes from 1 to twice the prepared size, and one-channel buffers.
TEST(ProcessorRealtime, ProcessBlockAllocatesNothingAndTakesNoLock)
{
    using Set = juce::AudioChannelSet;
    TessaronDelayAudioProcessor stereo, mono;
    ASSERT_TRUE(mono.setBusesLayout(layout(Set::mono(), Set::mono())));
    stereo.prepareToPlay(48000.0, 512);
    mono.prepareToPlay(48000.0, 512);
    TestPlayHead head;
    head.bpm = 120.0;
    stereo.setPlayHead(&head);
    mono.setPlayHead(&head);

    auto stereoBuffer = noise(2, 1024, 3);
    auto monoBuffer = noise(1, 1024, 4);
    juce::MidiBuffer midi;
    const int sizes[] = { 512, 1, 1024, 100, 0, 333, 512, 17 };

    // Looked up before counting: an id lookup builds a string.
    struct Raw
    {
        std::atomic<float>*routing, *character, *filterType, *pitch, *freeze, *bypass, *sync, *mix;
    };
    std::vector<Raw> raws;
    for (auto* p : { &stereo, &mono })
        raws.push_back({ &raw(*p, "routing"), &raw(*p, "a_character"), &raw(*p, "b_filterType"), &raw(*p, "a_pitch"),
                         &raw(*p, "freeze"), &raw(*p, "bypass"), &raw(*p, "a_sync"), &raw(*p, "mix") });

    Window window;
    for (int block = 0; block < 300; ++block)
    {
        for (const auto& r : raws)
        {
            r.routing->store(static_cast<float>((block / 7) % 4));
            r.character->store(static_cast<float>((block / 5) % 4));
            r.filterType->store(static_cast<float>((block / 3) % 4));
            r.pitch->store(block % 40 < 20 ? 7.0f : 0.0f);
            r.freeze->store(block % 90 > 60 ? 1.0f : 0.0f);
            r.bypass->store(block % 120 > 100 ? 1.0f : 0.0f);
            r.sync->store(block % 50 < 25 ? 1.0f : 0.0f);
            r.mix->store(block % 13 == 0 ? std::numeric_limits<float>::quiet_NaN() : 40.0f);
        }
        head.bpm = 60.0 + block;
        head.hasPosition = block % 11 != 0;

        const int n = sizes[block % std::size(sizes)];
        juce::AudioBuffer<float> s(stereoBuffer.getArrayOfWritePointers(), 2, 0, n);
        juce::AudioBuffer<float> m(monoBuffer.getArrayOfWritePointers(), 1, 0, n);
        stereo.processBlock(s, midi);
        mono.processBlock(m, midi);
    }
    window.stop();

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_TRUE(allFinite(stereoBuffer));
    EXPECT_TRUE(allFinite(monoBuffer));
    stereo.setPlayHead(nullptr);
    mono.setPlayHead(nullptr);
}
