// Proves that processBlock allocates nothing and takes no lock once prepared. Its probe
// replaces the global operator new and delete and wraps the pthread lock calls, counting what
// happens on the calling thread only, so it lives in its own executable.

#include "../ProcessorTestSupport.h"

#include "tests/support/RealtimeProbe.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tsn::testing;

TEST(ProcessorRealtime, TheCountersSeeAnAllocationAndALock)
{
    testsupport::RealtimeProbe window;
    testsupport::allocateAndLockOnceWithFrameworkLock<juce::CriticalSection, juce::ScopedLock>();
    window.stop();
    EXPECT_EQ(window.allocations(), 2);
    EXPECT_EQ(window.releases(), 2);
    EXPECT_EQ(window.locks(), 2);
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

    testsupport::RealtimeProbe window;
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

    EXPECT_EQ(window.allocations(), 0);
    EXPECT_EQ(window.locks(), 0);
    EXPECT_TRUE(allFinite(stereoBuffer));
    EXPECT_TRUE(allFinite(monoBuffer));
    stereo.setPlayHead(nullptr);
    mono.setPlayHead(nullptr);
}
