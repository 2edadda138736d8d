#include "engine/DelayBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tsn
{

namespace
{
// Caps absurd sample rates: 2^26 samples hold 17 s at well over 3 MHz.
constexpr std::int64_t largestSize = std::int64_t { 1 } << 26;
constexpr std::int64_t smallestSize = 16;

int powerOfTwoAtLeast(std::int64_t length)
{
    std::int64_t size = smallestSize;
    while (size < length && size < largestSize)
        size <<= 1;
    return static_cast<int>(size);
}
} // namespace

int DelayBuffer::sizeFor(double sampleRate)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return static_cast<int>(smallestSize);

    const double wanted = std::ceil(lengthSeconds * sampleRate) + 8.0;
    const double capped = std::min(wanted, static_cast<double>(largestSize));
    return powerOfTwoAtLeast(static_cast<std::int64_t>(capped));
}

void DelayBuffer::prepare(double sampleRate)
{
    setSize(sizeFor(sampleRate));
}

void DelayBuffer::setSize(int minimumLength)
{
    size = powerOfTwoAtLeast(minimumLength);
    mask = size - 1;
    data.assign(static_cast<std::size_t>(size), 0.0f);
    writeIndex = 0;
}

void DelayBuffer::reset()
{
    std::fill(data.begin(), data.end(), 0.0f);
}

} // namespace tsn
