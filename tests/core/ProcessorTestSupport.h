#pragma once

// Helpers for the processor tests: parameter access by id, test signals, rendering in
// blocks and a play head that reports what a test asks for.

#include "core/TessaronDelayAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>

namespace tsn::testing
{

inline juce::RangedAudioParameter& parameter(TessaronDelayAudioProcessor& p, const juce::String& id)
{
    auto* found = p.parameters.getParameter(id);
    jassert(found != nullptr);
    return *found;
}

// Sets a parameter in parameter units, the way a host or a control does.
inline void setValue(TessaronDelayAudioProcessor& p, const juce::String& id, float value)
{
    auto& target = parameter(p, id);
    target.setValueNotifyingHost(target.convertTo0to1(value));
}

// The raw value the block processing reads; storing into it bypasses the parameter.
inline std::atomic<float>& raw(TessaronDelayAudioProcessor& p, const juce::String& id)
{
    return *p.parameters.getRawParameterValue(id);
}

inline juce::AudioBuffer<float> noise(int channels, int samples, std::uint32_t seed = 1, float gain = 0.5f)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    juce::Random random(static_cast<juce::int64>(seed));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(ch, i, (random.nextFloat() * 2.0f - 1.0f) * gain);
    return buffer;
}

inline juce::AudioBuffer<float> impulse(int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    buffer.clear();
    for (int ch = 0; ch < channels; ++ch)
        buffer.setSample(ch, 0, 1.0f);
    return buffer;
}

// Processes the buffer in place in consecutive blocks of at most blockSize samples.
inline void render(TessaronDelayAudioProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min(blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        p.processBlock(block, midi);
    }
}

inline juce::AudioProcessor::BusesLayout layout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout result;
    result.inputBuses.add(in);
    result.outputBuses.add(out);
    return result;
}

inline bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;
    return true;
}

inline float maxDifference(const float* a, const float* b, int n)
{
    float largest = 0.0f;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

struct TestPlayHead : juce::AudioPlayHead
{
    bool hasPosition = true;
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        info.setIsPlaying(true);
        return info;
    }
};

inline float published(const TessaronDelayAudioProcessor& p, TessaronEngine::Published slot)
{
    return p.getEngine().getPublished(slot);
}

} // namespace tsn::testing
