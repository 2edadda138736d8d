#pragma once

#include "presets/Preset.h"
#include "presets/Result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tamrel::presets
{

inline constexpr std::size_t maxPresetFileBytes = 1048576;
inline constexpr int presetFormatVersion = 1;

// The complete file text for a preset. `text` is cleared first and receives the file
// only on success.
Result serialize(const Preset& preset, std::string& text);

namespace detail
{

// The line starting at `pos`, without its line feed; `pos` moves past the line feed.
// An unterminated last line is no line.
bool nextLine(std::string_view bytes, std::size_t& pos, std::string_view& line) noexcept;

bool isValidProduct(std::string_view product) noexcept;
bool isValidParameterId(std::string_view id) noexcept;
bool isValidExtraKey(std::string_view key) noexcept;

std::string escapeText(std::string_view value);
bool unescapeText(std::string_view escaped, std::string& value);

// Reads the magic, product and name lines from `pos` (enough for a listing, which
// reads only a prefix of each file). On success `pos` stands after the name line.
Result parseHeaderLines(std::string_view bytes, std::size_t& pos, std::string& product, std::string& name);

// Reads a whole preset file already in memory and checks everything, the checksum
// last. `out` is reset first and receives the preset only on success.
Result parsePreset(std::string_view bytes, std::string_view product, Preset& out);

} // namespace detail
} // namespace tamrel::presets
