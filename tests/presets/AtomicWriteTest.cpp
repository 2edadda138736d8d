/*
 * Exercises the atomic text writer and the temp file class beneath it against a real scratch
 * folder. A write creates a neighbour named after the target, the process id and a sequence
 * number, fills it and renames it over the target. The tests therefore look at the folder listing
 * as well as at the contents, since a stray temp file shows up there. The sequence counter is
 * shared by the whole process, so expected names are worked out from a live probe and not from
 * fixed numbers.
 */
#include "ScratchFolder.h"

#include "presets/AtomicTempFile.h"
#include "presets/AtomicWrite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace tamrel::files;
using presets_test::readFile;
using presets_test::ScratchFolder;
using presets_test::writeFile;

namespace
{

// Sorted because directory iteration has no defined order, while the tests compare whole lists.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The sequence number the next temp file of this process gets.
std::uint64_t nextSequence(const std::filesystem::path& target)
{
    // The probe uses up a number itself, hence the + 1: a name ending in "-7" gives 8. Its file is
    // gone again when the function returns. The target's folder must exist, or the probe has an
    // empty path and stoull throws on the empty text.
    AtomicTempFile probe(target, ".tmp");
    const auto name = probe.path().filename().string();
    return std::stoull(name.substr(name.rfind('-') + 1)) + 1;
}

std::string tempName(const std::string& target, std::uint64_t sequence)
{
    // Has to match the naming in AtomicTempFile exactly, because the tests plant files under these
    // names to block it.
    return target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(sequence);
}

} // namespace

TEST(AtomicWrite, WritesExactlyTheTextAndCreatesMissingFolders)
{
    ScratchFolder scratch;
    const auto target = scratch / "deep/er/Warm Tape.tmpreset";

    ASSERT_TRUE(writeTextFileAtomic(target, "first"));
    EXPECT_EQ(readFile(target), "first");

    // The odd 17 bytes past 3 MiB leave a partial last block. The pattern repeats every 251 bytes,
    // which divides no power-of-two block size, so a lost or repeated block shifts the contents
    // and is noticed. It also includes zero bytes and bytes above 127.
    std::string large(3 * 1048576 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 131 % 251);
    ASSERT_TRUE(writeTextFileAtomic(target, large));
    EXPECT_EQ(readFile(target), large);

    // Empty text is a valid write: the large file must be replaced by one of zero length, not left
    // alone or deleted.
    ASSERT_TRUE(writeTextFileAtomic(target, ""));
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);

    EXPECT_EQ(namesIn(scratch.path() / "deep/er"), (std::vector<std::string> { "Warm Tape.tmpreset" }));
}

TEST(AtomicWrite, FailureLeavesTheTargetAndNoTempFile)
{
    ScratchFolder scratch;

    // The parent is a file: no folder can be made and no temp file created.
    writeFile(scratch.path() / "plain", "x");
    EXPECT_FALSE(writeTextFileAtomic(scratch / "plain/a.tmpreset", "text"));

    // The target is a folder: the rename fails after the temp file was written.
    std::filesystem::create_directories(scratch.path() / "taken.tmpreset/inside");
    EXPECT_FALSE(writeTextFileAtomic(scratch / "taken.tmpreset", "text"));
    // The failed rename must not have cleared the folder that stood in the way.
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "taken.tmpreset/inside"));

    EXPECT_FALSE(writeTextFileAtomic("", "text"));
    EXPECT_FALSE(writeTextFileAtomic(scratch / "", "text"));
    // The explicit length keeps the NUL in the string. Passed on to a C call, the path would end
    // there and name a file "a" in the working directory.
    EXPECT_FALSE(writeTextFileAtomic(std::string("a\0b", 3), "text"));

    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string> { "plain", "taken.tmpreset" }));
    EXPECT_EQ(readFile(scratch.path() / "plain"), "x");
}

TEST(AtomicWrite, ReadOnlyFolderRefusesTheWrite)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    ScratchFolder scratch;
    const auto folder = scratch.path() / "locked";
    std::filesystem::create_directories(folder);
    writeFile(folder / "a.tmpreset", "old");
    // Read and execute still allow listing the folder and opening its files, but not creating a
    // new one. The old file itself stays writable, so a writer that fell back to writing in place
    // would succeed here and be caught.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

    EXPECT_FALSE(writeTextFileAtomic((folder / "a.tmpreset").string(), "new"));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> { "a.tmpreset" }));
    EXPECT_EQ(readFile(folder / "a.tmpreset"), "old");
}

TEST(AtomicWrite, TempNamesSkipLeftoversAndGiveUpAfter64)
{
    ScratchFolder scratch;
    const auto target = scratch / "Warm Tape.tmpreset";

    {
        const auto next = nextSequence(target);
        // If the probe took 5, next is 6: this file occupies 6 and the temp file below must land
        // on 7. No other temp file may be created in between, or the numbers drift.
        writeFile(tempName(target, next), "leftover");
        AtomicTempFile temp(target, ".tmp");
        ASSERT_TRUE(temp.hasFile());
        EXPECT_EQ(temp.path().string(), tempName(target, next + 1));
        // The temp file object removes just its own file, so the planted one has to go by hand
        // before the folder can be empty.
        std::filesystem::remove(tempName(target, next));
    }
    EXPECT_EQ(namesIn(scratch.path()).size(), 0u); // the destructor removed it

    const auto next = nextSequence(target);
    // Occupies next to next + 63, one name for each attempt the writer makes.
    for (std::uint64_t i = 0; i < 64; ++i)
        writeFile(tempName(target, next + i), "leftover");
    EXPECT_FALSE(writeTextFileAtomic(target, "text"));
    EXPECT_FALSE(std::filesystem::exists(target));
    // All 64 planted files are still there: a taken name is skipped, not overwritten or cleaned
    // up.
    EXPECT_EQ(namesIn(scratch.path()).size(), 64u);

    // The counter moved on past every taken name, so the next write succeeds.
    EXPECT_TRUE(writeTextFileAtomic(target, "text"));
    EXPECT_EQ(readFile(target), "text");
}

TEST(AtomicWrite, TempFileIsKeptOnlyWhenHandedOver)
{
    ScratchFolder scratch;
    std::filesystem::path kept;
    {
        AtomicTempFile temp(scratch.path() / "a.tmpreset", ".tmp");
        ASSERT_TRUE(temp.hasFile());
        EXPECT_EQ(::write(temp.fd(), "abc", 3), 3);
        EXPECT_TRUE(temp.close());
        EXPECT_EQ(temp.fd(), -1);
        // Copied out now because the file is read after temp has been destroyed.
        kept = temp.path();
        temp.keep();
    }
    EXPECT_EQ(readFile(kept), "abc");

    // The class does not create missing folders; writeTextFileAtomic does that before using it.
    AtomicTempFile none(scratch.path() / "missing/a.tmpreset", ".tmp");
    EXPECT_FALSE(none.hasFile());
    EXPECT_TRUE(none.path().empty());
}

TEST(AtomicWrite, ReadersNeverSeeAPartialFile)
{
    ScratchFolder scratch;
    const auto target = scratch / "shared.tmpreset";
    // Two lengths and two letters, so a truncated file or a mix of both equals neither string.
    const std::string a(2 * 1048576, 'a'), b(1048576 + 5, 'b');
    // The target must exist before the reader starts, since a failed read would count as torn.
    ASSERT_TRUE(writeTextFileAtomic(target, a));

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, reads { 0 };
    std::thread reader([&] {
        while (! done.load())
        {
            const auto seen = readFile(target);
            if (seen != a && seen != b)
                ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(writeTextFileAtomic(target, i % 2 == 0 ? b : a));
    // The reader loops until it sees this flag, so join would wait forever without it.
    done = true;
    reader.join();

    EXPECT_EQ(torn.load(), 0);
    // Without at least one read, the zero above would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string> { "shared.tmpreset" }));
}
