/*
 * Runs a two-folder Store against real files in a scratch folder and checks what it lists, finds,
 * accepts as its own and loads. The fixture makes both folders before each test, and the tests
 * fill them either with well-formed presets under their mapped file names or with chosen bytes
 * under chosen names. Folder order matters throughout, because the first folder wins when a name
 * turns up in both. The store is built once per test and files change underneath it, so the
 * expectations also show that answers come from the disk at the time of the call. A last test,
 * outside the fixture, checks which folders are used by default.
 */
#include "ScratchFolder.h"

#include "presets/AtomicWrite.h"
#include "presets/PresetFormat.h"
#include "presets/PresetNames.h"
#include "presets/Store.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tamrel::presets;
using presets_test::ScopedHomes;
using presets_test::ScratchFolder;
using presets_test::writeFile;

namespace
{

// A failed serialize is reported with the preset's name but does not stop the test, which carries
// on with whatever text was produced.
std::string presetText(const std::string& name, const std::string& product = "Zd4k")
{
    std::string text;
    const Preset preset { product, name, { { "a_on", 1.0f }, { "mix", 0.25f } }, {} };
    EXPECT_TRUE(serialize(preset, text).succeeded()) << name;
    return text;
}

// Keeps the order of the listing, so comparing the result with a literal list checks the sorting
// as well as the contents.
std::vector<std::string> namesOf(const std::vector<Entry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    return names;
}

// Members are initialised in declaration order: both folder paths are built from scratch, and the
// store from both paths, so this order must stay. The store is constructed before SetUp creates
// the folders.
class PresetStore : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    const std::string first = scratch / "first";
    const std::string second = scratch / "second";
    const Store store { "Zd4k", { first, second } };

    void SetUp() override
    {
        std::filesystem::create_directories(first);
        std::filesystem::create_directories(second);
    }

    // A preset under the file name its name maps to.
    std::string put(const std::string& folder, const std::string& name, const std::string& product = "Zd4k")
    {
        // The stem comes from the same mapping the store uses, so "a/b" and "a_b" end up in the
        // same file. Missing parent folders are created by writeFile, which is why tests can pass
        // folders such as "elsewhere" without making them first.
        const auto path = folder + "/" + fileStemFor(name) + ".tmpreset";
        writeFile(path, presetText(name, product));
        return path;
    }
    // File name and contents are independent here, which allows a file name that disagrees with
    // the name in the header, or bytes that are no preset at all.
    std::string putAs(const std::string& folder, const std::string& fileName, const std::string& bytes)
    {
        const auto path = folder + "/" + fileName;
        writeFile(path, bytes);
        return path;
    }
};

} // namespace

TEST_F(PresetStore, ListsValidPresetsOfThisProductSorted)
{
    put(first, "beta2");
    put(first, "alpha");
    put(second, "Beta");
    // The extension matches in any case, so this file is expected in the listing; the next one has
    // nothing before its extension and is left out.
    putAs(first, "x.TMPRESET", presetText("Upper ext"));
    putAs(first, ".tmpreset", presetText("No stem"));
    // A well-formed preset with another product code: the listing reads the header and drops it,
    // whatever the file is called.
    putAs(first, "other.tmpreset", presetText("Other", "Ab12"));
    putAs(first, "notes.txt", presetText("Wrong extension"));
    putAs(first, "empty.tmpreset", "");
    putAs(first, "junk.tmpreset", "hello\n");
    putAs(first, "newer.tmpreset", "TAMREL-PRESET 2\nproduct Zd4k\nname Newer\n");
    std::filesystem::create_directories(first + "/folder.tmpreset");
    // Damage past the header is found by a load, not by the listing.
    auto damaged = presetText("Damaged body");
    // Swaps one character near the end: '0' becomes '1' and anything else becomes '0', so the byte
    // is certain to change while the header stays intact.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == '0' ? '1' : '0';
    putAs(second, "damaged.tmpreset", damaged);
    // The target lies outside both store folders. The link is still listed, with the name from the
    // target's header and the path of the link itself.
    std::filesystem::create_symlink(put(scratch / "elsewhere", "Linked"), second + "/link.tmpreset");
    std::filesystem::create_symlink(first + "/missing.tmpreset", second + "/dangling.tmpreset");

    const auto entries = store.list();
    // Sorting ignores case: by plain byte values "Beta" would come before "alpha", since capitals
    // precede small letters. Names come from the headers, so link.tmpreset appears as "Linked".
    EXPECT_EQ(namesOf(entries),
              (std::vector<std::string> { "alpha", "Beta", "beta2", "Damaged body", "Linked", "Upper ext" }));
    EXPECT_EQ(entries[0].path, first + "/alpha.tmpreset");
    EXPECT_EQ(entries[1].path, second + "/Beta.tmpreset");
    EXPECT_EQ(entries[4].path, second + "/link.tmpreset");

    Preset loaded;
    // Index 3 is "Damaged body": it was good enough to be listed, and the damage shows up here
    // because load checks the whole text.
    EXPECT_EQ(store.load(entries[3].path, loaded).message, "The preset file is damaged.");
}

TEST_F(PresetStore, EarlierFolderWinsANameMetTwice)
{
    put(first, "Bass");
    // The names differ only in case, which counts as the same name. One entry remains, with the
    // spelling and path from the first folder.
    putAs(second, "bass.tmpreset", presetText("BASS"));
    const auto entries = store.list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (Entry { "Bass", first + "/Bass.tmpreset" }));
}

TEST_F(PresetStore, ListIsBounded)
{
    // Files are created from p499 down to p000, so a correctly sorted result cannot be mere
    // creation order.
    for (int i = 0; i < 500; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d", 499 - i);
        put(first, name);
    }
    const auto entries = store.list();
    // The cut to 400 comes after sorting: of p000 to p499, the survivors are p000 to p399. Cutting
    // first would keep whichever 400 the folder happened to yield.
    ASSERT_EQ(entries.size(), 400u);
    EXPECT_EQ(entries.front().name, "p000");
    EXPECT_EQ(entries.back().name, "p399");

    // At most 1000 candidates are collected: once the first folder gave them, the
    // second folder is not read, even for a name that would sort first.
    for (int i = 500; i < 1000; ++i)
        put(first, "p" + std::to_string(i));
    put(second, "a first");
    EXPECT_EQ(store.list().front().name, "p000");
}

TEST_F(PresetStore, OnlyTheFirst2000EntriesOfAFolderAreLookedAt)
{
    // With the preset below, the folder holds 3001 entries, so the preset's place may be anything
    // from 0 to 3000. Files with the wrong extension use up the allowance too.
    for (int i = 0; i < 3000; ++i)
        putAs(first, "junk" + std::to_string(i) + ".txt", "");
    put(first, "Hidden maybe");
    put(second, "Second");

    // Which entries come first is the file system's choice: find the preset's place.
    std::size_t position = 0;
    // Relies on the folder giving the same order here and in the listing, so nothing may be
    // written to it between this loop and the call to list.
    for (const auto& e : std::filesystem::directory_iterator(first))
    {
        if (e.path().filename() == "Hidden maybe.tmpreset")
            break;
        ++position;
    }
    // Position counts the entries before the preset: at 1999 it is the 2000th entry and still
    // seen, at 2000 it is one too late. "Second" is expected either way, because the limit applies
    // to each folder separately.
    const auto names = namesOf(store.list());
    if (position < 2000)
        EXPECT_EQ(names, (std::vector<std::string> { "Hidden maybe", "Second" }));
    else
        EXPECT_EQ(names, (std::vector<std::string> { "Second" }));
}

TEST_F(PresetStore, SeesFilesAddedAndRemovedBetweenCalls)
{
    EXPECT_TRUE(store.list().empty());
    const auto path = put(second, "Fresh");
    EXPECT_EQ(namesOf(store.list()), (std::vector<std::string> { "Fresh" }));

    Entry found;
    EXPECT_TRUE(store.existingFor("Fresh", found));
    std::filesystem::remove(path);
    EXPECT_TRUE(store.list().empty());
    EXPECT_FALSE(store.existingFor("Fresh", found));

    Preset loaded;
    // A path in a store folder with no file behind it gets the same answer as a foreign path, not
    // a read error.
    const auto result = store.load(path, loaded);
    EXPECT_EQ(result.code, 6);
    EXPECT_EQ(result.message, "That is not one of this plugin's presets.");

    // Putting the file back makes the same path loadable again through the same store object, so
    // the earlier refusal was not remembered.
    ASSERT_TRUE(tamrel::files::writeTextFileAtomic(path, presetText("Fresh")));
    EXPECT_TRUE(store.load(path, loaded).succeeded());
}

TEST_F(PresetStore, ExistingForFindsTheFileANameMapsTo)
{
    Entry found;
    // An unused name, an empty name and one with a control character all give a plain false; the
    // caller cannot tell them apart from this result.
    EXPECT_FALSE(store.existingFor("Nothing", found));
    EXPECT_FALSE(store.existingFor("", found));
    EXPECT_FALSE(store.existingFor("a\tb", found));

    put(second, "a_b");
    ASSERT_TRUE(store.existingFor("  a/b ", found)); // trimmed, and '/' maps to the same stem
    // The entry carries the name stored in the file, "a_b", not the "a/b" that was asked for.
    EXPECT_EQ(found, (Entry { "a_b", second + "/a_b.tmpreset" }));

    // The product is not compared; an unreadable header keeps the asked name.
    put(first, "Theirs", "Ab12");
    ASSERT_TRUE(store.existingFor("Theirs", found));
    EXPECT_EQ(found.path, first + "/Theirs.tmpreset");
    putAs(first, "Odd.tmpreset", "not a preset");
    ASSERT_TRUE(store.existingFor("Odd", found));
    EXPECT_EQ(found, (Entry { "Odd", first + "/Odd.tmpreset" }));

    // The final byte opens a three-byte UTF-8 sequence that never continues, so the name as a
    // whole is refused.
    EXPECT_FALSE(store.existingFor(std::string(60, 'L') + "\xE2", found)); // not valid text

    // Long names go through the hashed stem.
    const std::string utf8Long = [] {
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += "\xE2\x82\xAC"; // 40 euro signs, 120 bytes
        return s;
    }();
    const auto longPath = put(second, utf8Long);
    EXPECT_NE(longPath.find("-"), std::string::npos);
    ASSERT_TRUE(store.existingFor(utf8Long, found));
    EXPECT_EQ(found, (Entry { utf8Long, longPath }));
    // The euro sign's first byte is above the ASCII range, so this name sorts after "a_b". The
    // header must also carry the full name, since the file name holds only a shortened form.
    EXPECT_EQ(namesOf(store.list()).back(), utf8Long);

    // A store with no folders is valid and simply finds nothing, even for a name the fixture's
    // store does have.
    EXPECT_FALSE((Store { "Zd4k", {} }).existingFor("a_b", found));
    EXPECT_TRUE((Store { "Zd4k", {} }).list().empty());
}

TEST_F(PresetStore, ANameDifferingOnlyInCaseIsTaken)
{
    // Case-sensitive file systems would keep "bass.tmpreset" beside "Bass.tmpreset",
    // and the listing would show only one of them.
    put(second, "Bass");
    Entry found;
    // No file has the exact name "bass.tmpreset" yet, so the case variant in the second folder is
    // the match, reported with its own spelling.
    ASSERT_TRUE(store.existingFor("bass", found));
    EXPECT_EQ(found, (Entry { "Bass", second + "/Bass.tmpreset" }));

    // The folder the listing takes the name from comes first.
    put(first, "BASS");
    ASSERT_TRUE(store.existingFor("bass", found));
    EXPECT_EQ(found, (Entry { "BASS", first + "/BASS.tmpreset" }));

    // The name's own file counts before any case variant, in whichever folder it lies.
    put(second, "bass");
    // Now "BASS" lies in the first folder and both "Bass" and "bass" in the second. The exact file
    // name beats folder order, so the later folder wins here.
    ASSERT_TRUE(store.existingFor("bass", found));
    EXPECT_EQ(found, (Entry { "bass", second + "/bass.tmpreset" }));

    // Long names differing in case get stems that differ by more than case (the hash).
    std::string euros;
    for (int i = 0; i < 24; ++i)
        euros += "\xE2\x82\xAC";
    const std::string longUpper = std::string(40, 'K') + euros;
    const auto longPath = put(first, longUpper);
    // Comparing file names cannot find this one, because the two stems differ in their hash. The
    // match has to come from the name stored inside the file.
    ASSERT_TRUE(store.existingFor(std::string(40, 'k') + euros, found));
    EXPECT_EQ(found, (Entry { longUpper, longPath }));

    // Only presets of this product hide a name.
    put(second, "Theirs", "Ab12");
    // "Theirs.tmpreset" is not the exact file name for "theirs", so it could match only as a case
    // variant, and those count only for this product. Asking for "Theirs" exactly would find it,
    // as the product is not compared on that route.
    EXPECT_FALSE(store.existingFor("theirs", found));
}

TEST_F(PresetStore, OwnedFile)
{
    const auto path = put(first, "Mine");
    put(first + "/sub", "Deeper");
    put(scratch / "elsewhere", "Outside");
    std::filesystem::create_directories(first + "/dir.tmpreset");

    struct Case
    {
        std::string path;
        bool owned;
    };
    // Doubled separators and "." are tolerated, but ".." is refused even where it leads back to an
    // owned file. Also refused are subfolders, missing files, directories, a name with no stem,
    // and relative paths.
    const Case cases[] = {
        { path, true },
        { scratch / "first//Mine.tmpreset", true },
        { scratch / "./first/./Mine.tmpreset", true },
        { scratch / "second/../first/Mine.tmpreset", false },
        { scratch / "first/sub/../Mine.tmpreset", false },
        { first + "/sub/Deeper.tmpreset", false },
        { scratch / "elsewhere/Outside.tmpreset", false },
        { first + "/Missing.tmpreset", false },
        { first + "/dir.tmpreset", false },
        { first + "/.tmpreset", false },
        { first + "/", false },
        { "", false },
        { "Mine.tmpreset", false },
    };
    for (const auto& c : cases)
    {
        std::filesystem::path file;
        // On success the path comes back as the caller wrote it, "//" and "./" included, rather
        // than in a tidied form.
        EXPECT_EQ(store.ownedFile(c.path, file), c.owned) << c.path;
        if (c.owned)
            EXPECT_EQ(file.string(), c.path);
    }

    // A store folder written with a trailing or doubled separator matches as well.
    std::filesystem::path file;
    EXPECT_TRUE((Store { "Zd4k", { first + "/" } }).ownedFile(path, file));
    EXPECT_TRUE((Store { "Zd4k", { scratch / "./first//" } }).ownedFile(path, file));
    EXPECT_FALSE((Store { "Zd4k", {} }).ownedFile(path, file));

    // A symbolic link to a store folder is not the store folder.
    std::filesystem::create_directory_symlink(first, scratch / "alias");
    // The alias leads to the very same file, yet the path is refused: the folder in the path has
    // to match, not the place it resolves to.
    EXPECT_FALSE(store.ownedFile(scratch / "alias/Mine.tmpreset", file));
}

TEST_F(PresetStore, LoadResults)
{
    const auto good = put(first, "Good");
    Preset loaded;
    auto result = store.load(good, loaded);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(loaded, (Preset { "Zd4k", "Good", { { "a_on", 1.0f }, { "mix", 0.25f } }, {} }));

    struct Case
    {
        std::string path;
        int code;
        std::string message;
    };
    const auto other = put(first, "Other", "Ab12");
    // Starts with a valid preset, so only its size can be the reason for the refusal: the padding
    // alone is 1048577 bytes, one more than 1024 * 1024.
    const auto huge = putAs(first, "huge.tmpreset", presetText("Huge") + std::string(1048577, 'x'));
    // Exactly 1048576 bytes is still within the limit, so this file gets past the size check and
    // fails on its contents instead, with code 8 rather than 7.
    const auto exact = putAs(second, "exact.tmpreset", std::string(1048576, 'x'));
    const auto newer = putAs(second, "newer.tmpreset", "TAMREL-PRESET 2\nproduct Zd4k\nname Newer\n");
    const Case cases[] = {
        { other, 9, "This preset belongs to a different plugin." },
        { huge, 7, "That file is too large to be a preset." },
        { exact, 8, "This is not a Tamrel preset." },
        { newer, 10, "This preset was saved by a newer version of the plugin." },
        { scratch / "elsewhere.tmpreset", 6, "That is not one of this plugin's presets." },
        { first + "/Absent.tmpreset", 6, "That is not one of this plugin's presets." },
    };
    for (const auto& c : cases)
    {
        // Leaves something behind in the output so that the last check means something: a failed
        // load must reset the whole preset, not leave old or half-read values.
        loaded.name = "stale";
        result = store.load(c.path, loaded);
        EXPECT_EQ(result.code, c.code) << c.path;
        EXPECT_EQ(result.message, c.message) << c.path;
        EXPECT_EQ(loaded, Preset {}) << c.path;
    }
}

TEST_F(PresetStore, UnreadableFileIsReported)
{
    // Root can read a file whatever its mode, so the load would succeed and the test would fail
    // for no good reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const auto path = put(first, "Locked");
    // The file is still there and lies in a store folder, so it counts as owned; the failure comes
    // from opening it, hence code 4 and not 6.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    Preset loaded;
    const auto result = store.load(path, loaded);
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.message, "Could not read the preset.");
}

TEST_F(PresetStore, ReadPrefix)
{
    const auto path = putAs(first, "a.tmpreset", std::string(5000, 'z'));
    std::string bytes;
    // The limit shortens a long file without making it an error: 5000 bytes on disk give the first
    // 4096.
    EXPECT_TRUE(Store::readPrefix(path, 4096, bytes));
    EXPECT_EQ(bytes, std::string(4096, 'z'));
    EXPECT_FALSE(Store::readPrefix(putAs(first, "b.tmpreset", ""), 4096, bytes));
    EXPECT_FALSE(Store::readPrefix(first, 4096, bytes));
    EXPECT_FALSE(Store::readPrefix(first + "/none", 4096, bytes));
    // A blocking open of a pipe for reading waits until something opens it for writing. Nothing
    // does here, so readPrefix has to turn the pipe down without waiting, or the test would hang.
    ASSERT_EQ(::mkfifo((first + "/pipe.tmpreset").c_str(), 0600), 0);
    EXPECT_FALSE(Store::readPrefix(first + "/pipe.tmpreset", 4096, bytes));
    // The buffer held 4096 bytes after the first call, so a refused read must also clear it.
    EXPECT_TRUE(bytes.empty());
}

TEST(PresetStoreMake, ExplicitFoldersReplaceTheDefaults)
{
    // The account home and XDG_DATA_HOME point to different places, so both default folders appear
    // and their order can be checked: the one under the home comes first.
    ScopedHomes homes("/scratch/me", "/scratch/me", "/scratch/sandbox");
    const auto defaults = Store::make("Zd4k", "Belvarine Delay");
    EXPECT_EQ(defaults.product, "Zd4k");
    EXPECT_EQ(defaults.directories,
              (std::vector<std::string> { "/scratch/me/.local/share/Tamrel Audio/Presets/Belvarine Delay",
                                          "/scratch/sandbox/Tamrel Audio/Presets/Belvarine Delay" }));
    // The given list is used exactly as passed; no product folder is appended and no default is
    // added.
    EXPECT_EQ(Store::make("Zd4k", "Belvarine Delay", { "/x" }).directories, (std::vector<std::string> { "/x" }));
}
