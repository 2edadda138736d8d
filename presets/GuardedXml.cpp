#include "presets/GuardedXml.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tamrel::xml
{
namespace
{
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

bool isUsableCode(std::uint32_t code) noexcept
{
    return code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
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
    if (i == firstDigit || i >= text.size() || text[i] != ';' || !isUsableCode(code))
        return 0;
    return i + 1;
}

// Length of the well-formed UTF-8 sequence of two to four bytes at the start of text (no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8Length(std::string_view text) noexcept
{
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length)
        return 0;
    std::uint32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3Fu);
    }
    const std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    return code >= smallest[length] && isUsableCode(code) ? length : 0;
}

bool charactersArePlain(std::string_view text, bool asciiOnly) noexcept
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
        if (static_cast<unsigned char>(c) >= 0x80 && !asciiOnly)
        {
            const auto length = utf8Length(text.substr(i));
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

// Where the markup begins: past leading white space and the declaration "<?xml ... ?>",
// the only processing instruction taken. npos when the declaration never closes.
std::size_t afterDeclaration(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (text.substr(i, 5) != "<?xml")
        return i;
    const auto end = text.find("?>", i + 5);
    return end == std::string_view::npos ? end : end + 2;
}

// Walks the markup the way the framework's parser does and checks that the document
// element closes within the nesting limit and that no element names an attribute twice
// (a value tree would keep both, the XML written from it only one). Character references
// are known to be plain here, so a quote or a '<' always means what it seems to.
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

        if (startsWith("<?") || startsWith("<!"))
            return false; // processing instructions, comments, CDATA, DOCTYPE: never written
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
            // "base64:x" becomes the property "x" of a value tree.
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

bool isPlain(std::string_view text, Rules rules)
{
    if (text.find('\0') != std::string_view::npos || !charactersArePlain(text, rules.asciiOnly))
        return false;
    const auto start = afterDeclaration(text);
    if (start == std::string_view::npos)
        return false;
    const auto markup = text.substr(start);
    // Anywhere at all, even where the walk below would not look (past the document element).
    if (markup.find("<?") != std::string_view::npos || markup.find("<!") != std::string_view::npos)
        return false;
    return markupIsPlain(markup, rules.maxNesting);
}

std::unique_ptr<juce::XmlElement> parse(std::string_view text, Rules rules)
{
    if (text.empty() || !isPlain(text, rules))
        return nullptr;
    // Well-formed UTF-8 from here on, so the decoding cannot run past the text.
    return juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}

std::unique_ptr<juce::XmlElement> parse(const juce::String& text, Rules rules)
{
    return parse(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), rules);
}

std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file, juce::StringRef requiredTag, juce::int64 maxBytes,
                                            Rules rules)
{
    if (!file.existsAsFile() || file.getSize() > maxBytes)
        return nullptr;
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return nullptr;
    juce::MemoryBlock bytes;
    if (in.readIntoMemoryBlock(bytes, static_cast<ssize_t>(maxBytes) + 1) > static_cast<size_t>(maxBytes)
        || in.getStatus().failed())
        return nullptr;

    std::string_view text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3); // a byte order mark, as the framework's file reader skips it
    auto xml = parse(text, rules);
    if (xml == nullptr || !xml->hasTagName(requiredTag))
        return nullptr;
    return xml;
}

} // namespace tamrel::xml
