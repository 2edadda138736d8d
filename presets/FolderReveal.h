#pragma once

#include <string>

namespace tamrel::presets
{

// Opens a folder in the desktop's file manager (xdg-open), passing the path as a program
// argument: no shell ever reads it, so quotes or "$(...)" in a home folder's name stay
// plain text. Nothing waits for the file manager. False when it could not be started.
bool revealFolderToUser(const std::string& folder);

} // namespace tamrel::presets
