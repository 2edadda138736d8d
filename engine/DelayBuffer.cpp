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

float DelayBuffer::read(double delay) const noexcept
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

    const auto at = [this, n](int k) {
        return static_cast<double>(data[static_cast<std::size_t>((writeIndex - n - k + size) & mask)]);
    };
    const double pm1 = at(-1);
    const double p0 = at(0);
    const double p1 = at(1);
    const double p2 = at(2);

    const double y = -x * (x - 1.0) * (x - 2.0) / 6.0 * pm1
                     + (x + 1.0) * (x - 1.0) * (x - 2.0) / 2.0 * p0
                     - x * (x + 1.0) * (x - 2.0) / 2.0 * p1
                     + x * (x + 1.0) * (x - 1.0) / 6.0 * p2;
    return static_cast<float>(y);
}

} // namespace tsn
