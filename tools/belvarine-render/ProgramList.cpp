/*
 * Copies the processor's program names at construction and resolves a user's text to a program
 * index. A whole number is always taken as an index; other text is compared with the names without
 * regard to case. Failures come back as a finished message, so the caller has nothing to add.
 */
#include "tools/belvarine-render/ProgramList.h"

#include <cctype>
#include <charconv>

namespace tsn::render
{
namespace
{
std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}
} // namespace

// The processor is not const because JUCE's program getters are non-const methods.
ProgramList::ProgramList(juce::AudioProcessor& processor)
{
    const int count = processor.getNumPrograms();
    for (int i = 0; i < count; ++i)
        programNames.push_back(processor.getProgramName(i).toStdString());
}

ProgramList::Resolved ProgramList::resolve(std::string_view rawText) const
{
    const std::string_view text = trim(rawText);
    const int count = static_cast<int>(programNames.size());
    Resolved result;

    if (count == 0)
    {
        result.error = "the plug-in has no programs";
        return result;
    }

    int index = 0;
    const auto* end = text.data() + text.size();
    // For empty text the parse pointer also equals the end, so emptiness is tested separately.
    // Text such as "2nd" stops early and falls through to the name search.
    if (const auto parsed = std::from_chars(text.data(), end, index); !text.empty() && parsed.ptr == end)
    {
        // A number too large for int still consumes its digits but leaves index at 0. Without the
        // ec test it would select program 0; with it, the range message is given.
        if (parsed.ec == std::errc() && index >= 0 && index < count)
            return { true, index, {} };
        result.error = "--program index must be " + (count == 1 ? std::string("0") : "0 to " + std::to_string(count - 1))
                       + ", got '" + std::string(rawText) + "'";
        return result;
    }

    const auto wanted = juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
    // JUCE strings compare by character and not by byte, so case is ignored in UTF-8 names too.
    // Blank text matches nothing, and the first of two equal names wins.
    for (int i = 0; i < count && wanted.isNotEmpty(); ++i)
        if (juce::String::fromUTF8(programNames[static_cast<std::size_t>(i)].c_str()).equalsIgnoreCase(wanted))
            return { true, i, {} };

    result.error = "unknown program '" + std::string(rawText) + "'; --help lists the programs";
    return result;
}

} // namespace tsn::render
