/*
 * Derives the whole transport position from one running sample count and a constant tempo, so the
 * fields agree with each other in each block.
 */
#include "tools/belvarine-render/RenderPlayHead.h"

#include <cmath>

namespace tsn::render
{

RenderPlayHead::RenderPlayHead(double rate, double tempo) noexcept : sampleRate(rate), bpm(tempo)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RenderPlayHead::getPosition() const
{
    constexpr int beatsPerBar = 4;
    const double seconds = static_cast<double>(position) / sampleRate;
    const double beats = seconds * bpm / 60.0;
    // At 120 bpm and 48000 Hz, sample 120000 is 2.5 s and beat 5, which gives bar 1 starting at
    // beat 4.
    const auto bars = static_cast<juce::int64>(std::floor(beats / beatsPerBar));

    PositionInfo info;
    info.setIsPlaying(true);
    info.setBpm(bpm);
    info.setTimeSignature(TimeSignature { beatsPerBar, 4 });
    info.setTimeInSamples(position);
    info.setTimeInSeconds(seconds);
    info.setPpqPosition(beats);
    info.setPpqPositionOfLastBarStart(static_cast<double>(bars * beatsPerBar));
    info.setBarCount(bars);
    return info;
}

} // namespace tsn::render
