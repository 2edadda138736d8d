/*
 * Turns the processor's parameters into a list of specs once, at construction, and then answers
 * lookups, checks text values and words the messages about them. A caller finds a spec by id,
 * hands it with the user's text to parse(), and gets back either a raw value or a finished error
 * sentence. The list does not change after construction, so lookups and pointers into it rely on
 * no later call. When an id is unknown, suggest() measures edit distance against the same list.
 */
#include "tools/belvarine-render/ParameterTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace tsn::render
{
namespace
{
// Works byte by byte, and the unsigned char parameter matters because std::tolower is undefined
// for negative char values, which bytes above 127 can be.
std::string lower(std::string_view text)
{
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Returns a view into the caller's text, so the result must not outlive it. Text made up of spaces
// ends as an empty view.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Lower case without the separators people leave out ("pingpong", "midside").
std::string squashed(std::string_view text)
{
    std::string s;
    for (unsigned char c : text)
        if (c != '-' && c != '/' && c != '_' && c != ' ')
            s += static_cast<char>(std::tolower(c));
    return s;
}

// The stream's default of six significant digits hides float noise: 0.1f widened to double prints
// as 0.1, not 0.10000000149.
std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Succeeds when the whole text is one finite number, so "250ms" is refused because the scan stops
// before the end. On failure out should not be used.
bool parseDouble(std::string_view text, double& out)
{
    // std::from_chars does not accept a leading plus sign, so it is dropped first; a lone "+" then
    // counts as empty.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which the isfinite test keeps out of the range checks
    // that follow in parse().
    return result.ec == std::errc() && result.ptr == end && std::isfinite(out);
}

// Here a leading plus is not stripped, and "1/4" fails because the scan stops at the slash. That
// failure lets parse() go on to treat such text as a choice name.
bool parseIndex(std::string_view text, int& out)
{
    if (text.empty())
        return false;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

// The processor names no units; the messages do, so they live here.
std::string unitOf(std::string_view id)
{
    static const std::pair<const char*, const char*> units[] = {
        { "time", "ms" },        { "feedback", "%" },      { "age", "%" },         { "filterFreq", "Hz" },
        { "filterRes", "%" },    { "drive", "%" },         { "diffuse", "%" },     { "pitch", "semitones" },
        { "depth", "%" },        { "pan", "%" },           { "width", "%" },       { "level", "dB" },
        { "swing", "%" },        { "nudge", "ms" },        { "duckAmount", "%" },  { "duckAttack", "ms" },
        { "duckRelease", "ms" }, { "mix", "%" },           { "outTrim", "dB" },    { "globalWidth", "%" },
    };
    // Both engines share one table entry: "a_time" and "b_time" are each looked up as "time". An
    // id without a match yields an empty unit, and the messages then show none.
    if (id.size() > 2 && (id.substr(0, 2) == "a_" || id.substr(0, 2) == "b_"))
        id.remove_prefix(2);
    for (const auto& [name, unit] : units)
        if (id == name)
            return unit;
    return {};
}

// Reduces a parameter to plain data, so parsing and messages need no JUCE types afterwards.
ParameterSpec describe(const juce::RangedAudioParameter& parameter)
{
    ParameterSpec p;
    p.id = parameter.getParameterID().toStdString();
    const auto& range = parameter.getNormalisableRange();
    p.min = range.start;
    p.max = range.end;
    p.interval = range.interval;
    // getDefaultValue() is normalised to 0..1, so it is converted to the raw units used by min and
    // max.
    p.defaultValue = parameter.convertFrom0to1(parameter.getDefaultValue());

    // Choice and switch are recognised by their concrete JUCE class; any other ranged parameter,
    // an integer one included, is handled as Float with its own interval.
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
    {
        p.kind = ParameterKind::Choice;
        for (const auto& label : choice->choices)
            p.choices.push_back(label.toStdString());
        p.min = 0.0f;
        // Four choices give the range 0 to 3. The lower bound of 0 keeps an empty list from
        // producing a maximum of -1.
        p.max = static_cast<float>(std::max<int>(0, choice->choices.size() - 1));
        p.interval = 1.0f;
    }
    else if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
    {
        p.kind = ParameterKind::Bool;
        p.min = 0.0f;
        p.max = 1.0f;
        p.interval = 0.0f;
    }
    else
    {
        p.kind = ParameterKind::Float;
        const auto label = parameter.getLabel().toStdString();
        // A label set on the parameter itself wins over the table in unitOf().
        p.unit = label.empty() ? unitOf(p.id) : label;
    }
    return p;
}

// Edit distance, for "did you mean".
std::size_t distance(std::string_view a, std::string_view b)
{
    // One row of the edit-distance matrix is enough: row[j] holds the cost of turning the part of
    // a read so far into the first j characters of b. It starts as 0, 1, 2 and so on, the cost of
    // inserting j characters.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
    {
        // Overwriting the row loses the upper-left cell, so it is carried in diagonal. The three
        // candidates below are a deletion, an insertion, and a match or substitution; "tme"
        // against "time" ends at 1.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            const std::size_t above = row[j];
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + cost });
            diagonal = above;
        }
    }
    return row[b.size()];
}
} // namespace

// Parameters that are not ranged are skipped, so an index in this table can differ from the
// processor's own parameter index.
ParameterTable::ParameterTable(const juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            specs.push_back(describe(*ranged));
}

int ParameterTable::indexOf(std::string_view id) const
{
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// The pointer refers to an element of specs and is valid as long as this table is, since the list
// grows only in the constructor.
const ParameterSpec* ParameterTable::find(std::string_view id) const
{
    const int i = indexOf(id);
    return i < 0 ? nullptr : &specs[static_cast<std::size_t>(i)];
}

// Applies the rules of the spec's kind and never throws a value back half checked: either ok is
// true with a raw value, or ok stays false.
ParsedValue ParameterTable::parse(const ParameterSpec& spec, std::string_view rawText)
{
    const std::string_view text = trim(rawText);
    // Messages quote the text as typed, with its surrounding spaces, while matching uses the
    // trimmed form.
    const std::string quoted = std::string(1, '\'').append(rawText).append("'");
    ParsedValue result;

    switch (spec.kind)
    {
        case ParameterKind::Bool:
        {
            const std::string s = lower(text);
            if (s == "1" || s == "true" || s == "on")
                result = { true, 1.0f, {} };
            else if (s == "0" || s == "false" || s == "off")
                result = { true, 0.0f, {} };
            else
                result.error = spec.id + " is a switch: use " + describeValues(spec) + ", got " + quoted;
            return result;
        }

        case ParameterKind::Choice:
        {
            const int n = static_cast<int>(spec.choices.size());
            int index = -1;
            // An index is tried before the names, so a label that is itself a whole number can't
            // be reached by name. A number outside the list is refused here and not compared with
            // the labels.
            if (parseIndex(text, index))
            {
                if (index >= 0 && index < n)
                    return { true, static_cast<float>(index), {} };
                result.error = spec.id + " index must be between 0 and " + std::to_string(n - 1) + ", got " + quoted;
                return result;
            }
            // The exact comparison, ignoring case, runs over the full list before the loose one,
            // so labels that differ only in separators can still be told apart.
            const std::string wanted = lower(text);
            for (int i = 0; i < n; ++i)
                if (lower(spec.choices[static_cast<std::size_t>(i)]) == wanted)
                    return { true, static_cast<float>(i), {} };
            const std::string loose = squashed(text);
            // Text made only of separators squashes to nothing and must match no label, hence the
            // check on loose. Among equal labels the first wins.
            for (int i = 0; i < n && !loose.empty(); ++i)
                if (squashed(spec.choices[static_cast<std::size_t>(i)]) == loose)
                    return { true, static_cast<float>(i), {} };
            result.error = spec.id + " must be one of " + describeValues(spec) + ", got " + quoted;
            return result;
        }

        case ParameterKind::Float:
        {
            double v = 0.0;
            if (!parseDouble(text, v))
            {
                result.error = spec.id + " takes a number from " + describeValues(spec) + ", got " + quoted;
                return result;
            }
            // Compared as the parameter stores it, so "0.1" meets a minimum of 0.1f.
            const float stored = static_cast<float>(v);
            if (stored < spec.min || stored > spec.max)
            {
                result.error = spec.id + " must be from " + describeValues(spec) + ", got " + quoted;
                return result;
            }
            if (spec.interval > 0.0f)
            {
                // The host parameter holds only values on its grid.
                v = spec.min + spec.interval * std::floor((v - spec.min) / spec.interval + 0.5);
                // Rounding up can pass the end when the range is no whole number of steps: with 0
                // to 1 and interval 0.625, an input of 1 rounds to 1.25 and is brought back to 1.
                v = std::clamp(v, static_cast<double>(spec.min), static_cast<double>(spec.max));
            }
            return { true, static_cast<float>(v), {} };
        }
    }
    return result;
}

// Shared by the error texts of parse() and by the help, so both describe a parameter's values in
// the same words.
std::string ParameterTable::describeValues(const ParameterSpec& spec)
{
    switch (spec.kind)
    {
        case ParameterKind::Bool:
            return "on/off, true/false or 1/0";
        case ParameterKind::Choice:
        {
            std::string s;
            for (std::size_t i = 0; i < spec.choices.size(); ++i)
                s += (i > 0 ? ", " : "") + spec.choices[i];
            return s + " (or an index 0 to " + std::to_string(spec.choices.size() - 1) + ")";
        }
        case ParameterKind::Float:
            break;
    }
    std::string s = number(spec.min) + " to " + number(spec.max);
    if (!spec.unit.empty())
        s += " " + spec.unit;
    return s;
}

// Both sides are compared in lower case, so "A_TIME", which the case-sensitive lookup refuses, has
// distance 0 and suggests "a_time".
std::string ParameterTable::suggest(std::string_view unknownId) const
{
    const std::string wanted = lower(unknownId);
    std::string best;
    std::size_t bestDistance = 3;  // more than two edits away is a different word
    for (const auto& p : specs)
    {
        const std::size_t d = distance(wanted, lower(p.id));
        // Strictly smaller, so the earliest parameter wins a tie. Two swapped letters cost 2,
        // which is still close enough: "a_tiem" leads to "a_time".
        if (d < bestDistance)
        {
            bestDistance = d;
            best = p.id;
        }
    }
    return best;
}

} // namespace tsn::render
