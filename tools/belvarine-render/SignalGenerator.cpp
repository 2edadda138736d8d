/*
 * Computes each sample from its frame number alone, so blocks of any size join without a seam and
 * nothing is carried from call to call. The constructor turns the times into frame counts that
 * sampleAt then compares against.
 */
#include "tools/belvarine-render/SignalGenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tsn::render
{

SignalGenerator::SignalGenerator(TestSignal kind, double rate, double seconds, double bpm)
    : signal(kind),
      sampleRate(rate),
      frames(std::max<std::int64_t>(1, std::llround(seconds * rate))),
      beatFrames(60.0 / bpm * rate),
      burstFrames(std::min<std::int64_t>(frames, std::llround(sineSeconds * rate))),
      // Raised-cosine edges keep the burst itself free of clicks.
      fadeFrames(std::max<std::int64_t>(1, std::min<std::int64_t>(burstFrames / 2, std::llround(0.005 * rate))))
{
}

float SignalGenerator::sampleAt(std::int64_t frame) const noexcept
{
    if (frame < 0 || frame >= frames)
        return 0.0f;

    switch (signal)
    {
        case TestSignal::Impulse:
            return frame == 0 ? 1.0f : 0.0f;

        case TestSignal::Clicks:
        {
            // One sample on the frame nearest to each beat.
            const auto beat = std::llround(static_cast<double>(frame) / beatFrames);
            // At 120 bpm and 48000 Hz a beat is 24000 frames, so frames 0, 24000 and 48000 click.
            // Rounding back from the beat picks one frame even when beatFrames has a fraction.
            return std::llround(static_cast<double>(beat) * beatFrames) == frame ? clickLevel : 0.0f;
        }

        case TestSignal::Sine:
        {
            if (frame >= burstFrames)
                return 0.0f;
            const double t = static_cast<double>(frame) / sampleRate;
            double gain = 0.5;
            // The distance to the nearer end shapes both fades: the first and last frames get gain
            // 0, and at 48000 Hz the full 0.5 is reached 240 frames in.
            const auto edge = std::min(frame, burstFrames - 1 - frame);
            if (edge < fadeFrames)
                gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) / static_cast<double>(fadeFrames));
            return static_cast<float>(gain * std::sin(2.0 * std::numbers::pi * sineHz * t));
        }
    }
    return 0.0f;
}

void SignalGenerator::fill(float* left, float* right, std::int64_t start, int count) const noexcept
{
    for (int i = 0; i < count; ++i)
        left[i] = right[i] = sampleAt(start + i);
}

} // namespace tsn::render
