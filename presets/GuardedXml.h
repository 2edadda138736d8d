#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <string_view>

namespace tamrel::xml
{

// The one way XML from outside (a host's state, a settings file, text kept in one) reaches
// the framework's parser. Only text in the plain form our writers produce gets there: an
// optional leading declaration, then no processing instruction, comment, DTD or CDATA,
// only the standard character references, bounded nesting and no attribute named twice.
// The parser spins for ever on a processing instruction followed by text inside an
// element, expands DTD entities recursively, reads external entities from disk and
// recurses once per nesting level; none of that is ever written by us.
struct Rules
{
    // Deeper than anything we write (a slot's controller mappings inside a host state sit
    // at 5, the same mappings in the settings file at 4).
    int maxNesting = 32;
    // Printable ASCII only, as the framework writes; otherwise well-formed UTF-8 is taken.
    bool asciiOnly = false;
};

// Whether the text keeps to the plain form.
bool isPlain(std::string_view text, Rules rules = {});

// The document element of the UTF-8 text, or null when the text is refused or does not parse.
std::unique_ptr<juce::XmlElement> parse(std::string_view text, Rules rules = {});
std::unique_ptr<juce::XmlElement> parse(const juce::String& text, Rules rules = {});
inline std::unique_ptr<juce::XmlElement> parse(const char* text, Rules rules = {})
{
    return parse(std::string_view(text), rules);
}
inline std::unique_ptr<juce::XmlElement> parse(const std::string& text, Rules rules = {})
{
    return parse(std::string_view(text), rules);
}

// The document element of a file of at most maxBytes whose document element is named
// requiredTag, or null (missing, unreadable, too large, refused, another tag).
std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file, juce::StringRef requiredTag,
                                            juce::int64 maxBytes, Rules rules = {});

} // namespace tamrel::xml
