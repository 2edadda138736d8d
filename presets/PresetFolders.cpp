/*
 * Works out, as text only, the folders that hold a product's user presets. The home comes from a
 * replaceable lookup with HOME as the fallback; the data folders come from that home and from
 * XDG_DATA_HOME, and the product's folder name is joined on last. Empty text means "unknown"
 * between these steps, so it has to be tested for before anything is joined to it. Only the lookup
 * pointer is kept between calls.
 */
#include "presets/PresetFolders.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tamrel::files
{
namespace
{

std::atomic<HomeLookup> homeLookup { &passwordDatabaseHome };

constexpr std::string_view presetsSuffix = "Tamrel Audio/Presets/";

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// "/home/me/" and "/home/me" name one folder; compare and join without the slashes.
std::string withoutTrailingSlashes(std::string path)
{
    // "/" alone becomes empty, so a home of "/" still gives "/.local/share".
    while (! path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string passwordDatabaseHome()
{
    const long reported = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // From the default of 16384 bytes, six tries at four times the size each reach 16777216.
    std::size_t size = reported > 0 ? static_cast<std::size_t>(reported) : 16384;

    // Some systems report a size too small for long entries: grow a few times.
    for (int attempt = 0; attempt < 6; ++attempt, size *= 4)
    {
        std::string buffer(size, '\0');
        passwd entry {};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE)
            continue;
        if (error != 0 || found == nullptr || found->pw_dir == nullptr)
            return {};
        // pw_dir points into buffer, so it is copied into the returned string before the buffer
        // goes.
        return found->pw_dir;
    }
    return {};
}

HomeLookup setHomeLookup(HomeLookup lookup) noexcept
{
    // Null is never stored, so accountHomeDirectory can call the pointer unchecked.
    return homeLookup.exchange(lookup != nullptr ? lookup : &passwordDatabaseHome);
}

std::string accountHomeDirectory()
{
    if (auto home = homeLookup.load()(); ! home.empty())
        return home;
    return environment("HOME");
}

std::string accountDataDirectory()
{
    const auto home = accountHomeDirectory();
    // An unknown home must stop here, or the result would be "/.local/share" at the root.
    if (home.empty())
        return {};
    return withoutTrailingSlashes(home) + "/.local/share";
}

std::string sandboxDataDirectory()
{
    auto data = withoutTrailingSlashes(environment("XDG_DATA_HOME"));
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (data.empty() || data.front() != '/')
        return {};
    // Compared without end slashes, so the account's folder is not listed twice.
    if (data == withoutTrailingSlashes(accountDataDirectory()))
        return {};
    return data;
}

bool isValidFolderName(std::string_view folder) noexcept
{
    if (folder.empty() || folder.size() > 120 || folder == "." || folder == "..")
        return false;
    if (folder.back() == ' ' || folder.back() == '.')
        return false;
    for (const char c : folder)
    {
        // Held in a signed char, a UTF-8 byte above 0x7F would be negative and be refused as a
        // control byte.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x1F || byte == 0x7F)
            return false;
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

std::vector<std::string> userPresetDirectoriesFor(const std::string& accountData, const std::string& sandboxData,
                                                  const std::string& folder)
{
    std::vector<std::string> folders;
    if (! isValidFolderName(folder))
        return folders;

    for (const auto* base : { &accountData, &sandboxData })
    {
        if (base->empty())
            continue;
        auto path = withoutTrailingSlashes(*base);
        path += '/';
        path += presetsSuffix;
        path += folder;
        folders.push_back(std::move(path));
    }
    return folders;
}

std::vector<std::string> defaultUserPresetDirectories(const std::string& folder)
{
    return userPresetDirectoriesFor(accountDataDirectory(), sandboxDataDirectory(), folder);
}

bool toPath(const std::string& text, std::filesystem::path& out) noexcept
{
    try
    {
        // C file calls stop at the first NUL, so such text would name a different file.
        if (text.find('\0') != std::string::npos)
            return false;
        out = std::filesystem::path(text);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace tamrel::files
