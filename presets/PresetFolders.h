#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::files
{

// Where a product's user presets live. On Linux that is the account's data folder
// (~/.local/share of the home in the password database) and, for a sandboxed host
// that redirects XDG_DATA_HOME (Flatpak and the like), that data folder too:
//   <data folder>/Tamrel Audio/Presets/<folder name>
// Every function here works the folders out anew on each call.

// Reads the home folder of the current user from the password database; empty when
// there is no entry.
using HomeLookup = std::string (*)();
std::string passwordDatabaseHome();

// Replaces the password database lookup (tests use a scratch home, so nothing ever
// lands in the real one). nullptr restores the real lookup. Returns the previous one.
HomeLookup setHomeLookup(HomeLookup lookup) noexcept;

// The password database's home, or $HOME when it has none; empty when neither is known.
std::string accountHomeDirectory();

// accountHomeDirectory() + "/.local/share"; empty when the home is unknown.
std::string accountDataDirectory();

// $XDG_DATA_HOME when it is set, absolute and not the account's data folder; else empty.
std::string sandboxDataDirectory();

// 1 to 120 bytes, not "." or "..", no trailing space or full stop, no control bytes and
// none of " * / : < > ? \ |.
bool isValidFolderName(std::string_view folder) noexcept;

// The ordered folder list: the account's folder first, then the sandbox's. Empty
// inputs are left out; an invalid folder name gives no folders at all.
std::vector<std::string> userPresetDirectoriesFor(const std::string& accountData, const std::string& sandboxData,
                                                  const std::string& folder);

std::vector<std::string> defaultUserPresetDirectories(const std::string& folder);

// UTF-8 text to a path; false (never a throw) when the text cannot name a file, such
// as one holding a NUL byte.
bool toPath(const std::string& text, std::filesystem::path& out) noexcept;

} // namespace tamrel::files
