/*
 * Builds JSON as plain strings. array and object expect items that are already JSON text and only
 * join them, so strings must pass through string first.
 */
#include "JsonText.h"

#include <cmath>
#include <cstdio>

namespace artgen
{

juce::String JsonText::number(double v)
{
    // Whole values lose their decimal point: 3.0 becomes 3. Below 1e15 the cast is exact.
    if (std::floor(v) == v && std::abs(v) < 1e15)
        return juce::String((juce::int64) v);
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", v);
    // Prefer the shortest text that reads back as the same double.
    for (int digits = 1; digits <= 17; ++digits)
    {
        char shorter[40];
        std::snprintf(shorter, sizeof(shorter), "%.*g", digits, v);
        if (std::strtod(shorter, nullptr) == v)
            return shorter;
    }
    return text;
}

juce::String JsonText::string(const juce::String& s)
{
    // Backslashes go first; otherwise those added for quotes would be doubled.
    return "\"" + s.replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
}

juce::String JsonText::array(const std::vector<juce::String>& items)
{
    juce::StringArray parts;
    for (auto& i : items)
        parts.add(i);
    return "[" + parts.joinIntoString(", ") + "]";
}

// Members keep their order. Nested objects must be built with a larger indent, since value is
// inserted unchanged.
juce::String JsonText::object(const std::vector<std::pair<juce::String, juce::String>>& members, int indent)
{
    if (members.empty())
        return "{}";
    const juce::String pad = juce::String::repeatedString(" ", indent + 2);
    juce::StringArray parts;
    for (auto& [key, value] : members)
        parts.add(pad + string(key) + ": " + value);
    return "{\n" + parts.joinIntoString(",\n") + "\n" + juce::String::repeatedString(" ", indent) + "}";
}

} // namespace artgen
