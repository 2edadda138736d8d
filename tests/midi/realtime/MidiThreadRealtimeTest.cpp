// Proves that the MIDI-thread entry takes no lock and allocates nothing, even with the
// ring overflowing. Its probe replaces operator new and wraps the pthread lock calls, counting
// what happens on the calling thread only, so it lives in its own executable.

#include "StubProcessor.h"

#include "tests/support/RealtimeProbe.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tamrel::midi;
using namespace tamrel::midi::testing;

TEST(MidiThreadRealtime, TheCountersSeeAnAllocationAndALock)
{
    testsupport::RealtimeProbe window;
    testsupport::allocateAndLockOnceWithFrameworkLock<juce::CriticalSection, juce::ScopedLock>();
    window.stop();
    EXPECT_EQ(window.allocations(), 2);
    EXPECT_EQ(window.releases(), 2);
    EXPECT_EQ(window.locks(), 2);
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
        testsupport::RealtimeProbe window;
        for (const auto& message : messages)
            input.handleIncomingMidiMessage(nullptr, message);
        window.stop();
        seenAllocations = window.allocations();
        seenLocks = window.locks();
    });
    midi.join();

    EXPECT_EQ(seenAllocations, 0);
    EXPECT_EQ(seenLocks, 0);
    EXPECT_EQ(learn.queuedEvents(), MidiLearn::ringSize);
}
