/*
 * Pins down which folders hold a plugin's presets and in which order. userPresetDirectoriesFor is
 * tested with plain strings; the default version is then tested with the account database, HOME
 * and XDG_DATA_HOME replaced through ScopedHomes. The account's own data folder comes first and a
 * differing XDG folder second, and a source that is missing or unusable adds no entry.
 */
#include "ScratchFolder.h"

#include "presets/PresetFolders.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace tamrel::files;
using presets_test::ScopedHomes;

namespace
{

// Fixed tail that follows whichever data folder is used; its last part is the folder name passed
// in.
const std::string suffix = "/Tamrel Audio/Presets/Belvarine Delay";

} // namespace

TEST(PresetFolders, LayoutAndOrder)
{
    EXPECT_EQ(userPresetDirectoriesFor("/home/me/.local/share", "/sandbox/data", "Belvarine Delay"),
              (std::vector<std::string> { "/home/me/.local/share" + suffix, "/sandbox/data" + suffix }));
    // A trailing slash on the base must not become a double slash, and an empty second base is
    // left out instead of yielding a path from the root.
    EXPECT_EQ(userPresetDirectoriesFor("/home/me/.local/share/", "", "Belvarine Delay"),
              (std::vector<std::string> { "/home/me/.local/share" + suffix }));
    EXPECT_EQ(userPresetDirectoriesFor("", "/sandbox/data", "Belvarine Delay"),
              (std::vector<std::string> { "/sandbox/data" + suffix }));
    EXPECT_TRUE(userPresetDirectoriesFor("", "", "Belvarine Delay").empty());
}

TEST(PresetFolders, InvalidFolderNamesGiveNoFolders)
{
    // The last name is one character over the limit of 120 tested below. The 0x7F literal is split
    // because the hex escape would otherwise take in the following b.
    const std::string invalid[] = { "", ".", "..", "Presets.", "Presets ", "a/b", "a\\b", "a:b", "a*b", "a?b",
                                    "a\"b", "a<b", "a>b", "a|b", "a\tb", "a\x7F" "b", std::string(121, 'f') };
    for (const auto& name : invalid)
        EXPECT_TRUE(userPresetDirectoriesFor("/d", "/s", name).empty()) << name;

    // A leading stop is allowed although a trailing one is not, and bytes above ASCII pass.
    for (const std::string name : { std::string(120, 'f'), std::string(".config"), std::string("Caf\xC3\xA9") })
        EXPECT_EQ(userPresetDirectoriesFor("/d", "", name).size(), 1u) << name;
}

TEST(PresetFolders, DefaultFoldersFollowTheAccountHomeAndXdgDataHome)
{
    {
        // The arguments are the database home, HOME and XDG_DATA_HOME, with nullopt for one that
        // is absent. Each block holds one ScopedHomes, so that no two are alive together.
        ScopedHomes homes("/scratch/me", "/scratch/other", std::nullopt);
        EXPECT_EQ(accountHomeDirectory(), "/scratch/me"); // the database wins over HOME
        EXPECT_EQ(defaultUserPresetDirectories("Belvarine Delay"),
                  (std::vector<std::string> { "/scratch/me/.local/share" + suffix }));
    }
    {
        // XDG_DATA_HOME naming the account's own data folder adds nothing.
        ScopedHomes homes("/scratch/me", "/scratch/me", "/scratch/me/.local/share/");
        // The two spellings differ by a trailing slash, so the comparison has to ignore it or the
        // same folder would be listed twice.
        EXPECT_EQ(defaultUserPresetDirectories("Belvarine Delay").size(), 1u);
    }
    {
        ScopedHomes homes("/scratch/me", "/scratch/me", "/scratch/flatpak/data");
        EXPECT_EQ(defaultUserPresetDirectories("Belvarine Delay"),
                  (std::vector<std::string> { "/scratch/me/.local/share" + suffix, "/scratch/flatpak/data" + suffix }));
    }
    {
        // A relative XDG_DATA_HOME is not valid and is ignored.
        ScopedHomes homes("/scratch/me", "/scratch/me", "relative/data");
        EXPECT_EQ(defaultUserPresetDirectories("Belvarine Delay").size(), 1u);
    }
    {
        // No database entry: HOME stands in.
        ScopedHomes homes(std::nullopt, "/scratch/fallback", "");
        EXPECT_EQ(accountHomeDirectory(), "/scratch/fallback");
        // An XDG_DATA_HOME that is set but empty counts as unset and gives no second folder.
        EXPECT_EQ(defaultUserPresetDirectories("Belvarine Delay"),
                  (std::vector<std::string> { "/scratch/fallback/.local/share" + suffix }));
    }
    {
        ScopedHomes homes(std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(accountHomeDirectory(), "");
        // With no home at all the list is empty; joining an empty home would have produced
        // "/.local/share" at the root.
        EXPECT_TRUE(defaultUserPresetDirectories("Belvarine Delay").empty());
    }
    {
        ScopedHomes homes(std::nullopt, std::nullopt, "/scratch/flatpak/data");
        // XDG_DATA_HOME is enough by itself, so an unknown home does not end the search.
        EXPECT_EQ(defaultUserPresetDirectories("Belvarine Delay"),
                  (std::vector<std::string> { "/scratch/flatpak/data" + suffix }));
        // The folder name is checked here too, even with a usable base.
        EXPECT_TRUE(defaultUserPresetDirectories("a/b").empty());
    }
}

TEST(PresetFolders, PasswordDatabaseLookupMatchesTheSystem)
{
    // Only reads the database; nothing is written anywhere near that home.
    const passwd* entry = ::getpwuid(::getuid());
    // A user without an entry, or with a null home field, must give an empty string.
    EXPECT_EQ(passwordDatabaseHome(), entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "");
}

TEST(PresetFolders, ToPathRefusesTextThatCannotNameAFile)
{
    std::filesystem::path path;
    EXPECT_TRUE(toPath("/a/b c/\xC3\xA9.tmpreset", path));
    EXPECT_EQ(path.string(), "/a/b c/\xC3\xA9.tmpreset");
    // Length 6 keeps the NUL and the c after it. A system call would stop at the NUL and act on
    // "/a/b", a different file.
    EXPECT_FALSE(toPath(std::string("/a/b\0c", 6), path));
}
