/*
 * Turns what a user types into a preset name, and a name into a file stem. validateName checks the
 * raw text and hands back the trimmed name; fileStemFor replaces characters, steps around reserved
 * device names and shortens long results. The two use separate lists of forbidden characters, so
 * "AC/DC" stays valid as a name and only its file becomes "AC_DC". Nothing here touches the disk
 * or keeps state between calls.
 */
#include "presets/PresetNames.h"

#include "presets/Checksum.h"
#include "presets/Utf8.h"

#include <string_view>

namespace tamrel::presets
{
namespace
{

bool isForbiddenInName(char32_t c) noexcept
{
    // Control characters, and the invisible marks that reorder text or hide where a
    // name begins and ends.
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F
           || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || c == 0x061C;
}

bool isForbiddenInFileName(char32_t c) noexcept
{
    // Spaces and stops are not listed, as they do no harm inside a stem;
    // trimTrailingSpacesAndStops takes them off the end.
    switch (c)
    {
        case U'"': case U'*': case U'/': case U':': case U'<':
        case U'>': case U'?': case U'\\': case U'|':
            return true;
        default:
            return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    }
}

void trimTrailingSpacesAndStops(std::string& text)
{
    while (! text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
}

char asciiLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Device names that Windows refuses as a file name, whatever follows the first dot.
bool isReservedDeviceName(std::string_view stem)
{
    std::string base;
    for (const char c : stem.substr(0, stem.find('.')))
        base += asciiLower(c);

    if (base == "con" || base == "prn" || base == "aux" || base == "nul")
        return true;

    if (base.size() < 4 || (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0))
        return false;

    // What follows "com" or "lpt" must be a single digit character: "com1" and "com1.bass" match,
    // "com10" and "combo" do not.
    const std::string_view digit = std::string_view(base).substr(3);
    if (digit.size() == 1)
        return digit[0] >= '0' && digit[0] <= '9';
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

} // namespace

Result validateName(const std::string& name, std::string& trimmed)
{
    trimmed.clear();

    if (name.empty())
        return Result::failure(Result::badName, "A preset needs a name.");

    if (! detail::isValidUtf8(name))
        return Result::failure(Result::badName, "That name is not valid text.");

    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return Result::failure(Result::badName, "A preset needs a name.");
    // Only spaces are trimmed: "  Bass " gives first 2 and last 5, so core is the four bytes
    // "Bass".
    const auto last = name.find_last_not_of(' ');
    const std::string_view core = std::string_view(name).substr(first, last - first + 1);

    std::size_t codePoints = 0;
    bool onlyStops = true;
    for (std::size_t pos = 0; pos < core.size();)
    {
        char32_t c = 0;
        // The UTF-8 check above has to come first: a length of zero for malformed bytes would keep
        // this loop from moving on.
        pos += detail::decodeUtf8(core, pos, c);
        if (isForbiddenInName(c))
            return Result::failure(Result::badName, "Preset names cannot contain control characters.");
        ++codePoints;
        onlyStops = onlyStops && c == U'.';
    }

    if (codePoints > maxNameCodePoints)
        return Result::failure(Result::badName, "Preset names can be up to 64 characters.");

    if (onlyStops)
        return Result::failure(Result::badName, "Please use letters or numbers in the name.");

    trimmed.assign(core);
    return Result::success();
}

std::string fileStemFor(const std::string& name)
{
    std::string stem;
    stem.reserve(name.size());

    for (std::size_t pos = 0; pos < name.size();)
    {
        char32_t c = 0;
        const auto length = detail::decodeUtf8(name, pos, c);
        // Malformed bytes become one underscore each, and stepping by a single byte keeps the loop
        // moving.
        if (length == 0)
        {
            stem += '_';
            ++pos;
            continue;
        }
        if (isForbiddenInFileName(c))
            stem += '_';
        else
            stem.append(name, pos, length);
        pos += length;
    }

    // A leading dot would hide the file.
    if (! stem.empty() && stem.front() == '.')
        stem.front() = '_';

    trimTrailingSpacesAndStops(stem);
    if (stem.empty())
        return "preset";

    if (isReservedDeviceName(stem))
        stem.insert(stem.begin(), '_');

    constexpr std::size_t longestStem = 96;
    // 87 kept bytes, the hyphen and eight hash digits add up to the 96 allowed.
    constexpr std::size_t keptBytes = 87;
    if (stem.size() > longestStem)
    {
        std::size_t cut = keptBytes;
        // If the first byte to be dropped is a continuation byte, the cut lies inside a character;
        // stepping back to its lead byte removes that character whole.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
        trimTrailingSpacesAndStops(stem);

        static constexpr char hexDigits[] = "0123456789abcdef";
        // The hash covers the full name, not the stem, so it also takes in the part cut off and
        // the characters replaced above.
        const auto hash = static_cast<std::uint32_t>(detail::checksum(name));
        stem += '-';
        for (int shift = 28; shift >= 0; shift -= 4)
            stem += hexDigits[(hash >> shift) & 0xFu];
    }

    return stem;
}

} // namespace tamrel::presets
