#pragma once

// Runs the messages already queued on this thread's message loop. Header-only; the test
// that includes it links JUCE.

#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // the framework's, on Linux
}

namespace testsupport
{

// Dispatches up to `max` queued messages without waiting; returns how many ran.
inline int drainMessages(int max = 1000)
{
    int n = 0;
    while (n < max && juce::dispatchNextMessageOnSystemQueue(true))
        ++n;
    return n;
}

} // namespace testsupport
