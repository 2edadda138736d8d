#pragma once

#include "presets/Entry.h"
#include "presets/Preset.h"
#include "presets/Result.h"
#include "presets/Store.h"

#include <string>

namespace tamrel::presets
{

// The file work behind the user preset menu's save, rename and delete. Nothing is
// written before every check has passed, and a failed write leaves the old file whole.

// Writes `preset` (its name as typed) into the store. Without `overwrite` a taken name
// fails with code 11. With it, the file replaces the existing one in that file's own
// folder, so a replaced preset never hides behind an older copy in an earlier folder.
// `savedName` receives the trimmed name on success, `writtenPath` the file written.
Result saveUserPreset(const Store& store, Preset preset, bool overwrite, std::string& savedName,
                      std::string* writtenPath = nullptr);

// Rewrites the listed preset under `newName` in its own folder and removes the old
// file when the new one is another file. `renamedTo` receives the trimmed name.
Result renameUserPreset(const Store& store, const Entry& entry, const std::string& newName, std::string& renamedTo);

// Removes one of the store's own preset files.
Result deleteUserPreset(const Store& store, const Entry& entry);

} // namespace tamrel::presets
