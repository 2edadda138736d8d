#pragma once

#include <cstddef>
#include <string_view>

namespace tamrel::presets::detail
{

// Length (1 to 4) of the strict UTF-8 sequence starting at `pos`, with its code point;
// 0 when no valid sequence starts there (bad lead or continuation byte, cut short,
// overlong, a surrogate or above U+10FFFF).
std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint) noexcept;

bool isValidUtf8(std::string_view text) noexcept;

} // namespace tamrel::presets::detail
