/*
 * Gives preset tests a private place on disk and a private idea of where home is. ScratchFolder
 * owns a unique temp folder for its lifetime, and the free functions write, read and list files
 * there. ScopedHomes replaces process-wide state, namely two environment variables and the home
 * lookup hook, and its destructor restores them, so it has to outlive everything that looks up a
 * home during the test.
 */
#pragma once

#include "presets/PresetFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace presets_test
{

// A fresh folder under the system's temp folder, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "belvarine-presets-XXXXXX").string();
        // mkdtemp replaces the X's inside the buffer it is given, so it needs a writable string,
        // and the real folder name is known only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        // A test may have taken permissions away from the root, which would block the removal.
        // Both calls take an error code because an exception leaving a destructor would end the
        // program.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return root; }
    // Joins without tidying, so "./first//" keeps its odd form, as the path tests need. An
    // absolute child would replace the root altogether.
    std::string operator/(const std::string& child) const { return (root / child).string(); }

private:
    std::filesystem::path root;
};

// The names of the files in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        names.push_back(item.path().filename().string());
    // Directory order is unspecified, so without sorting, comparisons with a literal list would
    // depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// Creates missing parent folders and replaces any earlier contents. Binary mode keeps the bytes
// exactly as given.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points the account home (password database and HOME) and XDG_DATA_HOME at scratch
// values for one test, and puts everything back afterwards.
class ScopedHomes
{
public:
    // The old environment is saved in the initialiser list, before the body overwrites it. An
    // absent HOME or XDG value unsets the variable, while an absent database home becomes an empty
    // string.
    ScopedHomes(std::optional<std::string> databaseHome, std::optional<std::string> home,
                std::optional<std::string> xdgDataHome)
        : savedHome(get("HOME")), savedXdg(get("XDG_DATA_HOME"))
    {
        injectedHome() = databaseHome.value_or("");
        // The lambda captures nothing and reads the value from a static, which is why the value is
        // stored there first.
        previousLookup = tamrel::files::setHomeLookup([] { return injectedHome(); });
        set("HOME", home);
        set("XDG_DATA_HOME", xdgDataHome);
    }
    ~ScopedHomes()
    {
        tamrel::files::setHomeLookup(previousLookup);
        set("HOME", savedHome);
        set("XDG_DATA_HOME", savedXdg);
    }
    ScopedHomes(const ScopedHomes&) = delete;
    ScopedHomes& operator=(const ScopedHomes&) = delete;

private:
    static std::string& injectedHome()
    {
        static std::string home;
        return home;
    }
    static std::optional<std::string> get(const char* name)
    {
        const char* value = std::getenv(name);
        // Keeps an unset variable apart from an empty one, so that restoring does not turn the
        // first into the second.
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void set(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    tamrel::files::HomeLookup previousLookup = nullptr;
    std::optional<std::string> savedHome, savedXdg;
};

} // namespace presets_test
