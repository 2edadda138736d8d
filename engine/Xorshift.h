#pragma once

#include <cstdint>

namespace tsn
{
// The engine's noise source: Marsaglia's 32-bit xorshift (13, 17, 5). The state
// must not be zero, or it stays there.
inline std::uint32_t xorshiftNext(std::uint32_t& state) noexcept
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// The next value as a signed fraction in [-1, 1).
inline double xorshiftBipolar(std::uint32_t& state) noexcept
{
    return static_cast<double>(static_cast<std::int32_t>(xorshiftNext(state))) * (1.0 / 2147483648.0);
}
} // namespace tsn
