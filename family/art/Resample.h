#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace tamrel::family::art
{

// Scales the source into part of the destination with a separable three-lobe Lanczos filter
// on the stored 8-bit values (premultiplied, not linearised), edge pixels repeated.
//
// The source's top-left pixel sits at sourceOrigin in source space and the destination's at
// destinationOrigin in target space; the centre of target pixel X lies at source coordinate
// (X + 0.5) / scale - 0.5. Writes exactly the destination pixels inside both the rectangle
// (target space) and the destination, and nothing else. Large jobs are split over threads;
// the result does not depend on how. hardwareThreads overrides the machine's thread count
// (0: ask the machine).
void resample(const juce::Image& source, juce::Point<int> sourceOrigin, juce::Image& destination,
              juce::Point<int> destinationOrigin, juce::Rectangle<int> rectangle, double scaleX, double scaleY,
              int hardwareThreads = 0);

// Runs job over the rows [0, rows), inline or in slices on short-lived threads (at most 7
// beside the calling thread); work is the caller's cost estimate. Returns when all are done.
void parallelSlices(int rows, double work, const std::function<void(int from, int to)>& job, int hardwareThreads = 0);

// How many threads parallelSlices would use, counting the calling thread.
int sliceThreads(int rows, double work, int hardwareThreads = 0) noexcept;

} // namespace tamrel::family::art
