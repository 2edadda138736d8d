#pragma once

#include <array>

namespace tamrel::family::art
{

// Every bitmap exists at two resolutions: its file name is the base name, "_", the tag
// and ".png" or ".jpg". Index 0 is "x2", index 1 "x36".
inline constexpr std::array<const char*, 2> masterTag { "x2", "x36" };
// Device pixels per logical pixel of each tag.
inline constexpr std::array<double, 2> masterScale { 2.0, 3.6 };

} // namespace tamrel::family::art
