/*
 * Saves, renames and deletes user presets on top of a Store. Each operation does its checks first
 * and touches the disk last, so a refused name, product or path leaves the files as they were. The
 * store decides which file a name or path stands for; the text comes from serialize and reaches
 * the disk through writeTextFileAtomic. Output strings are set only once the file has been
 * written, and exceptions end as a failed Result.
 */
#include "presets/UserPresetFiles.h"

#include "presets/AtomicWrite.h"
#include "presets/PresetFormat.h"
#include "presets/PresetNames.h"
#include "presets/PresetPaths.h"

#include <filesystem>
#include <system_error>

namespace tamrel::presets
{
namespace fs = std::filesystem;

namespace
{

Result nameTaken(const std::string& name)
{
    return Result::failure(Result::nameTaken, "A preset called \"" + name + "\" already exists.");
}

bool writeInto(const std::string& folder, const std::string& fileName, const std::string& text,
               std::string* writtenPath)
{
    fs::path path;
    if (! detail::childPath(folder, fileName, path))
        return false;
    const auto target = detail::fromFsPath(path);
    // An empty target means the path could not be turned back into text.
    if (target.empty() || ! files::writeTextFileAtomic(target, text))
        return false;
    if (writtenPath != nullptr)
        *writtenPath = target;
    return true;
}

} // namespace

Result saveUserPreset(const Store& store, Preset preset, bool overwrite, std::string& savedName,
                      std::string* writtenPath)
{
    // Built before the try block so that a failed write and an exception give the same answer.
    const Result writeFailed = Result::failure(Result::writeFailed,
                                               "Could not write the preset. Check the presets folder and free space.");
    try
    {
        if (preset.product != store.product)
            return Result::failure(Result::otherProduct, "This preset belongs to a different plugin.");

        std::string trimmed;
        if (auto checked = validateName(preset.name, trimmed); checked.failed())
            return checked;
        preset.name = trimmed;

        std::string text;
        // Serializing before any folder is chosen means a preset that cannot be written out never
        // replaces a file.
        if (auto written = serialize(preset, text); written.failed())
            return written;

        if (store.directories.empty())
            return Result::failure(Result::noFolder, "Could not find a place to keep presets.");

        Entry existing;
        const bool taken = store.existingFor(trimmed, existing);
        // Reports the stored spelling: saving "bass" beside an existing "Bass" names "Bass". A
        // second call with overwrite set goes on to replace it.
        if (taken && ! overwrite)
            return nameTaken(existing.name);

        const auto fileName = fileStemFor(trimmed) + ".tmpreset";
        bool stored = false;
        fs::path existingPath;
        if (taken && overwrite && detail::toFsPath(existing.path, existingPath))
        {
            // Replace the file the user was asked about, where it is: writing into an
            // earlier folder would leave it listed under the new copy's shadow.
            const auto folder = detail::fromFsPath(existingPath.parent_path());
            // The file keeps its present file name even when the new name differs in case. A
            // failure does not move on to the other folders, where a second copy would appear
            // beside this one.
            if (! writeInto(folder, detail::fromFsPath(existingPath.filename()), text, writtenPath))
                return writeFailed;
            stored = true;
        }
        // The first folder that accepts the file wins; a folder that cannot be written lets the
        // next one be tried.
        for (auto it = store.directories.begin(); ! stored && it != store.directories.end(); ++it)
            stored = writeInto(*it, fileName, text, writtenPath);
        if (! stored)
            return writeFailed;

        savedName = trimmed;
        return {};
    }
    catch (...)
    {
        return writeFailed;
    }
}

Result renameUserPreset(const Store& store, const Entry& entry, const std::string& newName, std::string& renamedTo)
{
    try
    {
        Preset preset;
        // The name is stored inside the file, so a rename loads the whole preset and writes it
        // again under the new name.
        if (auto loaded = store.load(entry.path, preset); loaded.failed())
            return loaded;

        std::string trimmed;
        if (auto checked = validateName(newName, trimmed); checked.failed())
            return checked;

        fs::path old;
        // load does not hand out the path it resolved, so it is looked up again here.
        if (! store.ownedFile(entry.path, old))
            return Result::failure(Result::notOwned, "That is not one of this plugin's presets.");

        const auto newFile = fileStemFor(trimmed) + ".tmpreset";
        const auto oldFile = detail::fromFsPath(old.filename());
        // Renaming "Bass" to "bass" leads to the same file name apart from case. The check for a
        // taken name is skipped then, as it would find this very preset.
        const bool same = detail::asciiLowered(newFile) == detail::asciiLowered(oldFile);

        Entry existing;
        if (! same && store.existingFor(trimmed, existing))
            return nameTaken(existing.name);

        preset.name = trimmed;
        std::string text;
        if (auto written = serialize(preset, text); written.failed())
            return written;

        fs::path target;
        // The new file goes beside the old one, so a rename never moves a preset to another
        // folder.
        if (! detail::childPath(detail::fromFsPath(old.parent_path()), newFile, target))
            return Result::failure(Result::badName, "That name cannot be used as a file name.");

        // Written before the old file is removed, so when the file name changes, a failed write
        // leaves the preset under its old name.
        if (! files::writeTextFileAtomic(detail::fromFsPath(target), text))
            return Result::failure(Result::writeFailed, "Could not rename the preset.");

        // A case-only change names another file on a case-sensitive file system: the old
        // one must go, unless both names reach the same file.
        std::error_code error;
        // "Bass" to "Drum" removes the old file, and an unchanged file name never does. For "Bass"
        // to "bass" the disk decides: if both names reach one file, removing the old name would
        // delete what was just written.
        const bool otherFile = ! same || (newFile != oldFile && ! fs::equivalent(old, target, error));
        if (otherFile)
            fs::remove(old, error); // a failure leaves the old file beside the new one

        renamedTo = trimmed;
        return {};
    }
    catch (...)
    {
        return Result::failure(Result::writeFailed, "Could not rename the preset.");
    }
}

Result deleteUserPreset(const Store& store, const Entry& entry)
{
    try
    {
        fs::path file;
        if (! store.ownedFile(entry.path, file))
            return Result::failure(Result::notOwned, "That is not one of this plugin's presets.");

        std::error_code error;
        // remove returns false without an error when the file is already gone, and that is
        // reported as a failure too.
        if (! fs::remove(file, error) || error)
            return Result::failure(Result::writeFailed, "Could not delete the preset.");
        return {};
    }
    catch (...)
    {
        return Result::failure(Result::writeFailed, "Could not delete the preset.");
    }
}

} // namespace tamrel::presets
