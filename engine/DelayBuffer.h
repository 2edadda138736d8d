#pragma once

#include <algorithm>
#include <vector>

namespace tsn
{

// One channel's circular delay line. Delays count samples back from the next
// write: the sample written in the previous step has delay 1.
class DelayBuffer
{
public:
    // Longest time the line must hold: a 16 s loop plus headroom for the taps.
    static constexpr double lengthSeconds = 17.0;

    // Smallest power of two holding ceil(17 s x sampleRate) + 8 samples.
    static int sizeFor(double sampleRate);

    // Allocates and zero-fills the line for the sample rate (not real-time safe).
    void prepare(double sampleRate);

    // Allocates a zero-filled line of the smallest power of two holding
    // `minimumLength` samples (at least 16).
    void setSize(int minimumLength);

    void reset();

    void write(float sample) noexcept
    {
        if (size == 0)
            return;
        data[static_cast<std::size_t>(writeIndex)] = sample;
        writeIndex = (writeIndex + 1) & mask;
    }

    // Sample at a whole delay, wrapped into the line. 0 before prepare.
    float sampleAt(int delay) const noexcept
    {
        if (size == 0)
            return 0.0f;
        return data[static_cast<std::size_t>((writeIndex - delay) & mask)];
    }

    // Four-point Lagrange read at a fractional delay, clamped to 3 .. size - 6
    // so that every interpolation node lies in written history. 0 before prepare.
    // Inline: the transport reads several taps per sample.
    float read(double delay) const noexcept
    {
        if (size == 0)
            return 0.0f;

        // Written so that a NaN delay lands on the shortest delay instead of
        // reaching the integer conversion.
        if (!(delay > 3.0))
            delay = 3.0;
        delay = std::min(delay, static_cast<double>(size - 6));

        const int n = static_cast<int>(delay);
        const double x = delay - n;

        const float* line = data.data();
        const int base = writeIndex - n + size;
        const double pm1 = line[(base + 1) & mask];
        const double p0 = line[base & mask];
        const double p1 = line[(base - 1) & mask];
        const double p2 = line[(base - 2) & mask];

        const double y = -x * (x - 1.0) * (x - 2.0) / 6.0 * pm1
                         + (x + 1.0) * (x - 1.0) * (x - 2.0) / 2.0 * p0
                         - x * (x + 1.0) * (x - 2.0) / 2.0 * p1
                         + x * (x + 1.0) * (x - 1.0) / 6.0 * p2;
        return static_cast<float>(y);
    }

    int getSize() const noexcept { return size; }
    int getWriteIndex() const noexcept { return writeIndex; }
    bool isPrepared() const noexcept { return size > 0; }

private:
    std::vector<float> data;
    int size = 0;
    int mask = 0;
    int writeIndex = 0;
};

} // namespace tsn
