#pragma once

#include "tools/belvarine-render/RenderOptions.h"

#include <cstdint>

namespace tsn::render
{

// The test signals, stereo with identical channels, produced block by block.
class SignalGenerator
{
public:
    SignalGenerator(TestSignal signal, double sampleRate, double seconds, double bpm);

    std::int64_t length() const noexcept { return frames; }

    // Frames [start, start + count); zero past the end.
    void fill(float* left, float* right, std::int64_t start, int count) const noexcept;

    static constexpr float clickLevel = 0.5f;
    static constexpr double sineHz = 440.0;
    static constexpr double sineSeconds = 0.25;

private:
    float sampleAt(std::int64_t frame) const noexcept;

    TestSignal signal;
    double sampleRate;
    std::int64_t frames;
    double beatFrames;
    std::int64_t burstFrames;
    std::int64_t fadeFrames;
};

} // namespace tsn::render
