// CTest runs every test of this suite in a process of its own, many at once, and the editor
// reads and writes the shared settings file. Each process gets a settings folder of its own,
// so one test's menu choices never show up in another test running beside it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
std::string& ownFolder()
{
    static std::string folder;
    return folder;
}

const bool isolated = []
{
    const char* base = std::getenv("XDG_CONFIG_HOME");
    if (base == nullptr || *base == '\0')
        return false;
    ownFolder() = std::string(base) + "/process-" + std::to_string(::getpid());
    std::error_code ignored;
    // A process that ended without its exit handlers may have left a folder under this pid.
    std::filesystem::remove_all(ownFolder(), ignored);
    std::filesystem::create_directories(ownFolder(), ignored);
    ::setenv("XDG_CONFIG_HOME", ownFolder().c_str(), 1);
    std::atexit([] { std::error_code e; std::filesystem::remove_all(ownFolder(), e); });
    return true;
}();
} // namespace
