#pragma once

#include <cstdint>
#include <string_view>

namespace tamrel::presets::detail
{

// FNV-1a over 64 bits. The offset basis is the family's own, not the textbook one:
// changing it would make every existing preset file read as damaged.
inline constexpr std::uint64_t checksumBasis = 0x14650fb0739d0383ull;
inline constexpr std::uint64_t checksumPrime = 0x100000001b3ull;

constexpr std::uint64_t checksum(std::string_view bytes) noexcept
{
    std::uint64_t h = checksumBasis;
    for (const char c : bytes)
    {
        h ^= static_cast<unsigned char>(c);
        h *= checksumPrime;
    }
    return h;
}

} // namespace tamrel::presets::detail
