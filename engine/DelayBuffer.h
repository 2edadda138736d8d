#pragma once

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
    float read(double delay) const noexcept;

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
