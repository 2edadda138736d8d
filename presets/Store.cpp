/*
 * Finds, lists and loads the preset files of one product across an ordered list of folders.
 * Listing and name lookup walk the folders through forEachCandidate and read only the start of
 * each file, while load reads a whole file and has it parsed and checked. Paths that come from a
 * caller pass through ownedFile, which accepts only preset files directly inside one of the
 * store's folders. Nothing is cached, so each call sees the disk as it is then, and a file may
 * change between two steps of the same call. Exceptions are caught around the disk work and become
 * false, a failed Result or a shorter list.
 */
#include "presets/Store.h"

#include "presets/PresetFolders.h"
#include "presets/PresetFormat.h"
#include "presets/PresetNames.h"
#include "presets/PresetPaths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

namespace tamrel::presets
{
namespace fs = std::filesystem;

namespace
{

// A failed fstat is reported as notRegular as well. The callers here only tell ok from the rest.
enum class ReadOutcome
{
    ok,
    notRegular,
    openFailed,
    readFailed,
};

// Reads at most `limit` bytes. The descriptor is checked to be a regular file, so a
// path swapped for a pipe or a device after an earlier check never blocks us.
ReadOutcome readRegularFile(const fs::path& path, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    // O_NONBLOCK is needed at the open itself: opening a pipe that has no writer would otherwise
    // wait here, before fstat can turn it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return ReadOutcome::openFailed;

    struct stat info {};
    if (::fstat(fd, &info) != 0 || ! S_ISREG(info.st_mode))
    {
        ::close(fd);
        return ReadOutcome::notRegular;
    }

    // Sized from the file, growing only when it grew meanwhile.
    const auto expected = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1;
    // The extra byte in expected leaves room for the read that finds the end of the file. With a
    // high limit, a 5000-byte file gets 5001 bytes: one read returns 5000, the next returns 0, and
    // the buffer need not grow.
    std::size_t capacity = std::min(limit, std::max<std::size_t>(expected, 64));
    std::size_t total = 0;
    bytes.resize(capacity);
    auto outcome = ReadOutcome::ok;

    while (total < limit)
    {
        // A full buffer must grow before the next read, because asking for zero bytes returns 0
        // and would pass for the end of the file.
        if (total == capacity)
        {
            capacity = std::min(limit, capacity * 2);
            bytes.resize(capacity);
        }
        const auto got = ::read(fd, bytes.data() + total, capacity - total);
        // A signal interrupted the call before any data arrived, so the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            outcome = ReadOutcome::readFailed;
            break;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }

    ::close(fd);
    // Cuts off the unused space, or drops what was read so far when a read failed.
    bytes.resize(outcome == ReadOutcome::ok ? total : 0);
    return outcome;
}

bool isRegularFile(const fs::path& path)
{
    std::error_code error;
    const auto status = fs::status(path, error); // follows symbolic links
    return ! error && fs::is_regular_file(status);
}

// The folder as text, lexically normalised with exactly one trailing separator, so
// that "a//b/./" and "a/b" compare equal without asking the disk.
std::string folderKey(const fs::path& folder)
{
    auto text = folder.lexically_normal().string();
    // A bare file name has an empty parent path; this makes it compare equal to a folder given as
    // ".".
    if (text.empty())
        text.push_back('.');
    // The size test keeps the root folder as "/" instead of emptying it.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text.back() != '/')
        text += '/';
    return text;
}

// Compares whole parts between separators, so "a/../b" is found and "a..b" is not. ownedFile needs
// this because folderKey works on text alone: it would shorten "a/link/../b" to "a/b", although a
// symbolic link can lead the disk elsewhere.
bool hasParentReference(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size())
    {
        const auto end = path.find_first_of("/\\", start);
        const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == "..")
            return true;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Runs `visit` on every candidate preset file (right extension, a regular file) of a
// folder, within the listing's bounds. `visit` returns false to stop early.
template <typename Visit>
void forEachCandidate(const std::string& folderText, std::size_t maxVisited, Visit&& visit)
{
    fs::path folder;
    if (! detail::toFsPath(folderText, folder))
        return;

    std::error_code error;
    std::size_t visited = 0;
    // A folder that is missing or cannot be opened sets error, so it simply yields no candidates.
    for (auto it = fs::directory_iterator(folder, error); ! error && it != fs::directory_iterator();
         it.increment(error))
    {
        // Every directory entry counts, not just presets, so a huge folder of unrelated files is
        // cut short too.
        if (visited++ >= maxVisited)
            return;
        const auto& path = it->path();
        if (! detail::hasPresetExtension(detail::fromFsPath(path.filename())) || ! isRegularFile(path))
            continue;
        if (! visit(path))
            return;
    }
}

// The header of a listed candidate: true when it reads and carries `product`.
bool readListedHeader(const fs::path& path, const std::string& product, std::string& name)
{
    std::string prefix, productRead;
    std::size_t pos = 0;
    // Only the header lines are looked at, and they must fit in the prefix; the rest of the file
    // is checked when load parses it.
    return Store::readPrefix(path, Store::headerBytes, prefix)
           && detail::parseHeaderLines(prefix, pos, productRead, name).succeeded() && productRead == product;
}

} // namespace

Store Store::make(std::string product, const std::string& folder, const std::vector<std::string>& explicitDirectories)
{
    Store store;
    store.product = std::move(product);
    store.directories = explicitDirectories.empty() ? files::defaultUserPresetDirectories(folder) : explicitDirectories;
    return store;
}

std::vector<Entry> Store::list() const
{
    struct Listed
    {
        std::string key;
        Entry entry;
    };

    // Declared outside the try block so that the entries found before an exception are still
    // returned.
    std::vector<Listed> listed;
    try
    {
        std::unordered_set<std::string> seen;
        for (const auto& folder : directories)
        {
            // The visitor's false ends only the folder being walked; this check keeps the later
            // ones from being opened.
            if (listed.size() >= maxCandidates)
                break;
            forEachCandidate(folder, maxEntriesPerFolder, [&](const fs::path& path) {
                if (listed.size() >= maxCandidates)
                    return false;
                std::string name;
                if (! readListedHeader(path, product, name))
                    return true;
                auto key = detail::asciiLowered(name);
                // Folders are walked in order of importance, so the first file with a key wins.
                // Within one folder, "Bass" and "bass" compete in whatever order the directory
                // gives them.
                if (! seen.insert(key).second)
                    return true;
                listed.push_back({ std::move(key), { std::move(name), detail::fromFsPath(path) } });
                return true;
            });
        }
    }
    catch (...)
    {
        // Out of memory or the like: show what was found so far.
    }

    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });
    // Cutting after the sort keeps the first 400 names in order rather than the first 400 files
    // found.
    if (listed.size() > maxListed)
        listed.resize(maxListed);

    std::vector<Entry> entries;
    entries.reserve(listed.size());
    for (auto& item : listed)
        entries.push_back(std::move(item.entry));
    return entries;
}

bool Store::existingFor(const std::string& name, Entry& existing) const
{
    try
    {
        std::string trimmed;
        if (validateName(name, trimmed).failed())
            return false;

        const auto fileName = fileStemFor(trimmed) + ".tmpreset";
        const auto key = detail::asciiLowered(trimmed);

        // The name's own file in every folder first: a replace writes where it points.
        for (const auto& folder : directories)
        {
            fs::path path;
            if (! detail::childPath(folder, fileName, path) || ! isRegularFile(path))
                continue;

            // The file counts as taken whatever it holds, since a save under this name would land
            // on it. An unreadable header leaves the requested name in the entry, and the product
            // is not compared.
            existing.path = detail::fromFsPath(path);
            existing.name = trimmed;
            std::string prefix, productRead, nameRead;
            std::size_t pos = 0;
            if (readPrefix(path, headerBytes, prefix)
                && detail::parseHeaderLines(prefix, pos, productRead, nameRead).succeeded())
                existing.name = nameRead;
            return true;
        }

        // On a case-sensitive file system "Bass" and "bass" get two files, of which the
        // listing shows only one: treat the name as taken.
        for (const auto& folder : directories)
            if (findByKey(folder, key, existing))
                return true;
    }
    catch (...)
    {
    }
    return false;
}

bool Store::findByKey(const std::string& folder, const std::string& key, Entry& existing) const
{
    bool found = false;
    forEachCandidate(folder, maxEntriesPerFolder, [&](const fs::path& path) {
        std::string name;
        // Goes by the name stored in the file, not the file's own name, so a preset file renamed
        // on disk is still found. The key must already be in lower case.
        if (readListedHeader(path, product, name) && detail::asciiLowered(name) == key)
        {
            existing = { std::move(name), detail::fromFsPath(path) };
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

// The gate for loading, renaming and deleting. `file` is set only on success; a missing file gives
// false just like a foreign one.
bool Store::ownedFile(const std::string& path, fs::path& file) const
{
    try
    {
        if (path.empty() || hasParentReference(path))
            return false;

        fs::path candidate;
        if (! detail::toFsPath(path, candidate))
            return false;

        const auto fileName = detail::fromFsPath(candidate.filename());
        if (fileName.empty() || fileName == "." || fileName == ".." || ! detail::hasPresetExtension(fileName))
            return false;

        const auto parent = folderKey(candidate.parent_path());
        // Keys must be equal, so a file in a subfolder does not belong: with the folder "/p/a",
        // "/p/a//x.tmpreset" passes and "/p/a/sub/x.tmpreset" does not. An empty folder is skipped
        // because folderKey would turn it into the working folder.
        const bool inStore = std::any_of(directories.begin(), directories.end(), [&](const std::string& folder) {
            fs::path folderPath;
            return detail::toFsPath(folder, folderPath) && ! folder.empty() && folderKey(folderPath) == parent;
        });
        if (! inStore || ! isRegularFile(candidate))
            return false;

        file = std::move(candidate);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

Result Store::load(const std::string& path, Preset& preset) const
{
    preset = Preset {};
    try
    {
        fs::path file;
        if (! ownedFile(path, file))
            return Result::failure(Result::notOwned, "That is not one of this plugin's presets.");

        // ownedFile has already looked; this covers a file that went away in between.
        if (! isRegularFile(file))
            return Result::failure(Result::missing, "The preset file is missing.");

        std::error_code error;
        const auto size = fs::file_size(file, error);
        if (error)
            return Result::failure(Result::readFailed, "Could not read the preset.");
        if (size > maxPresetFileBytes)
            return Result::failure(Result::tooLarge, "That file is too large to be a preset.");

        std::string bytes;
        // Reading one byte past the maximum exposes a file that grew after the size check: it is
        // then refused as too large instead of being parsed cut short.
        if (readRegularFile(file, maxPresetFileBytes + 1, bytes) != ReadOutcome::ok)
            return Result::failure(Result::readFailed, "Could not read the preset.");
        if (bytes.size() > maxPresetFileBytes)
            return Result::failure(Result::tooLarge, "That file is too large to be a preset.");

        return detail::parsePreset(bytes, product, preset);
    }
    catch (...)
    {
        // An exception may come while the preset is being filled in, so it is reset again.
        preset = Preset {};
        return Result::failure(Result::readFailed, "Could not read the preset.");
    }
}

bool Store::readPrefix(const fs::path& path, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    try
    {
        if (! isRegularFile(path))
            return false;
        // An empty file counts as a failure, as it has no header to parse.
        return readRegularFile(path, limit, bytes) == ReadOutcome::ok && ! bytes.empty();
    }
    catch (...)
    {
        bytes.clear();
        return false;
    }
}

} // namespace tamrel::presets
