#include "core/StateBlob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tsn
{
namespace
{
constexpr std::uint32_t magic = 0x21324356; // "VC2!" in little-endian byte order

bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isPrintable(char c) noexcept
{
    return c >= 0x20 && c <= 0x7e;
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters the parser accepts in element and attribute names.
bool isNameChar(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '-' || c == ':'
           || c == '.';
}

// Length of the character reference at the start of text ("&amp;", "&#233;", "&#xE9;"),
// or 0 when it is none of those. Unknown names would make the parser look for a DTD.
std::size_t referenceLength(std::string_view text) noexcept
{
    for (const std::string_view named : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
        if (text.substr(0, named.size()) == named)
            return named.size();

    if (text.size() < 3 || text[1] != '#')
        return 0;

    const bool hex = text[2] == 'x' || text[2] == 'X';
    std::size_t i = hex ? 3 : 2;
    std::uint32_t code = 0;
    const std::size_t firstDigit = i;
    while (i < text.size() && i - firstDigit < 7 && (hex ? isHexDigit(text[i]) : isDigit(text[i])))
    {
        const char c = text[i++];
        const std::uint32_t digit = isDigit(c) ? static_cast<std::uint32_t>(c - '0')
                                               : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        code = code * (hex ? 16u : 10u) + digit;
    }
    if (i == firstDigit || i >= text.size() || text[i] != ';')
        return 0;
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return i + 1;
}

bool charactersArePlain(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        if (c == '&')
        {
            const auto length = referenceLength(text.substr(i));
            if (length == 0)
                return false;
            i += length;
            continue;
        }
        if (!isPrintable(c) && !isSpace(c))
            return false;
        ++i;
    }
    return true;
}

// Walks the markup the way the framework's parser does and checks that the document
// element closes within the nesting limit and that no element names an attribute twice
// (the value tree would keep both, the XML written from it only one). Character
// references are known to be plain here, so a quote or a '<' always means what it seems to.
bool markupIsPlain(std::string_view text, int limit)
{
    const auto npos = std::string_view::npos;
    const auto size = text.size();
    std::size_t i = 0;
    int depth = 0;
    const auto skipSpace = [&] {
        while (i < size && isSpace(text[i]))
            ++i;
    };
    const auto startsWith = [&](std::string_view s) { return text.substr(i, s.size()) == s; };
    std::vector<std::string_view> attributes;
    const auto attributesAreUnique = [&attributes] {
        std::sort(attributes.begin(), attributes.end());
        return std::adjacent_find(attributes.begin(), attributes.end()) == attributes.end();
    };

    for (;;)
    {
        i = text.find('<', i);
        if (i == npos)
            return false; // the document element never closes

        if (startsWith("<?"))
        {
            const auto end = text.find("?>", i + 2);
            if (end == npos)
                return false;
            i = end + 2;
            continue;
        }
        if (startsWith("<!"))
            return false; // comments, CDATA, DOCTYPE: never written
        if (startsWith("</"))
        {
            const auto end = text.find('>', i);
            if (depth == 0 || end == npos)
                return false;
            i = end + 1;
            if (--depth == 0)
                return true;
            continue;
        }

        ++i;
        skipSpace();
        if (i >= size || !isNameChar(text[i]))
            return false;
        while (i < size && isNameChar(text[i]))
            ++i;

        attributes.clear();
        for (;;)
        {
            skipSpace();
            if (i >= size)
                return false;
            if (startsWith("/>"))
            {
                i += 2;
                if (!attributesAreUnique())
                    return false;
                if (depth == 0)
                    return true;
                break;
            }
            if (text[i] == '>')
            {
                ++i;
                if (!attributesAreUnique() || ++depth > limit)
                    return false;
                break;
            }

            if (!isNameChar(text[i]))
                return false;
            const auto nameStart = i;
            while (i < size && isNameChar(text[i]))
                ++i;
            // "base64:x" becomes the property "x" of the value tree.
            auto name = text.substr(nameStart, i - nameStart);
            if (name.substr(0, 7) == "base64:")
                name.remove_prefix(7);
            attributes.push_back(name);
            skipSpace();
            if (i >= size || text[i] != '=')
                return false;
            ++i;
            skipSpace();
            if (i >= size || (text[i] != '"' && text[i] != '\''))
                return false;
            const auto close = text.find(text[i], i + 1);
            if (close == npos)
                return false;
            i = close + 1;
        }
    }
}
} // namespace

void StateBlob::write(const juce::ValueTree& tree, juce::MemoryBlock& destination)
{
    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

juce::ValueTree StateBlob::read(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magic)
        return {};
    const auto length = static_cast<std::int32_t>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return {};

    const auto available = static_cast<std::size_t>(sizeInBytes) - 8;
    std::string_view text(bytes + 8, std::min(static_cast<std::size_t>(length), available));
    text = text.substr(0, text.find('\0'));
    if (text.empty() || !isPlainXml(text))
        return {};

    // Plain ASCII from here on, so the UTF-8 decoding cannot run past the text.
    const auto xml = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    if (xml == nullptr)
        return {};
    return juce::ValueTree::fromXml(*xml);
}

bool StateBlob::isPlainXml(std::string_view text)
{
    return charactersArePlain(text) && markupIsPlain(text, maxNesting);
}

} // namespace tsn
