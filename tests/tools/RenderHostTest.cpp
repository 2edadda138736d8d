/*
 * Tests what the render tool uses in place of a real host: the sequence of block sizes, the play
 * head and the prepared processor. Sizes and positions are checked on their own objects. The last
 * test goes through HostStandIn, which has to be prepared before it processes a block, and reads
 * the tempo back from the engine to show that it got there.
 */
#include "tools/belvarine-render/BlockSizeSequence.h"
#include "tools/belvarine-render/HostStandIn.h"
#include "tools/belvarine-render/RenderPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tsn::render;

namespace
{
TEST(RenderBlockSizes, FixedOrVaryingFromOneToTheLargestAndRepeatable)
{
    BlockSizeSequence fixed(512, false);
    EXPECT_EQ(fixed.next(100000), 512);
    // The argument is the number of samples left, and it caps the size even for fixed blocks.
    EXPECT_EQ(fixed.next(100), 100) << "the last block is what is left";

    BlockSizeSequence first(512, true), second(512, true);
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i)
    {
        // Both sequences must be advanced once per turn, or they would no longer be at the same
        // step when compared.
        const int n = first.next(100000);
        ASSERT_EQ(n, second.next(100000)) << "block " << i << ": the same sizes on every run";
        seen.insert(n);
    }
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 512);
    // 20000 draws over 512 sizes are about 39 for each if spread evenly, so more than 400
    // different sizes is a loose demand.
    EXPECT_GT(seen.size(), 400u);
    EXPECT_LE(BlockSizeSequence(512, true).next(3), 3);
}

TEST(RenderPlayHead, ReportsAPlayingTransportThatMovesOn)
{
    RenderPlayHead head(48000.0, 90.0);
    auto at = head.getPosition();
    ASSERT_TRUE(at.hasValue());
    EXPECT_TRUE(at->getIsPlaying());
    EXPECT_EQ(*at->getBpm(), 90.0);
    EXPECT_EQ(*at->getTimeInSamples(), 0);

    // 144000 samples at 48000 Hz are 3 s, and 90 bpm is 1.5 beats a second, hence 4.5 beats.
    head.advance(48000 * 3);  // 4.5 beats: bar 2 began at beat 4
    at = head.getPosition();
    EXPECT_EQ(*at->getTimeInSamples(), 144000);
    EXPECT_DOUBLE_EQ(*at->getTimeInSeconds(), 3.0);
    EXPECT_DOUBLE_EQ(*at->getPpqPosition(), 4.5);
    EXPECT_DOUBLE_EQ(*at->getPpqPositionOfLastBarStart(), 4.0);
    // The count is of bars completed, so it reads 1 during the second bar.
    EXPECT_EQ(*at->getBarCount(), 1);
    EXPECT_EQ(at->getTimeSignature()->numerator, 4);
}

TEST(RenderHostStandIn, PreparesTheBusesAndPlaysItsTempoToTheProcessor)
{
    HostStandIn host;
    ASSERT_FALSE(host.prepare(44100.0, 256, 1, 1, 140.0).has_value());
    auto& processor = host.processor();
    EXPECT_EQ(processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 1);
    EXPECT_EQ(host.bufferChannels(), 1);
    EXPECT_EQ(processor.getSampleRate(), 44100.0);
    EXPECT_EQ(processor.getBlockSize(), 256);

    juce::AudioBuffer<float> block(1, 256);
    // A new AudioBuffer does not zero its samples, so they are cleared before the processor reads
    // them.
    block.clear();
    host.process(block);
    // Read after a block has run, since the tempo reaches the processor while it processes.
    EXPECT_EQ(processor.getEngine().getPublished(tsn::TessaronEngine::Published::tempo), 140.0f);

    // A mono file on stereo output: one channel in, two out, two-channel buffers.
    ASSERT_FALSE(host.prepare(48000.0, 64, 1, 2, 120.0).has_value());
    // The same host is prepared a second time, so the earlier mono layout must be fully replaced.
    EXPECT_EQ(processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(host.bufferChannels(), 2);
}
} // namespace
