/*
 * Decodes strict UTF-8 one sequence at a time, and checks a whole text by stepping through it with
 * the lengths returned.
 */
#include "presets/Utf8.h"

namespace tamrel::presets::detail
{

std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint) noexcept
{
    if (pos >= text.size())
        return 0;

    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    // Lowest value allowed for the length: C0 AF would give 0x2F, below 0x80, so it is refused as
    // overlong.
    char32_t smallest = 0;

    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC0 && lead <= 0xDF)
    {
        length = 2;
        value = lead & 0x1Fu;
        smallest = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        value = lead & 0x0Fu;
        smallest = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF7)
    {
        length = 4;
        value = lead & 0x07u;
        smallest = 0x10000;
    }
    else
    {
        return 0;
    }

    // `pos` is below the size here, so the subtraction cannot wrap.
    if (text.size() - pos < length)
        return 0;

    for (std::size_t i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if (next < 0x80 || next > 0xBF)
            return 0;
        // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
    }

    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;

    codePoint = value;
    return length;
}

bool isValidUtf8(std::string_view text) noexcept
{
    for (std::size_t pos = 0; pos < text.size();)
    {
        char32_t ignored = 0;
        const auto length = decodeUtf8(text, pos, ignored);
        // Without this exit a zero length would loop forever. Empty text is valid.
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

} // namespace tamrel::presets::detail
