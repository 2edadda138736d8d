#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace tsn::render
{

// The host's transport during a render: playing from sample 0 at a fixed tempo in 4/4,
// moved on by the host after every block.
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    RenderPlayHead(double sampleRate, double bpm) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

    void advance(int samples) noexcept { position += samples; }
    std::int64_t samplePosition() const noexcept { return position; }

private:
    double sampleRate;
    double bpm;
    std::int64_t position = 0;
};

} // namespace tsn::render
