/*
 * Collects id and value pairs from the command line, each checked against the parameter table
 * before it is stored. assign() splits the text and passes it to set(), which looks up the id,
 * parses the value and records it; both return nothing on success and a message on failure. The
 * stored list later answers which ids the user gave, and notes() combines that with the final
 * parameter values to point out settings without effect.
 */
#include "tools/belvarine-render/ParameterValues.h"

namespace tsn::render
{

std::optional<std::string> ParameterValues::assign(const ParameterTable& table, std::string_view assignment)
{
    // Splits at the first equals sign. An empty id is refused here, while an empty value goes on
    // to the parser, which words its refusal for the parameter's kind.
    const auto eq = assignment.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return "--set expects id=value (for example a_time=250), got '" + std::string(assignment) + "'";
    return set(table, assignment.substr(0, eq), assignment.substr(eq + 1));
}

std::optional<std::string> ParameterValues::set(const ParameterTable& table, std::string_view id,
                                                std::string_view text)
{
    // The id is not trimmed, so "a_time " with a trailing space is unknown, though suggest() still
    // finds "a_time" one edit away.
    const ParameterSpec* spec = table.find(id);
    if (spec == nullptr)
    {
        std::string message = "unknown parameter '" + std::string(id) + "'";
        const std::string guess = table.suggest(id);
        if (!guess.empty())
            message += " (did you mean " + guess + "?)";
        return message + "; --help lists the parameters";
    }

    const ParsedValue parsed = ParameterTable::parse(*spec, text);
    // A refused value leaves an earlier one for the same id untouched.
    if (!parsed.ok)
        return parsed.error;

    for (auto& a : given)
        if (a.id == spec->id)
        {
            // Overwrites in place, which keeps one entry per id and its original position.
            a.value = parsed.value;
            return std::nullopt;
        }
    given.push_back({ spec->id, parsed.value });
    return std::nullopt;
}

std::optional<float> ParameterValues::value(std::string_view id) const
{
    for (const auto& a : given)
        if (a.id == id)
            return a.value;
    return std::nullopt;
}

// Checks engines A and B by the same rules. The sync state comes from the callback and not from
// the given values, because it may have been set by something other than --set.
std::vector<std::string> ParameterValues::notes(const std::function<float(const std::string& id)>& current) const
{
    std::vector<std::string> out;
    for (const char* prefix : { "a_", "b_" })
    {
        const std::string p = prefix;
        const bool sync = current(p + "sync") > 0.5f;
        // Stays quiet when the user also set sync explicitly, since having it on was then a choice
        // and the advice to turn it off would not help.
        if (sync && wasSet(p + "time") && !wasSet(p + "sync"))
            out.push_back(p + "sync is on, so " + p + "time has no effect (add --set " + p + "sync=off)");
        if (!sync && wasSet(p + "division"))
            out.push_back(p + "sync is off, so " + p + "division has no effect");
    }
    return out;
}

} // namespace tsn::render
