#pragma once

#include "presets/Result.h"

#include <string>

namespace tamrel::presets
{

inline constexpr std::size_t maxNameCodePoints = 64;

// The name rules shared by the file format, the store and the dialogs. On success
// `trimmed` holds the name without spaces at either end; on failure it is empty.
Result validateName(const std::string& name, std::string& trimmed);

// A file stem (without ".tmpreset") that every file system accepts for this name.
// Names that need more than 96 bytes are cut and given a hash of the full name, so
// that long names sharing a beginning still get different files.
std::string fileStemFor(const std::string& name);

} // namespace tamrel::presets
