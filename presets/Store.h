#pragma once

#include "presets/Entry.h"
#include "presets/Preset.h"
#include "presets/Result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tamrel::presets
{

// The user preset files of one product: where they live, listing them, the file a
// name maps to, and loading one. A small value made afresh for every operation, so
// files that other instances or the user add or remove show up next time.
struct Store
{
    static constexpr std::size_t maxListed = 400;
    static constexpr std::size_t maxCandidates = 1000;
    static constexpr std::size_t maxEntriesPerFolder = 2000;
    static constexpr std::size_t headerBytes = 4096;

    std::string product;                  // every file of this store must carry it
    std::vector<std::string> directories; // most important first; may be empty

    // The store a product's preset adapter hands out: its explicit folders when it has
    // any, else the default folders for its folder name.
    static Store make(std::string product, const std::string& folder,
                      const std::vector<std::string>& explicitDirectories = {});

    // Valid presets of this product in all folders, at most 400, sorted by name without
    // regard to ASCII case; a name met in an earlier folder hides the same name later.
    std::vector<Entry> list() const;

    // Whether a preset of this name already has a file, and which (with the name stored
    // in it). Besides the file the name would be saved as, a preset whose name differs
    // only in ASCII case counts: the listing shows one of the two only.
    bool existingFor(const std::string& name, Entry& existing) const;

    // Whether `path` is an existing preset file directly inside one of the folders.
    bool ownedFile(const std::string& path, std::filesystem::path& file) const;

    // Reads and checks a whole preset file of this store. `preset` is reset first and
    // receives the preset only on success.
    Result load(const std::string& path, Preset& preset) const;

    // Up to `limit` first bytes of a regular file; false when nothing could be read.
    static bool readPrefix(const std::filesystem::path& path, std::size_t limit, std::string& bytes);

private:
    bool findByKey(const std::string& folder, const std::string& key, Entry& existing) const;
};

} // namespace tamrel::presets
