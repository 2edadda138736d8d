#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tsn::render
{

// The block sizes a host hands the processor: always the largest, or (jitter) sizes
// from 1 to the largest, the extremes among them, drawn from a fixed seed so a render
// repeats exactly.
class BlockSizeSequence
{
public:
    static constexpr juce::int64 seed = 0x5eed'b10c;

    BlockSizeSequence(int maxBlock, bool jitter) noexcept;

    // The next block's size, never more than `remaining` (which is more than 0).
    int next(std::int64_t remaining) noexcept;

private:
    int maxBlock;
    bool jitter;
    juce::Random random { seed };
};

} // namespace tsn::render
