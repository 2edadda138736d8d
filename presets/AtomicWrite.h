#pragma once

#include <string>
#include <string_view>

namespace tamrel::files
{

// Writes a whole file so that readers see either the old content or the new one,
// never a part: the text goes to an exclusive temp file beside the target, is flushed
// to storage, and the temp file is renamed over the target. Missing folders are
// created. True when the target now holds exactly `text`; on false the target is
// unchanged and no temp file is left behind.
bool writeTextFileAtomic(const std::string& target, std::string_view text);

} // namespace tamrel::files
