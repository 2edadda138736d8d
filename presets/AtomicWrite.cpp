#include "presets/AtomicWrite.h"

#include "presets/AtomicTempFile.h"
#include "presets/PresetFolders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tamrel::files
{
namespace
{

constexpr std::size_t chunkBytes = 1048576;

bool writeAll(int fd, std::string_view text) noexcept
{
    while (! text.empty())
    {
        const auto chunk = std::min(text.size(), chunkBytes);
        const auto written = ::write(fd, text.data(), chunk);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool syncToStorage(int fd) noexcept
{
    int result = 0;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// Makes the rename itself survive a crash. Not every file system can sync a folder,
// and the new content is already in place, so a failure here changes nothing.
void syncFolder(const std::filesystem::path& folder) noexcept
{
    const char* name = folder.empty() ? "." : folder.c_str();
    const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncToStorage(fd);
    ::close(fd);
}

} // namespace

bool writeTextFileAtomic(const std::string& target, std::string_view text)
{
    try
    {
        std::filesystem::path path;
        if (! toPath(target, path) || path.filename().empty())
            return false;

        const auto folder = path.parent_path();
        if (! folder.empty())
        {
            std::error_code ignored; // a folder that cannot be made fails the next step
            std::filesystem::create_directories(folder, ignored);
        }

        AtomicTempFile temp(path, ".tmp");
        if (! temp.hasFile())
            return false;

        // The data must be on storage before the rename makes it the target: otherwise a
        // crash can leave an empty or half-written file under the target's name.
        if (! writeAll(temp.fd(), text) || ! syncToStorage(temp.fd()))
            return false;
        if (! temp.close())
            return false;

        std::error_code error;
        std::filesystem::rename(temp.path(), path, error);
        if (error)
            return false;
        temp.keep();

        syncFolder(folder);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace tamrel::files
