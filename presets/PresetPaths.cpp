/*
 * Converts between UTF-8 text and filesystem paths and answers small questions about preset file
 * names. The path functions report trouble by returning false or an empty string, because they are
 * noexcept and an escaping exception would end the program.
 */
#include "presets/PresetPaths.h"

#include "presets/PresetFolders.h"

namespace tamrel::presets::detail
{

bool toFsPath(const std::string& text, std::filesystem::path& out) noexcept
{
    return files::toPath(text, out);
}

std::string fromFsPath(const std::filesystem::path& path) noexcept
{
    try
    {
        return path.string();
    }
    catch (...)
    {
        return {};
    }
}

bool childPath(const std::string& folder, const std::string& fileName, std::filesystem::path& out) noexcept
{
    try
    {
        // An empty folder would quietly mean the working folder.
        if (folder.empty() || fileName.empty() || fileName == "." || fileName == ".."
            || fileName.find('/') != std::string::npos)
            return false;
        std::filesystem::path base, name;
        if (! toFsPath(folder, base) || ! toFsPath(fileName, name))
            return false;
        // The separator check above also rules out an absolute name, for which operator/ would
        // drop the folder.
        out = base / name;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool hasPresetExtension(std::string_view fileName) noexcept
{
    constexpr std::string_view extension = ".tmpreset";
    // Equal length is turned away too: a bare ".tmpreset" has no name in front.
    if (fileName.size() <= extension.size())
        return false;
    const auto tail = fileName.substr(fileName.size() - extension.size());
    for (std::size_t i = 0; i < extension.size(); ++i)
    {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != extension[i])
            return false;
    }
    return true;
}

std::string asciiLowered(std::string_view text)
{
    std::string out(text);
    // Bytes of non-ASCII characters fall outside the range, so "É" and "é" stay different.
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace tamrel::presets::detail
