#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tsn::render
{

// A mono or stereo WAV file opened for reading, checked before any audio is rendered.
class WavInput
{
public:
    // Null with a message in `error` when the file is missing, unreadable, not a
    // WAV file, truncated, empty or has more than two channels.
    static std::unique_ptr<WavInput> open(const juce::File& file, std::string& error);

    double sampleRate() const noexcept { return reader->sampleRate; }
    int channels() const noexcept { return static_cast<int>(reader->numChannels); }
    std::int64_t length() const noexcept { return reader->lengthInSamples; }

    // Frames [start, start + count); zero past the end. A mono file fills both sides.
    bool read(float* left, float* right, std::int64_t start, int count);

private:
    explicit WavInput(std::unique_ptr<juce::AudioFormatReader> r) : reader(std::move(r)) {}

    std::unique_ptr<juce::AudioFormatReader> reader;
};

} // namespace tsn::render
