#pragma once

#include <filesystem>
#include <string_view>

namespace tamrel::files
{

// A new, exclusively created file beside a target, named
//   <target file name><suffix>-<process id>-<sequence number>
// so that writers in any process never share one. The destructor closes and deletes
// it unless the caller took it over with keep() (after renaming it into place).
class AtomicTempFile
{
public:
    static constexpr int maxAttempts = 64;

    AtomicTempFile(const std::filesystem::path& target, std::string_view suffix);
    ~AtomicTempFile();

    AtomicTempFile(const AtomicTempFile&) = delete;
    AtomicTempFile& operator=(const AtomicTempFile&) = delete;

    bool hasFile() const noexcept { return descriptor >= 0; }
    const std::filesystem::path& path() const noexcept { return tempPath; }
    int fd() const noexcept { return descriptor; }

    // Closes the descriptor; false when the close reported an error.
    bool close() noexcept;

    // The file is the caller's now (it was renamed): the destructor leaves it alone.
    void keep() noexcept;

private:
    std::filesystem::path tempPath;
    int descriptor = -1;
};

} // namespace tamrel::files
