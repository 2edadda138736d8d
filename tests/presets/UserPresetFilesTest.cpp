/*
 * Drives saving, renaming and deleting of user presets against a store with two real folders, then
 * checks both the returned result and the files left on disk. Tests write starting files with put,
 * call one operation, and compare folder listings to catch stray copies or lost files. The mix
 * value works as a marker: reading it back tells which version of a preset a file holds. Names are
 * compared without regard to case across both folders, and many of the expectations follow from
 * that.
 */
#include "ScratchFolder.h"

#include "presets/PresetFormat.h"
#include "presets/UserPresetFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tamrel::presets;
using presets_test::readFile;
using presets_test::ScratchFolder;
using presets_test::writeFile;
namespace fs = std::filesystem;
using presets_test::filesIn;

namespace
{

Preset presetNamed(const std::string& name, float mix = 0.25f)
{
    return { "Zd4k", name, { { "a_on", 1.0f }, { "mix", mix } }, {} };
}

std::string textOf(const Preset& preset)
{
    std::string text;
    EXPECT_TRUE(serialize(preset, text).succeeded());
    return text;
}

class UserPresetFiles : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    const fs::path first = scratch.path() / "first";
    const fs::path second = scratch.path() / "second";
    Store store { "Zd4k", { first.string(), second.string() } };

    void SetUp() override
    {
        fs::create_directories(first);
        fs::create_directories(second);
    }

    // File name and preset name are passed separately and need not agree. The returned entry has
    // the form that rename and delete take.
    Entry put(const fs::path& folder, const std::string& file, const std::string& name, float mix = 0.25f)
    {
        writeFile(folder / file, textOf(presetNamed(name, mix)));
        return { name, (folder / file).string() };
    }

    float mixIn(const fs::path& file)
    {
        Preset preset;
        EXPECT_TRUE(store.load(file.string(), preset).succeeded()) << file;
        // Index 1 is "mix" because presetNamed puts it second. If the load gave fewer parameters,
        // at() throws instead of reading past the end.
        return preset.params.at(1).second;
    }
};

} // namespace

TEST_F(UserPresetFiles, SaveTrimsTheNameAndRefusesWhatTheStoreRefuses)
{
    std::string saved;
    ASSERT_TRUE(saveUserPreset(store, presetNamed("  Wide Tape "), false, saved).succeeded());
    EXPECT_EQ(saved, "Wide Tape");
    EXPECT_EQ(filesIn(first), (std::vector<std::string> { "Wide Tape.tmpreset" }));

    struct Case
    {
        Preset preset;
        int code;
        std::string message;
    };
    // In turn: a name that trims to nothing, a foreign product code, and a case variant of the
    // preset just saved. The last message quotes the spelling on disk, "Wide Tape", not the one
    // asked for.
    const std::vector<Case> cases {
        { presetNamed("   "), Result::badName, "A preset needs a name." },
        { { "Other", "Wide", {}, {} }, Result::otherProduct, "This preset belongs to a different plugin." },
        { presetNamed("wide tape"), Result::nameTaken, "A preset called \"Wide Tape\" already exists." },
    };
    for (const auto& c : cases)
    {
        // Wipes the name left by the successful save, so the check below proves that a refused
        // save does not fill it in.
        saved.clear();
        const auto result = saveUserPreset(store, c.preset, false, saved);
        EXPECT_EQ(result.code, c.code) << c.preset.name;
        EXPECT_EQ(result.message, c.message) << c.preset.name;
        EXPECT_TRUE(saved.empty());
    }
    EXPECT_EQ(filesIn(first), (std::vector<std::string> { "Wide Tape.tmpreset" }));

    const Store noFolders { "Zd4k", {} };
    EXPECT_EQ(saveUserPreset(noFolders, presetNamed("X"), false, saved).code, Result::noFolder);
}

TEST_F(UserPresetFiles, ReplaceWritesIntoTheFolderOfTheExistingFile)
{
    const auto existing = put(second, "Dub.tmpreset", "Dub", 0.1f);
    std::string saved;
    // Without permission to replace, a name in the second folder blocks the save, although a new
    // file would have gone into the first.
    EXPECT_EQ(saveUserPreset(store, presetNamed("Dub", 0.9f), false, saved).code, Result::nameTaken);

    ASSERT_TRUE(saveUserPreset(store, presetNamed("Dub", 0.9f), true, saved).succeeded());
    EXPECT_TRUE(filesIn(first).empty()) << "a copy in the earlier folder would hide the replaced file";
    EXPECT_FLOAT_EQ(mixIn(existing.path), 0.9f);

    // A file whose name differs only in case is the one replaced, not joined by a twin.
    const auto lower = put(first, "echo.tmpreset", "echo", 0.1f);
    ASSERT_TRUE(saveUserPreset(store, presetNamed("Echo", 0.7f), true, saved).succeeded());
    // The old file name stays even though the preset is now called "Echo". A separate
    // Echo.tmpreset would leave two files claiming one name.
    EXPECT_EQ(filesIn(first), (std::vector<std::string> { "echo.tmpreset" }));
    EXPECT_FLOAT_EQ(mixIn(lower.path), 0.7f);
}

TEST_F(UserPresetFiles, FailedWritesLeaveTheOldFileWhole)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const auto existing = put(first, "Dub.tmpreset", "Dub", 0.1f);
    const auto before = readFile(existing.path);
    // Read and search rights still allow listing the folder and opening its files, but nothing can
    // be created, renamed or removed in it. Both folders are locked, so no operation can succeed
    // by using the other one.
    fs::permissions(first, fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(second, fs::perms::owner_read | fs::perms::owner_exec);

    std::string out;
    EXPECT_EQ(saveUserPreset(store, presetNamed("Dub", 0.9f), true, out).message,
              "Could not write the preset. Check the presets folder and free space.");
    EXPECT_EQ(saveUserPreset(store, presetNamed("New"), false, out).code, Result::writeFailed);
    EXPECT_EQ(renameUserPreset(store, existing, "Dub Two", out).message, "Could not rename the preset.");
    EXPECT_EQ(deleteUserPreset(store, existing).message, "Could not delete the preset.");

    EXPECT_EQ(filesIn(first), (std::vector<std::string> { "Dub.tmpreset" }));
    EXPECT_TRUE(filesIn(second).empty());
    // Comparing the raw bytes shows that the failed replace did not touch the old file, not even
    // by truncating it.
    EXPECT_EQ(readFile(existing.path), before);
}

TEST_F(UserPresetFiles, RenameRewritesInItsFolderAndRemovesTheOldFile)
{
    const auto dub = put(second, "Dub.tmpreset", "Dub", 0.4f);
    put(first, "Tape.tmpreset", "Tape");
    std::string renamed;

    // The clash is with a file in the other folder and in another case, so the check covers the
    // whole store and not just the folder being renamed in.
    EXPECT_EQ(renameUserPreset(store, dub, "tape", renamed).message, "A preset called \"Tape\" already exists.");
    EXPECT_EQ(renameUserPreset(store, dub, " ", renamed).code, Result::badName);
    EXPECT_EQ(filesIn(second), (std::vector<std::string> { "Dub.tmpreset" }));

    ASSERT_TRUE(renameUserPreset(store, dub, " Dub Space ", renamed).succeeded());
    EXPECT_EQ(renamed, "Dub Space");
    EXPECT_EQ(filesIn(second), (std::vector<std::string> { "Dub Space.tmpreset" }));
    // The settings come from the file on disk, since the entry passed in carries only a name and a
    // path; 0.4 has to survive the rewrite.
    EXPECT_FLOAT_EQ(mixIn(second / "Dub Space.tmpreset"), 0.4f);
}

TEST_F(UserPresetFiles, CaseOnlyRenameLeavesOneFile)
{
    const auto dub = put(first, "dub.tmpreset", "dub");
    std::string renamed;
    // The only preset matching "DUB" is the one being renamed, so it must not count as a clash
    // with itself.
    ASSERT_TRUE(renameUserPreset(store, dub, "DUB", renamed).succeeded());
    EXPECT_EQ(filesIn(first), (std::vector<std::string> { "DUB.tmpreset" }));
    Preset preset;
    ASSERT_TRUE(store.load((first / "DUB.tmpreset").string(), preset).succeeded());
    EXPECT_EQ(preset.name, "DUB");

    // The same file name: rewritten in place, nothing removed.
    ASSERT_TRUE(renameUserPreset(store, { "DUB", (first / "DUB.tmpreset").string() }, "DUB", renamed).succeeded());
    EXPECT_EQ(filesIn(first), (std::vector<std::string> { "DUB.tmpreset" }));
}

TEST_F(UserPresetFiles, DeleteRemovesOnlyOwnExistingFiles)
{
    const auto dub = put(first, "Dub.tmpreset", "Dub");
    writeFile(scratch.path() / "outside.tmpreset", textOf(presetNamed("Outside")));

    // A valid preset of the right product, but it sits beside the store folders rather than in
    // one, so its location alone decides.
    EXPECT_EQ(deleteUserPreset(store, { "Outside", (scratch.path() / "outside.tmpreset").string() }).code,
              Result::notOwned);
    ASSERT_TRUE(deleteUserPreset(store, dub).succeeded());
    EXPECT_TRUE(filesIn(first).empty());
    // The file is gone by now, and a missing file is not owned, so a second delete is refused
    // instead of quietly succeeding.
    EXPECT_EQ(deleteUserPreset(store, dub).message, "That is not one of this plugin's presets.");
    EXPECT_TRUE(fs::exists(scratch.path() / "outside.tmpreset"));
}
