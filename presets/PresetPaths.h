#pragma once

#include <filesystem>
#include <string>

namespace tamrel::presets::detail
{

// Paths are UTF-8 bytes here; these copy them and never throw.
bool toFsPath(const std::string& text, std::filesystem::path& out) noexcept;
std::string fromFsPath(const std::filesystem::path& path) noexcept;

// A non-empty `folder` joined with one file name (no separator, not "." or "..").
bool childPath(const std::string& folder, const std::string& fileName, std::filesystem::path& out) noexcept;

// Ends with ".tmpreset" in any ASCII case and has at least one byte before it.
bool hasPresetExtension(std::string_view fileName) noexcept;

// A-Z to a-z, every other byte as it is.
std::string asciiLowered(std::string_view text);

} // namespace tamrel::presets::detail
