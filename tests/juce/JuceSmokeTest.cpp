/*
 * Encodes four samples as a mono 24-bit WAV in memory, decodes the bytes again and compares the
 * last sample.
 */
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

// The compiled module library links and its WAV writer round-trips a buffer.
TEST(JuceLibrary, WavRoundTrip)
{
    juce::MemoryBlock block;
    {
        // Destroying the writer at the end of this block finishes the WAV header and flushes the
        // stream, so block is complete before the reader opens it.
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream(block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 48000.0, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        juce::AudioBuffer<float> buffer(1, 4);
        for (int i = 0; i < 4; ++i)
            buffer.setSample(0, i, 0.25f * (float) i);
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, 4));
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::MemoryInputStream(block, false), true));
    ASSERT_NE(reader, nullptr);
    juce::AudioBuffer<float> back(1, 4);
    reader->read(&back, 0, 4, 0, true, false);
    EXPECT_NEAR(back.getSample(0, 3), 0.75f, 1e-6f);
}
