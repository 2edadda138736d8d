/*
 * Creates a new file next to a target and deletes it again unless the caller takes it over. A
 * failed creation shows as hasFile() being false; otherwise the caller writes through fd(), calls
 * close(), renames the file and then calls keep().
 */
#include "presets/AtomicTempFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace tamrel::files
{
namespace
{

// Process-wide, never reset: with the process id it makes every temp name unique.
std::atomic<std::uint64_t> sequence { 0 };

} // namespace

AtomicTempFile::AtomicTempFile(const std::filesystem::path& target, std::string_view suffix)
{
    try
    {
        const auto fileName = target.filename().string();
        if (fileName.empty())
            return;
        // With target "a.txt", suffix ".tmp" and process 812, sequence number 0 gives
        // "a.txt.tmp-812-0".
        const auto stem = fileName + std::string(suffix) + "-" + std::to_string(::getpid()) + "-";
        const auto folder = target.parent_path();

        for (int attempt = 0; attempt < maxAttempts; ++attempt)
        {
            const auto candidate = folder / (stem + std::to_string(sequence.fetch_add(1)));
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
            {
                tempPath = candidate;
                descriptor = fd;
                return;
            }
            // A taken name or an interrupted call gets the next number; other errors, such as a
            // missing folder, end the attempts.
            if (errno != EEXIST && errno != EINTR)
                return;
        }
    }
    catch (...)
    {
        // No file: the caller sees hasFile() == false.
    }
}

AtomicTempFile::~AtomicTempFile()
{
    close();
    if (! tempPath.empty())
    {
        std::error_code ignored;
        std::filesystem::remove(tempPath, ignored);
    }
}

bool AtomicTempFile::close() noexcept
{
    if (descriptor < 0)
        return true;
    const int fd = descriptor;
    // Cleared first, so the destructor's later call cannot close a descriptor number that has
    // since been reused.
    descriptor = -1;
    return ::close(fd) == 0;
}

void AtomicTempFile::keep() noexcept
{
    tempPath.clear();
}

} // namespace tamrel::files
